// Folder items as POSIX paths and stdio streams; host Dictionaries.
#include <Foundation/Foundation.h>
#include <stdio.h>
#include <sys/types.h>

#include <cstdlib>
#include <cstring>

#include "rb_allocation.h"
#include "rb_paths.h"
#include "rb_strings.h"

REALdictionary LastDictionary = nullptr;
DictionaryValueSetter_t LastDictionarySetter = nullptr;
void* LastVTablePointer = nullptr;
void* LastClassDefinition = nullptr;

namespace {

// The two path traces go to the system log like every trace, but through
// NSLog with the CoreFoundation string itself.
void TracePath(CFStringRef format, CFStringRef path, const char* label) {
  if (!DebuggingEnabled) return;
#ifdef __APPLE__
  (void)label;
  NSLog(format, path);
#else
  // The stand-in NSLog formats with printf rules, which know no objects.
  (void)format;
  const CFIndex n = CFStringGetLength(path);
  const CFIndex size = CFStringGetMaximumSizeForEncoding(n, kCFStringEncodingUTF8) + 1;
  char* text = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
  if (text == nullptr) return;
  if (CFStringGetCString(path, text, size, kCFStringEncodingUTF8)) {
    NSLog(CFSTR("%s%s\n"), label, text);
  }
  std::free(text);
#endif
}

// The decomposed form is what the system's own file APIs hand out on the
// Mac.  Linux file systems compare names byte for byte, so there the path
// stays exactly as the host gave it: a decomposed name would not open a file
// stored under its precomposed name.
CFStringRef NormalizedForFileSystem(CFStringRef path) {
#ifdef __APPLE__
  CFMutableStringRef copy = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, path);
  if (copy == nullptr) return path;
  CFStringNormalize(copy, kCFStringNormalizationFormD);
  CFRelease(path);
  return copy;
#else
  return path;
#endif
}

constexpr size_t kStreamBuffer = 0x100000;  // 1 MiB

#if defined(__GLIBC__)
// glibc takes the size given to setvbuf only together with a buffer, and
// the caller closes the stream with fclose, which cannot free a buffer of
// ours.  So the file is opened with a buffer that the library owns, behind
// a stream whose close callback closes the file first and then frees the
// buffer.  The outer stream is unbuffered: every byte passes straight into
// the 1 MiB buffer of the file.
struct BufferedFile {
  FILE* file;
  char* buffer;
};

ssize_t BufferedRead(void* cookie, char* data, size_t size) {
  FILE* file = static_cast<BufferedFile*>(cookie)->file;
  const size_t n = std::fread(data, 1, size, file);
  return (n == 0 && std::ferror(file)) ? -1 : static_cast<ssize_t>(n);
}

ssize_t BufferedWrite(void* cookie, const char* data, size_t size) {
  // A short count tells the stream that the rest failed.
  return static_cast<ssize_t>(std::fwrite(data, 1, size, static_cast<BufferedFile*>(cookie)->file));
}

int BufferedSeek(void* cookie, off64_t* position, int whence) {
  FILE* file = static_cast<BufferedFile*>(cookie)->file;
  // Asking for the position must not flush what is buffered.
  if (!(whence == SEEK_CUR && *position == 0) && fseeko(file, *position, whence) != 0) return -1;
  const off_t now = ftello(file);
  if (now < 0) return -1;
  *position = now;
  return 0;
}

int BufferedClose(void* cookie) {
  BufferedFile* f = static_cast<BufferedFile*>(cookie);
  const int result = std::fclose(f->file);
  std::free(f->buffer);
  std::free(f);
  return result;
}

FILE* OpenFullyBuffered(const char* path, const char* mode) {
  FILE* file = std::fopen(path, mode);
  if (file == nullptr) return nullptr;
  char* buffer = static_cast<char*>(std::malloc(kStreamBuffer));
  BufferedFile* cookie = static_cast<BufferedFile*>(std::malloc(sizeof(BufferedFile)));
  if (buffer != nullptr && cookie != nullptr && setvbuf(file, buffer, _IOFBF, kStreamBuffer) == 0) {
    *cookie = BufferedFile{file, buffer};
    cookie_io_functions_t io = {BufferedRead, BufferedWrite, BufferedSeek, BufferedClose};
    if (FILE* stream = fopencookie(cookie, mode, io)) {
      setvbuf(stream, nullptr, _IONBF, 0);
      return stream;
    }
    setvbuf(file, nullptr, _IOFBF, kStreamBuffer);  // before the buffer goes
  }
  std::free(buffer);
  std::free(cookie);
  return file;  // buffered the system library's way
}
#else
FILE* OpenFullyBuffered(const char* path, const char* mode) {
  FILE* stream = std::fopen(path, mode);
  if (stream != nullptr) setvbuf(stream, nullptr, _IOFBF, kStreamBuffer);
  return stream;
}
#endif

}  // namespace

