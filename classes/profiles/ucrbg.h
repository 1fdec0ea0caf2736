// Under-colour removal and black generation as the profile's tag members
// make and read them.
#pragma once

#include "classes.h"

// A new LCMS2UcrBgZVK whose curves and description are new objects holding
// copies of those of `value`; a missing part, or a copy or object that
// cannot be made, leaves nil in its field.  NULL or no object gives nil.
// The result carries the reference its creation gave it.
REALobject NewLCMS2UcrBgZVK(const cmsUcrBg* value);

// The curves and description an object holds, borrowed for the caller's
// call; NULL for a nil field (all NULL for a nil object).
cmsUcrBg GetLCMS2UcrBg(REALobject value);
