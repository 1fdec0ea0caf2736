// Host service wrappers.  Each service has one cache, filled on the first
// successful lookup and kept for the process; a missing service is asked for
// again at the next call, and until then the wrapper does nothing.
#include "rb_service_cache.h"

extern "C" {
// Forwards calls to functions that the host hands out by name. A wrapper asks its service's
// accessor for the function pointer and passes its arguments on. The first use goes through
// REALLookupService to gResolver, which must be set before a lookup can succeed. A null answer is
// not kept, so wrappers called too early begin to work once the resolver is in place. LenB takes
// one step more, because it is loaded by declaration through another service.
REALResolver gResolver = nullptr;
// strings.cpp compares this with 2012.0 and 2013.0 to choose how strings are built. While it is
// still 0.0, the routes for older hosts are taken.
double rbversion_rbversion = 0.0;
uint32_t CurrentREALControlVersion = 15;
volatile uint8_t DebuggingEnabled = 0;
}

void* REALLookupService(const char* name) {
  // The pointer is read once, so the null test and the call use the same value even if gResolver
  // changes in between.
  REALResolver resolver = gResolver;
  // Without a resolver the answer is null, the same as for a name the host does not know, so
  // callers need only one test.
  return resolver ? resolver(name) : nullptr;
}

namespace {
// Each entry ties a cache to the exact name the host is asked for and to the function type the
// pointer is used as. The type must match the host's function, since nothing checks it at run
// time. Cache and host names may differ: pNewVariantString asks for "StringToVariant".
ZVK_SERVICE(pRegisterInterface, "PluginRegisterInterface", PluginRegisterInterface_t)
ZVK_SERVICE(pRegisterClass, "PluginRegisterClass", PluginRegisterClass_t)
ZVK_SERVICE(pRegisterModule, "PluginRegisterModule", PluginRegisterModule_t)
ZVK_SERVICE(pGetClassRef, "pluginObjectType", pluginObjectType_t)
ZVK_SERVICE(pNewInstance, "PluginNewInstance", PluginNewInstance_t)
ZVK_SERVICE(pLockObject, "REALLockObject", REALLockObject_t)
ZVK_SERVICE(pUnlockObject, "REALUnlockObject", REALUnlockObject_t)
ZVK_SERVICE(pLockString, "REALLockString", REALLockString_t)
ZVK_SERVICE(pUnlockString, "REALUnlockString", REALUnlockString_t)
ZVK_SERVICE(pRaiseException, "RuntimeRaiseException", RuntimeRaiseException_t)
ZVK_SERVICE(pGetPropValueInteger, "REALGetPropValueInteger", REALGetPropValueInteger_t)
ZVK_SERVICE(pGetPropValueBoolean, "REALGetPropValueBool", REALGetPropValueBool_t)
ZVK_SERVICE(pGetPropValueString, "REALGetPropValueString", REALGetPropValueString_t)
ZVK_SERVICE(pSetPropValueInteger, "REALSetPropValueInteger", REALSetPropValueInteger_t)
ZVK_SERVICE(pSetPropValueString, "REALSetPropValueString", REALSetPropValueString_t)
ZVK_SERVICE(pLoadObjectMethod, "REALLoadObjectMethod", REALLoadObjectMethod_t)
ZVK_SERVICE(pLoadFrameworkMethod, "REALLoadGlobalMethod", REALLoadGlobalMethod_t)
ZVK_SERVICE(pGetEventInstance, "GetEventInstance", GetEventInstance_t)
ZVK_SERVICE(pCallFunctionWithExceptionHandler, "PluginCallFunctionWithExceptionHandler",
            PluginCallFunctionWithExceptionHandler_t)
ZVK_SERVICE(pYieldToRB, "REALYieldToRB", REALYieldToRB_t)
ZVK_SERVICE(pBuildStringWithEncoding, "REALBuildStringWithEncoding", REALBuildStringWithEncoding_t)
ZVK_SERVICE(pBuildString, "REALBuildString", REALBuildString_t)
ZVK_SERVICE(pSetStringEncoding, "REALSetStringEncoding", REALSetStringEncoding_t)
ZVK_SERVICE(pConvertString, "REALConvertString", REALConvertString_t)
ZVK_SERVICE(pGetStringEncoding, "REALGetStringEncoding", REALGetStringEncoding_t)
ZVK_SERVICE(pGetStringContents, "StringGetCString", StringGetCString_t)
ZVK_SERVICE(pGetStringCFString, "REALGetStringCFString", REALGetStringCFString_t)
ZVK_SERVICE(pCopyStringCFString, "REALGetStringCFString", REALGetStringCFString_t)
ZVK_SERVICE(pGetStringData, "PluginGetStringData", PluginGetStringData_t)
ZVK_SERVICE(pDisposeStringData, "PluginDisposeStringData", PluginDisposeStringData_t)
ZVK_SERVICE(pAddStrings, "RuntimeAddString", RuntimeAddString_t)
ZVK_SERVICE(pNewVariantString, "StringToVariant", StringToVariant_t)
ZVK_SERVICE(pNewVariantUInt32, "UInt32ToVariant", UInt32ToVariant_t)
ZVK_SERVICE(pMemoryBlockGetPtr, "memoryBlockGetPtr", memoryBlockGetPtr_t)
ZVK_SERVICE(pMemoryBlockGetSize, "memoryBlockGetSize", memoryBlockGetSize_t)
ZVK_SERVICE(pCreateArray, "RuntimeArrayCreateSingleDimBoundedArray", RuntimeArrayCreateSingleDimBoundedArray_t)
ZVK_SERVICE(pGetArrayUBound, "RuntimeUBound", RuntimeUBound_t)
ZVK_SERVICE(pDirectReadObjectArray, "RuntimeDirectReadObjectArray", RuntimeDirectReadObjectArray_t)

// The framework function LenB is found through the global-method service and
// kept in a cache of its own.
std::atomic<void*> pLenB{nullptr};
// Gives the cached LenB pointer, or loads it on first use. Two threads may both find the cache
// empty and load it; each then stores what the host gave it.
LenB_t LenBFn() {
  void* p = pLenB.load(std::memory_order_acquire);
  if (p == nullptr) {
    // If the loading service itself is missing, p stays null, nothing is stored and the next call
    // starts over.
    if (auto load = pLoadFrameworkMethodFn()) {
      p = load(nullptr, "LenB( s as string ) as integer");
      // The release store pairs with the acquire load above, so a thread that sees the pointer
      // also sees what was written before it was stored.
      if (p != nullptr) pLenB.store(p, std::memory_order_release);
    }
  }
  return reinterpret_cast<LenB_t>(p);
}
}  // namespace

