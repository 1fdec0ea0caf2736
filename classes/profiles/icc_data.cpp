// LCMS2ICCDataZVK: the contents of a data tag, lcms2's cmsICCData, with its
// bytes held in a MemoryBlock.
#include "icc_data.h"

#include <cstddef>
#include <cstring>

#include "member_kit.h"
#include "rb_allocation.h"
#include "rb_strings.h"

namespace {

// lcms2 copies a data value with a 32-bit size that includes the structure
// before the bytes, so sizes near 4 GiB would wrap into a short copy that it
// then reads past; no data tag of that size is meaningful anyway.
constexpr uint32_t kMaxDataSize = 512u << 20;

void DataDestructor(REALobject instance) { ReleaseField(ICCDataRecord(instance)->Data); }

REALproperty DataProperties[] = {
    ZVK_RECORD_PROPERTY(ICCDataData, Size, "UInt32"),
    ZVK_RECORD_PROPERTY(ICCDataData, Flags, "UInt32"),
    ZVK_FIELD_READONLY(ICCDataData, Data, "MemoryBlock"),
};

}  // namespace

REALobject NewLCMS2ICCDataZVK(const cmsICCData* data) {
  if (data == nullptr) return nullptr;
  ICCDataData* record = nullptr;
  REALobject object = NewObject<ICCDataData>(LCMS2DataClass, &record);
  if (object == nullptr) return nullptr;
  record->Size = data->len;
  record->Flags = data->flag;
  record->Data = data->len > 0 ? REALBuildMemoryblock(data->data, data->len) : nullptr;
  return object;
}

ICCDataBuffer GetLCMS2ICCData(REALobject object) {
  const ICCDataData* record = ICCDataRecord(object);
  if (record == nullptr || record->Size > kMaxDataSize) return nullptr;
  ICCDataBuffer data(static_cast<cmsICCData*>(AllocateZeroed(1, sizeof(cmsICCData) + record->Size)));
  if (data == nullptr) return nullptr;
  data->len = record->Size;
  data->flag = record->Flags;
  if (record->Data != nullptr) {
    rbData bytes(record->Data);
    const uint64_t n = bytes.size < record->Size ? bytes.size : record->Size;
    if (bytes.data != nullptr && n > 0) std::memcpy(data->data, bytes.data, n);
  }
  return data;
}

REALclassDefinition LCMS2DataClass =
    ClassBuilder::For<ICCDataData>(DataDestructor).Properties(DataProperties);
