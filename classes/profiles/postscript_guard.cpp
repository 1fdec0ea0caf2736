// The steps lcms2 2.14 takes in cmsps2.c before it writes the table of a
// CSA or CRD, taken here up to where the answer is known.  The transform's
// pipeline lives in lcms2's private transform record; the static build
// compiles against the very lcms2 source whose internal header describes it.
#include "postscript_guard.h"

#include <climits>

extern "C" {
#include <lcms2_internal.h>
}

namespace {

// Colour spaces stay 32-bit numbers here: a profile's header may hold any
// value, and one that is no value of lcms2's enumeration must not be read
// from a variable of that type.
uint32_t SpaceOfFormat(cmsUInt32Number format) {
  return uint32_t(_cmsICCcolorSpace(static_cast<int>(T_COLORSPACE(format))));
}

// lcms2's count of grid points for `inputs` inputs of `points` each (its
// CubeSize): 0 when a dimension has fewer than two points or the table
// would be too large, and lcms2 then builds no grid.
uint32_t GridSize(uint32_t points, uint32_t inputs) {
  uint64_t size = 1;
  for (uint32_t i = 0; i < inputs; i++) {
    if (points <= 1) return 0;
    if (size > UINT_MAX / points) return 0;
    size *= points;
  }
  return size > UINT_MAX / 15 ? 0 : static_cast<uint32_t>(size);
}

// Whether lcms2's resampling into one grid (OptimizeByResampling, with
// cmsFLAGS_FORCE_CLUT) gives up before it samples: colour spaces it has no
// code for, or a grid it cannot build (the grid size of the flags, 1, or
// one too large for the inputs).
bool ResamplingFails(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat, uint32_t flags) {
  const uint32_t space = SpaceOfFormat(inputFormat);
  if (space == 0 || SpaceOfFormat(outputFormat) == 0) return true;
  const uint32_t points =
      _cmsReasonableGridpointsByColorspace(static_cast<cmsColorSpaceSignature>(space), flags | cmsFLAGS_FORCE_CLUT);
  return GridSize(points, T_CHANNELS(inputFormat)) == 0;
}

// The pipeline lcms2 resamples: a copy of the transform's own, made as lcms2
// makes it, then optimised with `flags` and cmsFLAGS_FORCE_CLUT.  NULL where
// lcms2 gives up before it writes anything.
cmsPipeline* OptimisedLink(cmsHTRANSFORM transform, cmsContext context, uint32_t intent, cmsUInt32Number inputFormat,
                           cmsUInt32Number outputFormat, uint32_t flags) {
  if (transform == nullptr) return nullptr;
  cmsPipeline* link = cmsPipelineDup(static_cast<_cmsTRANSFORM*>(transform)->Lut);
  cmsDeleteTransform(transform);
  if (link == nullptr) return nullptr;
  cmsUInt32Number probeFlags = flags | cmsFLAGS_FORCE_CLUT;
  _cmsOptimizePipeline(context, &link, intent, &inputFormat, &outputFormat, &probeFlags);
  return link;
}

bool IsStage(const cmsStage* stage, cmsStageSignature type) {
  return stage != nullptr && uint32_t(cmsStageType(stage)) == uint32_t(type);
}

bool AllCurvesLinear(cmsStage* curves) {
  cmsToneCurve** set = _cmsStageGetPtrToCurveSet(curves);
  if (set == nullptr) return false;
  for (cmsUInt32Number i = 0; i < cmsStageOutputChannels(curves); i++) {
    if (!cmsIsToneCurveLinear(set[i])) return false;
  }
  return true;
}

bool IsPCS(uint32_t space) { return space == uint32_t(cmsSigXYZData) || space == uint32_t(cmsSigLabData); }

}  // namespace

