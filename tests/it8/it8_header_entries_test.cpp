// A keyword with a plain entry and sub-key entries in one header: the
// views follow lcms2's list, where the keyword's first entry decides what
// the keyword is, against lcms2's own getters on the same sheet.
#include <gtest/gtest.h>

#include "it8_fixture.h"

namespace {

using it8test::IT8Test;
using it8test::Oracle;

class IT8HeaderEntries : public IT8Test {
 protected:
  using Entries = std::vector<std::pair<std::string, std::string>>;
  std::optional<Entries> Dictionary(const th::Value& d) {
    if (d.isNil()) return std::nullopt;
    return th::DictionaryEntries(d.obj());
  }
  // The same edits on the plug-in's sheet and on lcms2's.
  void Plain(const th::Value& sheet, const Oracle& oracle, const char* key, const char* value) {
    ASSERT_TRUE(Call(sheet, "SetPropertyString", {th::Str(key), th::Str(value)}).asBool());
    ASSERT_TRUE(cmsIT8SetPropertyStr(oracle.get(), key, value));
  }
  void Multi(const th::Value& sheet, const Oracle& oracle, const char* key, const char* subkey, const char* value) {
    ASSERT_TRUE(Call(sheet, "SetPropertyMulti", {th::Str(key), th::Str(subkey), th::Str(value)}).asBool());
    ASSERT_TRUE(cmsIT8SetPropertyMulti(oracle.get(), key, subkey, value));
  }
};

TEST_F(IT8HeaderEntries, TheFirstEntryOfAKeywordDecides) {
  th::Value sheet = NewSheet();
  Oracle oracle;
  // A plain entry, then sub-keys of the same keyword: lcms2 appends the
  // sub-keys and chains them from the plain entry.
  Plain(sheet, oracle, "FIRST_PLAIN", "x");
  Multi(sheet, oracle, "FIRST_PLAIN", "A", "1");
  Multi(sheet, oracle, "FIRST_PLAIN", "B", "2");
  // A sub-key first: the plain value lands in that entry.
  Multi(sheet, oracle, "FIRST_MULTI", "C", "3");
  Plain(sheet, oracle, "FIRST_MULTI", "y");

  char** names = nullptr;
  const cmsUInt32Number n = cmsIT8EnumProperties(oracle.get(), &names);
  EXPECT_EQ(Strings(Call(sheet, "HeaderList")), std::vector<std::string>(names, names + n));
  EXPECT_EQ(n, 4u);

  struct Case {
    const char* keyword;
    bool dictionary;
    Entries subkeys;
  };
  const Case cases[] = {
      {"first_plain", false, {{"A", "1"}, {"B", "2"}}},
      {"FIRST_MULTI", true, {{"C", "y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(Call(sheet, "HeaderIsDictionary", {th::Str(c.keyword)}).asBool(), c.dictionary);
    EXPECT_EQ(Text(Call(sheet, "HeaderValue", {th::Str(c.keyword)})),
              it8test::Or(cmsIT8GetProperty(oracle.get(), c.keyword)));
    EXPECT_EQ(Dictionary(Call(sheet, "HeaderSubDictionary", {th::Str(c.keyword)})), c.subkeys);
    for (const auto& [subkey, value] : c.subkeys) {
      EXPECT_EQ(value, it8test::Or(cmsIT8GetPropertyMulti(oracle.get(), c.keyword, subkey.c_str()))) << subkey;
    }
  }
  EXPECT_EQ(Text(Call(sheet, "HeaderValue", {th::Str("FIRST_PLAIN")})), "x");
  EXPECT_EQ(Dictionary(Call(sheet, "HeadersAsDictionary")), (Entries{{"FIRST_PLAIN", "2"}, {"FIRST_MULTI", "y"}}));
}

}  // namespace
