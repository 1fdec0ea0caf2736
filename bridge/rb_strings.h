// Host strings, byte views and memory blocks.
#pragma once

#include <cstdint>

#include "rb_host.h"

// Host encoding codes.
enum : uint32_t {
  kEncodingMacRoman = 0,
  kEncodingUTF16 = 0x100,
  kEncodingISOLatin1 = 0x201,
  kEncodingWindowsLatin1 = 0x500,
  kEncodingASCII = 0x600,
  kEncodingUTF8 = 0x08000100,
  kEncodingUTF32 = 0x0C000100,
  kEncodingUTF16BE = 0x10000100,
  kEncodingUTF16LE = 0x14000100,
  kEncodingUTF32BE = 0x18000100,
  kEncodingUTF32LE = 0x1C000100,
  kEncodingNone = 0xFFFF,
};

// A new host string from bytes in a host encoding, with one reference for
// the caller; nil for no bytes.
REALstring REALBuildUnicodeString(const void* bytes, int64_t length, uint32_t encoding);
// A new host string from UTF-16 bytes, converted to UTF-8.
REALstring REALBuildUnicodeStringUTF16(const void* bytes, int64_t length);

// Read-only view of the bytes of a host string or MemoryBlock; holds the
// object locked while it lives.
class rbData {
 public:
  explicit rbData(REALstring str);
  rbData(REALmemoryBlock block, int64_t ignoredOffset = 0, int64_t ignoredSize = 0);
  ~rbData();
  rbData(const rbData&) = delete;
  rbData& operator=(const rbData&) = delete;

  REALstring string = nullptr;
  REALmemoryBlock block = nullptr;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};

// The argument of REALNewMemoryBlockWork.
struct MemoryBlockRequest {
  int64_t size;
  REALmemoryBlock block;
};

// Makes a host MemoryBlock of request->size bytes and stores it in the
// request when the host reports at least that size.  Run through the host's
// exception handler where there is one.
extern "C" void REALNewMemoryBlockWork(void* request);
// Runs REALNewMemoryBlockWork the way the callers need it: inside the host's
// exception handler when the host has one, else directly.
REALmemoryBlock REALNewMemoryBlock(int64_t size);
// A new MemoryBlock holding a copy of the bytes; nil for no bytes, and
// "OutOfMemoryException" when no block of that size could be made.
REALmemoryBlock REALBuildMemoryblock(const void* data, int64_t size);

// A CoreFoundation string of a host string, to be released by the caller.
CFStringRef RBString2CFString(REALstring str);

// Runs fn and turns a native exception that escapes it into a pending host
// exception.  Returns false when one did.
template <typename Fn>
bool RunMappingNativeExceptions(Fn&& fn);
void RaiseForCurrentNativeException();

template <typename Fn>
bool RunMappingNativeExceptions(Fn&& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    RaiseForCurrentNativeException();
    return false;
  }
}
