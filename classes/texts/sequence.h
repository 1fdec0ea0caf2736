// Profile sequences as other classes hand them out and read them.
#pragma once

#include "classes.h"

// A new LCMS2SequenceZVK holding its own copy
// (cmsDupProfileSequenceDescription) of `sequence`; NULL, a sequence lcms2
// cannot copy or an object the host cannot make give nil.  The result
// carries the reference its creation gave it.
REALobject NewLCMS2SequenceZVK(const cmsSEQ* sequence);
