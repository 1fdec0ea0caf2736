// String services.  Host strings are immutable byte runs with an encoding
// code, followed by zero padding; conversions go through iconv.
#include <iconv.h>

#include <cerrno>
#include <map>

#include "internal.h"

namespace th::detail {

// A null result means that the code cannot be converted. kNoEncoding falls in that group, so
// callers have to deal with it before they ask.
static const char* IconvName(uint32_t code) {
  switch (code) {
    case kMacRoman:
      return "MACINTOSH";
    case kUTF16:
      return "UTF-16LE";  // machine order on this platform
    case kISOLatin1:
      return "ISO-8859-1";
    case kWindowsLatin1:
      return "CP1252";
    case kASCII:
      return "ASCII";
    case kUTF8:
      return "UTF-8";
    case kUTF32:
      return "UTF-32LE";
    case kUTF16BE:
      return "UTF-16BE";
    case kUTF16LE:
      return "UTF-16LE";
    case kUTF32BE:
      return "UTF-32BE";
    case kUTF32LE:
      return "UTF-32LE";
    default:
      return nullptr;
  }
}

bool KnownEncoding(uint32_t code) { return code == kNoEncoding || IconvName(code) != nullptr; }

// The other codes already equal the CoreFoundation values and pass through. Machine-order codes
// are pinned to little-endian, and bytes without an encoding are read as MacRoman.
CFStringEncoding CFEncodingFor(uint32_t code) {
  switch (code) {
    case kNoEncoding:
      return kCFStringEncodingMacRoman;
    case kUTF32:
      return kCFStringEncodingUTF32LE;
    case kUTF16:
      return kCFStringEncodingUTF16LE;
    default:
      return code;
  }
}

// Smallest step in bytes by which ConvertBytes may skip bad input without losing alignment. UTF-8
// counts as 1 here, and ConvertBytes widens the step itself.
static size_t UnitOf(uint32_t code) {
  switch (code) {
    case kUTF16:
    case kUTF16BE:
    case kUTF16LE:
      return 2;
    case kUTF32:
    case kUTF32BE:
    case kUTF32LE:
      return 4;
    default:
      return 1;
  }
}

namespace {

// A converter from one encoding to another, and the bytes that stand for a
// character the target cannot hold ("?" in the target encoding).  Opening
// one loads conversion tables and cost more than converting most strings,
// so each thread opens each pair once and keeps it.
struct Converter {
  // iconv_open reports failure as -1, not null, so this value marks a converter that is not open.
  iconv_t cd = (iconv_t)-1;
  std::string mark;
};

class Converters {
 public:
  ~Converters() {
    for (auto& e : open_)
      if (e.second.cd != (iconv_t)-1) iconv_close(e.second.cd);
  }
  // The reference stays good while other pairs are added, because std::map does not move its
  // elements.
  const Converter& Get(uint32_t from, uint32_t to, const char* fromName, const char* toName) {
    auto found = open_.find({from, to});
    if (found != open_.end()) {
      // A call with null buffers puts the descriptor back in its initial state, so nothing left
      // from the previous string affects this one.
      if (found->second.cd != (iconv_t)-1) iconv(found->second.cd, nullptr, nullptr, nullptr, nullptr);
      return found->second;
    }
    // The entry is made before opening, so a pair that iconv does not support is remembered with
    // cd at -1 and not tried again.
    Converter& c = open_[{from, to}];
    c.cd = iconv_open(toName, fromName);
    std::string mark = "?";
    // The mark has to be in the target's own bytes: "?" becomes 3F 00 in UTF-16LE and 00 00 00 3F
    // in UTF-32BE. If this conversion fails, the single byte 3F stays.
    iconv_t rq = iconv_open(toName, "ASCII");
    char* ip = &mark[0];
    size_t il = 1;
    char buf[8];
    char* op = buf;
    size_t ol = sizeof buf;
    if (rq != (iconv_t)-1) {
      if (iconv(rq, &ip, &il, &op, &ol) != (size_t)-1) c.mark.assign(buf, op - buf);
      iconv_close(rq);
    }
    return c;
  }

