// LCMS2ViewingConditionsZVK: CIECAM02 viewing conditions.
#include "classes.h"

// Gives up the white point object the record holds when the instance goes away; the numbers beside
// it need no release.
static void ViewingConditionsDestructor(REALobject instance) {
  ViewingConditionsData* data = ClassData<ViewingConditionsData>(LCMS2ViewingConditionsClass, instance);
  ReleaseField(data->whitePoint);
}

REALclassDefinition LCMS2ViewingConditionsClass =
    MakeClassDefinition("LCMS2ViewingConditionsZVK", sizeof(ViewingConditionsData), reinterpret_cast<void*>(ViewingConditionsDestructor));
