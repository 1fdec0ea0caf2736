// LCMS2CIExyYZVK: a CIE xyY colour value.
#include "classes.h"

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2CIExyYClass = MakeClassDefinition("LCMS2CIExyYZVK", sizeof(CIExyYData), nullptr);
