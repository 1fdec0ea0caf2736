// LCMS2SequenceZVK: a profile sequence.
#include "classes.h"

static void SequenceDestructor(REALobject instance) {
  SequenceData* data = ClassData<SequenceData>(LCMS2SequenceClass, instance);
  // A record that never received a sequence has nothing to free. Clearing the handle afterwards
  // keeps a repeated call from freeing it twice.
  if (data->Handle != nullptr) {
    cmsFreeProfileSequenceDescription(data->Handle);
    data->Handle = nullptr;
  }
}

REALclassDefinition LCMS2SequenceClass =
    MakeClassDefinition("LCMS2SequenceZVK", sizeof(SequenceData), reinterpret_cast<void*>(SequenceDestructor));
