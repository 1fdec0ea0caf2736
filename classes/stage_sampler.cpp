// LCMS2StageSamplerZVK: a sampler whose events fill lookup tables.
#include "classes.h"

static void StageSamplerDestructor(REALobject instance) {
  StageSamplerData* data = ClassData<StageSamplerData>(LCMS2StageSamplerClass, instance);
  // The record holds no host objects.
  data->InputChannels = 0;
  data->OutputChannels = 0;
  data->SamplerInteger = nullptr;
  data->SamplerFloat = nullptr;
}

REALclassDefinition LCMS2StageSamplerClass =
    MakeClassDefinition("LCMS2StageSamplerZVK", sizeof(StageSamplerData), reinterpret_cast<void*>(StageSamplerDestructor));
