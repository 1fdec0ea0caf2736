// LCMS2ToneCurveZVK: a tone curve, built from a gamma value, a table of
// samples, ICC parametric parameters, a list of curve segments or the join
// of two curves, and evaluated, reversed, smoothed and inspected.
#include "tone_curve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "context_arg.h"
#include "member_kit.h"

namespace {

// lcms2 copies the sampled points of a segment with one allocation, which it
// refuses above 512 MiB (and whose size it computes in 32 bits); it then
// builds the curve anyway and reads the points through the missing copy.
constexpr uint32_t kMaxSampledPoints = 512u * 1024u * 1024u / sizeof(cmsFloat32Number);

// lcms2 2.14 makes a curve of any segment list and then evaluates every
// segment to fill the curve's table, which crashes on a segment it cannot
// evaluate: sampled without points, sampled with more points than it can
// copy, or of a type it has no evaluator for.  Whether lcms2 knows the type
// (its own or a plug-in's of this context) is asked by building a curve of
// that one segment's type and parameters.
bool LcmsCanEvaluate(cmsContext context, const cmsCurveSegment& segment) {
  if (segment.Type == 0) {
    return segment.SampledPoints != nullptr && segment.nGridPoints >= 1 && segment.nGridPoints <= kMaxSampledPoints;
  }
  cmsToneCurve* probe = cmsBuildParametricToneCurve(context, segment.Type, segment.Params);
  if (probe == nullptr) return false;
  cmsFreeToneCurve(probe);
  return true;
}

void Unreported(cmsContext, cmsUInt32Number, const char*) {}

// lcms2 smooths in single precision and, for large lambdas, its system of
// equations becomes singular: every smoothed value turns into NaN or an
// infinity, which its checks let pass and which it stores as 0x7FFF, 0 and
// 0xFFFF.  Smoothing a copy of the table first, in a context that reports
// nothing, shows it: a result made only of those values, with a NaN among
// them, and unlike the table it came from.
bool SmoothsToNothing(const cmsToneCurve* curve, double lambda) {
  const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(curve);
  const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(curve);
  cmsContext quiet = cmsCreateContext(nullptr, nullptr);
  if (quiet == nullptr) return false;
  cmsSetLogErrorHandlerTHR(quiet, Unreported);
  bool nothing = false;
  if (cmsToneCurve* copy = cmsBuildTabulatedToneCurve16(quiet, n, table)) {
    if (cmsSmoothToneCurve(copy, lambda)) {
      const cmsUInt16Number* smoothed = cmsGetToneCurveEstimatedTable(copy);
      bool onlyMarks = true, nan = false, changed = false;
      for (cmsUInt32Number i = 0; i < n; i++) {
        const cmsUInt16Number v = smoothed[i];
        onlyMarks = onlyMarks && (v == 0 || v == 0x7FFF || v == 0xFFFF);
        nan = nan || v == 0x7FFF;
        changed = changed || v != table[i];
      }
      nothing = onlyMarks && nan && changed;
    }
    cmsFreeToneCurve(copy);
  }
  cmsDeleteContext(quiet);
  return nothing;
}

// lcms2 leaves linear curves as they are and refuses tables of more than 4096
// entries.  On the others it smooths in single precision over the curve's
// table: a table of one or two entries makes it read and write outside its
// buffers, and a lambda that is not a finite single-precision number, or
// one so large that its equations become singular, turns every entry into
// garbage that it reports as smoothed.
bool LcmsCanSmooth(const cmsToneCurve* curve, double lambda) {
  if (cmsIsToneCurveLinear(curve)) return true;
  const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(curve);
  if (n < 3 || !std::isfinite(static_cast<float>(lambda))) return false;
  return n > 4096 || !SmoothsToNothing(curve, lambda);
}

// ---------------------------------------------------------------- methods

REALarray EstimatedTable(REALobject self) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  REALarray array = REALCreateArray(kArrayTypeUInt16, -1);
  if (array == nullptr) return nullptr;
  const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(curve);
  const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(curve);
  // An entry the host gives no inserter for is skipped.
  for (cmsUInt32Number i = 0; table != nullptr && i < n; i++) {
    REALArrayInsertUInt16(array, static_cast<RBInteger>(i), table[i]);
  }
  return array;
}

uint32_t EstimatedTableEntries(REALobject self) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return cmsGetToneCurveEstimatedTableEntries(curve);
}

REALobject Reverse_Samples(REALobject self, RBInteger nResultSamples) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return NewLCMS2ToneCurveZVK(cmsReverseToneCurveEx(static_cast<cmsUInt32Number>(nResultSamples), curve));
}

