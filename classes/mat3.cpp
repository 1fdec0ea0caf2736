// LCMS2Mat3ZVK: a 3x3 matrix of three row vectors.
#include "classes.h"

static void Mat3Destructor(REALobject instance) {
  Mat3Data* data = ClassData<Mat3Data>(LCMS2Mat3Class, instance);
  ReleaseField(data->V0);
  ReleaseField(data->V1);
  ReleaseField(data->V2);
}

REALclassDefinition LCMS2Mat3Class =
    MakeClassDefinition("LCMS2Mat3ZVK", sizeof(Mat3Data), reinterpret_cast<void*>(Mat3Destructor));
