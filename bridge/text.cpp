// Host text views: ASCII, UTF-8, UTF-16 and 32-bit forms of one host string.
//
// Pure-ASCII text is used in place.  Everything the host converts for us is
// copied into a buffer of our own with a zero unit after it, so a view never
// depends on what the host keeps behind the length it reports.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "rb_allocation.h"
#include "rb_strings.h"
#include "rb_text.h"

const uint8_t UTF8_TRAILING_BYTES[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

const uint32_t UTF8_OFFSETS[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};

const char EmptyBuffer[8] = {0};
const uint16_t EmptyBufferUInt16[4] = {0};
const uint32_t EmptyBufferUInt32[4] = {0};

bool IsLegalUTF8(const uint8_t* bytes, unsigned length) {
  if (bytes == nullptr || length < 1 || length > 4) return false;
  const uint8_t lead = bytes[0];
  if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4) return false;
  if (length == 1) return true;
  for (unsigned i = 1; i < length; i++) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return false;
  }
  // The second byte narrows the range after some leads: no overlong forms,
  // no surrogates, nothing above U+10FFFF.
  const uint8_t second = bytes[1];
  switch (lead) {
    case 0xE0:
      return second >= 0xA0;
    case 0xED:
      return second <= 0x9F;
    case 0xF0:
      return second >= 0x90;
    case 0xF4:
      return second <= 0x8F;
    default:
      return true;
  }
}

bool IsLegalUTF8Text(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length;) {
    const unsigned t = UTF8_TRAILING_BYTES[bytes[i]];
    if (i + t >= length || !IsLegalUTF8(bytes + i, t + 1)) return false;
    i += t + 1;
  }
  return true;
}

namespace {

uint32_t StateForEncoding(uint32_t encoding) {
  switch (encoding) {
    case kEncodingMacRoman:
    case kEncodingISOLatin1:
    case kEncodingWindowsLatin1:
    case kEncodingASCII:
    case kEncodingUTF8:
    case kEncodingNone:
      return rbText::kStateUnchecked;
    case kEncodingUTF16:
    case kEncodingUTF32:
    case kEncodingUTF16BE:
    case kEncodingUTF16LE:
    case kEncodingUTF32BE:
    case kEncodingUTF32LE:
      return rbText::kStateUnicode;
    default:
      return rbText::kStateUnknownEncoding;
  }
}

const void* EmptyFor(int v) {
  switch (v) {
    case rbText::kUTF16:
      return EmptyBufferUInt16;
    case rbText::kUTF32:
      return EmptyBufferUInt32;
    default:
      return EmptyBuffer;
  }
}

unsigned UnitSize(int v) {
  switch (v) {
    case rbText::kUTF16:
      return 2;
    case rbText::kUTF32:
      return 4;
    default:
      return 1;
  }
}

// Sizes far beyond anything a host string can hold are treated as an
// allocation failure rather than overflowing the size computation.
constexpr uint64_t kMaxUnits = uint64_t(1) << 40;

}  // namespace

rbText::rbText(REALstring str) {
  guard1 = kGuard;
  guard2 = kGuard;
  std::memset(owned, 0, sizeof owned);
  std::memset(dispose, 0, sizeof dispose);
  ResetEmpty();
  if (str == nullptr) return;

  REALLockString(str);
  source = str;
  for (int v = 0; v < kViewCount; v++) length[v] = -1;
  encoding = REALGetStringEncoding(str);  // 0 when the host cannot say
  state = StateForEncoding(encoding);

  if (encoding == kEncodingNone) {
    state = kStateUnchecked;
    CheckASCII();
    if (state == kStatePureASCII) return;
    // Bytes without an encoding are read as MacRoman by the host.
    REALstring rebuilt = nullptr;
    {
      rbData raw(source);
      rebuilt = REALBuildUnicodeString(raw.data, static_cast<int64_t>(raw.size), kEncodingMacRoman);
    }
    REALUnlockString(source);
    source = nullptr;
    if (rebuilt == nullptr) {
      ZVK_TRACE("%s%s", "REALBuildUnicodeString failed");
      for (int v = 0; v < kViewCount; v++) SetViewEmpty(v);
      return;
    }
    // The build handed us one reference: the record keeps exactly that one.
    source = rebuilt;
    encoding = REALGetStringEncoding(source);
    state = kStateUnicode;
    error = 1;
  }
}

rbText::~rbText() {
  if (guard1 != kGuard) {
    ZVK_TRACE("%s%s %lu", "Check1 in rbText invalid", static_cast<unsigned long>(guard1));
  }
  if (guard2 != kGuard) {
    ZVK_TRACE("%s%s %lu", "Check2 in rbText invalid", static_cast<unsigned long>(guard2));
  }
  if (source != nullptr) REALUnlockString(source);
  for (int v = 0; v < kViewCount; v++) {
    if (dispose[v]) REALDisposeStringData(&hostData[v]);
    std::free(owned[v]);
    owned[v] = nullptr;
    dispose[v] = 0;
  }
  ResetEmpty();
}