rbPath::~rbPath() {
  if (folderItem != nullptr) REALUnlockObject(folderItem);
  folderItem = nullptr;
  std::free(path);
  path = nullptr;
}

const char* rbPath::GetUnixPath() {
  if (path != nullptr) return path;
  if (folderItem == nullptr) return nullptr;

  // Hosts from 2013.0 on report the native path; older ones only a URL.
  const bool native = rbversion_rbversion >= 2013.0;
  REALstring hostPath = nullptr;
  if (!REALGetPropValueString(folderItem, native ? "NativePath" : "URLPath", &hostPath)) {
    return nullptr;
  }
  if (hostPath == nullptr) return nullptr;
  CFStringRef text = RBString2CFString(hostPath);
  CFURLRef url = nullptr;
  if (text != nullptr) {
    if (native) {
      TracePath(CFSTR("native path: %@\n"), text, "native path: ");
      url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, text, kCFURLPOSIXPathStyle, false);
    } else {
      TracePath(CFSTR("url path: %@\n"), text, "url path: ");
      url = CFURLCreateWithString(kCFAllocatorDefault, text, nullptr);
    }
    CFRelease(text);
  }
  REALUnlockString(hostPath);
  if (url == nullptr) return nullptr;

  CFStringRef fsPath = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  CFRelease(url);
  if (fsPath == nullptr) return nullptr;
  fsPath = NormalizedForFileSystem(fsPath);

  const CFIndex n = CFStringGetLength(fsPath);
  if (n >= 1) {
    const CFIndex size = 6 * n + 16;
    char* buffer = static_cast<char*>(AllocateZeroed(static_cast<size_t>(size), 1));
    if (buffer != nullptr) {
      if (CFStringGetCString(fsPath, buffer, size, kCFStringEncodingUTF8)) {
        path = buffer;
      } else {
        std::free(buffer);
      }
    }
  }
  CFRelease(fsPath);
  return path;
}

FILE* OpenCFILE(REALfolderItem item, const char* mode) {
  if (item == nullptr) {
    ZVK_TRACE("%s%s", "folderitem is nil");
    return nullptr;
  }
  FILE* stream = nullptr;
  {
    rbPath file(item);
    const char* unixPath = file.GetUnixPath();
    if (unixPath == nullptr) return nullptr;
    stream = OpenFullyBuffered(unixPath, mode);
    ZVK_TRACE("%s%s %p", "result", static_cast<void*>(stream));
  }
  return stream;
}

void SetDictionaryValue(REALdictionary dictionary, REALstring key, REALstring value) {
  if (dictionary == nullptr) return;
  struct Variants {
    REALobject value = nullptr;
    REALobject key = nullptr;
    ~Variants() {
      if (value != nullptr) REALUnlockObject(value);
      if (key != nullptr) REALUnlockObject(key);
    }
  } variants;
  variants.value = REALNewVariantString(value);
  variants.key = REALNewVariantString(key);

  // The first two words of a host object are its class's method table and
  // class definition.  The cached setter is reused only for a dictionary of
  // the same class: an address alone may by now belong to another object.
  void* const* words = reinterpret_cast<void* const*>(dictionary);
  const bool sameClass = words[0] == LastVTablePointer && words[1] == LastClassDefinition;
  if (!sameClass) {
    LastDictionary = dictionary;
    LastDictionarySetter = nullptr;
    LastVTablePointer = words[0];
    LastClassDefinition = words[1];
  }
  DictionaryValueSetter_t setter = LastDictionarySetter;
  if (setter == nullptr) {
    setter = reinterpret_cast<DictionaryValueSetter_t>(
        REALLoadObjectMethod(dictionary, "Value(key As Variant, Assigns _value As Variant)"));
    LastDictionary = dictionary;
    LastDictionarySetter = setter;
  }
  if (setter == nullptr) {
    ZVK_TRACE("%s%s", "Failed to find dictionary setter");
    ZVK_TRACE("%s%s", "DictionarySetter is nil!");
    return;
  }
  // Without both Variants there is nothing sound to store.
  if (variants.key == nullptr || variants.value == nullptr) return;
  setter(dictionary, variants.key, variants.value);
}
