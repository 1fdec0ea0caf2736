// Raising host exceptions and the debug log.
#include <Foundation/Foundation.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rb_allocation.h"
#include "rb_host.h"
#include "rb_strings.h"

// Builds the text before the exception object and hands it over as Message; a null message leaves
// that property nil. A class name the host cannot instantiate falls back to RuntimeException, and
// if that fails too the function returns with nothing raised, so callers still need their own
// return path. The other raisers here end in this function.
void RaiseException(const char* className, const char* message, uint32_t encoding, int64_t errorNumber) {
  REALstring text = nullptr;
  if (message != nullptr) {
    text = REALBuildUnicodeString(message, static_cast<int64_t>(std::strlen(message)), encoding);
  }
  REALobject exception = REALnewInstance(className);
  if (exception == nullptr) exception = REALnewInstance("RuntimeException");
  if (exception != nullptr) {
    REALSetPropValueString(exception, "Message", text);
    REALSetPropValueInteger(exception, "ErrorNumber", errorNumber);
    REALRaiseException(exception);
    REALUnlockObject(exception);
  }
  if (text != nullptr) REALUnlockString(text);
}

void RaiseHandleIsNil() { RaiseException("NilObjectException", "Handle is nil"); }

// max is exclusive: index 5 in an array with upper bound 4 arrives as max 5 and reads "too big.
// Range is 0 to 4".
void RaiseOutOfBoundsException(int64_t value, int64_t min, int64_t max, const char* paramName, const char* methodName) {
  if (paramName == nullptr) paramName = "?";
  if (methodName == nullptr) methodName = "";
  // The fixed wording and three 64-bit numbers need about 130 characters, so 200 leaves room
  // beside the two names.
  size_t size = std::strlen(paramName) + std::strlen(methodName) + 200;
  char* buffer = static_cast<char*>(AllocateZeroed(size, 1));
  if (buffer == nullptr) {
    RaiseException("OutOfBoundsException", "Out of Bounds");
    return;
  }
  std::snprintf(
      buffer, size, "The parameter %s %s%s is too %s. Range is %" PRId64 " to %" PRId64 ", but value is %" PRId64 ".",
      paramName, methodName[0] ? "to method " : "", methodName, value < min ? "small" : "big", min, max - 1, value);
  // The message string is built before anything can unwind, so the buffer
  // is freed on every path.
  struct Free {
    char* p;
    ~Free() { std::free(p); }
  } guard{buffer};
  RaiseException("OutOfBoundsException", buffer);
}

// Text beyond 4095 characters is cut off.
extern "C" void LogMessageX(const char* format, ...) {
  char buffer[4096];
  std::memset(buffer, 0, sizeof buffer);
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  // The formatted text is an argument, never a format.
  NSLog(CFSTR("%s\n"), buffer);
}