void rbText::ResetEmpty() {
  source = nullptr;
  for (int v = 0; v < kViewCount; v++) {
    length[v] = 0;
    view[v] = EmptyFor(v);
    owned[v] = nullptr;
    dispose[v] = 0;
    std::memset(&hostData[v], 0, sizeof hostData[v]);
  }
  error = 0;
  encoding = kEncodingASCII;
  state = kStatePureASCII;
}

void rbText::SetViewEmpty(int v) {
  length[v] = 0;
  view[v] = EmptyFor(v);
}

void* rbText::ReplaceOwned(int v, size_t bytes) {
  std::free(owned[v]);
  owned[v] = AllocateZeroed(1, bytes);
  return owned[v];
}

void rbText::CheckASCII() {
  if (state != kStateUnchecked) return;
  rbData bytes(source);
  for (uint64_t i = 0; i < bytes.size; i++) {
    if (bytes.data[i] >= 0x80) {
      state = kStateUnicode;
      return;
    }
  }
  state = kStatePureASCII;
  if (bytes.data != nullptr && bytes.size > 0) {
    // The record holds the string locked, so its bytes outlive the view.
    for (int v : {kASCII, kUTF8}) {
      view[v] = bytes.data;
      length[v] = static_cast<int64_t>(bytes.size);
    }
  } else {
    SetViewEmpty(kASCII);
    SetViewEmpty(kUTF8);
  }
}

// Asks the host for the text in another encoding and copies it into a
// terminated buffer of the record's own.  False when the host could not.
bool rbText::TakeHostData(int v, uint32_t targetEncoding, unsigned unitSize) {
  std::memset(&hostData[v], 0, sizeof hostData[v]);
  if (!REALGetStringData(source, targetEncoding, &hostData[v])) {
    ZVK_TRACE("%s%s", "REALGetStringData failed.");
    error = 1;
    SetViewEmpty(v);
    return false;
  }
  dispose[v] = 1;
  const uint64_t units = hostData[v].length / unitSize;
  if (hostData[v].data == nullptr || units == 0) {
    SetViewEmpty(v);
    return true;
  }
  void* buffer = units < kMaxUnits ? ReplaceOwned(v, units * unitSize + 4) : nullptr;
  if (buffer == nullptr) {
    ZVK_TRACE("%s%s", "Out of memory");
    SetViewEmpty(v);
    return true;
  }
  std::memcpy(buffer, hostData[v].data, units * unitSize);
  view[v] = buffer;
  length[v] = static_cast<int64_t>(units);
  return true;
}

void rbText::ConvertBytes(int v, uint32_t targetEncoding) {
  if (length[v] >= 0) return;  // produced once, kept until destruction
  SetViewEmpty(v);
  if (source == nullptr) return;
  CheckASCII();
  if (state == kStatePureASCII) return;  // CheckASCII aliased the host's bytes
  TakeHostData(v, targetEncoding, 1);
}

void rbText::ConvertASCII() { ConvertBytes(kASCII, kEncodingASCII); }
void rbText::ConvertUTF8() { ConvertBytes(kUTF8, kEncodingUTF8); }

