// Host services for array elements: each hands out, for one array, the
// function that reads, writes or inserts its elements.
#include "rb_arrays.h"
#include "rb_service_cache.h"

namespace {
// Gives access to array elements in two steps. A wrapper passes the array to a cached host
// service, and the service returns a function pointer for that array's elements, which the caller
// then uses itself. Only the service is cached here, not the pointer it returns. The upper bound
// is different: REALTryGetArrayUBound fetches the value directly and reports separately whether
// the host could be asked.
ZVK_SERVICE(pIntegerArrayGetProc, "PluginIntegerArrayGetProc", PluginIntegerArrayGetProc_t)
ZVK_SERVICE(pBooleanArrayGetProc, "PluginBooleanArrayGetProc", PluginBooleanArrayGetProc_t)
ZVK_SERVICE(pUInt16ArrayGetProc, "PluginUInt16ArrayGetProc", PluginUInt16ArrayGetProc_t)
ZVK_SERVICE(pUInt32ArrayGetProc, "PluginUInt32ArrayGetProc", PluginUInt32ArrayGetProc_t)
ZVK_SERVICE(pSingleArrayGetProc, "PluginSingleArrayGetProc", PluginSingleArrayGetProc_t)
ZVK_SERVICE(pDoubleArrayGetProc, "PluginDoubleArrayGetProc", PluginDoubleArrayGetProc_t)
ZVK_SERVICE(pObjectArrayGetProc, "PluginObjectArrayGetProc", PluginObjectArrayGetProc_t)
ZVK_SERVICE(pDoubleArraySetProc, "PluginDoubleArraySetProc", PluginDoubleArraySetProc_t)
ZVK_SERVICE(pUInt16ArraySetProc, "PluginUInt16ArraySetProc", PluginUInt16ArraySetProc_t)
ZVK_SERVICE(pUInt32ArraySetProc, "PluginUInt32ArraySetProc", PluginUInt32ArraySetProc_t)
ZVK_SERVICE(pIntegerArrayInsertProc, "PluginIntegerArrayInsertProc", PluginIntegerArrayInsertProc_t)
ZVK_SERVICE(pObjectArrayInsertProc, "PluginObjectArrayInsertProc", PluginObjectArrayInsertProc_t)
ZVK_SERVICE(pStringArrayInsertProc, "PluginStringArrayInsertProc", PluginStringArrayInsertProc_t)
ZVK_SERVICE(pUInt16ArrayInsertProc, "PluginUInt16ArrayInsertProc", PluginUInt16ArrayInsertProc_t)
// A second cache of "RuntimeUBound" for callers that must tell a missing
// service from an upper bound of 0.
ZVK_SERVICE(pTryArrayUBound, "RuntimeUBound", RuntimeUBound_t)
}  // namespace

// Null while the service is missing, so the pointer must be tested before it is called; this holds
// for the getters, setters and inserters alike. Each call asks the host again, so a loop over one
// array should fetch the pointer once, before it starts.
REALArrayGetterInteger REALGetArrayValueInteger(REALarray a) { CALL_RESULT(pIntegerArrayGetProc, a); }
REALArrayGetterBoolean REALGetArrayValueBoolean(REALarray a) { CALL_RESULT(pBooleanArrayGetProc, a); }
REALArrayGetterUInt16 REALGetArrayValueUInt16(REALarray a) { CALL_RESULT(pUInt16ArrayGetProc, a); }
REALArrayGetterUInt32 REALGetArrayValueUInt32(REALarray a) { CALL_RESULT(pUInt32ArrayGetProc, a); }
REALArrayGetterSingle REALGetArrayValueSingle(REALarray a) { CALL_RESULT(pSingleArrayGetProc, a); }
REALArrayGetterDouble REALGetArrayValueDouble(REALarray a) { CALL_RESULT(pDoubleArrayGetProc, a); }
REALArrayGetterObject REALGetArrayValueObject(REALarray a) { CALL_RESULT(pObjectArrayGetProc, a); }
REALArraySetterDouble REALSetArrayValueDouble(REALarray a) { CALL_RESULT(pDoubleArraySetProc, a); }
REALArraySetterUInt16 REALSetArrayValueUInt16(REALarray a) { CALL_RESULT(pUInt16ArraySetProc, a); }
REALArraySetterUInt32 REALSetArrayValueUInt32(REALarray a) { CALL_RESULT(pUInt32ArraySetProc, a); }
REALArrayInserterInteger REALInsertArrayValueInteger(REALarray a) { CALL_RESULT(pIntegerArrayInsertProc, a); }
REALArrayInserterObject REALInsertArrayValueObject(REALarray a) { CALL_RESULT(pObjectArrayInsertProc, a); }
REALArrayInserterString REALInsertArrayValueString(REALarray a) { CALL_RESULT(pStringArrayInsertProc, a); }
REALArrayInserterUInt16 REALInsertArrayValueUInt16(REALarray a) { CALL_RESULT(pUInt16ArrayInsertProc, a); }

// Returns whether the host was asked, not whether the array has elements.
bool REALTryGetArrayUBound(REALarray array, RBInteger* ubound) {
  auto fn = pTryArrayUBoundFn();
  // *ubound is left untouched here, so the caller must not read it after false.
  if (fn == nullptr) return false;
  *ubound = fn(array);
  // An array with one element gives true with *ubound 0, while a missing service gives false.
  return true;
}
