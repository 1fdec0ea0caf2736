// LCMS2ICCViewingConditionsZVK: the contents of a viewing conditions tag.
#include "classes.h"

// Registers a host class whose instances carry an ICCViewingConditionsData record; at destruction
// the two XYZ objects it refers to are released, each independently of the other.
static void ICCViewingConditionsDestructor(REALobject instance) {
  ICCViewingConditionsData* data = ClassData<ICCViewingConditionsData>(LCMS2ICCViewingConditionsClass, instance);
  ReleaseField(data->IlluminantXYZ);
  ReleaseField(data->SurroundXYZ);
}

REALclassDefinition LCMS2ICCViewingConditionsClass =
    MakeClassDefinition("LCMS2ICCViewingConditionsZVK", sizeof(ICCViewingConditionsData), reinterpret_cast<void*>(ICCViewingConditionsDestructor));
