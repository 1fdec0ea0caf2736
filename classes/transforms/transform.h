// Transform objects as other classes read them.
#pragma once

#include "classes.h"

// Whether lcms2 built the transform with a pipeline (a null transform has
// none) and with the pipeline of its gamut check.
bool TransformHasPipeline(cmsHTRANSFORM transform);
bool TransformHasGamutCheck(cmsHTRANSFORM transform);

// The rows of the class written beside their functions in the other files
// (transform.cpp joins them): the 13 methods that run a transform; what
// lcms2 recorded in it, and its formats.
extern const RowBlock<REALmethodDefinition> kTransformRunMethods;
extern const RowBlock<REALproperty> kTransformInspectionProperties;
extern const RowBlock<REALproperty> kTransformFormatProperties;
