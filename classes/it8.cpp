// LCMS2IT8ZVK: a CGATS/IT8 measurement sheet.
#include "classes.h"

// Frees the lcms2 sheet before releasing Context, because the sheet lives in that context and
// cmsIT8Free still needs it.
static void IT8Destructor(REALobject instance) {
  IT8Data* data = ClassData<IT8Data>(LCMS2IT8Class, instance);
  if (data->Handle != nullptr) {
    cmsIT8Free(data->Handle);
    data->Handle = nullptr;
  }
  ReleaseField(data->Context);
}

REALclassDefinition LCMS2IT8Class =
    MakeClassDefinition("LCMS2IT8ZVK", sizeof(IT8Data), reinterpret_cast<void*>(IT8Destructor));
