// LCMS2CIECAM02ZVK: a CIECAM02 appearance model.
#include "classes.h"

// Ties an lcms2 appearance model to its host object: destroying the instance frees the model if
// Handle is set, then clears Handle.
static void CIECAM02Destructor(REALobject instance) {
  CIECAM02Data* data = ClassData<CIECAM02Data>(LCMS2CIECAM02Class, instance);
  if (data->Handle != nullptr) {
    ZVK_TRACE("%s%s", "Destructor");
    cmsCIECAM02Done(data->Handle);
    data->Handle = nullptr;
  }
}

REALclassDefinition LCMS2CIECAM02Class =
    MakeClassDefinition("LCMS2CIECAM02ZVK", sizeof(CIECAM02Data), reinterpret_cast<void*>(CIECAM02Destructor));
