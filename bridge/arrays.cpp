// Host arrays: bounds-checked element access and the UInt32 array builder.
//
// Elements go straight through the storage the handle exposes; without it,
// through the accessor the host hands out for the array, asked for anew on
// every access.
#include <algorithm>
#include <cstring>

#include "rb_arrays.h"

namespace {

REALarray Untyped(const void* array) { return reinterpret_cast<REALarray>(const_cast<void*>(array)); }

// The bounds check shared by every reader and writer.  *direct tells whether
// the exposed storage may be used: only when the host could report the upper
// bound, so that storage is never touched on a guess.
bool CheckIndex(REALarray a, long long index, bool* direct) {
  RBInteger ubound = 0;
  const bool known = REALTryGetArrayUBound(a, &ubound);
  if (index < 0 || index > ubound) {
    RaiseOutOfBoundsException(index, 0, ubound + 1, "index", "");
    return false;
  }
  *direct = known && REALArrayStorage(a) != nullptr;
  return true;
}

template <typename T, typename Getter>
bool ReadElement(const void* array, long long index, T* out, Getter (*getProc)(REALarray)) {
  if (array == nullptr) return false;
  REALarray a = Untyped(array);
  bool direct = false;
  if (!CheckIndex(a, index, &direct)) return false;
  if (direct) {
    std::memcpy(out, static_cast<const char*>(REALArrayStorage(a)) + sizeof(T) * index, sizeof(T));
    return true;
  }
  Getter getter = getProc(a);
  if (getter == nullptr) return false;
  *out = static_cast<T>(getter(a, index));
  return true;
}

template <typename T, typename Setter>
void WriteElement(const void* array, long long index, T value, Setter (*setProc)(REALarray)) {
  if (array == nullptr) return;
  REALarray a = Untyped(array);
  bool direct = false;
  if (!CheckIndex(a, index, &direct)) return;
  if (direct) {
    std::memcpy(static_cast<char*>(REALArrayStorage(a)) + sizeof(T) * index, &value, sizeof(T));
    return;
  }
  if (Setter setter = setProc(a)) setter(a, value, index);
}

// Objects: an element read from the storage gets a reference for the
// caller; the host's accessors hand one out themselves.
REALobject ReadObject(const void* array, long long index, bool* obtained,
                      REALobject (*fallback)(REALarray, RBInteger)) {
  *obtained = false;
  if (array == nullptr) return nullptr;
  REALarray a = Untyped(array);
  bool direct = false;
  if (!CheckIndex(a, index, &direct)) return nullptr;
  if (direct) {
    REALobject element = static_cast<REALobject const*>(REALArrayStorage(a))[index];
    if (element != nullptr) REALLockObject(element);
    *obtained = true;
    return element;
  }
  return fallback(a, index);
}

}  // namespace

RBInteger REALGetArrayInt(_REALarrayInteger* array, long long index) {
  RBInteger value = 0;
  if (!ReadElement(array, index, &value, REALGetArrayValueInteger)) return 0;
  return value;
}

REALobject REALGetArrayObject(_REALarrayObject* array, long long index) {
  bool obtained = false;
  return ReadObject(array, index, &obtained, REALDirectReadObjectArray);
}

void REALGetArrayValue(_REALarrayObject* array, long long index, REALobjectStruct** value) {
  bool obtained = false;
  REALobject element = ReadObject(array, index, &obtained, [](REALarray a, RBInteger i) -> REALobject {
    REALArrayGetterObject getter = REALGetArrayValueObject(a);
    return getter ? getter(a, i) : nullptr;
  });
  if (value == nullptr) {
    // Nobody takes the reference: give it back.
    if (element != nullptr) REALUnlockObject(element);
    return;
  }
  if (element != nullptr || obtained) *value = element;
}

void REALGetArrayValue(_REALarrayUInt16* array, long long index, unsigned short* value) {
  uint16_t v = 0;
  if (ReadElement(array, index, &v, REALGetArrayValueUInt16) && value) *value = v;
}