REALobject Reverse(REALobject self) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return NewLCMS2ToneCurveZVK(cmsReverseToneCurve(curve));
}

uint16_t EvalToneCurve16(REALobject self, uint16_t value) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return cmsEvalToneCurve16(curve, value);
}

float EvalToneCurveFloat(REALobject self, float value) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return cmsEvalToneCurveFloat(curve, value);
}

RBBoolean IsMultisegment(REALobject self) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return cmsIsToneCurveMultisegment(curve) != 0;
}

RBBoolean IsLinear(REALobject self) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return cmsIsToneCurveLinear(curve) != 0;
}

RBBoolean IsMonotonic(REALobject self) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return cmsIsToneCurveMonotonic(curve) != 0;
}

RBBoolean IsDescending(REALobject self) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return cmsIsToneCurveDescending(curve) != 0;
}

RBInteger ParametricType(REALobject self) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return cmsGetToneCurveParametricType(curve);
}

double EstimateGamma(REALobject self, double precision) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  return cmsEstimateGamma(curve, precision);
}

RBBoolean Smooth(REALobject self, double lambda) {
  cmsToneCurve* curve = HandleOrRaise<ToneCurveData>(self);
  if (curve == nullptr) return {};
  if (!LcmsCanSmooth(curve, lambda)) return false;
  return cmsSmoothToneCurve(curve, lambda) != 0;
}

// ---------------------------------------------------------------- builders

REALobject JoinToneCurve(REALobject context, REALobject x, REALobject y, uint32_t nPoints) {
  ContextArg ctx(context);
  cmsToneCurve* first = HandleOf<ToneCurveData>(x);
  cmsToneCurve* second = HandleOf<ToneCurveData>(y);
  if (first == nullptr || second == nullptr) return nullptr;
  // lcms2 keeps the join as a segment of nPoints sampled points.
  if (nPoints > kMaxSampledPoints) return nullptr;
  return NewLCMS2ToneCurveZVK(cmsJoinToneCurve(ctx.handle(), first, second, nPoints));
}

REALobject BuildTabulatedToneCurve_Single(REALobject context, REALarray values) {
  ContextArg ctx(context);
  if (ArrayLength(values) > kMaxSampledPoints) return nullptr;
  std::vector<float> list = ReadArray<float>(values);
  if (list.empty()) return nullptr;
  return NewLCMS2ToneCurveZVK(
      cmsBuildTabulatedToneCurveFloat(ctx.handle(), static_cast<cmsUInt32Number>(list.size()), list.data()));
}

// lcms2 refuses an empty table and one of more than 65530 entries itself.
REALobject BuildTabulatedToneCurve_UInt16(REALobject context, REALarray values) {
  ContextArg ctx(context);
  std::vector<uint16_t> list = ReadArray<uint16_t>(values);
  const cmsUInt32Number n = list.size() > UINT32_MAX ? UINT32_MAX : static_cast<cmsUInt32Number>(list.size());
  return NewLCMS2ToneCurveZVK(cmsBuildTabulatedToneCurve16(ctx.handle(), n, list.data()));
}

REALobject BuildGamma(REALobject context, double gamma) {
  ContextArg ctx(context);
  return NewLCMS2ToneCurveZVK(cmsBuildGamma(ctx.handle(), gamma));
}

// Non-nil segments are passed in array order, each with its own points
// (borrowed: lcms2 copies them into the curve).  The elements stay locked
// until lcms2 has made the curve, so their points outlive the call.
REALobject BuildSegmentedToneCurve(REALobject context, REALarray segments) {
  ContextArg ctx(context);
  if (ArrayLength(segments) == 0) return nullptr;
  std::vector<HostRef> elements = ReadArray<HostRef>(segments);
  std::vector<cmsCurveSegment> list;
  list.reserve(elements.size());
  for (const HostRef& element : elements) {
    const CurveSegmentData* s = CurveSegmentRecord(element.get());
    if (s == nullptr) continue;
    cmsCurveSegment segment{};
    segment.x0 = s->x0;
    segment.x1 = s->x1;
    segment.Type = s->Type;
    std::copy(std::begin(s->Params), std::end(s->Params), std::begin(segment.Params));
    segment.nGridPoints = s->nGridPoints;
    segment.SampledPoints = s->SampledPoints;
    if (!LcmsCanEvaluate(ctx.handle(), segment)) return nullptr;
    list.push_back(segment);
  }
  // lcms2 wants a list even for no segments.
  cmsCurveSegment none{};
  return NewLCMS2ToneCurveZVK(cmsBuildSegmentedToneCurve(ctx.handle(), static_cast<cmsUInt32Number>(list.size()),
                                                         list.empty() ? &none : list.data()));
}

