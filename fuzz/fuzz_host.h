// What every fuzz target shares: the plug-in loaded once into the test host,
// the ledger opened before each input and checked after it, so that a
// leaked host object or string, a bad handle or a pending exception is a
// finding just as a sanitizer report is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testhost.h"

namespace fuzzhost {

inline th::Host& Host() {
  static th::Host& host = [] () -> th::Host& {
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
    // Call errors are declarations the fuzz target got wrong (or members
    // not there yet), not findings in the plug-in: each is told once per
    // process and claimed before the books are checked.  Everything else is
    // a finding.
    static std::set<std::string> told;
    for (const std::string& f : Host().TakeCallErrors()) {
      const std::string member = f.substr(0, f.find('('));
      if (told.insert(member).second) std::fprintf(stderr, "fuzz: call error: %s\n", f.c_str());
    }
    std::vector<std::string> findings = Host().CheckLedger();
    if (findings.empty()) return;
    for (const std::string& f : findings) std::fprintf(stderr, "fuzz: ledger: %s\n", f.c_str());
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
  // The host keeps every view FindClass makes for the rest of the process,
  // so each class is looked up once.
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
