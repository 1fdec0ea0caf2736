// Shared helpers of the tests of lcms2 faults: the damaged inputs kept in
// fuzz/regressions/profile/, and walks over what the readers give back, as a
// Xojo program would make them.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>

#include "tags_fixture.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace damaged {

using tags::ReadFile;
using tags::Sig;
using tags::TestbedPath;

inline std::string RegressionPath(const std::string& name) {
  return std::string(ZVK_SOURCE_DIR) + "/fuzz/regressions/profile/" + name;
}

// Bytes the process holds from malloc.  The sanitizer build has its own
// allocator (this gives 0 there) and finds leaks itself when the test ends.
inline int64_t HeapInUse() { return static_cast<int64_t>(mallinfo2().uordblks); }

class DamagedTest : public tags::TagsTest {
 protected:
  th::Value OpenRegression(const std::string& name) {
    const std::string bytes = ReadFile(RegressionPath(name));
    EXPECT_FALSE(bytes.empty()) << name;
    th::Value p = OpenBytes(bytes);
    EXPECT_FALSE(p.isNil()) << name;
    return p;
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
