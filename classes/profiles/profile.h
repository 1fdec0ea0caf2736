// Profile objects as other classes make and read them.
#pragma once

#include "member_kit.h"

class rbData;

// Wraps a new lcms2 profile (and the view of the bytes it was read from, if
// any) in a new LCMS2ProfileZVK, which then owns both.  When the host
// object cannot be made the profile is closed, the view freed, and nil
// returned.  The result carries the reference its creation gave it.
REALobject NewLCMS2ProfileZVK(cmsHPROFILE handle, rbData* source = nullptr);
