// A dictionary record has four columns: name, value, display name, display
// value.  lcms2 sized the records of a dictionary with display values but
// no display names as if the display value were the third column, and then
// wrote the display values' offsets into a column it had not made (a crash
// on every save).  Such a dictionary is now saved with an empty display
// name beside each display value and reads back as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "tags_fixture.h"

namespace {

using tags::Sig;

class DictionarySave : public tags::TagsTest {
 protected:
  th::Value Text(const std::string& s) {
    if (s.empty()) return th::Nil();
    th::Value mlu = host.New("LCMS2MLUZVK", {th::Nil(), th::Int(1)});
    EXPECT_TRUE(host.Call(mlu, "setASCII", {th::Str("en"), th::Str("US"), th::Str(s)}).asBool());
    return mlu;
  }
  std::string TextOf(const th::Value& mlu) {
    if (mlu.isNil()) return "";
    th::Value s = host.Call(mlu, "getASCII", {th::Str("en"), th::Str("US")});
    return s.isNil() ? "" : host.StringBytes(s);
  }
};

struct Entry {
  std::string name, value, displayName, displayValue;
};

TEST_F(DictionarySave, EveryMixOfDisplayTextsSavesAndReadsBack) {
  const std::vector<std::vector<Entry>> dictionaries = {
      {{"n", "v", "", "shown value"}},                 // display values only
      {{"a", "1", "", "one"}, {"b", "2", "", ""}},     // and an entry without
      {{"a", "1", "", "one"}, {"b", "2", "Bee", ""}},  // a name on another entry
      {{"a", "1", "Ay", "one"}, {"b", "2", "", ""}, {"c", "3", "", ""}},
      {{"a", "1", "Ay", ""}},
      {{"a", "1", "", ""}},
  };
  for (size_t d = 0; d < dictionaries.size(); d++) {
    th::Value dict = host.New("LCMS2DictionaryZVK", {th::Nil()});
    for (const Entry& e : dictionaries[d])
      ASSERT_TRUE(
          host.Call(dict, "AddEntry", {th::Str(e.name), th::Str(e.value), Text(e.displayName), Text(e.displayValue)})
              .asBool());
    th::Value p = SRGB();
    ASSERT_TRUE(host.Call(p, "WriteDict", {th::Int(Sig("meta")), dict}).asBool()) << d;
    EXPECT_FALSE(host.Call(p, "ReadRawTag", {th::Int(Sig("meta"))}).isNil()) << d;
    EXPECT_TRUE(host.Call(p, "MD5computeID").asBool()) << d;
    th::Value again = Reopen(p);
    ASSERT_FALSE(again.isNil()) << d;
    th::Value read = host.Call(again, "ReadDict", {th::Int(Sig("meta"))});
    ASSERT_FALSE(read.isNil()) << d;
    std::vector<Entry> seen;
    for (th::Value e = host.Call(read, "EntryList"); !e.isNil(); e = host.Call(e, "NextEntry")) {
      seen.push_back({host.StringBytes(host.Get(e, "Name")), host.StringBytes(host.Get(e, "Value")),
                      TextOf(host.Get(e, "DisplayName")), TextOf(host.Get(e, "DisplayValue"))});
    }
    ASSERT_EQ(seen.size(), dictionaries[d].size()) << d;
    // Names are unique here; lcms2's order of entries is not the question.
    std::vector<Entry> want = dictionaries[d];
    auto byName = [](const Entry& x, const Entry& y) { return x.name < y.name; };
    std::sort(seen.begin(), seen.end(), byName);
    std::sort(want.begin(), want.end(), byName);
    for (size_t i = 0; i < seen.size(); i++) {
      EXPECT_EQ(seen[i].name, want[i].name) << d << "/" << i;
      EXPECT_EQ(seen[i].value, want[i].value) << d << "/" << i;
      EXPECT_EQ(seen[i].displayName, want[i].displayName) << d << "/" << i;
      EXPECT_EQ(seen[i].displayValue, want[i].displayValue) << d << "/" << i;
    }
  }
}

}  // namespace
