// LCMS2TransformZVK: a colour transform between profiles, and the shared
// methods that create one.
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "context_arg.h"
#include "profile.h"
#include "rb_arrays.h"
#include "member_kit.h"
#include "transform.h"
#include "transform_inspection.h"

namespace {

// Wrap and TransformDestructor both reach an instance's record through here, so both see the same
// Handle and Context.
TransformData* Data(REALobject instance) { return ClassData<TransformData>(LCMS2TransformClass, instance); }

// Wraps a new lcms2 transform in a host object; a transform that cannot be
// given one is deleted rather than leaked.
REALobject Wrap(cmsHTRANSFORM transform, const ContextArg* ctx) {
  // The create functions pass their lcms2 result straight in, so a transform lcms2 refuses to
  // build reaches the caller as nil, without an exception from here.
  if (transform == nullptr) return nullptr;
  REALobject object = REALnewInstance("LCMS2TransformZVK");
  if (object == nullptr) {
    cmsDeleteTransform(transform);
    return nullptr;
  }
  // From here the object owns the transform and TransformDestructor deletes it. The profiles are
  // not recorded, because lcms2 allows them to be closed once a transform has been made from them.
  TransformData* data = Data(object);
  data->Handle = transform;
  // The transform goes on using its context, so the record keeps that context until the destructor
  // has deleted the transform. Without a ContextArg the field is left as the new object had it.
  if (ctx != nullptr) data->Context = ctx->KeepForRecord();
  return object;
}

// The handles of a profile array; empty when the array is nil or empty, or
// when any element is nil or has no profile.
std::vector<cmsHPROFILE> ProfileList(REALarray profiles) {
  // The result is either complete or empty, which lets CreateMultiprofileTransformImpl test for
  // failure with empty() alone. The handles are borrowed from the profile objects, so the caller
  // must not close them.
  std::vector<cmsHPROFILE> list;
  if (profiles == nullptr) return list;
  RBInteger ubound = REALGetArrayUBound(profiles);
  if (ubound < 0) return list;
  // The upper bound is the last index, not the count: an upper bound of 2 gives three slots. An
  // empty array reports -1 and has already left above, so the cast cannot wrap.
  list.assign(static_cast<size_t>(ubound) + 1, nullptr);
  bool usable = true;
  for (RBInteger i = 0; i <= ubound; i++) {
    REALobject element = REALGetArrayObject(reinterpret_cast<_REALarrayObject*>(profiles), i);
    if (element == nullptr) {
      usable = false;
      continue;
    }
    list[static_cast<size_t>(i)] = ProfileHandle(element);
    if (list[static_cast<size_t>(i)] == nullptr) usable = false;
    // Gives back the reference the array read handed out. The handle just stored stays usable
    // because the array still holds the profile object.
    REALUnlockObject(element);
  }
  // One unusable element discards the whole list. Dropping just that element would build a
  // transform through a different chain of profiles than the caller asked for.
  if (!usable) list.clear();
  return list;
}

// Shared by the overloads with and without a context. The intent and flags go to lcms2 unchanged,
// and ctx has to stay alive until Wrap has taken what the record needs from it.
REALobject CreateTransformImpl(const ContextArg* ctx, REALobject input, uint32_t inputFormat, REALobject output,
                               uint32_t outputFormat, uint32_t intent, uint32_t flags) {
  cmsHPROFILE in = ProfileHandle(input);
  // Only the input profile is required here. The output handle goes on to lcms2 even when NULL,
  // since a device link used as input needs no output profile.
  if (in == nullptr) return nullptr;
  // A NULL context selects lcms2's global default context, which is what the overloads without a
  // context argument run in.
  cmsContext context = ctx ? ctx->handle() : nullptr;
  return Wrap(cmsCreateTransformTHR(context, in, inputFormat, ProfileHandle(output), outputFormat, intent, flags),
              ctx);
}

// lcms2 uses the proofing profile only if the flags include cmsFLAGS_SOFTPROOFING or
// cmsFLAGS_GAMUTCHECK; with neither it makes a plain transform from input to output. As in
// CreateTransformImpl, a missing input handle gives nil before lcms2 is called.
REALobject CreateProofingTransformImpl(const ContextArg* ctx, REALobject input, uint32_t inputFormat,
                                       REALobject output, uint32_t outputFormat, REALobject proofing,
                                       uint32_t intent, uint32_t proofingIntent, uint32_t flags) {
  cmsHPROFILE in = ProfileHandle(input);
  if (in == nullptr) return nullptr;
  cmsContext context = ctx ? ctx->handle() : nullptr;
  return Wrap(cmsCreateProofingTransformTHR(context, in, inputFormat, ProfileHandle(output), outputFormat,
                                            ProfileHandle(proofing), intent, proofingIntent, flags),
              ctx);
}

// The profiles are chained in array order, and one intent serves the whole chain. Use
// CreateExtendedTransform where intent, black point compensation or adaptation must differ from
// profile to profile.
REALobject CreateMultiprofileTransformImpl(const ContextArg* ctx, REALarray profiles, uint32_t inputFormat,
                                           uint32_t outputFormat, uint32_t intent, uint32_t flags) {
  std::vector<cmsHPROFILE> list = ProfileList(profiles);
  if (list.empty()) return nullptr;
  cmsContext context = ctx ? ctx->handle() : nullptr;
  return Wrap(cmsCreateMultiprofileTransformTHR(context, list.data(), static_cast<cmsUInt32Number>(list.size()),
                                                inputFormat, outputFormat, intent, flags),
              ctx);
}

REALobject CreateTransform(REALobject input, uint32_t inputFormat, REALobject output, uint32_t outputFormat,
                           uint32_t intent, uint32_t flags) {
  return CreateTransformImpl(nullptr, input, inputFormat, output, outputFormat, intent, flags);
}

REALobject CreateProofingTransform(REALobject input, uint32_t inputFormat, REALobject output, uint32_t outputFormat,
                                   REALobject proofing, uint32_t intent, uint32_t proofingIntent, uint32_t flags) {
  return CreateProofingTransformImpl(nullptr, input, inputFormat, output, outputFormat, proofing, intent,
                                     proofingIntent, flags);
}

REALobject CreateMultiprofileTransform(REALarray profiles, uint32_t inputFormat, uint32_t outputFormat,
                                       uint32_t intent, uint32_t flags) {
  return CreateMultiprofileTransformImpl(nullptr, profiles, inputFormat, outputFormat, intent, flags);
}

// The THR variants differ from the plain ones only in the ContextArg. It lives on this stack
// frame, so it outlasts both the lcms2 call and the Wrap call inside the shared implementation.
REALobject CreateTransformTHR(REALobject context, REALobject input, uint32_t inputFormat, REALobject output,
                              uint32_t outputFormat, uint32_t intent, uint32_t flags) {
  ContextArg ctx(context);
  return CreateTransformImpl(&ctx, input, inputFormat, output, outputFormat, intent, flags);
}

REALobject CreateProofingTransformTHR(REALobject context, REALobject input, uint32_t inputFormat, REALobject output,
                                      uint32_t outputFormat, REALobject proofing, uint32_t intent,
                                      uint32_t proofingIntent, uint32_t flags) {
  ContextArg ctx(context);
  return CreateProofingTransformImpl(&ctx, input, inputFormat, output, outputFormat, proofing, intent,
                                     proofingIntent, flags);
}

REALobject CreateMultiprofileTransformTHR(REALobject context, REALarray profiles, uint32_t inputFormat,
                                          uint32_t outputFormat, uint32_t intent, uint32_t flags) {
  ContextArg ctx(context);
  return CreateMultiprofileTransformImpl(&ctx, profiles, inputFormat, outputFormat, intent, flags);
}

// The side lists have one entry per profile: entries past the end of a
// shorter (or nil) side array stay 0, elements past the last profile are
// ignored.
RBInteger CopyLimit(REALarray side, RBInteger lastProfile) {
  // A nil side array counts as upper bound -1, so the copying loops do not run at all. With three
  // profiles (lastProfile 2), a side array of one entry gives 0 and copies one value, while one of
  // five entries gives 2 and copies three.
  RBInteger ubound = side ? REALGetArrayUBound(side) : -1;
  return ubound < lastProfile ? ubound : lastProfile;
}

// Builds the four parallel lists lcms2 expects, where entry i of each belongs to profile i, and
// wraps the result together with its context. A nil or empty profile array gives nil; the other
// arrays may be nil or of a different length.
REALobject CreateExtendedTransform(REALobject context, REALarray profiles, REALarray bpc, REALarray intents,
                                   REALarray adaptationStates, REALobject gamutProfile, uint32_t gamutPCSposition,
                                   uint32_t inputFormat, uint32_t outputFormat, uint32_t flags) {
  ContextArg ctx(context);
  if (profiles == nullptr) return nullptr;
  RBInteger last = REALGetArrayUBound(profiles);
  if (last < 0) return nullptr;
  // The number of profiles, and so the length of each list below. With three profiles last is 2
  // and n is 3, and a gamut check then accepts positions 1 to 3 and gives nil for 0 or 4. Without
  // the gamut check flag the position is not examined.
  const size_t n = static_cast<size_t>(last) + 1;
  // lcms2 builds the gamut check from the first GamutPCSposition profiles
  // and does not check that there are that many.
  if ((flags & cmsFLAGS_GAMUTCHECK) && (gamutPCSposition < 1 || gamutPCSposition > n)) return nullptr;

  // All four lists start at full length, because lcms2 reads n entries from each however short the
  // caller's side arrays were.
  std::vector<cmsHPROFILE> handles(n, nullptr);
  std::vector<cmsBool> bpcList(n, 0);
  std::vector<cmsUInt32Number> intentList(n, 0);
  std::vector<cmsFloat64Number> states(n, 0.0);
  for (RBInteger i = 0; i <= last; i++) {
    REALobject element = nullptr;
    REALGetArrayValue(reinterpret_cast<_REALarrayObject*>(profiles), i, &element);
    // A nil element leaves NULL in its slot instead of being skipped, so later profiles stay
    // aligned with their entries in the side lists.
    if (element != nullptr) {
      handles[static_cast<size_t>(i)] = ProfileHandle(element);
      REALUnlockObject(element);
    }
  }
  // CopyLimit caps the index at the last profile, which keeps the writes in this loop and the two
  // after it inside lists of n entries.
  for (RBInteger i = 0, end = CopyLimit(bpc, last); i <= end; i++) {
    bool on = false;
    REALGetArrayValue(reinterpret_cast<_REALarrayBoolean*>(bpc), i, &on);
    // The host array holds one-byte booleans while cmsBool is an int, so the values are converted
    // one at a time rather than copied as a block.
    bpcList[static_cast<size_t>(i)] = on ? 1 : 0;
  }
  for (RBInteger i = 0, end = CopyLimit(intents, last); i <= end; i++) {
    unsigned int value = 0;
    REALGetArrayValue(reinterpret_cast<_REALarrayUInt32*>(intents), i, &value);
    intentList[static_cast<size_t>(i)] = value;
  }
  for (RBInteger i = 0, end = CopyLimit(adaptationStates, last); i <= end; i++) {
    double value = 0.0;
    REALGetArrayValue(reinterpret_cast<_REALarrayDouble*>(adaptationStates), i, &value);
    states[static_cast<size_t>(i)] = value;
  }
  cmsHTRANSFORM transform = cmsCreateExtendedTransform(
      ctx.handle(), static_cast<cmsUInt32Number>(n), handles.data(), bpcList.data(), intentList.data(),
      states.data(), ProfileHandle(gamutProfile), gamutPCSposition, inputFormat, outputFormat, flags);
  return Wrap(transform, &ctx);
}

// The order matters: lcms2 still uses the transform's context while deleting it, so the record's
// hold on the context is given up last.
void TransformDestructor(REALobject instance) {
  TransformData* data = Data(instance);
  if (data->Handle != nullptr) {
    cmsDeleteTransform(data->Handle);
    data->Handle = nullptr;
  }
  ReleaseField(data->Context);
}

using namespace transform_inspection;

// The computed properties rely on getters from transform_inspection, found through the using
// directive above. Handle and Context are instead read directly from the record that Wrap fills.
REALproperty TransformProperties[] = {
    ZVK_PROPERTY_READONLY(AdaptationState, "Double"),
    ZVK_PROPERTY_READONLY(Sequence, "LCMS2SequenceZVK"),
    ZVK_PROPERTY_READONLY(EntryColorSpace, "Integer"),
    ZVK_PROPERTY_READONLY(ExitColorSpace, "Integer"),
    ZVK_PROPERTY_READONLY(OutputColorant, "LCMS2NamedColorListZVK"),
    ZVK_PROPERTY_READONLY(InputColorant, "LCMS2NamedColorListZVK"),
    ZVK_PROPERTY_READONLY(GamutCheck, "LCMS2PipelineZVK"),
    ZVK_PROPERTY_READONLY(Lut, "LCMS2PipelineZVK"),
    ZVK_PROPERTY_READONLY(ExitWhitePoint, "LCMS2CIEXYZZVK"),
    ZVK_PROPERTY_READONLY(EntryWhitePoint, "LCMS2CIEXYZZVK"),
    ZVK_PROPERTY_READONLY(OriginalFlags, "UInt32"),
    ZVK_PROPERTY_READONLY(RenderingIntent, "UInt32"),
    ZVK_FIELD(TransformData, Handle, "Integer"),
    ZVK_FIELD(TransformData, Context, "LCMS2ContextZVK"),
    // The inspection properties (transform_inspection.cpp).
    ZVK_PROPERTY_READONLY(InputFormat, "UInt32"),
    ZVK_PROPERTY_READONLY(OutputFormat, "UInt32"),
    ZVK_PROPERTY_READONLY(NamedColorList, "LCMS2NamedColorListZVK"),
};

// Each signature string must agree with its C++ function in the order and types of the parameters,
// because the host calls the function according to the string. Three names appear twice: the THR
// rows are overloads that take a context first, and they share the Xojo name with the plain
// version.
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

// Built in a lambda because the tables are filled in after MakeClassDefinition has returned the
// basic definition.
REALclassDefinition LCMS2TransformClass = [] {
  REALclassDefinition def =
      MakeClassDefinition("LCMS2TransformZVK", sizeof(TransformData), reinterpret_cast<void*>(TransformDestructor));
  def.properties = TransformProperties;
  def.propertyCount = CountOf(TransformProperties);
  // C++ has no zero-length arrays, so an empty method table still contains a blank row. The count
  // decides whether the host sees the table, and with a count of 0 it gets a null pointer rather
  // than that row.
  def.methods = kTransformMethodCount ? TransformMethods : nullptr;
  def.methodCount = kTransformMethodCount;
  def.sharedMethods = TransformSharedMethods;
  def.sharedMethodCount = CountOf(TransformSharedMethods);
  // The module's Debugging switch, reachable from the class as well.
  def.sharedProperties = DebuggingSharedProperties;
  def.sharedPropertyCount = 1;
  return def;
}();
