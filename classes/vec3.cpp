// LCMS2Vec3ZVK: a 3-vector.
#include "classes.h"

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2Vec3Class = MakeClassDefinition("LCMS2Vec3ZVK", sizeof(Vec3Data), nullptr);
