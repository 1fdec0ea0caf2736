// CoreFoundation URL stand-in: file URLs made from POSIX paths or URL
// strings, and the decoded POSIX path back.
#include <CoreFoundation/CoreFoundation.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cftype.h"

namespace {

struct URL : platform::Object {
  URL(std::string s, CFURLRef b) : Object(platform::kKindURL), text(std::move(s)), base(b) {
    // Reads text rather than s, which has already been moved from. The URL owns the new string
    // until its destructor releases it.
    string = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                     static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
    // The guard is needed because CFRetain aborts on NULL. This reference keeps the base alive as
    // long as the URL.
    if (base != nullptr) CFRetain(base);
  }
  ~URL() override {
    if (string != nullptr) CFRelease(string);
    if (base != nullptr) CFRelease(base);
  }
  std::string text;  // ASCII, escapes kept
  CFURLRef base;
  // CFURLGetString lends this out without retaining it, so it is valid only while the URL lives.
  CFStringRef string = nullptr;
};

// Checks the kind tag before downcasting, so a string passed as a URL yields nullptr instead of
// being misread.
const URL* AsURL(CFURLRef url) {
  const platform::Object* o = reinterpret_cast<const platform::Object*>(url);
  return (o != nullptr && o->kind == platform::kKindURL) ? static_cast<const URL*>(o) : nullptr;
}

bool Utf8Of(CFStringRef s, std::string* out) {
  if (platform::AsString(s) == nullptr) return false;
  const CFIndex n = CFStringGetLength(s);
  // The extra byte holds the terminating NUL that CFStringGetCString writes.
  std::vector<char> buf(static_cast<size_t>(CFStringGetMaximumSizeForEncoding(n, kCFStringEncodingUTF8)) + 1);
  if (!CFStringGetCString(s, buf.data(), static_cast<CFIndex>(buf.size()), kCFStringEncodingUTF8)) {
    return false;
  }
  out->assign(buf.data());
  return true;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// strchr also matches its terminator, so a zero byte passes here. Escaped never sees one, since
// Utf8Of copies up to the first NUL, and IsURLCharacter rules it out first.
bool IsPathCharacter(unsigned char c) { return IsUnreserved(c) || std::strchr("!$&'()*+,;=:@/", c) != nullptr; }

// A percent sign is allowed here, but its two hex digits are checked by CFURLCreateWithString.
bool IsURLCharacter(unsigned char c) { return c != 0 && (IsPathCharacter(c) || std::strchr("?#[]%", c) != nullptr); }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Escaped(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned keeps the shift below in 0-15 for bytes above 127: the UTF-8 pair C3 A9
  // becomes "%C3%A9". Escaping '?', '#' and '%' as well keeps PathComponent and the decoder from
  // treating them as syntax.
  for (unsigned char c : path) {
    if (IsPathCharacter(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The path component of a URL string: after the scheme and authority,
// before the query and the fragment.
std::string PathComponent(const std::string& url) {
  size_t start = 0;
  size_t colon = url.find(':');
  // A colon ends a scheme only if everything before it is a valid scheme name. In "a/b:c" the
  // slash disqualifies it, so the path starts at 0.
  if (colon != std::string::npos && colon > 0) {
    bool scheme = true;
    for (size_t i = 0; i < colon; i++) {
      unsigned char c = static_cast<unsigned char>(url[i]);
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
      if (!ok) scheme = false;
    }
    if (scheme) start = colon + 1;
  }
  if (url.compare(start, 2, "//") == 0) {
    size_t slash = url.find_first_of("/?#", start + 2);
    start = slash == std::string::npos ? url.size() : slash;
  }
  size_t end = url.find_first_of("?#", start);
  if (end == std::string::npos) end = url.size();
  return url.substr(start, end - start);
}

}  // namespace

extern "C" {

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  if (pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  std::string path;
  if (!Utf8Of(filePath, &path) || path.empty()) return nullptr;
  if (path[0] != '/') {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return nullptr;
    std::string dir = cwd.data();
    // Adds a separator unless the working directory is the root, which already ends in one.
    if (dir.empty() || dir.back() != '/') dir += '/';
    path = dir + path;
  }
  // The trailing slash marks a directory in the URL text; CFURLCopyFileSystemPath strips it again.
  if (isDirectory && path.back() != '/') path += '/';
  URL* url = new URL("file://" + Escaped(path), nullptr);
  return reinterpret_cast<CFURLRef>(static_cast<platform::Object*>(url));
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
  std::string text;
  if (!Utf8Of(URLString, &text)) return nullptr;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsURLCharacter(c)) return nullptr;
    // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0, while "%4" has
    // size 2 and is refused.
    if (c == '%' && (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)) {
      return nullptr;
    }
  }
  URL* url = new URL(text, baseURL);
  return reinterpret_cast<CFURLRef>(static_cast<platform::Object*>(url));
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  const URL* url = AsURL(anURL);
  if (url == nullptr || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  // Split before decoding, so an escaped "%3F" becomes a '?' in the path instead of starting a
  // query.
  const std::string escaped = PathComponent(url->text);
  std::string path;
  for (size_t i = 0; i < escaped.size(); i++) {
    if (escaped[i] == '%' && i + 2 < escaped.size() && HexValue(escaped[i + 1]) >= 0 && HexValue(escaped[i + 2]) >= 0) {
      char c = static_cast<char>(HexValue(escaped[i + 1]) * 16 + HexValue(escaped[i + 2]));
      if (c == 0) return nullptr;  // a NUL would cut the path short
      path += c;
      // Skipping both digits means output is never decoded twice: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      path += escaped[i];
    }
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Decoded bytes that are not UTF-8 make no path.
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                 static_cast<CFIndex>(path.size()), kCFStringEncodingUTF8, false);
}

// The caller gets no reference of its own and must retain the string to keep it beyond the URL.
CFStringRef CFURLGetString(CFURLRef anURL) {
  const URL* url = AsURL(anURL);
  return url ? url->string : nullptr;
}

}  // extern "C"
