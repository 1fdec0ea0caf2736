// LCMS2ScreeningChannelZVK: one channel of a screening tag, lcms2's
// cmsScreeningChannel.
#include "member_kit.h"
#include "screening.h"
#include "values.h"

namespace {

ScreeningChannelData* Data(REALobject self) { return ScreeningChannelRecord(self); }

void Constructor(REALobject self, double frequency, double screenAngle, uint32_t spotShape) {
  *Data(self) = ScreeningChannelData{frequency, screenAngle, spotShape};
}

// A nil other leaves the record as the host made it.
void Constructor_Other(REALobject self, REALobject other) {
  if (const ScreeningChannelData* source = Data(other)) *Data(self) = *source;
}

REALobject Clone(REALobject self) { return NewLCMS2ScreeningChannelZVK(*Data(self)); }

using F = RecordFields<ScreeningChannelData, LCMS2ScreeningChannelClass>;
constexpr auto& GetFrequency = F::Get<double, &ScreeningChannelData::Frequency>;
constexpr auto& SetFrequency = F::Set<double, &ScreeningChannelData::Frequency>;
constexpr auto& GetScreenAngle = F::Get<double, &ScreeningChannelData::ScreenAngle>;
constexpr auto& SetScreenAngle = F::Set<double, &ScreeningChannelData::ScreenAngle>;
constexpr auto& GetSpotShape = F::Get<cmsUInt32Number, &ScreeningChannelData::SpotShape>;
constexpr auto& SetSpotShape = F::Set<cmsUInt32Number, &ScreeningChannelData::SpotShape>;

// The record holds plain values only.
void ScreeningChannelDestructor(REALobject) {}

REALmethodDefinition ScreeningChannelMethods[] = {
    ZVK_METHOD(Constructor, ,
               "Constructor(Frequency as double = 0.0, ScreenAngle as double = 0.0, SpotShape as UInt32 = 0)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2ScreeningChannelZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2ScreeningChannelZVK"),
};

REALproperty ScreeningChannelProperties[] = {
    ZVK_PROPERTY(Frequency, "Double"),
    ZVK_PROPERTY(ScreenAngle, "Double"),
    ZVK_PROPERTY(SpotShape, "UInt32"),
};

}  // namespace

REALobject NewLCMS2ScreeningChannelZVK(const cmsScreeningChannel& channel) {
  return NewValue(LCMS2ScreeningChannelClass, channel);
}

REALclassDefinition LCMS2ScreeningChannelClass =
    ClassBuilder::For<ScreeningChannelData>("LCMS2ScreeningChannelZVK", ScreeningChannelDestructor)
        .Properties(ScreeningChannelProperties)
        .Methods(ScreeningChannelMethods);
