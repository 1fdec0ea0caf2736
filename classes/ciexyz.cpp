// LCMS2CIEXYZZVK: a CIE XYZ colour value.
#include "classes.h"

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2CIEXYZClass = MakeClassDefinition("LCMS2CIEXYZZVK", sizeof(CIEXYZData), nullptr);