// GenerateCSA writes a LUT profile of 3 or 4 channels from its pipeline to
// Lab resampled into one grid (WriteInputLUT); EmitCIEBasedDEF then reads
// the first stage, and the one after it when the first is a curve set.
// Resampled, the pipeline always has its grid; when the resampling fails,
// lcms2 writes from the pipeline as it stands, which may hold nothing or
// nothing but curves.
bool CSAWouldReadMissingStage(cmsContext context, cmsHPROFILE h, uint32_t intent, uint32_t flags) {
  if (uint32_t(cmsGetDeviceClass(h)) == uint32_t(cmsSigNamedColorClass)) return false;
  if (!IsPCS(uint32_t(cmsGetPCS(h)))) return false;
  const cmsUInt32Number inputFormat = cmsFormatterForColorspaceOfProfile(h, 2, FALSE);
  const uint32_t channels = T_CHANNELS(inputFormat);
  if (channels != 3 && channels != 4) return false;
  if (!ResamplingFails(inputFormat, TYPE_Lab_16, flags)) return false;

  // A pipeline of curves and a matrix is written without a grid.
  cmsPipeline* lut = _cmsReadInputLUT(h, intent);
  if (lut == nullptr) return false;
  cmsStage *shaper = nullptr, *matrix = nullptr;
  const bool matrixShaper =
      cmsPipelineCheckAndRetreiveStages(lut, 2, cmsSigCurveSetElemType, cmsSigMatrixElemType, &shaper, &matrix);
  cmsPipelineFree(lut);
  if (matrixShaper) return false;

  cmsHPROFILE lab = cmsCreateLab4ProfileTHR(context, nullptr);
  if (lab == nullptr) return false;
  cmsHPROFILE profiles[2] = {h, lab};
  cmsHTRANSFORM transform = cmsCreateMultiprofileTransform(profiles, 2, inputFormat, TYPE_Lab_DBL, intent, 0);
  cmsCloseProfile(lab);
  cmsPipeline* link = OptimisedLink(transform, context, intent, inputFormat, TYPE_Lab_16, flags);
  if (link == nullptr) return false;
  cmsStage* first = cmsPipelineGetPtrToFirstStage(link);
  const bool missing = first == nullptr || (IsStage(first, cmsSigCurveSetElemType) && cmsStageNext(first) == nullptr);
  cmsPipelineFree(link);
  return missing;
}

// WriteOutputLUT writes the first stage of the resampled pipeline from Lab
// as the grid.  It is the grid unless the resampling fails (the pipeline
// stays as it stands) or cmsFLAGS_CLUT_PRE_LINEARIZATION keeps the
// pipeline's first curves in front of it (when they are not all linear).
// A named-colour profile with a null transform has no colour list at all.
bool CRDWouldReadPastTable(cmsContext context, cmsHPROFILE h, uint32_t intent, uint32_t flags) {
  if (uint32_t(cmsGetDeviceClass(h)) == uint32_t(cmsSigNamedColorClass)) return (flags & cmsFLAGS_NULLTRANSFORM) != 0;
  const cmsUInt32Number outputFormat = cmsFormatterForColorspaceOfProfile(h, 2, FALSE);
  const bool fails = ResamplingFails(TYPE_Lab_16, outputFormat, flags);
  if (!fails && (flags & cmsFLAGS_CLUT_PRE_LINEARIZATION) == 0) return false;

  cmsHPROFILE lab = cmsCreateLab4ProfileTHR(context, nullptr);
  if (lab == nullptr) return false;
  const uint32_t encodingIntent = intent == INTENT_ABSOLUTE_COLORIMETRIC ? INTENT_RELATIVE_COLORIMETRIC : intent;
  cmsHPROFILE profiles[2] = {lab, h};
  cmsHTRANSFORM transform =
      cmsCreateMultiprofileTransformTHR(context, profiles, 2, TYPE_Lab_DBL, outputFormat, encodingIntent, 0);
  cmsCloseProfile(lab);
  // Where the resampling would succeed, a grid of one point stops it at once
  // and leaves the pipeline as lcms2 finds its first curves.
  cmsPipeline* link = OptimisedLink(transform, context, encodingIntent, TYPE_Lab_16, outputFormat,
                                    fails ? flags : cmsFLAGS_GRIDPOINTS(1));
  if (link == nullptr) return false;
  cmsStage* first = cmsPipelineGetPtrToFirstStage(link);
  const bool pastTable =
      fails ? !IsStage(first, cmsSigCLutElemType) : IsStage(first, cmsSigCurveSetElemType) && !AllCurvesLinear(first);
  cmsPipelineFree(link);
  return pastTable;
}
