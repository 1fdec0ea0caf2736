// LCMS2ContextZVK: an lcms2 context.
#include "classes.h"

static void ContextDestructor(REALobject instance) {
  ContextData* data = ClassData<ContextData>(LCMS2ContextClass, instance);
  ReleaseField(data->Tag);
  if (data->Handle != nullptr) {
    cmsDeleteContext(data->Handle);
    data->Handle = nullptr;
  }
}

REALclassDefinition LCMS2ContextClass =
    MakeClassDefinition("LCMS2ContextZVK", sizeof(ContextData), reinterpret_cast<void*>(ContextDestructor));
