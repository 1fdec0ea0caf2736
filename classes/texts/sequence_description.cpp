// LCMS2SequenceDescriptionZVK: a detached copy of one element of a profile
// sequence.  It holds its texts and profile ID itself, so it never reaches
// into the sequence it came from.
#include "classes.h"
#include "member_kit.h"

namespace {

uint32_t GetDeviceMfg(REALobject self, RBInteger) { return SequenceDescriptionRecord(self)->DeviceMfg; }
void SetDeviceMfg(REALobject self, RBInteger, uint32_t value) { SequenceDescriptionRecord(self)->DeviceMfg = value; }
uint32_t GetDeviceModel(REALobject self, RBInteger) { return SequenceDescriptionRecord(self)->DeviceModel; }
void SetDeviceModel(REALobject self, RBInteger, uint32_t value) {
  SequenceDescriptionRecord(self)->DeviceModel = value;
}
uint32_t GetTechnology(REALobject self, RBInteger) { return SequenceDescriptionRecord(self)->Technology; }
void SetTechnology(REALobject self, RBInteger, uint32_t value) { SequenceDescriptionRecord(self)->Technology = value; }
uint64_t GetAttributeFlags(REALobject self, RBInteger) { return SequenceDescriptionRecord(self)->AttributeFlags; }
void SetAttributeFlags(REALobject self, RBInteger, uint64_t value) {
  SequenceDescriptionRecord(self)->AttributeFlags = value;
}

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
    ZVK_PROPERTY(DeviceMfg, "UInt32"),
    ZVK_PROPERTY(DeviceModel, "UInt32"),
    ZVK_PROPERTY(Technology, "UInt32"),
    ZVK_PROPERTY(AttributeFlags, "UInt64"),
    ZVK_FIELD_READONLY(SequenceDescriptionData, ProfileID, "MemoryBlock"),
};

}  // namespace

REALclassDefinition LCMS2SequenceDescriptionClass =
    ClassBuilder::For<SequenceDescriptionData>("LCMS2SequenceDescriptionZVK", SequenceDescriptionDestructor)
        .Properties(SequenceDescriptionProperties);
