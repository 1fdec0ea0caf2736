// LCMS2CIELabZVK: a CIE L*a*b* colour value.
#include "classes.h"

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2CIELabClass = MakeClassDefinition("LCMS2CIELabZVK", sizeof(CIELabData), nullptr);