// Decodes the UTF-8 view into 16-bit units (v = kUTF16) or code points
// (v = kUTF32).  Stops at the first illegal or cut sequence and keeps what
// came before it.
void rbText::DecodeUTF8(int v) {
  if (length[kUTF8] < 0) ConvertUTF8();
  SetViewEmpty(v);
  const uint64_t n = static_cast<uint64_t>(length[kUTF8]);
  if (n >= 1) {
    const unsigned unit = UnitSize(v);
    void* buffer = n < kMaxUnits ? ReplaceOwned(v, unit * n + 16) : nullptr;
    if (buffer == nullptr) {
      ZVK_TRACE("%s%s", "Out of memory");
      return;
    }
    const uint8_t* s = static_cast<const uint8_t*>(view[kUTF8]);
    uint16_t* out16 = static_cast<uint16_t*>(buffer);
    uint32_t* out32 = static_cast<uint32_t*>(buffer);
    uint64_t count = 0;
    uint64_t i = 0;
    while (i < n) {
      const unsigned t = UTF8_TRAILING_BYTES[s[i]];
      if (i + t >= n || !IsLegalUTF8(s + i, t + 1)) {
        ZVK_TRACE("%s%s %lu", "Illegal UTF-8 sequence!", static_cast<unsigned long>(i));
        break;
      }
      uint32_t cp = 0;
      for (unsigned k = 0; k <= t; k++) cp = (cp << 6) + s[i + k];
      cp -= UTF8_OFFSETS[t];
      i += t + 1;
      if (cp == 0xFFFE || cp == 0xFEFF) continue;
      if (v == kUTF32) {
        out32[count++] = cp;
      } else if (cp < 0x10000) {
        out16[count++] = static_cast<uint16_t>(cp);
      } else {
        out16[count++] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out16[count++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
      }
    }
    view[v] = buffer;
    length[v] = static_cast<int64_t>(count);
    error = 0;
  }
}

namespace {

uint16_t SwapUnit(uint16_t u) { return static_cast<uint16_t>((u >> 8) | (u << 8)); }
uint32_t SwapUnit(uint32_t u) { return __builtin_bswap32(u); }

// A text whose first unit is a byte-swapped mark is swapped as a whole;
// then a leading mark (and a swapped one the host left) is skipped.
template <typename Unit>
void FixUpMarks(const void*& view, int64_t& length) {
  Unit* u = static_cast<Unit*>(const_cast<void*>(view));
  if (u[0] == SwapUnit(static_cast<Unit>(0xFEFF))) {
    ZVK_TRACE("%s%s", "String is Little Endian. Swap.");
    for (int64_t i = 0; i < length; i++) u[i] = SwapUnit(u[i]);
  }
  for (Unit mark : {static_cast<Unit>(0xFEFF), static_cast<Unit>(0xFFFE)}) {
    if (length >= 1 && u[0] == mark) {
      view = ++u;
      length--;
    }
  }
}

}  // namespace

// Byte order and marks of a 16- or 32-bit view.  Every such view with data
// lies in a buffer of the record's own, already followed by a zero unit.
void rbText::FixUpUnits(int v) {
  if (length[v] < 1) return;
  if (v == kUTF16) {
    FixUpMarks<uint16_t>(view[v], length[v]);
  } else {
    FixUpMarks<uint32_t>(view[v], length[v]);
  }
}

// Pure ASCII widens unit by unit into an owned buffer for a wider view.
template <typename Unit>
void rbText::WidenASCII(View target) {
  const int64_t n = length[kASCII];
  if (n < 1) return;
  Unit* buffer = static_cast<Unit*>(ReplaceOwned(target, sizeof(Unit) * (size_t(n) + 1)));
  if (buffer == nullptr) {
    ZVK_TRACE("%s%s", "Out of memory");
    return;
  }
  const uint8_t* s = static_cast<const uint8_t*>(view[kASCII]);
  for (int64_t i = 0; i < n; i++) buffer[i] = s[i];
  view[target] = buffer;
  length[target] = n;
}

const uint16_t* rbText::UTF16() {
  if (length[kUTF16] >= 0) return static_cast<const uint16_t*>(view[kUTF16]);
  SetViewEmpty(kUTF16);
  if (source != nullptr) {
    CheckASCII();
    if (state == kStatePureASCII) {
      WidenASCII<uint16_t>(kUTF16);
    } else if (encoding == kEncodingUTF8 || encoding == kEncodingASCII) {
      ZVK_TRACE("%s%s", "Try UTF8 to UTF16 conversion...");
      DecodeUTF8(kUTF16);
    } else {
      TakeHostData(kUTF16, kEncodingUTF16, 2);
    }
    FixUpUnits(kUTF16);
  }
  return static_cast<const uint16_t*>(view[kUTF16]);
}

void rbText::ConvertUTF32_viaUTF16() {
  ZVK_TRACE("%s%s", "Try UTF16 to UTF32 conversion...");
  UTF16();
  SetViewEmpty(kUTF32);
  const int64_t n = length[kUTF16];
  if (n >= 1) {
    uint32_t* out = static_cast<uint32_t*>(ReplaceOwned(kUTF32, 4 * size_t(n) + 16));
    if (out == nullptr) {
      ZVK_TRACE("%s%s", "Out of memory");
      return;
    }
    const uint16_t* u = static_cast<const uint16_t*>(view[kUTF16]);
    int64_t count = 0;
    for (int64_t i = 0; i < n; i++) {
      const uint32_t unit = u[i];
      const bool last = i + 1 == n;
      if (unit >= 0xD800 && unit <= 0xDBFF && !last && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
        out[count++] = (unit << 10) + u[i + 1] - 0x35FDC00u;
        i++;
      } else if (unit >= 0xD800 && unit <= 0xDFFF && !last) {
        continue;  // a lone surrogate inside the text is dropped
      } else {
        out[count++] = unit;
      }
    }
    view[kUTF32] = out;
    length[kUTF32] = count;
    error = 0;
  }
}

const wchar_t* rbText::GetWChar() {
  if (length[kUTF32] >= 0) return static_cast<const wchar_t*>(view[kUTF32]);
  SetViewEmpty(kUTF32);
  if (source == nullptr) return reinterpret_cast<const wchar_t*>(EmptyBufferUInt32);
  CheckASCII();
  if (state == kStatePureASCII) {
    WidenASCII<uint32_t>(kUTF32);
  } else if (encoding == kEncodingUTF8 || encoding == kEncodingASCII) {
    ZVK_TRACE("%s%s", "Try UTF8 to UTF32 conversion...");
    DecodeUTF8(kUTF32);
  } else if (encoding == kEncodingUTF16) {
    ConvertUTF32_viaUTF16();
  } else if (TakeHostData(kUTF32, kEncodingUTF32, 4)) {
    // After a failed host conversion or a rebuilt text the UTF-16 route is
    // the one to trust.
    if (error) ConvertUTF32_viaUTF16();
  } else {
    ConvertUTF32_viaUTF16();
  }
  FixUpUnits(kUTF32);
  return static_cast<const wchar_t*>(view[kUTF32]);
}
