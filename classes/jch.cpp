// LCMS2JChZVK: a CIECAM02 JCh colour value.
#include "classes.h"

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2JChClass = MakeClassDefinition("LCMS2JChZVK", sizeof(JChData), nullptr);
