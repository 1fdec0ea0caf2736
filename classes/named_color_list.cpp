// LCMS2NamedColorListZVK: a named-colour list.
#include "classes.h"

// Registers the host class that owns an lcms2 named-colour list; its destructor frees the list and
// clears the handle against a second free.
static void NamedColorListDestructor(REALobject instance) {
  NamedColorListData* data = ClassData<NamedColorListData>(LCMS2NamedColorListClass, instance);
  if (data->Handle != nullptr) {
    cmsFreeNamedColorList(data->Handle);
    data->Handle = nullptr;
  }
}

REALclassDefinition LCMS2NamedColorListClass =
    MakeClassDefinition("LCMS2NamedColorListZVK", sizeof(NamedColorListData), reinterpret_cast<void*>(NamedColorListDestructor));
