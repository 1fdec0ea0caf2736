// LCMS2MLUZVK: a multilingual text.
#include "classes.h"

// Frees the lcms2 handle the record owns, if any, and clears the field so a second run frees
// nothing.
static void MLUDestructor(REALobject instance) {
  MLUData* data = ClassData<MLUData>(LCMS2MLUClass, instance);
  if (data->Handle != nullptr) {
    cmsMLUfree(data->Handle);
    data->Handle = nullptr;
  }
}

REALclassDefinition LCMS2MLUClass =
    MakeClassDefinition("LCMS2MLUZVK", sizeof(MLUData), reinterpret_cast<void*>(MLUDestructor));
