// Shared helpers of the tests of lcms2 faults: the damaged inputs kept in
// fuzz/regressions/profile/, and walks over what the readers give back, as a
// Xojo program would make them.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testhost.h"
#include "zvk_declarations.h"

namespace damaged {

constexpr uint32_t Sig(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string RegressionPath(const std::string& name) {
  return std::string(ZVK_SOURCE_DIR) + "/fuzz/regressions/profile/" + name;
}
inline std::string TestbedPath(const std::string& name) { return std::string(ZVK_LCMS_SRC) + "/testbed/" + name; }

// Bytes the process holds from malloc.  The sanitizer build has its own
// allocator (this gives 0 there) and finds leaks itself when the test ends.
inline int64_t HeapInUse() { return static_cast<int64_t>(mallinfo2().uordblks); }

class DamagedTest : public th::HostTest {
 protected:
  static constexpr const char* kProfile = "LCMS2ProfileZVK";

  th::Value Block(const std::string& bytes) {
    th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(host.MemoryBlockData(mb), bytes.data(), bytes.size());
    return mb;
  }
  std::string BlockBytes(const th::Value& mb) {
    if (mb.isNil()) return "<nil>";
    return std::string(static_cast<const char*>(host.MemoryBlockData(mb)),
                       static_cast<size_t>(host.MemoryBlockSize(mb)));
  }
  th::Value OpenBytes(const std::string& bytes) {
    return host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromMemory, {Block(bytes)});
  }
  th::Value OpenRegression(const std::string& name) {
    const std::string bytes = ReadFile(RegressionPath(name));
    EXPECT_FALSE(bytes.empty()) << name;
    th::Value p = OpenBytes(bytes);
    EXPECT_FALSE(p.isNil()) << name;
    return p;
  }
  th::Value OpenTestbed(const std::string& name) { return OpenBytes(ReadFile(TestbedPath(name))); }
  th::Value SRGB() { return host.CallShared(kProfile, "CreateSRGBProfile", {th::Nil()}); }

  template <typename T = void>
  T* HandleOf(const th::Value& object) {
    return reinterpret_cast<T*>(static_cast<intptr_t>(host.Get(object, "Handle").asInt()));
  }

  std::string Text(const th::Value& s) { return s.str() == nullptr ? "<nil>" : host.StringUTF8(s.str()); }

  // Every text of an MLU in every language it holds, as getASCII and
  // getUnicode give them.
  std::string WalkMLU(const th::Value& mlu) {
    if (mlu.isNil()) return "<nil>";
    std::string all;
    const int64_t n = host.Get(mlu, "TranslationsCount").asInt();
    for (int64_t i = 0; i < n; i++) {
      th::Value lang = th::Str(""), country = th::Str("");
      host.Call(mlu, "translationsCodes", {th::Int(i), th::ByRef(lang), th::ByRef(country)});
      all += Text(host.Call(mlu, "getASCII", {lang, country})) + "|";
      all += Text(host.Call(mlu, "getUnicode", {lang, country})) + ";";
    }
    all += Text(host.Call(mlu, "getASCII", {th::Str("en"), th::Str("US")}));
    all += Text(host.Call(mlu, "getUnicode", {th::Str("en"), th::Str("US")}));
    return all;
  }

  // Every entry of a dictionary with its texts.
  std::string WalkDict(const th::Value& dict) {
    if (dict.isNil()) return "<nil>";
    std::string all;
    for (th::Value e = host.Call(dict, "EntryList"); !e.isNil(); e = host.Call(e, "NextEntry")) {
      all += Text(host.Get(e, "Name")) + "=" + Text(host.Get(e, "Value")) + " [";
      all += WalkMLU(host.Get(e, "DisplayName")) + "] [" + WalkMLU(host.Get(e, "DisplayValue")) + "]\n";
    }
    return all;
  }

  // Every description of a sequence with its texts.
  std::string WalkSequence(const th::Value& seq) {
    if (seq.isNil()) return "<nil>";
    std::string all;
    const int64_t n = host.Get(seq, "Count").asInt();
    for (int64_t i = 0; i < n; i++) {
      th::Value d = host.Call(seq, "Description", {th::Int(i)});
      if (d.isNil()) continue;
      all += WalkMLU(host.Get(d, "Manufacturer")) + WalkMLU(host.Get(d, "Model")) +
             WalkMLU(host.Get(d, "Description")) + "\n";
    }
    return all;
  }
};

}  // namespace damaged
