// LCMS2CIEXYZTripleZVK: three XYZ values (colorants).
#include "classes.h"

// Defines the colorant class on the same TripleData record as the xyY triple; its destructor gives
// up the three values it refers to.
static void CIEXYZTripleDestructor(REALobject instance) {
  TripleData* data = ClassData<TripleData>(LCMS2CIEXYZTripleClass, instance);
  ReleaseField(data->Red);
  ReleaseField(data->Green);
  ReleaseField(data->Blue);
}

REALclassDefinition LCMS2CIEXYZTripleClass =
    MakeClassDefinition("LCMS2CIEXYZTripleZVK", sizeof(TripleData), reinterpret_cast<void*>(CIEXYZTripleDestructor));
