// Stand-in for the one Foundation function this project uses.  NSLog takes
// an NSString format; CFStringRef is the same object on the real platform,
// so callers pass CFSTR(...) and the call builds against either.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

CF_EXPORT void NSLog(CFStringRef format, ...);

// Test support, not part of Foundation: receive every line NSLog writes.
typedef void (*PlatformLogCapture)(const char* line, void* context);
CF_EXPORT void PlatformSetLogCapture(PlatformLogCapture capture, void* context);

#ifdef __cplusplus
}
#endif
