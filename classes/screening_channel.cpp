// LCMS2ScreeningChannelZVK: one channel of a screening tag.
#include "classes.h"

static void ScreeningChannelDestructor(REALobject instance) {
  ScreeningChannelData* data = ClassData<ScreeningChannelData>(LCMS2ScreeningChannelClass, instance);
  // The record holds plain values only.
  (void)data;
}

REALclassDefinition LCMS2ScreeningChannelClass =
    MakeClassDefinition("LCMS2ScreeningChannelZVK", sizeof(ScreeningChannelData), reinterpret_cast<void*>(ScreeningChannelDestructor));
