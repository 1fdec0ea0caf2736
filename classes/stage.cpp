// LCMS2StageZVK: a pipeline stage.
#include "classes.h"

static void StageDestructor(REALobject instance) {
  StageData* data = ClassData<StageData>(LCMS2StageClass, instance);
  // cmsStageFree frees this one stage, not any linked after it. The cleared handle makes a second
  // call do nothing.
  if (data->Handle != nullptr) {
    cmsStageFree(data->Handle);
    data->Handle = nullptr;
  }
}

REALclassDefinition LCMS2StageClass =
    MakeClassDefinition("LCMS2StageZVK", sizeof(StageData), reinterpret_cast<void*>(StageDestructor));
