// LCMS2ICCDataZVK: the contents of a data tag.
#include "classes.h"

static void DataDestructor(REALobject instance) {
  ICCDataData* data = ClassData<ICCDataData>(LCMS2DataClass, instance);
  ReleaseField(data->Data);
}

REALclassDefinition LCMS2DataClass =
    MakeClassDefinition("LCMS2ICCDataZVK", sizeof(ICCDataData), reinterpret_cast<void*>(DataDestructor));
