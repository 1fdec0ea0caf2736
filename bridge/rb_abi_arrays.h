// Typed host array handles and the services that hand out per-array element
// accessors.  Every typed handle is the same kind of host object as
// REALarray; the distinct types only keep the element type in signatures.
#pragma once

#include "rb_abi.h"

extern "C" {

struct _REALarrayInteger;
struct _REALarrayBoolean;
struct _REALarrayUInt16;
struct _REALarrayUInt32;
struct _REALarraySingle;
struct _REALarrayDouble;
struct _REALarrayObject;
struct _REALarrayString;

// Byte offset of the element-storage word inside an array handle; NULL
// there means the host does not expose the elements.
#define REAL_ARRAY_STORAGE_OFFSET 56

// Element accessors: getter(array, index), setter(array, value, index),
// inserter(array, index, value).
typedef RBInteger (*REALArrayGetterInteger)(REALarray, RBInteger index);
typedef RBBoolean (*REALArrayGetterBoolean)(REALarray, RBInteger index);
typedef uint16_t (*REALArrayGetterUInt16)(REALarray, RBInteger index);
typedef uint32_t (*REALArrayGetterUInt32)(REALarray, RBInteger index);
typedef float (*REALArrayGetterSingle)(REALarray, RBInteger index);
typedef double (*REALArrayGetterDouble)(REALarray, RBInteger index);
typedef REALobject (*REALArrayGetterObject)(REALarray, RBInteger index);
typedef void (*REALArraySetterDouble)(REALarray, double value, RBInteger index);
typedef void (*REALArraySetterUInt16)(REALarray, uint16_t value, RBInteger index);
typedef void (*REALArraySetterUInt32)(REALarray, uint32_t value, RBInteger index);
typedef void (*REALArrayInserterInteger)(REALarray, RBInteger index, RBInteger value);
typedef void (*REALArrayInserterObject)(REALarray, RBInteger index, REALobject value);
typedef void (*REALArrayInserterString)(REALarray, RBInteger index, REALstring value);
typedef void (*REALArrayInserterUInt16)(REALarray, RBInteger index, uint16_t value);

// The services: (array) -> accessor for that array, or NULL.
typedef REALArrayGetterInteger (*PluginIntegerArrayGetProc_t)(REALarray);
typedef REALArrayGetterBoolean (*PluginBooleanArrayGetProc_t)(REALarray);
typedef REALArrayGetterUInt16 (*PluginUInt16ArrayGetProc_t)(REALarray);
typedef REALArrayGetterUInt32 (*PluginUInt32ArrayGetProc_t)(REALarray);
typedef REALArrayGetterSingle (*PluginSingleArrayGetProc_t)(REALarray);
typedef REALArrayGetterDouble (*PluginDoubleArrayGetProc_t)(REALarray);
typedef REALArrayGetterObject (*PluginObjectArrayGetProc_t)(REALarray);
typedef REALArraySetterDouble (*PluginDoubleArraySetProc_t)(REALarray);
typedef REALArraySetterUInt16 (*PluginUInt16ArraySetProc_t)(REALarray);
typedef REALArraySetterUInt32 (*PluginUInt32ArraySetProc_t)(REALarray);
typedef REALArrayInserterInteger (*PluginIntegerArrayInsertProc_t)(REALarray);
typedef REALArrayInserterObject (*PluginObjectArrayInsertProc_t)(REALarray);
typedef REALArrayInserterString (*PluginStringArrayInsertProc_t)(REALarray);
typedef REALArrayInserterUInt16 (*PluginUInt16ArrayInsertProc_t)(REALarray);

}  // extern "C"
