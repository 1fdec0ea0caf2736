// LCMS2ScreeningZVK: the contents of a screening tag.
#include "classes.h"

static void ScreeningDestructor(REALobject instance) {
  ScreeningData* data = ClassData<ScreeningData>(LCMS2ScreeningClass, instance);
  // The loop covers the whole fixed array, not just the first Channels slots, because slots past
  // that count can hold objects too.
  for (REALobject& channel : data->Channel) ReleaseField(channel);
}

REALclassDefinition LCMS2ScreeningClass =
    MakeClassDefinition("LCMS2ScreeningZVK", sizeof(ScreeningData), reinterpret_cast<void*>(ScreeningDestructor));
