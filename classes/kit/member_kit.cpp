// Host arrays built from native lists, by the library's creation convention,
// and host strings of lcms2's texts.
#include "member_kit.h"

#include <algorithm>

#include "rb_text.h"

namespace {

// Numbers of known length: one copy into the exposed storage, else the
// bounds-checked setter per element.
template <typename T, typename Typed>
REALarray NewNumberArray(int32_t code, const T* values, size_t count) {
  // The host takes an upper bound, not a length, so 3 values ask for bound 2 and none ask for -1,
  // an empty array.
  REALarray array = REALCreateArray(code, static_cast<RBInteger>(count) - 1);
  if (array == nullptr || count == 0) return array;
  if (void* storage = REALArrayStorage(array)) {
    RBInteger ubound = -1;
    if (!REALTryGetArrayUBound(array, &ubound)) return array;
    // The copy is limited by the bound the host reports as well as by count, so it cannot run past
    // the elements the array has; a bound of -1 gives room 0 and copies nothing.
    const size_t room = ubound < 0 ? 0 : static_cast<size_t>(ubound) + 1;
    std::memcpy(storage, values, std::min(room, count) * sizeof(T));
    return array;
  }
  for (size_t i = 0; i < count; i++) {
    REALSetArrayValue(reinterpret_cast<Typed*>(array), static_cast<long long>(i), values[i]);
  }
  return array;
}

}  // namespace

REALarray NewDoubleArray(const double* values, size_t count) {
  return NewNumberArray<double, _REALarrayDouble>(kArrayTypeDouble, values, count);
}

REALarray NewUInt16Array(const uint16_t* values, size_t count) {
  return NewNumberArray<uint16_t, _REALarrayUInt16>(kArrayTypeUInt16, values, count);
}

REALarray NewIntegerArray(const RBInteger* values, size_t count) {
  // Starts empty and grows by one insert per value, each at the current end. A failed insert stops
  // the loop, so the caller gets the elements inserted so far, not nil.
  REALarray array = REALCreateArray(kArrayTypeInteger, -1);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < count; i++) {
    if (!REALArrayInsertInteger(array, static_cast<RBInteger>(i), values[i])) break;
  }
  return array;
}

REALarray NewStringArray(std::vector<HostString>&& values) {
  // An rvalue reference alone moves nothing. Taking the vector into a local makes this function
  // the owner, so the strings are released on return whether or not the array was made or filled.
  const std::vector<HostString> owned = std::move(values);
  REALarray array = REALCreateArray(kArrayTypeString, -1);
  for (size_t i = 0; i < owned.size() && array != nullptr; i++) {
    if (!REALArrayInsertString(array, static_cast<RBInteger>(i), owned[i].get())) break;
  }
  return array;
}

REALarray NewObjectArray(std::vector<HostRef>&& values) {
  // Taken over for the same reason as in NewStringArray: the references end with this call, even
  // after a failed insert.
  const std::vector<HostRef> owned = std::move(values);
  REALarray array = REALCreateArray(kArrayTypeObject, -1);
  for (size_t i = 0; i < owned.size() && array != nullptr; i++) {
    if (!REALArrayInsertObject(array, static_cast<RBInteger>(i), owned[i].get())) break;
  }
  return array;
}

REALstring NewTextString(const char* text, size_t length, TextForm form) {
  if (text == nullptr || length == 0) return nullptr;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  bool ascii = true;
  // Stops at the first byte of 0x80 or above; the UTF-8 check below is then needed only for such
  // texts.
  for (size_t i = 0; i < length && ascii; i++) ascii = bytes[i] < 0x80;
  uint32_t encoding = kEncodingASCII;
  bool traced = false;
  switch (form) {
    case TextForm::kASCII:
      traced = !ascii;
      break;
    case TextForm::kASCIIUntraced:
      break;
    case TextForm::kUTF8:
      encoding = kEncodingUTF8;
      break;
    case TextForm::kASCIIOrUTF8:
    case TextForm::kASCIIOrUTF8Traced:
      if (!ascii) {
        const bool utf8 = IsLegalUTF8Text(bytes, length);
        if (utf8) encoding = kEncodingUTF8;
        // Valid UTF-8 is still logged in the traced form, though it gets the UTF-8 encoding either
        // way.
        traced = !utf8 || form == TextForm::kASCIIOrUTF8Traced;
      }
      break;
    case TextForm::kUTF8OrASCII:
      if (ascii || IsLegalUTF8Text(bytes, length)) {
        encoding = kEncodingUTF8;
      } else {
        traced = true;
      }
      break;
  }
  if (traced) ZVK_TRACE("%s%s %s", "Error: text is not ascii", text);
  return REALBuildUnicodeString(text, static_cast<int64_t>(length), encoding);
}

REALstring NewWideTextString(const wchar_t* text, size_t maxUnits) {
  if (text == nullptr) return nullptr;
  std::vector<uint32_t> units;
  for (size_t i = 0; i < maxUnits && text[i] != 0; i++) {
    uint32_t unit = static_cast<uint32_t>(text[i]);
    // A high unit joins only with a low one right after it, within maxUnits: 0xD83D, 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired unit is passed on unchanged.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < maxUnits) {
      const uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        // Skips the low unit, which is already part of the joined character.
        i++;
      }
    }
    units.push_back(unit);
  }
  if (units.empty()) return nullptr;
  return REALBuildUnicodeString(units.data(), static_cast<int64_t>(units.size() * sizeof(uint32_t)), kEncodingUTF32);
}
