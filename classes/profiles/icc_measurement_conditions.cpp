// LCMS2ICCMeasurementConditionsZVK: the contents of a measurement tag,
// lcms2's cmsICCMeasurementConditions, with its backing XYZ held as an
// object.
#include "icc_measurement_conditions.h"

#include "member_kit.h"
#include "values.h"

namespace {

// Keeps the very backing object given.
void Constructor(REALobject self, uint32_t observer, REALobject backing, uint32_t geometry, double flare,
                 uint32_t illuminantType) {
  ICCMeasurementConditionsData* record = ICCMeasurementConditionsRecord(self);
  record->Observer = observer;
  // The object is shared with the caller, not copied, so a later change to its X, Y or Z shows in
  // the next GetLCMS2ICCMeasurementConditions.
  KeepInField(record->Backing, backing);
  record->Geometry = geometry;
  record->Flare = flare;
  record->IlluminantType = illuminantType;
}

// Backing is the one field that holds an object; the other four are plain numbers and need no
// release.
void ICCMeasurementConditionsDestructor(REALobject instance) {
  ReleaseField(ICCMeasurementConditionsRecord(instance)->Backing);
}

// The parameters in this text must match Constructor in order and type. An omitted Backing arrives
// as nil.
REALmethodDefinition ICCMeasurementConditionsMethods[] = {
    ZVK_METHOD(Constructor, ,
               "Constructor(Observer as UInt32 = 0, Backing as LCMS2CIEXYZZVK = nil, Geometry as UInt32 = 0, Flare "
               "as double = 0.0, IlluminantType as UInt32 = 0)"),
};

REALproperty ICCMeasurementConditionsProperties[] = {
    ZVK_RECORD_PROPERTY(ICCMeasurementConditionsData, Observer, "UInt32"),
    ZVK_RECORD_PROPERTY(ICCMeasurementConditionsData, Geometry, "UInt32"),
    ZVK_RECORD_PROPERTY(ICCMeasurementConditionsData, IlluminantType, "UInt32"),
    ZVK_RECORD_PROPERTY(ICCMeasurementConditionsData, Flare, "Double"),
    ZVK_FIELD(ICCMeasurementConditionsData, Backing, "LCMS2CIEXYZZVK"),
};

}  // namespace

REALobject NewLCMS2ICCMeasurementConditionsZVK(const cmsICCMeasurementConditions& conditions) {
  ICCMeasurementConditionsData* record = nullptr;
  REALobject object = NewObject<ICCMeasurementConditionsData>(LCMS2ICCMeasurementConditionsClass, &record);
  // The XYZ object is made only after this check, so an early return leaves nothing to release.
  if (object == nullptr) return nullptr;
  record->Observer = conditions.Observer;
  // Adopt takes over the reference the new XYZ object was created with, which the destructor later
  // gives back. The caller's struct is not referred to afterwards.
  KeepInField(record->Backing, HostRef::Adopt(NewLCMS2CIEXYZZVK(conditions.Backing)));
  record->Geometry = conditions.Geometry;
  record->Flare = conditions.Flare;
  record->IlluminantType = conditions.IlluminantType;
  return object;
}

// The result holds numbers only, so it stays valid after the object is gone. An object built with
// Observer 1 and the defaults gives Observer 1, Backing (0, 0, 0), Geometry 0, Flare 0.0 and
// IlluminantType 0.
cmsICCMeasurementConditions GetLCMS2ICCMeasurementConditions(REALobject conditions) {
  cmsICCMeasurementConditions c{};
  if (const ICCMeasurementConditionsData* record = ICCMeasurementConditionsRecord(conditions)) {
    c.Observer = record->Observer;
    c.Backing = GetLCMS2CIEXYZ(record->Backing);
    c.Geometry = record->Geometry;
    c.Flare = record->Flare;
    c.IlluminantType = record->IlluminantType;
  }
  return c;
}

// The destructor has to be named here, or a kept Backing would never be released.
REALclassDefinition LCMS2ICCMeasurementConditionsClass =
    ClassBuilder::For<ICCMeasurementConditionsData>(ICCMeasurementConditionsDestructor)
        .Properties(ICCMeasurementConditionsProperties)
        .Methods(ICCMeasurementConditionsMethods);
