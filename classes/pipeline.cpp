// LCMS2PipelineZVK: a pipeline of stages.
#include "classes.h"

// Registers a host class owning an lcms2 pipeline, which is freed before its context object is
// released because lcms2 frees memory through that context.
static void PipelineDestructor(REALobject instance) {
  PipelineData* data = ClassData<PipelineData>(LCMS2PipelineClass, instance);
  if (data->Handle != nullptr) {
    cmsPipelineFree(data->Handle);
    data->Handle = nullptr;
  }
  ReleaseField(data->Context);
}

REALclassDefinition LCMS2PipelineClass =
    MakeClassDefinition("LCMS2PipelineZVK", sizeof(PipelineData), reinterpret_cast<void*>(PipelineDestructor));
