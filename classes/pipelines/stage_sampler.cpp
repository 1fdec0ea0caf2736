// LCMS2StageSamplerZVK: Xojo code walks a grid of colour-space nodes through
// its own event handlers, while a lookup table is sampled or on its own.
#include "stage_sampler.h"

#include <cstdlib>

#include "member_kit.h"
#include "rb_arrays.h"
#include "stage.h"

namespace {

// The handler signature of both events: the object, then the declared
// arguments (InValues, OutValues, InputChannels, OutputChannels).
typedef RBBoolean (*SamplerHandler)(REALobject, void*, void*, RBInteger, RBInteger);

REALevent LCMS2StageSamplerClassEvents[] = {
    {"SamplerInteger(InValues as Ptr, OutValues as Ptr, InputChannels as integer, OutputChannels as integer) as "
     "boolean",
     0, 0, 0},
    {"SamplerFloat(InValues as Ptr, OutValues as Ptr, InputChannels as integer, OutputChannels as integer) as "
     "boolean",
     0, 0, 0},
};

// The handler the sampler's class gives for `event`; nil when the host wrote
// no token, has no "GetEventInstance" or the class does not implement it.
void* FetchHandler(REALobject sampler, SamplerEvent event) {
  uint64_t token = LCMS2StageSamplerClassEvents[event].forSystemUse;
  // Old hosts write the address of a record whose second word is the token.
  if (token != 0 && CurrentREALControlVersion == 9) token = reinterpret_cast<const uint64_t*>(token)[1];
  if (token == 0) return nullptr;
  return REALGetEventInstance(sampler, token);
}

void FetchHandlerInto(REALobject sampler, SamplerEvent event) {
  StageSamplerData* s = StageSamplerRecord(sampler);
  if (s == nullptr) return;
  void* handler = FetchHandler(sampler, event);
  if (event == kSamplerIntegerEvent) {
    s->SamplerInteger = handler;
  } else {
    s->SamplerFloat = handler;
  }
}

template <typename Sample>
cmsInt32Number Forward(const Sample* in, Sample* out, void* cargo, SamplerEvent event) {
  const StageSamplerData* s = StageSamplerRecord(static_cast<REALobject>(cargo));
  if (s == nullptr) return 0;
  auto handler = reinterpret_cast<SamplerHandler>(event == kSamplerIntegerEvent ? s->SamplerInteger : s->SamplerFloat);
  if (handler == nullptr) return 0;
  RBBoolean more = handler(static_cast<REALobject>(cargo), const_cast<Sample*>(in), out,
                           static_cast<RBInteger>(s->InputChannels), static_cast<RBInteger>(s->OutputChannels));
  return more ? 1 : 0;
}

// Both slicing methods: the grid's node counts from values(), the handler of
// the sampler's class, then lcms2's walk.  The channel counts stay those of
// the stage last sampled: a handler slicing during a sampling must not
// change what the rest of that sampling tells it about lcms2's buffers.
template <typename Slice, typename Sampler>
RBBoolean SliceSpace(REALobject self, uint32_t inputs, REALarray values, SamplerEvent event, Slice slice,
                     Sampler sampler) {
  std::vector<uint32_t> points;
  if (!ReadGridPoints(values, inputs, "Failed to allocate memory for clut points.", &points)) return 0;
  FetchHandlerInto(self, event);
  return slice(inputs, points.data(), sampler, self) ? 1 : 0;
}

RBBoolean SliceSpaceInteger(REALobject self, uint32_t inputs, REALarray values) {
  return SliceSpace(self, inputs, values, kSamplerIntegerEvent, cmsSliceSpace16, mycmsSAMPLER16);
}

RBBoolean SliceSpaceFloat(REALobject self, uint32_t inputs, REALarray values) {
  return SliceSpace(self, inputs, values, kSamplerFloatEvent, cmsSliceSpaceFloat, mycmsSAMPLERFLOAT);
}

REALmethodDefinition StageSamplerMethods[] = {
    ZVK_METHOD(SliceSpaceInteger, , "SliceSpaceInteger(Inputs as UInt32, values() as UInt32) as boolean"),
    ZVK_METHOD(SliceSpaceFloat, , "SliceSpaceFloat(Inputs as UInt32, values() as UInt32) as boolean"),
};

void StageSamplerDestructor(REALobject instance) {
  StageSamplerData* data = StageSamplerRecord(instance);
  // The record holds no host objects.
  data->InputChannels = 0;
  data->OutputChannels = 0;
  data->SamplerInteger = nullptr;
  data->SamplerFloat = nullptr;
}

}  // namespace

void PrepareSampler(REALobject sampler, SamplerEvent event, uint32_t inputChannels, uint32_t outputChannels) {
  StageSamplerData* s = StageSamplerRecord(sampler);
  if (s == nullptr) return;
  s->InputChannels = inputChannels;
  s->OutputChannels = outputChannels;
  FetchHandlerInto(sampler, event);
}

cmsInt32Number mycmsSAMPLER16(const cmsUInt16Number In[], cmsUInt16Number Out[], void* Cargo) {
  return Forward(In, Out, Cargo, kSamplerIntegerEvent);
}

cmsInt32Number mycmsSAMPLERFLOAT(const cmsFloat32Number In[], cmsFloat32Number Out[], void* Cargo) {
  return Forward(In, Out, Cargo, kSamplerFloatEvent);
}

REALclassDefinition LCMS2StageSamplerClass = ClassBuilder::For<StageSamplerData>(StageSamplerDestructor)
                                                 .Methods(StageSamplerMethods)
                                                 .Events(LCMS2StageSamplerClassEvents);
