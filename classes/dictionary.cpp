// LCMS2DictionaryZVK: a metadata dictionary.
#include "classes.h"

// Frees an lcms2 dictionary with its host object. The Context reference goes last, because
// cmsDictFree still works in the context the dictionary was created in.
static void DictionaryDestructor(REALobject instance) {
  DictionaryData* data = ClassData<DictionaryData>(LCMS2DictionaryClass, instance);
  if (data->Handle != nullptr) {
    cmsDictFree(data->Handle);
    data->Handle = nullptr;
  }
  ReleaseField(data->Context);
}

REALclassDefinition LCMS2DictionaryClass =
    MakeClassDefinition("LCMS2DictionaryZVK", sizeof(DictionaryData), reinterpret_cast<void*>(DictionaryDestructor));
