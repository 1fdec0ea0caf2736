// Transform objects as other classes read them.
#pragma once

#include "classes.h"

// Whether lcms2 built the transform with a pipeline (a null transform has
// none) and with the pipeline of its gamut check.
bool TransformHasPipeline(cmsHTRANSFORM transform);
bool TransformHasGamutCheck(cmsHTRANSFORM transform);

// The 13 methods that run a transform, registered on the class.
extern REALmethodDefinition TransformMethods[];
extern const size_t kTransformMethodCount;
