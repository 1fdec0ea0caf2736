// Read access to one host string as zero-terminated ASCII, UTF-8, UTF-16 or
// 32-bit text.  Made on the caller's stack around a string argument, asked
// for the one form the next call needs and destroyed before the member
// returns.  Each form is produced once, on first request; pure-ASCII text is
// never copied.  Nothing here raises: a text that cannot be converted reads
// as empty.
#pragma once

#include <cstdint>

#include "rb_host.h"

// The record's own UTF-8 decoder follows the Unicode consortium's reference
// converter: trailing-byte count by lead byte, the offsets subtracted after
// accumulating a sequence, and the legality test of one sequence.
extern const uint8_t UTF8_TRAILING_BYTES[256];
extern const uint32_t UTF8_OFFSETS[6];
// True when the 1 to 4 bytes form one legal UTF-8 sequence.
bool IsLegalUTF8(const uint8_t* bytes, unsigned length);
// True when the whole text is a sequence of legal UTF-8 sequences.
bool IsLegalUTF8Text(const uint8_t* bytes, size_t length);

// What an empty view points at.  Never written.
extern const char EmptyBuffer[8];
extern const uint16_t EmptyBufferUInt16[4];
extern const uint32_t EmptyBufferUInt32[4];

static_assert(sizeof(wchar_t) == 4, "wide characters are 32-bit code points");

class rbText {
 public:
  enum View { kASCII = 0, kUTF8 = 1, kUTF16 = 2, kUTF32 = 3, kViewCount = 4 };
  enum State : uint32_t {
    kStateUnknownEncoding = 0,
    kStatePureASCII = 1,
    kStateUnchecked = 2,
    kStateUnicode = 3,
  };
  static constexpr uint64_t kGuard = 0x5A564B54;  // 'ZVKT'

  explicit rbText(REALstring str);
  ~rbText();
  rbText(const rbText&) = delete;
  rbText& operator=(const rbText&) = delete;

  // Produce a view when it has not been produced yet.
  void ConvertASCII();
  void ConvertUTF8();
  // The 32-bit view, converted on the first call.
  const wchar_t* GetWChar();

  // Convenience forms for callers: convert when needed, then the view.
  const char* ASCII() {
    if (length[kASCII] < 0) ConvertASCII();
    return static_cast<const char*>(view[kASCII]);
  }
  int64_t ASCIILength() {
    if (length[kASCII] < 0) ConvertASCII();
    return length[kASCII];
  }
  const char* UTF8() {
    if (length[kUTF8] < 0) ConvertUTF8();
    return static_cast<const char*>(view[kUTF8]);
  }
  int64_t UTF8Length() {
    if (length[kUTF8] < 0) ConvertUTF8();
    return length[kUTF8];
  }
  int64_t WCharLength() {
    GetWChar();
    return length[kUTF32];
  }
  // The UTF-16 step, for callers that want units rather than code points.
  const uint16_t* UTF16();
  int64_t UTF16Length() {
    UTF16();
    return length[kUTF16];
  }

  // The steps of the conversions above.
  void CheckASCII();
  void ConvertUTF32_viaUTF16();

  // ---- the record, in order
  uint64_t guard1;
  REALstring source;
  int64_t length[kViewCount];    // code units; -1 = not converted yet
  const void* view[kViewCount];  // never null; followed by a zero unit
  void* owned[kViewCount];       // the record's own buffer of each view
  REALstringData hostData[kViewCount];
  uint8_t dispose[kViewCount];  // hostData[i] must go back to the host
  uint8_t error;
  uint32_t encoding;
  uint32_t state;
  uint64_t guard2;

 private:
  void ResetEmpty();
  void SetViewEmpty(int v);
  void* ReplaceOwned(int v, size_t bytes);
  template <typename Unit>
  void WidenASCII(View target);
  bool TakeHostData(int v, uint32_t targetEncoding, unsigned unitSize);
  void ConvertBytes(int v, uint32_t targetEncoding);
  void DecodeUTF8(int v);
  void FixUpUnits(int v);
};
