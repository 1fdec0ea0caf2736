// Host strings, byte views and memory blocks.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "rb_allocation.h"
#include "rb_strings.h"

namespace {

// Moves text and bytes between C++ and the host. REALBuildUnicodeString picks a route by encoding
// and host version, and turns UTF-16 and UTF-32 input into UTF-8 strings. rbData goes the other
// way: it locks a string or memory block and exposes its bytes until it is destroyed. Memory
// blocks are built under the host's exception handler where there is one, and RBString2CFString
// falls back on rbData when the host offers no CFString. C++ exceptions are turned into host
// exceptions by RaiseForCurrentNativeException.
bool AllBelow0x80(const uint8_t* bytes, int64_t length) {
  for (int64_t i = 0; i < length; i++) {
    if (bytes[i] >= 0x80) return false;
  }
  return true;
}

// Hosts before 2012 build the string first and get the encoding set in a second step. The casts to
// int32_t rely on REALBuildUnicodeString having refused longer input.
REALstring BuildWithEncoding(const void* bytes, int64_t length, uint32_t encoding) {
  if (rbversion_rbversion >= 2012.0) {
    return REALBuildStringWithEncoding(bytes, static_cast<int32_t>(length), encoding);
  }
  REALstring s = originalREALBuildString(bytes, static_cast<int32_t>(length));
  if (s == nullptr) return nullptr;
  REALSetStringEncoding(s, encoding);
  return s;
}

// Converts s to UTF-8, releasing s; nil when either is nil.
REALstring ConvertToUTF8AndRelease(REALstring s) {
  if (s == nullptr) return nullptr;
  REALstring converted = REALConvertString(s, kEncodingUTF8);
  REALUnlockString(s);
  return converted;
}

// Older hosts cannot build UTF-32 strings: go through UTF-16 ourselves.
REALstring BuildFromUTF32ViaUTF16(const void* bytes, int64_t length) {
  // One to three bytes left over at the end are ignored.
  const int64_t count = length / 4;
  // Worst case: each code point needs a surrogate pair, plus one unit for the closing zero.
  const size_t units = static_cast<size_t>(count) * 2 + 1;
  uint16_t stackBuffer[400];
  uint16_t* buffer = stackBuffer;
  // 799 bytes hold 199 code points and need at most 399 units, which fit in the 400 on the stack;
  // 800 bytes could need 401.
  if (length > 799) {
    buffer = static_cast<uint16_t*>(AllocateZeroed(units, sizeof(uint16_t)));
    if (buffer == nullptr) {
      ZVK_TRACE("%s%s", "Out of memory in REALBuildUnicodeStringUTF32.");
      return nullptr;
    }
  } else {
    std::memset(stackBuffer, 0, sizeof stackBuffer);
  }
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  size_t n = 0;
  for (int64_t i = 0; i < count; i++) {
    uint32_t cp;
    // Copied rather than read through a pointer, since the input need not be aligned to 4 bytes.
    std::memcpy(&cp, in + i * 4, 4);
    if (cp <= 0xFFFF) {
      // Surrogate values are not characters in UTF-32 and are dropped, while values above 0x10FFFF
      // become U+FFFD below.
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      buffer[n++] = static_cast<uint16_t>(cp);
    } else if (cp <= 0x10FFFF) {
      // For U+1F600, 0xF600 >> 10 is 0x3D, giving 0xD83D; the low ten bits are 0x200, giving
      // 0xDE00.
      buffer[n++] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
      buffer[n++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      buffer[n++] = 0xFFFD;
    }
  }
  buffer[n] = 0;
  // The length is in bytes and leaves out the closing zero.
  REALstring s = REALBuildUnicodeStringUTF16(buffer, static_cast<int64_t>(n * 2));
  if (buffer != stackBuffer) std::free(buffer);
  return s;
}

// Gives "Failed to allocate memory: std::bad_alloc" when there is a reason, and just "Failed to
// allocate memory." when it is empty.
std::string Described(const char* base, const std::exception& e) {
  std::string text = base;
  const char* what = e.what();
  if (what != nullptr && what[0] != 0) {
    text += ": ";
    text += what;
  } else {
    text += ".";
  }
  return text;
}

}  // namespace

void RaiseForCurrentNativeException() {
  try {
    // Rethrows the exception being handled, so this must be called from inside a catch block; with
    // none active, throw ends the program.
    throw;
  } catch (const std::bad_alloc& e) {
    RaiseException("OutOfMemoryException", Described("Failed to allocate memory", e).c_str());
  } catch (const std::range_error& e) {
    RaiseException("OutOfBoundsException", Described("C++ reports range error", e).c_str());
  } catch (const std::out_of_range& e) {
    // std::out_of_range derives from std::logic_error, not std::range_error, so it needs its own
    // handler.
    RaiseException("OutOfBoundsException", Described("C++ reports range error", e).c_str());
  } catch (const std::overflow_error& e) {
    RaiseException("OutOfBoundsException", Described("C++ reports overflow error", e).c_str());
  } catch (const std::underflow_error& e) {
    RaiseException("OutOfBoundsException", Described("C++ reports underflow error", e).c_str());
  } catch (const std::exception& e) {
    // Must stay after the specific handlers, because the first match wins and this one would take
    // them all.
    RaiseException("RuntimeException", Described("C++ Exception", e).c_str());
  } catch (...) {
    ZVK_TRACE("%s%s", "Unnamed C++ Exception.");
    RaiseException("RuntimeException", "Sorry, but there was an unnamed C++ Exception.");
  }
}

// The length is in bytes. The result is a UTF-8 string, not a UTF-16 one.
REALstring REALBuildUnicodeStringUTF16(const void* bytes, int64_t length) {
  if (rbversion_rbversion >= 2012.0) {
    return ConvertToUTF8AndRelease(REALBuildStringWithEncoding(bytes, static_cast<int32_t>(length), kEncodingUTF16));
  }
  REALstring s = originalREALBuildString(bytes, static_cast<int32_t>(length));
  if (s == nullptr) {
    ZVK_TRACE("%s%s", "Out of memory in REALBuildUnicodeStringUTF16.");
    return nullptr;
  }
  // The encoding has to be set before the conversion, which reads the bytes according to it.
  REALSetStringEncoding(s, kEncodingUTF16);
  return ConvertToUTF8AndRelease(s);
}

REALstring REALBuildUnicodeString(const void* bytes, int64_t length, uint32_t encoding) {
  if (bytes == nullptr || length < 1) return nullptr;
  // From 2^31 on, the length would no longer fit the int32_t the host functions take.
  if (length >= 0x80000000LL) {
    ZVK_TRACE("%s%s", "Count too big for REALBuildUnicodeString.");
    return nullptr;
  }
  // Stays nil if an exception leaves the lambda before a string is assigned. The returns inside
  // leave only the lambda.
  REALstring result = nullptr;
  RunMappingNativeExceptions([&] {
    switch (encoding) {
      case kEncodingUTF16:
        result = REALBuildUnicodeStringUTF16(bytes, length);
        return;
      case kEncodingMacRoman:
      case kEncodingISOLatin1:
      case kEncodingWindowsLatin1:
      case kEncodingNone:
        // Text without high bytes is the same in these encodings, so it is labelled ASCII; a
        // single byte such as 0xE9 keeps the given encoding.
        if (AllBelow0x80(static_cast<const uint8_t*>(bytes), length)) encoding = kEncodingASCII;
        break;
      case kEncodingASCII:
      case kEncodingUTF8:
        break;
      case kEncodingUTF32:
        // A 2012 host builds strings with an encoding but still takes the UTF-16 detour here.
        if (rbversion_rbversion >= 2013.0) {
          result =
              ConvertToUTF8AndRelease(REALBuildStringWithEncoding(bytes, static_cast<int32_t>(length), kEncodingUTF32));
        } else {
          result = BuildFromUTF32ViaUTF16(bytes, length);
        }
        return;
      default:
        ZVK_TRACE("%s%s %u", "Unknown encoding in REALBuildUnicodeString", encoding);
        break;
    }
    result = BuildWithEncoding(bytes, length, encoding);
  });
  return result;
}

// ---------------------------------------------------------------- rbData

rbData::rbData(REALstring str) {
  if (str == nullptr) return;
  // Locked before the pointer is fetched, so the string stays alive as long as this view of its
  // bytes.
  REALLockString(str);
  string = str;
  const char* p = REALGetStringContents(str);
  int64_t n = REALGetStringLenB(str);
  // A negative length would turn into a huge unsigned size.
  if (n < 0) n = 0;
  data = reinterpret_cast<const uint8_t*>(p);
  size = static_cast<uint64_t>(n);
  if (data == nullptr && size != 0) {
    size = 0;
    ZVK_TRACE("%s%s", "data is NULL, so size fixed to zero.");
  }
  ZVK_TRACE("%s%s %p", "data", static_cast<const void*>(data));
  ZVK_TRACE("%s%s %lu", "size", static_cast<unsigned long>(size));
}

rbData::rbData(REALmemoryBlock mb, int64_t, int64_t) {
  if (mb == nullptr) return;
  REALLockObject(mb);
  block = mb;
  int64_t n = REALMemoryBlockGetSize(mb);
  if (n < 0) n = 0;
  void* p = REALMemoryBlockGetPtr(mb);
  // The size is set only together with a pointer, so a block without one reads as empty.
  if (p != nullptr) {
    data = static_cast<const uint8_t*>(p);
    size = static_cast<uint64_t>(n);
  }
}

rbData::~rbData() {
  ZVK_TRACE("%s%s %p, %p", "clear", static_cast<void*>(string), static_cast<void*>(block));
  if (string != nullptr) REALUnlockString(string);
  if (block != nullptr) REALUnlockObject(block);
  string = nullptr;
  block = nullptr;
  data = nullptr;
  size = 0;
}

// ---------------------------------------------------------------- memory blocks

extern "C" void REALNewMemoryBlockWork(void* arg) {
  MemoryBlockRequest* request = static_cast<MemoryBlockRequest*>(arg);
  REALobject block = REALnewInstance("MemoryBlock");
  // Leaving request->block null is how failure is reported, here and at the end.
  if (block == nullptr) return;
  auto constructor =
      reinterpret_cast<MemoryBlockConstructor_t>(REALLoadObjectMethod(block, "Constructor(bytes as Integer)"));
  if (constructor != nullptr) {
    constructor(block, request->size);
    // The size is checked because a constructor that returns may still have left the block too
    // small.
    if (REALMemoryBlockGetSize(block) >= request->size) {
      request->block = block;
      return;
    }
  }
  // Reached without a constructor or with a short block: the new reference is dropped here. On
  // success it passes to the request instead.
  REALUnlockObject(block);
}

REALmemoryBlock REALNewMemoryBlock(int64_t size) {
  MemoryBlockRequest request{size, nullptr};
  REALobject exception = nullptr;
  if (REALTryCallFunctionWithExceptionHandler(REALNewMemoryBlockWork, &request, &exception)) {
    // The exception is released, not passed on; the caller learns of the failure from the nil
    // block.
    if (exception != nullptr) REALUnlockObject(exception);
  } else {
    // The host has no handler service and the work has not run yet, so it runs directly.
    REALNewMemoryBlockWork(&request);
  }
  return request.block;
}

// Null data or a size below 1 gives nil quietly; other failures raise OutOfMemoryException. The
// caller owns the returned block.
REALmemoryBlock REALBuildMemoryblock(const void* data, int64_t size) {
  if (data == nullptr || size < 1) return nullptr;
  try {
    REALmemoryBlock block = REALNewMemoryBlock(size);
    if (block != nullptr) {
      void* p = REALMemoryBlockGetPtr(block);
      if (p != nullptr) {
        std::memcpy(p, data, static_cast<size_t>(size));
        return block;
      }
      REALUnlockObject(block);
    }
  } catch (const std::bad_alloc& e) {
    ZVK_TRACE("%s%s %s", "Got C++ exception in REALBuildMemoryblock: ", e.what());
  }
  ZVK_TRACE("%s%s %lld", "Error: Failed to allocate memoryblock", static_cast<long long>(size));
  char message[200];
  std::snprintf(message, sizeof message, "Failed to allocate a memoryblock with %lld bytes in size.",
                static_cast<long long>(size));
  RaiseException("OutOfMemoryException", message);
  return nullptr;
}

// ---------------------------------------------------------------- CFString

CFStringRef RBString2CFString(REALstring str) {
  if (str == nullptr) return nullptr;
  uint32_t encoding = REALGetStringEncoding(str);
  if (encoding == kEncodingNone) {
    // The view must live until the CFString has copied the bytes, which happens before the return
    // ends its scope.
    rbData bytes(str);
    return CFStringCreateWithBytes(nullptr, bytes.data, static_cast<CFIndex>(bytes.size), kCFStringEncodingMacRoman,
                                   true);
  }
  if (CFStringRef own = REALGetStringCFString(str, 0)) return own;
  rbData bytes(str);
  switch (encoding) {
    case kEncodingUTF16:
      // The count is in 16-bit units, so an odd last byte is left out: 7 bytes give 3 units.
      return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(bytes.data),
                                          static_cast<CFIndex>(bytes.size / 2));
    case kEncodingMacRoman:
    case kEncodingISOLatin1:
    case kEncodingWindowsLatin1:
    case kEncodingUTF8:
      return CFStringCreateWithBytes(nullptr, bytes.data, static_cast<CFIndex>(bytes.size), encoding, true);
    case kEncodingUTF32:
      // UTF-32 from the host is in the machine's order; as an external
      // representation it would be read as big-endian without a mark.
      return CFStringCreateWithBytes(nullptr, bytes.data, static_cast<CFIndex>(bytes.size), kCFStringEncodingUTF32,
                                     false);
    default:
      ZVK_TRACE("%s%s %u", "other encoding", encoding);
      // The host's encoding number goes to Core Foundation as it is; the result is null if the
      // bytes cannot be read that way.
      return CFStringCreateWithBytes(nullptr, bytes.data, static_cast<CFIndex>(bytes.size), encoding, true);
  }
}
