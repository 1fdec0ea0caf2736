// "PluginGetStringData" and "PluginDisposeStringData".  Every record handed
// out is accounted for until it comes back; a record that comes back twice,
// or was never handed out, is a violation.
#include "host_text.h"

#include <cstdlib>
#include <map>

#include "internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TH_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TH_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TH_POISON(p, n) ((void)(p), (void)(n))
#define TH_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace th::detail {
namespace {

constexpr uint64_t kRecordMagic = 0x6174614473726854ull;  // "ThrsData"
constexpr size_t kTrailer = 8;

struct Handed {
  void* buffer;
  size_t size;    // bytes allocated
  size_t length;  // bytes reported
  bool poisoned;
  std::string origin;
};

StringDataMode gMode = StringDataMode::Normal;
uint64_t gNextRecord = 0;
std::map<uint64_t, Handed>& Outstanding() {
  static auto* m = new std::map<uint64_t, Handed>();
  return *m;
}

RBBoolean GetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  ServiceScope scope("PluginGetStringData");
  if (!out) {
    Violation("PluginGetStringData: nil record " + S().Where());
    return 0;
  }
  StrHeader* h = CheckString(s, scope.name());
  if (!h) {
    if (!s) Violation("PluginGetStringData: nil string " + S().Where());
    return 0;
  }
  if (gMode == StringDataMode::Fail) return 0;
  std::string converted;
  if (!ConvertBytes(std::string(h->bytes(), h->length), h->encoding, encoding, &converted)) return 0;

  Handed handed{
      nullptr, 0, converted.size(), false,
      "PluginGetStringData(" + Quote(std::string(h->bytes(), h->length)) + ", " + Hex(encoding) + ") " + S().Where()};
  if (gMode != StringDataMode::NoData) {
    handed.size = converted.size() + kTrailer;
    handed.buffer = std::malloc(handed.size);
    if (!handed.buffer) return 0;
    std::memcpy(handed.buffer, converted.data(), converted.size());
    char* trailer = static_cast<char*>(handed.buffer) + converted.size();
    if (gMode == StringDataMode::Unterminated) {
      // Whatever lies behind the data is not the caller's to read: non-zero
      // here, and out of bounds for AddressSanitizer.
      std::memset(trailer, 0x5A, kTrailer);
      TH_POISON(trailer, kTrailer);
      handed.poisoned = true;
    } else {
      std::memset(trailer, 0, kTrailer);
    }
  }
  const uint64_t id = ++gNextRecord;
  out->data = handed.buffer;
  out->length = converted.size();
  out->hostWords[0] = kRecordMagic;
  out->hostWords[1] = id;
  out->hostWords[2] = reinterpret_cast<uintptr_t>(handed.buffer);
  Outstanding()[id] = std::move(handed);
  return 1;
}

void DisposeStringData(REALstringData* record) {
  ServiceScope scope("PluginDisposeStringData");
  if (!record) {
    Violation("PluginDisposeStringData: nil record " + S().Where());
    return;
  }
  auto it = record->hostWords[0] == kRecordMagic ? Outstanding().find(record->hostWords[1]) : Outstanding().end();
  if (it == Outstanding().end()) {
    Violation("PluginDisposeStringData: a record the host did not hand out, or disposed before " + S().Where());
    return;
  }
  Handed& h = it->second;
  if (record->hostWords[2] != reinterpret_cast<uintptr_t>(h.buffer)) {
    Violation("PluginDisposeStringData: record words changed by the caller " + S().Where());
  }
  if (h.poisoned) TH_UNPOISON(static_cast<char*>(h.buffer) + h.length, kTrailer);
  std::free(h.buffer);
  Outstanding().erase(it);
  record->hostWords[0] = 0;
}

void Install(ServiceTable& t) {
  TH_SERVICE(t, PluginGetStringData, &GetStringData);
  TH_SERVICE(t, PluginDisposeStringData, &DisposeStringData);
}
ServiceRegistrar registrar(&Install);

}  // namespace
}  // namespace th::detail

namespace th {

void SetStringDataMode(StringDataMode mode) {
  std::lock_guard<std::recursive_mutex> g(detail::S().mutex);
  detail::gMode = mode;
}
StringDataMode GetStringDataMode() { return detail::gMode; }
size_t OutstandingStringData() {
  std::lock_guard<std::recursive_mutex> g(detail::S().mutex);
  return detail::Outstanding().size();
}

}  // namespace th
