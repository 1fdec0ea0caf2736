// LCMS2GamutBoundaryDescriptionZVK: a gamut boundary description.
#include "classes.h"

// Frees an lcms2 gamut boundary with its host object, if one was made. Context is released
// afterwards, because cmsGBDFree still uses the lcms2 context the description was allocated in.
static void GamutBoundaryDescriptionDestructor(REALobject instance) {
  GamutBoundaryData* data = ClassData<GamutBoundaryData>(LCMS2GamutBoundaryDescriptionClass, instance);
  if (data->Handle != nullptr) {
    cmsGBDFree(data->Handle);
    data->Handle = nullptr;
  }
  ReleaseField(data->Context);
}

REALclassDefinition LCMS2GamutBoundaryDescriptionClass =
    MakeClassDefinition("LCMS2GamutBoundaryDescriptionZVK", sizeof(GamutBoundaryData), reinterpret_cast<void*>(GamutBoundaryDescriptionDestructor));
