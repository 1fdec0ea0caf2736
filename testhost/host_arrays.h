// Test-host growth: host arrays.  An array is a host object whose handle
// keeps the element storage pointer at byte offset 56 (NULL while the
// storage is hidden, so that the accessor services are used).  Arrays hold
// a reference to each string and object element and release them with the
// array; object reads through the services give the caller a reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "testhost.h"

namespace th {

enum class ArrayType { Integer, Boolean, UInt16, UInt32, Single, Double, Object, String };

// Whether array handles expose their storage (all live arrays follow).
void SetArrayStorageExposed(bool exposed);
bool ArrayStorageExposed();

// A new array of count zero (or nil) elements, with one reference.
Value NewArray(ArrayType type, size_t count);
inline REALarray ArrayOf(const Value& v) { return reinterpret_cast<REALarray>(v.obj()); }
bool IsArray(const void* handle);
ArrayType ArrayTypeOf(REALarray a);
size_t ArrayCount(REALarray a);

// Element access for tests, past every service (no counts, no references
// for the caller).  A size that does not fit the element type is a violation.
void ArrayPutRaw(REALarray a, size_t index, const void* element, size_t size);
void ArrayAtRaw(REALarray a, size_t index, void* element, size_t size);
template <typename T>
void ArrayPut(REALarray a, size_t index, T value) {
  static_assert(std::is_arithmetic<T>::value, "numbers only");
  ArrayPutRaw(a, index, &value, sizeof value);
}
template <typename T>
T ArrayAt(REALarray a, size_t index) {
  static_assert(std::is_arithmetic<T>::value, "numbers only");
  T value{};
  ArrayAtRaw(a, index, &value, sizeof value);
  return value;
}
void ArrayPutObject(REALarray a, size_t index, REALobject o);  // the array retains o
REALobject ArrayObjectAt(REALarray a, size_t index);           // borrowed
void ArrayPutString(REALarray a, size_t index, REALstring s);  // the array retains s
REALstring ArrayStringAt(REALarray a, size_t index);           // borrowed

}  // namespace th