 private:
  std::map<std::pair<uint32_t, uint32_t>, Converter> open_;
};

}  // namespace

// Returns false only when a code has no iconv name or the pair cannot be opened; characters that
// cannot be converted turn into the mark instead. Equal codes, or a source without encoding, copy
// the bytes unchanged. The output is cleared first, so it must not be the same string as the
// input.
bool ConvertBytes(const std::string& in, uint32_t from, uint32_t to, std::string* out) {
  out->clear();
  if (from == to || from == kNoEncoding) {
    *out = in;
    return true;
  }
  const char* f = IconvName(from);
  const char* t = IconvName(to);
  if (!f || !t) return false;
  thread_local Converters converters;
  const Converter& converter = converters.Get(from, to, f, t);
  iconv_t cd = converter.cd;
  if (cd == (iconv_t)-1) return false;
  const std::string& q = converter.mark;
  size_t unit = UnitOf(from);
  // iconv wants a pointer to non-const characters, hence a private copy of the input.
  std::string src = in;
  char* ip = src.empty() ? nullptr : &src[0];
  size_t il = src.size();
  // Room for four output bytes per input byte and a little more: 3 bytes of Latin-1 get 28, and
  // need 12 in UTF-32. The buffer is reused on each round.
  std::string buf(in.size() * 4 + 16, '\0');
  while (il > 0) {
    char* op = &buf[0];
    size_t ol = buf.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    // iconv advances ip and il over what it has converted even when it stops early, so this output
    // is kept before the mark is added.
    out->append(&buf[0], op - &buf[0]);
    if (r != (size_t)-1) break;
    // Only the buffer was full: the next round starts with it empty and resumes at ip.
    if (errno == E2BIG) continue;
    // Illegal or incomplete input, or a character the target lacks.
    out->append(q);
    // Never more than what is left, or il would wrap around. Converting "a€b" from UTF-8 to
    // Latin-1 stops at E2 with il at 4; skip starts at 1, grows to 3 over 82 and AC, and the
    // result is "a?b".
    size_t skip = il < unit ? il : unit;
    if (from == kUTF8)  // the whole character, not just its lead byte
      while (skip < il && (static_cast<unsigned char>(ip[skip]) & 0xC0) == 0x80) ++skip;
    ip += skip;
    il -= skip;
  }
  return true;
}

namespace {

// Null bytes are allowed when the length is 0. AllocationFails comes after the other checks, so a
// refused call does not use up a counted allocation.
REALstring BuildStringWithEncoding(const void* bytes, int32_t length, uint32_t encoding) {
  ServiceScope scope("REALBuildStringWithEncoding");
  if (length < 0 || (!bytes && length > 0)) {
    Violation("REALBuildStringWithEncoding: bad bytes/length (" + Hex((uintptr_t)bytes) + ", " +
              std::to_string(length) + ")");
    return nullptr;
  }
  if (!EncodingAtHostVersion(encoding)) return nullptr;
  if (AllocationFails(scope.name())) return nullptr;
  return MakeString(bytes, static_cast<size_t>(length), encoding, scope.name());
}

// The string is labelled kNoEncoding, so a later conversion copies its bytes unchanged and only
// gives them the new label.
REALstring BuildString(const void* bytes, int32_t length) {
  ServiceScope scope("REALBuildString");
  if (length < 0 || (!bytes && length > 0)) {
    Violation("REALBuildString: bad bytes/length (" + Hex((uintptr_t)bytes) + ", " + std::to_string(length) + ")");
    return nullptr;
  }
  if (AllocationFails(scope.name())) return nullptr;
  return MakeString(bytes, static_cast<size_t>(length), kNoEncoding, scope.name());
}

// Changes the label in place and leaves the bytes alone, so every holder of this handle sees the
// new encoding. ConvertString is the one that rewrites bytes.
void SetStringEncoding(REALstring s, uint32_t encoding) {
  ServiceScope scope("REALSetStringEncoding");
  if (StrHeader* h = CheckString(s, scope.name())) h->encoding = encoding;
}

REALstring ConvertString(REALstring s, uint32_t encoding) {
  ServiceScope scope("REALConvertString");
  StrHeader* h = CheckString(s, scope.name());
  if (!h) return nullptr;
  if (!EncodingAtHostVersion(h->encoding) || !EncodingAtHostVersion(encoding)) return nullptr;
  std::string out;
  // The length is passed explicitly, so zero bytes inside the string survive.
  if (!ConvertBytes(std::string(h->bytes(), h->length), h->encoding, encoding, &out)) {
    Violation("REALConvertString: cannot convert from " + Hex(h->encoding) + " to " + Hex(encoding));
    return nullptr;
  }
  if (AllocationFails(scope.name())) return nullptr;
  return MakeString(out.data(), out.size(), encoding, scope.name());
}

uint32_t GetStringEncoding(REALstring s) {
  ServiceScope scope("REALGetStringEncoding");
  // A nil string is a valid question here and skips the handle check; it answers kNoEncoding.
  if (!s) return kNoEncoding;
  StrHeader* h = CheckString(s, scope.name());
  return h ? h->encoding : 0;
}

// The pointer leads into the string's own storage and is not a copy, so it must not be used once
// the string is gone.
const char* GetCString(REALstring s) {
  ServiceScope scope("StringGetCString");
  StrHeader* h = CheckString(s, scope.name());
  return h ? h->bytes() : nullptr;
}

CFStringRef GetStringCFString(REALstring s, RBBoolean) {
  ServiceScope scope("REALGetStringCFString");
  StrHeader* h = CheckString(s, scope.name());
  if (!h || AllocationFails(scope.name())) return nullptr;
  CFStringRef cf = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(h->bytes()),
                                           static_cast<CFIndex>(h->length), CFEncodingFor(h->encoding), false);
  // CoreFoundation gives null for bytes that are not valid in the encoding; nothing has been
  // retained or recorded by then.
  if (!cf) return nullptr;
  // The host keeps one reference of its own so that the ledger can tell
  // whether the caller released its one.
  CFRetain(cf);
  State& st = S();
  // This entry stands for the host's own reference; its text names the string and the service for
  // a later report.
  st.cfStrings.push_back(CFEntry{
      cf, ++st.serial, "REALGetStringCFString(" + Quote(std::string(h->bytes(), h->length)) + ") " + st.Where()});
  return cf;
}

// A nil operand counts as an empty string, while a handle that fails its check makes the whole
// call return nil.
REALstring AddString(REALstring a, REALstring b) {
  ServiceScope scope("RuntimeAddString");
  StrHeader* ha = a ? CheckString(a, scope.name()) : nullptr;
  StrHeader* hb = b ? CheckString(b, scope.name()) : nullptr;
  if ((a && !ha) || (b && !hb)) return nullptr;
  std::string x = ha ? std::string(ha->bytes(), ha->length) : "";
  std::string y = hb ? std::string(hb->bytes(), hb->length) : "";
  uint32_t ea = ha ? ha->encoding : kNoEncoding, eb = hb ? hb->encoding : kNoEncoding;
  // An empty operand has no say in the encoding: the result takes that of the other one, and two
  // empty strings take b's.
  uint32_t enc = ea;
  if (x.empty())
    enc = eb;
  else if (!y.empty() && ea != eb) {
    // Mixed encodings meet in UTF-8, as the framework does.
    std::string cx, cy;
    // "é" in Latin-1 (E9) joined to "é" in UTF-8 (C3 A9) gives C3 A9 C3 A9. An operand without
    // encoding is copied as it is, and the result is still labelled UTF-8.
    ConvertBytes(x, ea, kUTF8, &cx);
    ConvertBytes(y, eb, kUTF8, &cy);
    x = cx;
    y = cy;
    enc = kUTF8;
  }
  std::string r = x + y;
  if (AllocationFails(scope.name())) return nullptr;
  return MakeString(r.data(), r.size(), enc, scope.name());
}

void Install(ServiceTable& t) {
  TH_SERVICE(t, REALBuildStringWithEncoding, &BuildStringWithEncoding);
  TH_SERVICE(t, REALBuildString, &BuildString);
  TH_SERVICE(t, REALSetStringEncoding, &SetStringEncoding);
  TH_SERVICE(t, REALConvertString, &ConvertString);
  TH_SERVICE(t, REALGetStringEncoding, &GetStringEncoding);
  TH_SERVICE(t, StringGetCString, &GetCString);
  TH_SERVICE(t, REALGetStringCFString, &GetStringCFString);
  TH_SERVICE(t, RuntimeAddString, &AddString);
}
// Its constructor receives Install before main runs, provided this object file is linked into the
// program.
ServiceRegistrar registrar(&Install);

}  // namespace
}  // namespace th::detail
