// LCMS2CurveSegmentZVK: one segment of a segmented tone curve.
#include <cstdlib>

#include "classes.h"

// Frees the sample buffer a curve segment owns, which must come from the malloc family; free
// accepts null, so a segment without samples needs no test.
static void CurveSegmentDestructor(REALobject instance) {
  CurveSegmentData* data = ClassData<CurveSegmentData>(LCMS2CurveSegmentClass, instance);
  std::free(data->SampledPoints);
  data->SampledPoints = nullptr;
}

REALclassDefinition LCMS2CurveSegmentClass =
    MakeClassDefinition("LCMS2CurveSegmentZVK", sizeof(CurveSegmentData), reinterpret_cast<void*>(CurveSegmentDestructor));
