// LCMS2BitmapZVK: the library's pixel buffer.
#include "classes.h"

// Defines the bitmap class for the host; its destructor gives up what the record's Data field
// holds.
static void BitmapDestructor(REALobject instance) {
  BitmapData* data = ClassData<BitmapData>(LCMS2BitmapClass, instance);
  ReleaseField(data->Data);
}

REALclassDefinition LCMS2BitmapClass =
    MakeClassDefinition("LCMS2BitmapZVK", sizeof(BitmapData), reinterpret_cast<void*>(BitmapDestructor));
