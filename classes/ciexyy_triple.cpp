// LCMS2CIExyYTripleZVK: three xyY values (primaries).
#include "classes.h"

// Defines a class whose record refers to three separate colour values, so its destructor has to
// give up Red, Green and Blue one by one.
static void CIExyYTripleDestructor(REALobject instance) {
  TripleData* data = ClassData<TripleData>(LCMS2CIExyYTripleClass, instance);
  ReleaseField(data->Red);
  ReleaseField(data->Green);
  ReleaseField(data->Blue);
}

REALclassDefinition LCMS2CIExyYTripleClass =
    MakeClassDefinition("LCMS2CIExyYTripleZVK", sizeof(TripleData), reinterpret_cast<void*>(CIExyYTripleDestructor));
