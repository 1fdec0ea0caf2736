// LCMS2TransformZVK: a colour transform.
#include "classes.h"

static void TransformDestructor(REALobject instance) {
  TransformData* data = ClassData<TransformData>(LCMS2TransformClass, instance);
  if (data->Handle != nullptr) {
    cmsDeleteTransform(data->Handle);
    data->Handle = nullptr;
  }
  ReleaseField(data->Context);
}

REALclassDefinition LCMS2TransformClass = [] {
  REALclassDefinition def =
      MakeClassDefinition("LCMS2TransformZVK", sizeof(TransformData), reinterpret_cast<void*>(TransformDestructor));
  // The module's Debugging switch, reachable from the class as well.
  def.sharedProperties = DebuggingSharedProperties;
  def.sharedPropertyCount = 1;
  return def;
}();
