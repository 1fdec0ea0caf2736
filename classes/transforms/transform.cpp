// LCMS2TransformZVK: a colour transform between profiles, and the shared
// methods that create one.
#include "transform.h"

#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "context_arg.h"
#include "member_kit.h"
#include "profile.h"
#include "rb_arrays.h"

namespace {

// Wraps a new lcms2 transform in a host object whose record keeps `context`
// (the context object it was built in), so that the transform cannot
// outlive its lcms2 context.  When a gamut check was asked for and lcms2
// could not build its pipeline, lcms2 still returns a transform that
// would read the missing pipeline at the first pixel: that one is deleted
// and nil returned.
REALobject Wrap(cmsHTRANSFORM transform, HostRef context, bool gamutCheckAsked = false) {
  if (transform != nullptr && gamutCheckAsked && !TransformHasGamutCheck(transform)) {
    cmsDeleteTransform(transform);
    return nullptr;
  }
  TransformData* data = nullptr;
  REALobject object = NewWrapped<TransformData>(LCMS2TransformClass, transform, cmsDeleteTransform, &data);
  if (object != nullptr && context) KeepInField(data->Context, std::move(context));
  return object;
}

// lcms2 builds a gamut check only from a gamut profile, and a null
// transform ignores the profiles altogether.
bool GamutCheckAsked(uint32_t flags, cmsHPROFILE gamutProfile) {
  return (flags & cmsFLAGS_GAMUTCHECK) != 0 && (flags & cmsFLAGS_NULLTRANSFORM) == 0 && gamutProfile != nullptr;
}

// The context object a profile was made in; nil when it has none.  The
// plain creators build in the context of their (first) profile, as lcms2's
// plain forms do.
HostRef ContextOf(REALobject profile) {
  ProfileData* data = ProfileRecord(profile);
  return HostRef::Borrow(data != nullptr ? data->Context : nullptr);
}

// The profiles of a profile array: their handles, and a reference to the
// first element.  Empty when the array is nil or empty, or when any element
// is nil or has no profile.
struct ProfileList {
  std::vector<cmsHPROFILE> handles;
  HostRef first;
};

ProfileList ReadProfiles(REALarray profiles) {
  ProfileList list;
  std::vector<HostRef> elements = ReadArray<HostRef>(profiles);
  for (const HostRef& element : elements) {
    cmsHPROFILE handle = HandleOf<ProfileData>(element.get());
    if (handle == nullptr) return ProfileList();
    list.handles.push_back(handle);
  }
  if (!elements.empty()) list.first = HostRef::Borrow(elements.front().get());
  return list;
}

REALobject CreateTransform(REALobject input, uint32_t inputFormat, REALobject output, uint32_t outputFormat,
                           uint32_t intent, uint32_t flags) {
  cmsHPROFILE in = HandleOf<ProfileData>(input);
  if (in == nullptr) return nullptr;
  return Wrap(cmsCreateTransform(in, inputFormat, HandleOf<ProfileData>(output), outputFormat, intent, flags),
              ContextOf(input));
}

REALobject CreateProofingTransform(REALobject input, uint32_t inputFormat, REALobject output, uint32_t outputFormat,
                                   REALobject proofing, uint32_t intent, uint32_t proofingIntent, uint32_t flags) {
  cmsHPROFILE in = HandleOf<ProfileData>(input);
  if (in == nullptr) return nullptr;
  cmsHPROFILE proof = HandleOf<ProfileData>(proofing);
  return Wrap(cmsCreateProofingTransform(in, inputFormat, HandleOf<ProfileData>(output), outputFormat, proof, intent,
                                         proofingIntent, flags),
              ContextOf(input), GamutCheckAsked(flags, proof));
}

REALobject CreateMultiprofileTransform(REALarray profiles, uint32_t inputFormat, uint32_t outputFormat, uint32_t intent,
                                       uint32_t flags) {
  ProfileList list = ReadProfiles(profiles);
  if (list.handles.empty()) return nullptr;
  return Wrap(cmsCreateMultiprofileTransform(list.handles.data(), static_cast<cmsUInt32Number>(list.handles.size()),
                                             inputFormat, outputFormat, intent, flags),
              ContextOf(list.first.get()));
}

REALobject CreateTransformTHR(REALobject context, REALobject input, uint32_t inputFormat, REALobject output,
                              uint32_t outputFormat, uint32_t intent, uint32_t flags) {
  ContextArg ctx(context);
  cmsHPROFILE in = HandleOf<ProfileData>(input);
  if (in == nullptr) return nullptr;
  return Wrap(
      cmsCreateTransformTHR(ctx.handle(), in, inputFormat, HandleOf<ProfileData>(output), outputFormat, intent, flags),
      ctx.Keep());
}

REALobject CreateProofingTransformTHR(REALobject context, REALobject input, uint32_t inputFormat, REALobject output,
                                      uint32_t outputFormat, REALobject proofing, uint32_t intent,
                                      uint32_t proofingIntent, uint32_t flags) {
  ContextArg ctx(context);
  cmsHPROFILE in = HandleOf<ProfileData>(input);
  if (in == nullptr) return nullptr;
  cmsHPROFILE proof = HandleOf<ProfileData>(proofing);
  return Wrap(cmsCreateProofingTransformTHR(ctx.handle(), in, inputFormat, HandleOf<ProfileData>(output), outputFormat,
                                            proof, intent, proofingIntent, flags),
              ctx.Keep(), GamutCheckAsked(flags, proof));
}

REALobject CreateMultiprofileTransformTHR(REALobject context, REALarray profiles, uint32_t inputFormat,
                                          uint32_t outputFormat, uint32_t intent, uint32_t flags) {
  ContextArg ctx(context);
  ProfileList list = ReadProfiles(profiles);
  if (list.handles.empty()) return nullptr;
  return Wrap(cmsCreateMultiprofileTransformTHR(ctx.handle(), list.handles.data(),
                                                static_cast<cmsUInt32Number>(list.handles.size()), inputFormat,
                                                outputFormat, intent, flags),
              ctx.Keep());
}

// The side lists have one entry per profile: entries past the end of a
// shorter (or nil) side array stay 0, elements past the last profile are
// ignored.
template <typename Stored, typename Element>
std::vector<Stored> SideList(REALarray side, size_t profiles) {
  std::vector<Element> read = ReadArray<Element>(side, profiles);
  std::vector<Stored> list(read.begin(), read.end());
  list.resize(profiles, Stored{});
  return list;
}

REALobject CreateExtendedTransform(REALobject context, REALarray profiles, REALarray bpc, REALarray intents,
                                   REALarray adaptationStates, REALobject gamutProfile, uint32_t gamutPCSposition,
                                   uint32_t inputFormat, uint32_t outputFormat, uint32_t flags) {
  ContextArg ctx(context);
  const size_t n = ArrayLength(profiles);
  if (n == 0) return nullptr;
  cmsHPROFILE gamut = HandleOf<ProfileData>(gamutProfile);
  // lcms2 builds the gamut check from the first GamutPCSposition profiles
  // and does not check that there are that many.
  const bool gamutCheck = GamutCheckAsked(flags, gamut);
  if (gamutCheck && (gamutPCSposition < 1 || gamutPCSposition > n)) return nullptr;

  // Nil elements and elements without a profile are passed as NULL, as
  // lcms2 is given them.
  std::vector<cmsHPROFILE> handles;
  for (const HostRef& element : ReadArray<HostRef>(profiles, n))
    handles.push_back(HandleOf<ProfileData>(element.get()));
  handles.resize(n, nullptr);
  std::vector<cmsBool> bpcList = SideList<cmsBool, bool>(bpc, n);
  std::vector<cmsUInt32Number> intentList = SideList<cmsUInt32Number, uint32_t>(intents, n);
  std::vector<cmsFloat64Number> states = SideList<cmsFloat64Number, double>(adaptationStates, n);
  cmsHTRANSFORM transform = cmsCreateExtendedTransform(ctx.handle(), static_cast<cmsUInt32Number>(n), handles.data(),
                                                       bpcList.data(), intentList.data(), states.data(), gamut,
                                                       gamutPCSposition, inputFormat, outputFormat, flags);
  return Wrap(transform, ctx.Keep(), gamutCheck);
}

void TransformDestructor(REALobject instance) {
  TransformData* data = TransformRecord(instance);
  FreeField(data->Handle, cmsDeleteTransform);
  ReleaseField(data->Context);
}

REALproperty TransformFields[] = {
    ZVK_FIELD(TransformData, Handle, "Integer"),
    ZVK_FIELD(TransformData, Context, "LCMS2ContextZVK"),
};

// What lcms2 recorded (transform_inspection.cpp), the fields, then the
// formats (transform_inspection.cpp).
JoinedRows<REALproperty> TransformProperties{kTransformInspectionProperties, TransformFields,
                                             kTransformFormatProperties};
// The methods that run a transform (transform_run.cpp).
JoinedRows<REALmethodDefinition> TransformMethods{kTransformRunMethods};

REALmethodDefinition TransformSharedMethods[] = {
    ZVK_SHARED(CreateTransform, ,
               "CreateTransform(InputProfile as LCMS2ProfileZVK, InputFormat as UInt32, OutputProfile as "
               "LCMS2ProfileZVK, OutputFormat as UInt32, Intent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK"),
    ZVK_SHARED(CreateProofingTransform, ,
               "CreateProofingTransform(InputProfile as LCMS2ProfileZVK, InputFormat as UInt32, OutputProfile as "
               "LCMS2ProfileZVK, OutputFormat as UInt32, Proofing as LCMS2ProfileZVK, Intent as UInt32, ProofingIntent "
               "as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK"),
    ZVK_SHARED(CreateMultiprofileTransform, ,
               "CreateMultiprofileTransform(Profiles() as LCMS2ProfileZVK, InputFormat as UInt32, OutputFormat as "
               "UInt32, Intent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK"),
    ZVK_SHARED(CreateTransform, THR,
               "CreateTransform(context as LCMS2ContextZVK, InputProfile as LCMS2ProfileZVK, InputFormat as UInt32, "
               "OutputProfile as LCMS2ProfileZVK, OutputFormat as UInt32, Intent as UInt32, Flags as UInt32 = 0) as "
               "LCMS2TransformZVK"),
    ZVK_SHARED(CreateProofingTransform, THR,
               "CreateProofingTransform(context as LCMS2ContextZVK, InputProfile as LCMS2ProfileZVK, InputFormat as "
               "UInt32, OutputProfile as LCMS2ProfileZVK, OutputFormat as UInt32, Proofing as LCMS2ProfileZVK, Intent "
               "as UInt32, ProofingIntent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK"),
    ZVK_SHARED(CreateMultiprofileTransform, THR,
               "CreateMultiprofileTransform(context as LCMS2ContextZVK, Profiles() as LCMS2ProfileZVK, InputFormat as "
               "UInt32, OutputFormat as UInt32, Intent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK"),
    ZVK_SHARED(CreateExtendedTransform, ,
               "CreateExtendedTransform(context as LCMS2ContextZVK, Profiles() as LCMS2ProfileZVK, BPC() as boolean, "
               "Intents() as UInt32, AdaptationStates() as double, GamutProfile as LCMS2ProfileZVK, GamutPCSposition "
               "as UInt32, InputFormat as UInt32, OutputFormat as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK"),
};

}  // namespace

// The module's Debugging switch is reachable from the class as well.
REALclassDefinition LCMS2TransformClass = ClassBuilder::For<TransformData>(TransformDestructor)
                                              .Properties(TransformProperties)
                                              .Methods(TransformMethods)
                                              .SharedMethods(TransformSharedMethods)
                                              .SharedProperties(DebuggingSharedProperties, 1);