// lcms2 reads as many parameters as the type needs from the list it is
// given; it always gets ten here, the missing ones 0.
REALobject BuildParametricToneCurve(REALobject context, RBInteger type, REALarray params) {
  ContextArg ctx(context);
  cmsFloat64Number parameters[10] = {};
  const std::vector<double> given = ReadArray<double>(params, 10);
  std::copy(given.begin(), given.end(), parameters);
  return NewLCMS2ToneCurveZVK(cmsBuildParametricToneCurve(ctx.handle(), static_cast<cmsInt32Number>(type), parameters));
}

void ToneCurveDestructor(REALobject instance) {
  ToneCurveData* data = ToneCurveRecord(instance);
  FreeField(data->Handle, cmsFreeToneCurve);
}

REALproperty ToneCurveProperties[] = {
    ZVK_FIELD(ToneCurveData, Handle, "Integer"),
};

REALmethodDefinition ToneCurveMethods[] = {
    ZVK_METHOD(EstimatedTable, , "EstimatedTable as UInt16()"),
    ZVK_METHOD(EstimatedTableEntries, , "EstimatedTableEntries as UInt32"),
    ZVK_METHOD(Reverse, _Samples, "Reverse(nResultSamples as integer) as LCMS2ToneCurveZVK"),
    ZVK_METHOD(Reverse, , "Reverse as LCMS2ToneCurveZVK"),
    ZVK_METHOD(EvalToneCurve16, , "EvalToneCurve16(value as UInt16) as UInt16"),
    ZVK_METHOD(EvalToneCurveFloat, , "EvalToneCurveFloat(value as Single) as Single"),
    ZVK_METHOD(IsMultisegment, , "IsMultisegment as Boolean"),
    ZVK_METHOD(IsLinear, , "IsLinear as Boolean"),
    ZVK_METHOD(IsMonotonic, , "IsMonotonic as Boolean"),
    ZVK_METHOD(IsDescending, , "IsDescending as Boolean"),
    ZVK_METHOD(ParametricType, , "ParametricType as integer"),
    ZVK_METHOD(EstimateGamma, , "EstimateGamma(Precision as double = 0.01) as double"),
    ZVK_METHOD(Smooth, , "Smooth(lambda as double) as Boolean"),
};

REALmethodDefinition ToneCurveSharedMethods[] = {
    ZVK_SHARED(JoinToneCurve, ,
               "JoinToneCurve(context as LCMS2ContextZVK, X as LCMS2ToneCurveZVK, Y as LCMS2ToneCurveZVK, nPoints "
               "as UInt32) as LCMS2ToneCurveZVK"),
    ZVK_SHARED(BuildTabulatedToneCurve, _Single,
               "BuildTabulatedToneCurve(context as LCMS2ContextZVK, values() as Single) as LCMS2ToneCurveZVK"),
    ZVK_SHARED(BuildTabulatedToneCurve, _UInt16,
               "BuildTabulatedToneCurve(context as LCMS2ContextZVK, values() as UInt16) as LCMS2ToneCurveZVK"),
    ZVK_SHARED(BuildGamma, , "BuildGamma(context as LCMS2ContextZVK, gamma as double) as LCMS2ToneCurveZVK"),
    ZVK_SHARED(BuildSegmentedToneCurve, ,
               "BuildSegmentedToneCurve(context as LCMS2ContextZVK, Segments() as LCMS2CurveSegmentZVK) as "
               "LCMS2ToneCurveZVK"),
    ZVK_SHARED(BuildParametricToneCurve, ,
               "BuildParametricToneCurve(context as LCMS2ContextZVK, Type as Integer, params() as double) as "
               "LCMS2ToneCurveZVK"),
};

}  // namespace

REALobject NewLCMS2ToneCurveZVK(cmsToneCurve* curve) {
  return NewWrapped<ToneCurveData>(LCMS2ToneCurveClass, curve, cmsFreeToneCurve);
}

REALobject NewToneCurveCopy(const cmsToneCurve* curve) {
  return curve == nullptr ? nullptr : NewLCMS2ToneCurveZVK(cmsDupToneCurve(curve));
}

std::vector<cmsToneCurve*> ToneCurveHandles(REALarray curves, size_t limit) {
  std::vector<cmsToneCurve*> handles;
  for (const HostRef& element : ReadArray<HostRef>(curves, limit))
    handles.push_back(HandleOf<ToneCurveData>(element.get()));
  return handles;
}

REALclassDefinition LCMS2ToneCurveClass = ClassBuilder::For<ToneCurveData>(ToneCurveDestructor)
                                              .Properties(ToneCurveProperties)
                                              .Methods(ToneCurveMethods)
                                              .SharedMethods(ToneCurveSharedMethods);
