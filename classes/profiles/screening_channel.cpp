// LCMS2ScreeningChannelZVK: one channel of a screening tag, lcms2's
// cmsScreeningChannel.
#include "member_kit.h"
#include "screening.h"
#include "values.h"

namespace {

// One assignment replaces the whole record, so running it again leaves nothing of the earlier
// values. The defaults 0.0, 0.0 and 0 come from the declaration in the method table, not from this
// function.
void Constructor(REALobject self, double frequency, double screenAngle, uint32_t spotShape) {
  *ScreeningChannelRecord(self) = ScreeningChannelData{frequency, screenAngle, spotShape};
}

// A nil other leaves the record as the host made it.
void Constructor_Other(REALobject self, REALobject other) {
  // The record has no references to count, so a plain assignment is a full copy, and passing the
  // object itself changes nothing.
  if (const ScreeningChannelData* source = ScreeningChannelRecord(other)) *ScreeningChannelRecord(self) = *source;
}

// The record is passed where a cmsScreeningChannel is expected, so its type has to stay usable as
// that lcms2 structure.
REALobject Clone(REALobject self) { return NewLCMS2ScreeningChannelZVK(*ScreeningChannelRecord(self)); }

// The record holds plain values only.
void ScreeningChannelDestructor(REALobject) {}

// The second macro argument is the suffix of the C++ function, which lets two overloads share the
// name Constructor in Xojo.
REALmethodDefinition ScreeningChannelMethods[] = {
    ZVK_METHOD(Constructor, ,
               "Constructor(Frequency as double = 0.0, ScreenAngle as double = 0.0, SpotShape as UInt32 = 0)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2ScreeningChannelZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2ScreeningChannelZVK"),
};

REALproperty ScreeningChannelProperties[] = {
    ZVK_RECORD_PROPERTY(ScreeningChannelData, Frequency, "Double"),
    ZVK_RECORD_PROPERTY(ScreeningChannelData, ScreenAngle, "Double"),
    ZVK_RECORD_PROPERTY(ScreeningChannelData, SpotShape, "UInt32"),
};

}  // namespace

REALobject NewLCMS2ScreeningChannelZVK(const cmsScreeningChannel& channel) {
  return NewValue(LCMS2ScreeningChannelClass, channel);
}

REALclassDefinition LCMS2ScreeningChannelClass =
    ClassBuilder::For<ScreeningChannelData>(ScreeningChannelDestructor)
        .Properties(ScreeningChannelProperties)
        .Methods(ScreeningChannelMethods);
