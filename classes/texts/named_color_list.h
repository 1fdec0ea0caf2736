// Named-colour lists as other classes hand them out and read them.
#pragma once

#include "classes.h"

// A new LCMS2NamedColorListZVK holding its own copy (cmsDupNamedColorList)
// of `list`; NULL, a list lcms2 cannot copy or an object the host cannot
// make give nil.  The result carries the reference its creation gave it.
REALobject NewLCMS2NamedColorListZVK(const cmsNAMEDCOLORLIST* list);
