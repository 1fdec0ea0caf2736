// What a built lcms2 transform holds, read through lcms2's internal layout:
// lcms2 has no call that tells, and two of its faults depend on it.
#include <lcms2.h>

#include "lcms2_internal.h"
#include "transform.h"

bool TransformHasPipeline(cmsHTRANSFORM transform) {
  return transform != nullptr && static_cast<const _cmsTRANSFORM*>(transform)->Lut != nullptr;
}

bool TransformHasGamutCheck(cmsHTRANSFORM transform) {
  return transform != nullptr && static_cast<const _cmsTRANSFORM*>(transform)->GamutCheck != nullptr;
}