void REALGetArrayValue(_REALarrayUInt32* array, long long index, unsigned int* value) {
  uint32_t v = 0;
  if (ReadElement(array, index, &v, REALGetArrayValueUInt32) && value) *value = v;
}

void REALGetArrayValue(_REALarrayDouble* array, long long index, double* value) {
  double v = 0;
  if (ReadElement(array, index, &v, REALGetArrayValueDouble) && value) *value = v;
}

void REALGetArrayValue(_REALarraySingle* array, long long index, float* value) {
  float v = 0;
  if (ReadElement(array, index, &v, REALGetArrayValueSingle) && value) *value = v;
}

void REALGetArrayValue(_REALarrayBoolean* array, long long index, bool* value) {
  uint8_t v = 0;  // one byte per element; any non-zero byte is true
  if (ReadElement(array, index, &v, REALGetArrayValueBoolean) && value) *value = v != 0;
}

void REALSetArrayValue(_REALarrayDouble* array, long long index, double value) {
  WriteElement(array, index, value, REALSetArrayValueDouble);
}

void REALSetArrayValue(_REALarrayUInt16* array, long long index, unsigned short value) {
  WriteElement(array, index, static_cast<uint16_t>(value), REALSetArrayValueUInt16);
}

void REALSetArrayValue(_REALarrayUInt32* array, long long index, unsigned int value) {
  WriteElement(array, index, static_cast<uint32_t>(value), REALSetArrayValueUInt32);
}

REALarray NewUInt32Array(unsigned int const* values, unsigned long count) {
  if (values == nullptr) return nullptr;
  REALarray array = REALCreateArray(kArrayTypeUInt32, static_cast<RBInteger>(count) - 1);
  if (array == nullptr) return nullptr;
  // Without the upper bound it reads as 0, as for every other writer: the
  // first value goes through the setter and the storage is not touched on a
  // guess.
  RBInteger ubound = 0;
  const bool known = REALTryGetArrayUBound(array, &ubound);
  const uint64_t room = ubound < 0 ? 0 : static_cast<uint64_t>(ubound) + 1;
  const uint64_t fits = std::min<uint64_t>(count, room);
  void* storage = known ? REALArrayStorage(array) : nullptr;
  if (storage != nullptr) {
    if (fits > 0) std::memcpy(storage, values, fits * sizeof(uint32_t));
  } else {
    for (uint64_t i = 0; i < fits; i++) {
      if (REALArraySetterUInt32 setter = REALSetArrayValueUInt32(array)) {
        setter(array, values[i], static_cast<RBInteger>(i));
      }
    }
  }
  // A host that made a shorter array than asked (or cannot tell its
  // length): one exception, not one per value that does not fit.
  if (fits < count) {
    RaiseOutOfBoundsException(static_cast<int64_t>(fits), 0, ubound + 1, "index", "");
  }
  return array;
}

namespace {

// Appends through the inserter the host hands out for this array, if any.
template <typename Inserter, typename Element>
bool InsertWith(Inserter (*accessor)(REALarray), REALarray array, RBInteger index, Element value) {
  Inserter insert = array ? accessor(array) : nullptr;
  if (insert == nullptr) return false;
  insert(array, index, value);
  return true;
}

}  // namespace

bool REALArrayInsertInteger(REALarray array, RBInteger index, RBInteger value) {
  return InsertWith(REALInsertArrayValueInteger, array, index, value);
}

bool REALArrayInsertUInt16(REALarray array, RBInteger index, uint16_t value) {
  return InsertWith(REALInsertArrayValueUInt16, array, index, value);
}

bool REALArrayInsertString(REALarray array, RBInteger index, REALstring value) {
  return InsertWith(REALInsertArrayValueString, array, index, value);
}

bool REALArrayInsertObject(REALarray array, RBInteger index, REALobject value) {
  return InsertWith(REALInsertArrayValueObject, array, index, value);
}
