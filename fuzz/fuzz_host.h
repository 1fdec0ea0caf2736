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
