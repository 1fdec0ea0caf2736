// NSLog stand-in: the formatted line goes to stderr, and to a capture hook
// when a test has installed one.
#include <Foundation/Foundation.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex gLogMutex;
PlatformLogCapture gCapture = nullptr;
void* gCaptureContext = nullptr;

std::string Utf8Of(CFStringRef s) {
  CFIndex n = CFStringGetLength(s);
  std::vector<char> buf(static_cast<size_t>(CFStringGetMaximumSizeForEncoding(n, kCFStringEncodingUTF8)) + 1);
  if (!CFStringGetCString(s, buf.data(), static_cast<CFIndex>(buf.size()), kCFStringEncodingUTF8)) return {};
  return buf.data();
}
}  // namespace

extern "C" {

void NSLog(CFStringRef format, ...) {
  if (!format) return;
  std::string fmt = Utf8Of(format);
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt.c_str(), copy);
  va_end(copy);
  std::string line;
  if (n > 0) {
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&line[0], line.size(), fmt.c_str(), ap);
    line.resize(static_cast<size_t>(n));
  }
  va_end(ap);
  // NSLog ends every entry with a newline of its own and drops a trailing one.
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::lock_guard<std::mutex> lock(gLogMutex);
  if (gCapture) {
    gCapture(line.c_str(), gCaptureContext);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void PlatformSetLogCapture(PlatformLogCapture capture, void* context) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gCapture = capture;
  gCaptureContext = context;
}

}  // extern "C"
