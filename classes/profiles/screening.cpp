// LCMS2ScreeningZVK: the contents of a screening tag, lcms2's cmsScreening,
// with its sixteen channels held as LCMS2ScreeningChannelZVK objects.
#include "screening.h"

#include "member_kit.h"
#include "values.h"

namespace {

constexpr RBInteger kSlots = cmsMAXCHANNELS;

// The slot at `index`, or nullptr after raising for an index outside the
// sixteen slots.
REALobject* SlotAt(REALobject self, RBInteger index) {
  if (index >= 0 && index < kSlots) return &ScreeningRecord(self)->Channel[index];
  RaiseOutOfBoundsException(index, 0, kSlots, "index", "Channel");
  return nullptr;
}

// The very channel object, with a reference of the caller's own.
REALobject Channel(REALobject self, RBInteger index) {
  REALobject* slot = SlotAt(self, index);
  return slot != nullptr ? HostRef::Borrow(*slot).Release() : nullptr;
}

void SetChannel(REALobject self, RBInteger index, REALobject channel) {
  if (REALobject* slot = SlotAt(self, index)) KeepInField(*slot, channel);
}

void ScreeningDestructor(REALobject instance) {
  for (REALobject& channel : ScreeningRecord(instance)->Channel) ReleaseField(channel);
}

REALmethodDefinition ScreeningMethods[] = {
    ZVK_METHOD_WITH_SETTER(Channel, , "Channel(index as integer) as LCMS2ScreeningChannelZVK"),
};

REALproperty ScreeningProperties[] = {
    ZVK_RECORD_PROPERTY(ScreeningData, Flag, "UInt32"),
    ZVK_RECORD_PROPERTY(ScreeningData, Channels, "UInt32"),
};

}  // namespace

REALobject NewLCMS2ScreeningZVK(const cmsScreening* screening) {
  if (screening == nullptr) return nullptr;
  ScreeningData* record = nullptr;
  REALobject object = NewObject<ScreeningData>(LCMS2ScreeningClass, &record);
  if (object == nullptr) return nullptr;
  record->Flag = screening->Flag;
  record->Channels = screening->nChannels;
  for (int i = 0; i < cmsMAXCHANNELS; i++)
    KeepInField(record->Channel[i], HostRef::Adopt(NewLCMS2ScreeningChannelZVK(screening->Channels[i])));
  return object;
}

cmsScreening GetLCMS2Screening(REALobject screening) {
  cmsScreening s{};
  const ScreeningData* record = ScreeningRecord(screening);
  if (record == nullptr) return s;
  s.Flag = record->Flag;
  // lcms2 writes nChannels structures from a fixed array of sixteen.
  s.nChannels = record->Channels < cmsMAXCHANNELS ? record->Channels : cmsMAXCHANNELS;
  for (int i = 0; i < cmsMAXCHANNELS; i++) ReadValue(LCMS2ScreeningChannelClass, record->Channel[i], &s.Channels[i]);
  return s;
}

REALclassDefinition LCMS2ScreeningClass = ClassBuilder::For<ScreeningData>(ScreeningDestructor)
                                              .Properties(ScreeningProperties)
                                              .Methods(ScreeningMethods);
