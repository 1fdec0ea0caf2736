// LCMS2CIELChZVK: a CIE LCh colour value.
#include "classes.h"

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2CIELChClass = MakeClassDefinition("LCMS2CIELChZVK", sizeof(CIELChData), nullptr);
