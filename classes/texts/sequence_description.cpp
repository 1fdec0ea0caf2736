// LCMS2SequenceDescriptionZVK: a detached copy of one element of a profile
// sequence.  It holds its texts and profile ID itself, so it never reaches
// into the sequence it came from.
#include "classes.h"
#include "member_kit.h"

namespace {

void SequenceDescriptionDestructor(REALobject instance) {
  SequenceDescriptionData* data = SequenceDescriptionRecord(instance);
  ReleaseField(data->Manufacturer);
  ReleaseField(data->Model);
  ReleaseField(data->Description);
  ReleaseField(data->ProfileID);
}

REALproperty SequenceDescriptionProperties[] = {
    ZVK_FIELD_READONLY(SequenceDescriptionData, Manufacturer, "LCMS2MLUZVK"),
    ZVK_FIELD_READONLY(SequenceDescriptionData, Model, "LCMS2MLUZVK"),
    ZVK_FIELD_READONLY(SequenceDescriptionData, Description, "LCMS2MLUZVK"),
    ZVK_RECORD_PROPERTY(SequenceDescriptionData, DeviceMfg, "UInt32"),
    ZVK_RECORD_PROPERTY(SequenceDescriptionData, DeviceModel, "UInt32"),
    ZVK_RECORD_PROPERTY(SequenceDescriptionData, Technology, "UInt32"),
    ZVK_RECORD_PROPERTY(SequenceDescriptionData, AttributeFlags, "UInt64"),
    ZVK_FIELD_READONLY(SequenceDescriptionData, ProfileID, "MemoryBlock"),
};

}  // namespace

REALclassDefinition LCMS2SequenceDescriptionClass =
    ClassBuilder::For<SequenceDescriptionData>(SequenceDescriptionDestructor)
        .Properties(SequenceDescriptionProperties);
