// What every fuzz target shares: the plug-in loaded once into the test host,
// the ledger opened before each input and checked after it, so that a
// leaked host object or string, a bad handle or a pending exception is a
// finding just as a sanitizer report is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "testhost.h"

namespace fuzzhost {

inline th::Host& Host() {
  static th::Host& host = []() -> th::Host& {
    th::Host& h = th::Host::Get();
    std::string error;
    if (!h.LoadPlugin(ZVK_PLUGIN_PATH, &error)) {
      std::fprintf(stderr, "fuzz: cannot load the plug-in: %s\n", error.c_str());
      std::abort();
    }
    return h;
  }();
  return host;
}

// Opens the books for one input; Close() aborts on any finding.
class Ledger {
 public:
  Ledger() { Host().BeginLedger(); }
  ~Ledger() {
    // The books include the calls the host refused: a declaration the
    // target got wrong would leave that member unfuzzed unnoticed.
    std::vector<std::string> findings = Host().CheckLedger();
    if (findings.empty()) return;
    for (const std::string& f : findings) std::fprintf(stderr, "fuzz: %s\n", f.c_str());
    std::abort();
  }
};

// True when the inputs are replayed as a test rather than fuzzed: a target
// may then do for each input what it spreads over inputs when fuzzing.
inline bool Replaying() {
  static const bool replaying = std::getenv("ZVK_FUZZ_REPLAY") != nullptr;
  return replaying;
}

// A host MemoryBlock holding the input's bytes.
inline th::Value Block(const uint8_t* data, size_t size) {
  th::Value block = Host().NewMemoryBlock(static_cast<int64_t>(size));
  if (size > 0 && Host().MemoryBlockData(block) != nullptr) {
    std::copy(data, data + size, static_cast<uint8_t*>(Host().MemoryBlockData(block)));
  }
  return block;
}

// Reads every property of an object that has a getter, as careless Xojo code
// might; whatever comes back is released with the Values.
inline void ReadEveryProperty(const th::Value& object, const std::string& className) {
  // Building a class view copies every member, so each class is looked up
  // once, not once per input.
  static std::map<std::string, std::vector<std::string>> propertiesOf;
  auto known = propertiesOf.find(className);
  if (known == propertiesOf.end()) {
    std::vector<std::string> names;
    if (const th::ClassView* view = Host().FindClass(className))
      for (const th::MemberView& p : view->properties) names.push_back(p.name);
    known = propertiesOf.emplace(className, std::move(names)).first;
  }
  if (object.isNil()) return;
  for (const std::string& name : known->second) th::Value v = Host().Get(object, name);
}

// Reads every property of whatever plug-in object a call gave back (nothing
// for other values).
inline void ReadObject(const th::Value& value) {
  if (value.kind() == th::Value::Kind::Object && !value.isNil()) ReadEveryProperty(value, Host().ClassOf(value.obj()));
}

}  // namespace fuzzhost

#include <unistd.h>

namespace fuzzhost {

// A folder of the process's own for the inputs that go through files; it
// goes when the process ends.
inline const std::string& TempDir() {
  // Never destroyed: the exit handler that removes the folder runs after
  // the static destructors.
  static const std::string* dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zvk-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("fuzz: mkdtemp");
      std::abort();
    }
    std::atexit([] {
      const std::string cmd = "rm -rf '" + TempDir() + "'";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "fuzz: cannot remove %s\n", TempDir().c_str());
    });
    return new std::string(pattern);
  }();
  return *dir;
}

// Writes bytes to a file of that folder; gives its path, or "" when it fails.
inline std::string WriteTempFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = TempDir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok ? path : "";
}

// Reads the input as a stream of choices: each call takes the next byte or
// word, starting again from the first once the input is used up (zero for
// an empty one), so that any input is a program.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() {
    if (size_ == 0) return 0;
    const uint8_t b = data_[pos_ % size_];
    pos_++;
    return b;
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
  uint32_t Long() { return uint32_t{Word()} << 16 | Word(); }
  // A value in [0, n).
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : (n <= 256 ? Byte() : Long()) % n; }
  bool Flag() { return Byte() & 1; }
  // The next n bytes (fewer at the end).
  std::string Bytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n && pos_ < size_; i++) s.push_back(static_cast<char>(data_[pos_++]));
    return s;
  }
  // A text of up to max bytes, its length given by the input.
  std::string Text(size_t max) { return Bytes(Below(static_cast<uint32_t>(max) + 1)); }
  size_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzzhost
