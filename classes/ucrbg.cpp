// LCMS2UcrBgZVK: under-colour removal and black generation.
#include "classes.h"

// Drops the references the record holds in Ucr, Bg and Desc when the host destroys the object.
static void UcrBgDestructor(REALobject instance) {
  UcrBgData* data = ClassData<UcrBgData>(LCMS2UcrBgClass, instance);
  ReleaseField(data->Ucr);
  ReleaseField(data->Bg);
  ReleaseField(data->Desc);
}

REALclassDefinition LCMS2UcrBgClass =
    MakeClassDefinition("LCMS2UcrBgZVK", sizeof(UcrBgData), reinterpret_cast<void*>(UcrBgDestructor));
