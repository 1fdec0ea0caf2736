// LCMS2SequenceDescriptionZVK: one element of a profile sequence.
#include "classes.h"

static void SequenceDescriptionDestructor(REALobject instance) {
  SequenceDescriptionData* data = ClassData<SequenceDescriptionData>(LCMS2SequenceDescriptionClass, instance);
  // Each field holds a reference of this record's own, so all four must be given back here; an
  // object that is also referenced elsewhere lives on.
  ReleaseField(data->Manufacturer);
  ReleaseField(data->Model);
  ReleaseField(data->Description);
  ReleaseField(data->ProfileID);
}

REALclassDefinition LCMS2SequenceDescriptionClass =
    MakeClassDefinition("LCMS2SequenceDescriptionZVK", sizeof(SequenceDescriptionData), reinterpret_cast<void*>(SequenceDescriptionDestructor));
