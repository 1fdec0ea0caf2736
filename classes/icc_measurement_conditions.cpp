// LCMS2ICCMeasurementConditionsZVK: the contents of a measurement tag.
#include "classes.h"

// Registers a host class whose instances carry an ICCMeasurementConditionsData record; at
// destruction the record is looked up through that class definition and its Backing reference is
// released.
static void ICCMeasurementConditionsDestructor(REALobject instance) {
  ICCMeasurementConditionsData* data = ClassData<ICCMeasurementConditionsData>(LCMS2ICCMeasurementConditionsClass, instance);
  ReleaseField(data->Backing);
}

REALclassDefinition LCMS2ICCMeasurementConditionsClass =
    MakeClassDefinition("LCMS2ICCMeasurementConditionsZVK", sizeof(ICCMeasurementConditionsData), reinterpret_cast<void*>(ICCMeasurementConditionsDestructor));
