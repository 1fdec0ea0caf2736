// LCMS2ICCViewingConditionsZVK: the contents of a viewing conditions tag,
// lcms2's cmsICCViewingConditions, with its two XYZ values held as objects.
#include "icc_viewing_conditions.h"

#include "member_kit.h"
#include "values.h"

namespace {

// Keeps the very objects given; the second is the surround.
void Constructor(REALobject self, REALobject illuminantXYZ, REALobject backing, uint32_t illuminantType) {
  ICCViewingConditionsData* record = ICCViewingConditionsRecord(self);
  // Each field keeps its object separately, so the same XYZ object may be given for both.
  KeepInField(record->IlluminantXYZ, illuminantXYZ);
  KeepInField(record->SurroundXYZ, backing);
  record->IlluminantType = illuminantType;
}

// Must release each object field of the record; a new one added to it needs its own line here.
void ICCViewingConditionsDestructor(REALobject instance) {
  ICCViewingConditionsData* record = ICCViewingConditionsRecord(instance);
  ReleaseField(record->IlluminantXYZ);
  ReleaseField(record->SurroundXYZ);
}

// Both XYZ parameters have the same type, so swapping them here or in Constructor would compile
// and silently exchange illuminant and surround.
REALmethodDefinition ICCViewingConditionsMethods[] = {
    ZVK_METHOD(Constructor, ,
               "Constructor(IlluminantXYZ as LCMS2CIEXYZZVK = nil, Backing as LCMS2CIEXYZZVK = nil, IlluminantType "
               "as UInt32 = 0)"),
};

REALproperty ICCViewingConditionsProperties[] = {
    ZVK_RECORD_PROPERTY(ICCViewingConditionsData, IlluminantType, "UInt32"),
    ZVK_FIELD(ICCViewingConditionsData, IlluminantXYZ, "LCMS2CIEXYZZVK"),
    ZVK_FIELD(ICCViewingConditionsData, SurroundXYZ, "LCMS2CIEXYZZVK"),
};

}  // namespace

REALobject NewLCMS2ICCViewingConditionsZVK(const cmsICCViewingConditions& conditions) {
  ICCViewingConditionsData* record = nullptr;
  REALobject object = NewObject<ICCViewingConditionsData>(LCMS2ICCViewingConditionsClass, &record);
  if (object == nullptr) return nullptr;
  // The two objects are made independently: if this one comes back nil, the surround and the type
  // are still filled in.
  KeepInField(record->IlluminantXYZ, HostRef::Adopt(NewLCMS2CIEXYZZVK(conditions.IlluminantXYZ)));
  KeepInField(record->SurroundXYZ, HostRef::Adopt(NewLCMS2CIEXYZZVK(conditions.SurroundXYZ)));
  record->IlluminantType = conditions.IlluminantType;
  return object;
}

cmsICCViewingConditions GetLCMS2ICCViewingConditions(REALobject conditions) {
  // Zeroed first, because for a nil object nothing below writes to it.
  cmsICCViewingConditions c{};
  if (const ICCViewingConditionsData* record = ICCViewingConditionsRecord(conditions)) {
    // Read at call time, so the current property values count. An illuminant of (90, 100, 80), a
    // nil surround and type 1 give (90, 100, 80), (0, 0, 0) and 1.
    c.IlluminantXYZ = GetLCMS2CIEXYZ(record->IlluminantXYZ);
    c.SurroundXYZ = GetLCMS2CIEXYZ(record->SurroundXYZ);
    c.IlluminantType = record->IlluminantType;
  }
  return c;
}

// NewLCMS2ICCViewingConditionsZVK creates its objects from this definition, so they get the same
// destructor as those built through Constructor.
REALclassDefinition LCMS2ICCViewingConditionsClass =
    ClassBuilder::For<ICCViewingConditionsData>(ICCViewingConditionsDestructor)
        .Properties(ICCViewingConditionsProperties)
        .Methods(ICCViewingConditionsMethods);
