// Host arrays: bounds-checked element readers and the element writer for
// arrays handed in by Xojo code, the UInt32 array builder, and the helpers
// member functions use to build result arrays.
//
// Building a result array: REALCreateArray(code, n - 1) and fill through the
// exposed storage or the typed setter, or REALCreateArray(code, -1) and
// append with the typed inserter at 0, 1, 2 ...  An inserted string or object
// is released after the insert: the array holds its own reference.
#pragma once

#include <cstdint>

#include "rb_abi_arrays.h"
#include "rb_host.h"

// Type codes of RuntimeArrayCreateSingleDimBoundedArray.
enum : int32_t {
  kArrayTypeDouble = 2,
  kArrayTypeString = 3,
  kArrayTypeObject = 4,
  kArrayTypeUInt16 = 7,
  kArrayTypeUInt32 = 9,
  kArrayTypeInteger = 11,
};

// ---------------------------------------------------------------- accessor services
// Each gives the accessor for that array, or NULL (also without the service).
REALArrayGetterInteger REALGetArrayValueInteger(REALarray array);
REALArrayGetterBoolean REALGetArrayValueBoolean(REALarray array);
REALArrayGetterUInt16 REALGetArrayValueUInt16(REALarray array);
REALArrayGetterUInt32 REALGetArrayValueUInt32(REALarray array);
REALArrayGetterSingle REALGetArrayValueSingle(REALarray array);
REALArrayGetterDouble REALGetArrayValueDouble(REALarray array);
REALArrayGetterObject REALGetArrayValueObject(REALarray array);
REALArraySetterDouble REALSetArrayValueDouble(REALarray array);
REALArraySetterUInt16 REALSetArrayValueUInt16(REALarray array);
REALArraySetterUInt32 REALSetArrayValueUInt32(REALarray array);
REALArrayInserterInteger REALInsertArrayValueInteger(REALarray array);
REALArrayInserterObject REALInsertArrayValueObject(REALarray array);
REALArrayInserterString REALInsertArrayValueString(REALarray array);
REALArrayInserterUInt16 REALInsertArrayValueUInt16(REALarray array);
// "RuntimeUBound" telling whether the host has it: false leaves *ubound alone.
bool REALTryGetArrayUBound(REALarray array, RBInteger* ubound);

// The element storage the handle exposes, or NULL.
inline void* REALArrayStorage(const void* array) {
  if (array == nullptr) return nullptr;
  return *reinterpret_cast<void* const*>(static_cast<const char*>(array) + REAL_ARRAY_STORAGE_OFFSET);
}

// ---------------------------------------------------------------- readers
// A nil array gives 0 or nil; an index outside 0 ... ubound raises
// "OutOfBoundsException" and gives 0 or nil.  Object elements come with a
// reference for the caller.  Out-pointer forms write only an element they
// obtained.
RBInteger REALGetArrayInt(_REALarrayInteger* array, long long index);
REALobject REALGetArrayObject(_REALarrayObject* array, long long index);
void REALGetArrayValue(_REALarrayUInt16* array, long long index, unsigned short* value);
void REALGetArrayValue(_REALarrayUInt32* array, long long index, unsigned int* value);
void REALGetArrayValue(_REALarrayObject* array, long long index, REALobjectStruct** value);
void REALGetArrayValue(_REALarrayDouble* array, long long index, double* value);
void REALGetArrayValue(_REALarraySingle* array, long long index, float* value);
// Boolean arrays (transform creators' per-profile flags).
void REALGetArrayValue(_REALarrayBoolean* array, long long index, bool* value);

// ---------------------------------------------------------------- writers
// Stores one element of an existing array, bounds-checked like the readers.
void REALSetArrayValue(_REALarrayDouble* array, long long index, double value);
void REALSetArrayValue(_REALarrayUInt16* array, long long index, unsigned short value);
void REALSetArrayValue(_REALarrayUInt32* array, long long index, unsigned int value);

// A new UInt32 array holding count values; nil for NULL values or when the
// host cannot make arrays.  count 0 gives an empty array.
REALarray NewUInt32Array(unsigned int const* values, unsigned long count);

// Appends through the typed inserter; false when the host gave none.  The
// array takes its own reference to a string or object.
bool REALArrayInsertInteger(REALarray array, RBInteger index, RBInteger value);
bool REALArrayInsertUInt16(REALarray array, RBInteger index, uint16_t value);
bool REALArrayInsertString(REALarray array, RBInteger index, REALstring value);
bool REALArrayInsertObject(REALarray array, RBInteger index, REALobject value);
