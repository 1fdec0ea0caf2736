// LCMS2DictionaryEntryZVK: one entry of a metadata dictionary.
#include "classes.h"

static void DictionaryEntryDestructor(REALobject instance) {
  DictionaryEntryData* data = ClassData<DictionaryEntryData>(LCMS2DictionaryEntryClass, instance);
  // The entry itself belongs to the parent's list.
  data->Handle = nullptr;
  ReleaseField(data->Parent);
}

REALclassDefinition LCMS2DictionaryEntryClass =
    MakeClassDefinition("LCMS2DictionaryEntryZVK", sizeof(DictionaryEntryData), reinterpret_cast<void*>(DictionaryEntryDestructor));
