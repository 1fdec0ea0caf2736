// LCMS2ProfileZVK creators from colour values and curves: a linearization
// device link, gray and RGB matrix-shaper profiles, and the Lab identities.
#include "profile_creators.h"

#include <vector>

#include "context_arg.h"
#include "profile.h"
#include "tone_curve.h"
#include "values.h"

namespace {

// A profile made in a context keeps it, as every profile of the library
// does, so the lcms2 context cannot be deleted while the profile lives in it.
REALobject WrapProfile(cmsHPROFILE handle, const ContextArg& ctx) {
  REALobject profile = NewLCMS2ProfileZVK(handle);
  if (profile != nullptr && ctx.object() != nullptr) {
    KeepInField(ProfileRecord(profile)->Context, HostRef::Adopt(ctx.KeepForRecord()));
  }
  return profile;
}

// A white point or a point: its value, or NULL for nil.
const cmsCIExyY* ReadPoint(REALobject point, cmsCIExyY* out) {
  if (point == nullptr) return nullptr;
  *out = GetLCMS2CIExyY(point);
  return out;
}

// Primaries: each colour from the triple's member, 0, 0, 0 for a nil member;
// NULL for a nil triple.
const cmsCIExyYTRIPLE* ReadPrimaries(REALobject triple, cmsCIExyYTRIPLE* out) {
  if (triple == nullptr) return nullptr;
  *out = GetLCMS2CIExyYTriple(triple);
  return out;
}

}  // namespace

// Up to 16 curves, one per channel; lcms2 takes as many as the colour space
// has channels.  No curves at all (nil or empty) lets lcms2 use linear ones.
REALobject CreateLinearizationDeviceLink(REALobject context, uint32_t colorSpace, REALarray transferFunction) {
  cmsToneCurve* table[16] = {};
  const std::vector<cmsToneCurve*> curves = ToneCurveHandles(transferFunction, 16);
  for (size_t i = 0; i < curves.size(); i++) table[i] = curves[i];
  ContextArg ctx(context);
  return WrapProfile(cmsCreateLinearizationDeviceLinkTHR(ctx.handle(), static_cast<cmsColorSpaceSignature>(colorSpace),
                                                         curves.empty() ? nullptr : table),
                     ctx);
}

REALobject CreateGrayProfile(REALobject context, REALobject whitePoint, REALobject transferFunction) {
  cmsCIExyY white;
  const cmsCIExyY* wp = ReadPoint(whitePoint, &white);
  cmsToneCurve* curve = HandleOf<ToneCurveData>(transferFunction);
  ContextArg ctx(context);
  return WrapProfile(cmsCreateGrayProfileTHR(ctx.handle(), wp, curve), ctx);
}

// Three curves for red, green and blue, or one curve shared by all three;
// anything short of that passes no curves.
REALobject CreateRGBProfile(REALobject context, REALobject whitePoint, REALobject primaries,
                            REALarray transferFunction) {
  cmsCIExyY white;
  cmsCIExyYTRIPLE colours;
  const cmsCIExyY* wp = ReadPoint(whitePoint, &white);
  const cmsCIExyYTRIPLE* prim = ReadPrimaries(primaries, &colours);
  // Element 1 of a two-element array is not read.
  const std::vector<cmsToneCurve*> curves =
      ToneCurveHandles(transferFunction, ArrayLength(transferFunction) >= 3 ? 3 : 1);
  cmsToneCurve* table[3] = {};
  for (size_t i = 0; i < 3 && !curves.empty(); i++) table[i] = curves[curves.size() == 3 ? i : 0];
  const bool haveCurves = table[0] != nullptr && table[1] != nullptr && table[2] != nullptr;
  ContextArg ctx(context);
  return WrapProfile(cmsCreateRGBProfileTHR(ctx.handle(), wp, prim, haveCurves ? table : nullptr), ctx);
}

REALobject CreateLab2Profile(REALobject context, REALobject point) {
  ContextArg ctx(context);
  cmsCIExyY value;
  return WrapProfile(cmsCreateLab2ProfileTHR(ctx.handle(), ReadPoint(point, &value)), ctx);
}

REALobject CreateLab4Profile(REALobject context, REALobject point) {
  ContextArg ctx(context);
  cmsCIExyY value;
  return WrapProfile(cmsCreateLab4ProfileTHR(ctx.handle(), ReadPoint(point, &value)), ctx);
}

// ---------------------------------------------------------------- rows
namespace {

REALmethodDefinition CreatorMethods[] = {
    ZVK_SHARED(CreateLinearizationDeviceLink, ,
               "CreateLinearizationDeviceLink(context as LCMS2ContextZVK, ColorSpaceSignature as UInt32, "
               "TransferFunction() as LCMS2ToneCurveZVK) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateGrayProfile, ,
               "CreateGrayProfile(context as LCMS2ContextZVK, WhitePoint as LCMS2CIExyYZVK, TransferFunction as "
               "LCMS2ToneCurveZVK) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateRGBProfile, ,
               "CreateRGBProfile(context as LCMS2ContextZVK, WhitePoint as LCMS2CIExyYZVK, Primaries as "
               "LCMS2CIExyYTripleZVK, TransferFunction() as LCMS2ToneCurveZVK) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateLab2Profile, ,
               "CreateLab2Profile(context as LCMS2ContextZVK = nil, point as LCMS2CIExyYZVK = nil) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateLab4Profile, ,
               "CreateLab4Profile(context as LCMS2ContextZVK = nil, point as LCMS2CIExyYZVK = nil) as LCMS2ProfileZVK"),
};

}  // namespace

extern const RowBlock<REALmethodDefinition> kProfileCreatorMethods = CreatorMethods;
