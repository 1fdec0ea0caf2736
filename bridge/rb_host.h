// The library's view of its host: process-wide start-up state, one wrapper
// per host service (looked up by name on first use and cached), exceptions
// and the debug log.  Every other file reaches the host only through here.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "rb_abi.h"

extern "C" {
extern REALResolver gResolver;
extern double rbversion_rbversion;
extern uint32_t CurrentREALControlVersion;
extern volatile uint8_t DebuggingEnabled;
}

// Looks up a host service through the resolver.  A missing service gives
// NULL and is not remembered, so the next call asks again.
void* REALLookupService(const char* name);

// ---------------------------------------------------------------- wrappers
// Each does nothing and returns 0 when the host does not have the service.
void REALRegisterInterface(REALinterfaceDefinition* def);
void REALRegisterClass(REALclassDefinition* def);
void REALRegisterModule(REALmoduleDefinition* def);
REALclassRef REALGetClassRef(const char* className);
REALobject REALnewInstance(const char* className);
void REALLockObject(REALobject obj);
void REALUnlockObject(REALobject obj);
void REALLockString(REALstring str);
void REALUnlockString(REALstring str);
void REALRaiseException(REALobject exception);
bool REALGetPropValueInteger(REALobject obj, const char* name, RBInteger* value);
bool REALGetPropValueBoolean(REALobject obj, const char* name, RBBoolean* value);
bool REALGetPropValueString(REALobject obj, const char* name, REALstring* value);
void REALSetPropValueInteger(REALobject obj, const char* name, RBInteger value);
void REALSetPropValueString(REALobject obj, const char* name, REALstring value);
void* REALLoadObjectMethod(REALobject obj, const char* declaration);
void* REALLoadFrameworkMethod(const char* declaration);
void* REALGetEventInstance(REALobject obj, uint64_t token);
REALobject REALCallFunctionWithExceptionHandler(void (*function)(void*), void* data);
// The same, telling whether the host has the service at all, so that the
// caller can run the function itself when it does not.
bool REALTryCallFunctionWithExceptionHandler(void (*function)(void*), void* data, REALobject* exception);
void REALYieldToRB();
REALstring REALBuildStringWithEncoding(const void* bytes, int32_t length, uint32_t encoding);
REALstring originalREALBuildString(const void* bytes, int32_t length);
void REALSetStringEncoding(REALstring str, uint32_t encoding);
REALstring REALConvertString(REALstring str, uint32_t encoding);
uint32_t REALGetStringEncoding(REALstring str);
const char* REALGetStringContents(REALstring str);
RBInteger REALGetStringLenB(REALstring str);  // "LenB( s as string ) as integer"
CFStringRef REALGetStringCFString(REALstring str, RBBoolean flag);
CFStringRef REALCopyStringCFString(REALstring str, RBBoolean flag);
bool REALGetStringData(REALstring str, uint32_t encoding, REALstringData* data);
void REALDisposeStringData(REALstringData* data);
REALstring REALAddStrings(REALstring a, REALstring b);
REALobject REALNewVariantString(REALstring str);
REALobject REALNewVariantUInt32(uint32_t value);
void* REALMemoryBlockGetPtr(REALmemoryBlock block);
RBInteger REALMemoryBlockGetSize(REALmemoryBlock block);
REALarray REALCreateArray(int32_t typeCode, RBInteger upperBound);
RBInteger REALGetArrayUBound(REALarray array);
// "RuntimeDirectReadObjectArray".  The bounds-checked reader of object arrays
// is a different function and has a name of its own.
REALobject REALDirectReadObjectArray(REALarray array, RBInteger index);

// ---------------------------------------------------------------- exceptions
void RaiseException(const char* className, const char* message, uint32_t encoding = 0x08000100,
                    int64_t errorNumber = 0);
void RaiseOutOfBoundsException(int64_t value, int64_t min, int64_t max, const char* paramName, const char* methodName);
// Raises "NilObjectException" with "Handle is nil".
void RaiseHandleIsNil();

// ---------------------------------------------------------------- debug log
extern "C" void LogMessageX(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define ZVK_DEBUG_PREFIX "ZVK Debug: "
// A trace line, written only while the hidden Debugging switch is on.
#define ZVK_TRACE(fmt, ...)                                                \
  do {                                                                     \
    if (DebuggingEnabled) LogMessageX(fmt, ZVK_DEBUG_PREFIX, __VA_ARGS__); \
  } while (0)

// ---------------------------------------------------------------- records
// The data record of an instance lies at the instance plus the offset the
// host wrote into its class definition at registration.
template <typename T>
inline T* ClassData(REALclassDefinition& def, REALobject instance) {
  if (instance == nullptr) return nullptr;
  return reinterpret_cast<T*>(reinterpret_cast<char*>(instance) + def.forSystemUse);
}

// Runs the library's start-up with the host's resolver (once per process):
// true when the host can now take the library's registrations.
bool PluginStartup(REALResolver resolver);
// Registers a definition with the host, its flags, version and record size
// first adapted to the host's version.
void MyREALRegisterInterface(REALinterfaceDefinition* interface);
void MyREALRegisterClass(REALclassDefinition* def);
void MyREALRegisterModule(REALmoduleDefinition* module);

// True on the thread that loaded the library, the only thread on which the
// host may be called back into Xojo code.
bool OnHostThread();
// Takes the calling thread as the host's; start-up does this.
void RememberHostThread();
