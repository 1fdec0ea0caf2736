// LCMS2CurveSegmentZVK: one segment of a segmented tone curve, held as plain
// values until BuildSegmentedToneCurve turns a list of them into a curve.
#include <cstdlib>

#include "member_kit.h"
#include "rb_allocation.h"

namespace {

constexpr RBInteger kParamCount = 10;

// The point count is taken once, as the 32 bits the record keeps, and used
// both for the field and for the allocation, so that the two cannot differ.
void Constructor(REALobject self, RBInteger nGridPoints) {
  if (nGridPoints <= 0) return;
  CurveSegmentData* s = CurveSegmentRecord(self);
  const uint32_t count = static_cast<uint32_t>(nGridPoints);
  std::free(s->SampledPoints);
  s->SampledPoints = nullptr;
  s->nGridPoints = count;
  // A failed allocation leaves no points; the count stays.
  if (count > 0) s->SampledPoints = static_cast<float*>(AllocateZeroed(count, sizeof(float)));
}

double Params(REALobject self, RBInteger index) {
  if (index < 0 || index >= kParamCount) {
    RaiseOutOfBoundsException(index, 0, kParamCount, "index", "Params");
    return 0.0;
  }
  return CurveSegmentRecord(self)->Params[index];
}

void SetParams(REALobject self, RBInteger index, double value) {
  if (index < 0 || index >= kParamCount) {
    RaiseOutOfBoundsException(index, 0, kParamCount, "index", "Params");
    return;
  }
  CurveSegmentRecord(self)->Params[index] = value;
}

// The point at `index`, or nullptr after raising why there is none.
float* Point(CurveSegmentData* s, RBInteger index) {
  if (index < 0 || index >= static_cast<RBInteger>(s->nGridPoints)) {
    RaiseOutOfBoundsException(index, 0, s->nGridPoints, "index", "SampledPoints");
    return nullptr;
  }
  if (s->SampledPoints == nullptr) return Refuse<float*>("NilObjectException", "no SampledPoints");
  return &s->SampledPoints[index];
}

float SampledPoints(REALobject self, RBInteger index) {
  const float* point = Point(CurveSegmentRecord(self), index);
  return point ? *point : 0.0f;
}

void SetSampledPoints(REALobject self, RBInteger index, float value) {
  if (float* point = Point(CurveSegmentRecord(self), index)) *point = value;
}

void CurveSegmentDestructor(REALobject instance) {
  CurveSegmentData* data = CurveSegmentRecord(instance);
  std::free(data->SampledPoints);
  data->SampledPoints = nullptr;
}

REALproperty CurveSegmentProperties[] = {
    ZVK_FIELD(CurveSegmentData, x0, "Single"),
    ZVK_FIELD(CurveSegmentData, x1, "Single"),
    ZVK_RECORD_PROPERTY(CurveSegmentData, Type, "Integer"),
    ZVK_FIELD_READONLY(CurveSegmentData, nGridPoints, "UInt32"),
};

REALmethodDefinition CurveSegmentMethods[] = {
    ZVK_METHOD_WITH_SETTER(Params, , "Params(index as integer) as double"),
    ZVK_METHOD_WITH_SETTER(SampledPoints, , "SampledPoints(index as integer) as Single"),
    ZVK_METHOD(Constructor, , "Constructor(nGridPoints as integer = 0)"),
};

}  // namespace

REALclassDefinition LCMS2CurveSegmentClass =
    ClassBuilder::For<CurveSegmentData>(CurveSegmentDestructor)
        .Properties(CurveSegmentProperties)
        .Methods(CurveSegmentMethods);
