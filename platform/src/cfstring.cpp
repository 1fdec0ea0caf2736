// CoreFoundation string stand-in: an immutable, reference-counted sequence of
// UTF-16 units, made from bytes in a CoreFoundation encoding or from units.
#include <CoreFoundation/CoreFoundation.h>
#include <iconv.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cftype.h"

namespace {

// Maps an encoding code to the name iconv knows it by, for both directions of conversion. The
// external flag matters only for the bare UTF-16 and UTF-32 codes. Any code without a case, such
// as NextStepLatin, gives null, which callers turn into a failure.
const char* IconvName(CFStringEncoding encoding, bool external) {
  switch (encoding) {
    case kCFStringEncodingMacRoman:
      return "MACINTOSH";
    case kCFStringEncodingISOLatin1:
      return "ISO-8859-1";
    case kCFStringEncodingWindowsLatin1:
      return "CP1252";
    case kCFStringEncodingASCII:
      return "ASCII";
    case kCFStringEncodingUTF8:
      return "UTF-8";
    // The bare Unicode codes are the machine's order unless an external
    // representation says otherwise with a byte-order mark.
    case kCFStringEncodingUTF16:
      // The generic name lets iconv read a byte-order mark; the LE name fixes the order, so a mark
      // would stay in the text as a character.
      return external ? "UTF-16" : "UTF-16LE";
    case kCFStringEncodingUTF16BE:
      return "UTF-16BE";
    case kCFStringEncodingUTF16LE:
      return "UTF-16LE";
    case kCFStringEncodingUTF32:
      return external ? "UTF-32" : "UTF-32LE";
    case kCFStringEncodingUTF32BE:
      return "UTF-32BE";
    case kCFStringEncodingUTF32LE:
      return "UTF-32LE";
    default:
      return nullptr;
  }
}

// Decodes n bytes into UTF-16 units in one iconv call. It is all or nothing: on failure out is
// left untouched.
bool Convert(const UInt8* bytes, size_t n, const char* from, std::vector<UniChar>* out) {
  iconv_t cd = iconv_open("UTF-16LE", from);
  if (cd == (iconv_t)-1) return false;
  // Four output bytes per input byte is ample, as a one-byte character becomes one two-byte unit.
  std::vector<char> buf(n * 4 + 16);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  size_t inLeft = n;
  char* o = buf.data();
  size_t outLeft = buf.size();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // Invalid or cut-off input ends here, so no partly decoded string gets out.
  if (r == (size_t)-1) return false;
  // For three ASCII bytes the buffer is 28 bytes, 22 stay free, and (28 - 22) / 2 gives 3 units.
  size_t units = (buf.size() - outLeft) / 2;
  out->resize(units);
  std::memcpy(out->data(), buf.data(), units * 2);
  return true;
}

}  // namespace

extern "C" {

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation) {
  // Null bytes are accepted with a zero count, which makes an empty string, though the encoding
  // must still be a known one.
  if (numBytes < 0 || (numBytes > 0 && bytes == nullptr)) return nullptr;
  const char* name = IconvName(encoding, isExternalRepresentation != 0);
  if (name == nullptr) return nullptr;
  std::vector<UniChar> units;
  if (numBytes > 0 && !Convert(bytes, static_cast<size_t>(numBytes), name, &units)) return nullptr;
  // An external UTF-16 or UTF-32 representation may begin with a byte-order
  // mark; iconv consumes it for the generic names.
  return platform::NewString(std::move(units));
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
  if (numChars < 0 || (numChars > 0 && chars == nullptr)) return nullptr;
  std::vector<UniChar> units(chars, chars + numChars);
  return platform::NewString(std::move(units));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding) {
  if (cStr == nullptr) return nullptr;
  // The length runs to the first zero byte, and passing false means UTF-16 or UTF-32 input is read
  // as little-endian.
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr), static_cast<CFIndex>(std::strlen(cStr)),
                                 encoding, false);
}

CFIndex CFStringGetLength(CFStringRef s) {
  const platform::String* str = platform::AsString(s);
  return str ? static_cast<CFIndex>(str->units.size()) : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef s, CFIndex idx) {
  const platform::String* str = platform::AsString(s);
  // An index out of range gives 0, the same value as a real U+0000 unit.
  if (!str || idx < 0 || static_cast<size_t>(idx) >= str->units.size()) return 0;
  return str->units[static_cast<size_t>(idx)];
}

void CFStringGetCharacters(CFStringRef s, CFRange range, UniChar* buffer) {
  const platform::String* str = platform::AsString(s);
  if (!str || !buffer || range.location < 0 || range.length < 0) return;
  size_t end = static_cast<size_t>(range.location + range.length);
  // A range past the end copies nothing rather than a part: with 5 units, {3, 2} is copied and {3,
  // 3} leaves the buffer as it was.
  if (end > str->units.size()) return;
  std::memcpy(buffer, str->units.data() + range.location, static_cast<size_t>(range.length) * 2);
}

const UniChar* CFStringGetCharactersPtr(CFStringRef s) {
  const platform::String* str = platform::AsString(s);
  // Null also stands for an empty string, so it does not by itself mean failure. The pointer is
  // into the string's own storage and must not outlive it.
  return (str && !str->units.empty()) ? str->units.data() : nullptr;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingUTF8:
      // The worst case is three bytes per unit; a surrogate pair takes four bytes for two units.
      // The terminator is not counted, so 10 units need a buffer of 31.
      return length * 3;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
      return length * 2;
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE:
      return length * 4;
    default:
      return length;
  }
}

Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  const platform::String* str = platform::AsString(s);
  const char* name = IconvName(encoding, false);
  if (!str || !buffer || bufferSize < 1 || !name) return false;
  iconv_t cd = iconv_open(name, "UTF-16LE");
  if (cd == (iconv_t)-1) return false;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(str->units.data()));
  size_t inLeft = str->units.size() * 2;
  char* out = buffer;
  // One byte is held back for the terminator, so "abc" in UTF-8 needs a bufferSize of 4.
  size_t outLeft = static_cast<size_t>(bufferSize - 1);
  size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
  iconv_close(cd);
  // Text that does not fit fails instead of being truncated; the buffer may then hold some
  // converted bytes without a terminator.
  if (r == (size_t)-1 || inLeft != 0) return false;
  *out = 0;
  return true;
}

CFStringRef __CFStringMakeConstantString(const char* cStr) {
  static std::mutex mutex;
  // Allocated once and never deleted, so the constants stay usable even while static objects are
  // destroyed at exit.
  static std::map<std::string, CFStringRef>* constants = new std::map<std::string, CFStringRef>();
  // Held across both lookup and insertion, so two threads asking for the same new text get one
  // object.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = constants->find(cStr);
  if (it != constants->end()) return it->second;
  CFStringRef s = CFStringCreateWithCString(nullptr, cStr, kCFStringEncodingUTF8);
  // Every later request for this text returns this same object, so it must outlast any single
  // user's releases.
  platform::MakeImmortal(s);
  (*constants)[cStr] = s;
  return s;
}

}  // extern "C"