// A definition passed while the service is missing is dropped, not queued, so it has to be
// registered again later. The same holds for classes and modules below.
void REALRegisterInterface(REALinterfaceDefinition* def) { CALL_VOID(pRegisterInterface, def); }
void REALRegisterClass(REALclassDefinition* def) { CALL_VOID(pRegisterClass, def); }
void REALRegisterModule(REALmoduleDefinition* def) { CALL_VOID(pRegisterModule, def); }
REALclassRef REALGetClassRef(const char* className) { CALL_RESULT(pGetClassRef, className); }
REALobject REALnewInstance(const char* className) { CALL_RESULT(pNewInstance, className); }
// Locks and unlocks must balance: rbData, for example, locks in its constructor and unlocks in its
// destructor.
void REALLockObject(REALobject obj) { CALL_VOID(pLockObject, obj); }
void REALUnlockObject(REALobject obj) { CALL_VOID(pUnlockObject, obj); }
void REALLockString(REALstring str) { CALL_VOID(pLockString, str); }
void REALUnlockString(REALstring str) { CALL_VOID(pUnlockString, str); }
void REALRaiseException(REALobject exception) { CALL_VOID(pRaiseException, exception); }
// False means either that the service is missing or that the host reported failure. With the
// service missing, *value is not written, so callers should set it beforehand. The Boolean and
// String forms work the same way.
bool REALGetPropValueInteger(REALobject obj, const char* name, RBInteger* value) {
  if (auto fn = pGetPropValueIntegerFn()) return fn(obj, name, value) != 0;
  return false;
}
bool REALGetPropValueBoolean(REALobject obj, const char* name, RBBoolean* value) {
  if (auto fn = pGetPropValueBooleanFn()) return fn(obj, name, value) != 0;
  return false;
}
bool REALGetPropValueString(REALobject obj, const char* name, REALstring* value) {
  if (auto fn = pGetPropValueStringFn()) return fn(obj, name, value) != 0;
  return false;
}
void REALSetPropValueInteger(REALobject obj, const char* name, RBInteger value) {
  CALL_VOID(pSetPropValueInteger, obj, name, value);
}
void REALSetPropValueString(REALobject obj, const char* name, REALstring value) {
  CALL_VOID(pSetPropValueString, obj, name, value);
}
void* REALLoadObjectMethod(REALobject obj, const char* declaration) {
  CALL_RESULT(pLoadObjectMethod, obj, declaration);
}
// Only the service is cached, not the method found: each call asks the host again for the
// declaration, so frequent users should keep the pointer.
void* REALLoadFrameworkMethod(const char* declaration) { CALL_RESULT(pLoadFrameworkMethod, nullptr, declaration); }
void* REALGetEventInstance(REALobject obj, uint64_t token) { CALL_RESULT(pGetEventInstance, obj, token); }
// A nil result is ambiguous: it comes back when no exception was reported and also when the
// service is missing and the function did not run. Use the Try form below where that matters.
REALobject REALCallFunctionWithExceptionHandler(void (*function)(void*), void* data) {
  CALL_RESULT(pCallFunctionWithExceptionHandler, function, data);
}
// Tells through its result whether the host took the call, and through *exception what came out of
// it.
bool REALTryCallFunctionWithExceptionHandler(void (*function)(void*), void* data, REALobject* exception) {
  *exception = nullptr;
  auto fn = pCallFunctionWithExceptionHandlerFn();
  // False promises that the function has not run, so the caller may run it directly, as
  // REALNewMemoryBlock does.
  if (fn == nullptr) return false;
  *exception = fn(function, data);
  // True even when *exception is set; callers must look at both.
  return true;
}
void REALYieldToRB() { CALL_VOID(pYieldToRB); }
REALstring REALBuildStringWithEncoding(const void* bytes, int32_t length, uint32_t encoding) {
  CALL_RESULT(pBuildStringWithEncoding, bytes, length, encoding);
}
// Takes no encoding, so callers for older hosts set it afterwards with REALSetStringEncoding.
REALstring originalREALBuildString(const void* bytes, int32_t length) { CALL_RESULT(pBuildString, bytes, length); }
void REALSetStringEncoding(REALstring str, uint32_t encoding) { CALL_VOID(pSetStringEncoding, str, encoding); }
REALstring REALConvertString(REALstring str, uint32_t encoding) { CALL_RESULT(pConvertString, str, encoding); }
uint32_t REALGetStringEncoding(REALstring str) { CALL_RESULT(pGetStringEncoding, str); }
const char* REALGetStringContents(REALstring str) { CALL_RESULT(pGetStringContents, str); }
// Gives the length in bytes, or 0 while LenB cannot be loaded; rbData then shows an empty view
// even of a string with text.
RBInteger REALGetStringLenB(REALstring str) {
  if (auto fn = LenBFn()) return fn(str);
  return 0;
}
CFStringRef REALGetStringCFString(REALstring str, RBBoolean flag) { CALL_RESULT(pGetStringCFString, str, flag); }
// Asks for the same host service as REALGetStringCFString, through a cache of its own.
CFStringRef REALCopyStringCFString(REALstring str, RBBoolean flag) { CALL_RESULT(pCopyStringCFString, str, flag); }
// After true, the data belongs to the caller until it is given back with REALDisposeStringData.
bool REALGetStringData(REALstring str, uint32_t encoding, REALstringData* data) {
  if (auto fn = pGetStringDataFn()) return fn(str, encoding, data) != 0;
  return false;
}
void REALDisposeStringData(REALstringData* data) { CALL_VOID(pDisposeStringData, data); }
REALstring REALAddStrings(REALstring a, REALstring b) { CALL_RESULT(pAddStrings, a, b); }
REALobject REALNewVariantString(REALstring str) { CALL_RESULT(pNewVariantString, str); }
REALobject REALNewVariantUInt32(uint32_t value) { CALL_RESULT(pNewVariantUInt32, value); }
void* REALMemoryBlockGetPtr(REALmemoryBlock block) { CALL_RESULT(pMemoryBlockGetPtr, block); }
RBInteger REALMemoryBlockGetSize(REALmemoryBlock block) { CALL_RESULT(pMemoryBlockGetSize, block); }
REALarray REALCreateArray(int32_t typeCode, RBInteger upperBound) { CALL_RESULT(pCreateArray, typeCode, upperBound); }
// A result of 0 can mean a missing service or an array with one element; REALTryGetArrayUBound
// tells them apart.
RBInteger REALGetArrayUBound(REALarray array) { CALL_RESULT(pGetArrayUBound, array); }
REALobject REALDirectReadObjectArray(REALarray array, RBInteger index) {
  CALL_RESULT(pDirectReadObjectArray, array, index);
}
