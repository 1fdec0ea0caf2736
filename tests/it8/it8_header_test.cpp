// The header views against what lcms2's own calls give for the same sheet.
#include <gtest/gtest.h>

#include "it8_fixture.h"

namespace {

using it8test::IT8Test;
using it8test::kSheet;
using it8test::kTwoTables;
using it8test::Oracle;

// The tests compare the plug-in's header views with fixed lists or with the answers of lcms2's own
// getters on an Oracle given the same text or calls. View shortens a call that takes one name, and
// Dictionary turns a returned dictionary into a vector of pairs, so that order is compared as well
// as content. The views read the sheet's current table and its present lists, so edits, saves and
// SetTable calls change what later calls in the same test give.
class IT8Header : public IT8Test {
 protected:
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // Nil becomes nullopt, which never equals Entries(), so a missing dictionary and an empty one
  // stay distinct in a comparison.
  std::optional<Entries> Dictionary(const th::Value& d) {
    if (d.isNil()) return std::nullopt;
    return th::DictionaryEntries(d.obj());
  }
  th::Value View(const th::Value& sheet, const std::string& member, const std::string& name) {
    return Call(sheet, member, {th::Str(name)});
  }
};

TEST_F(IT8Header, ViewsMatchLcms2OnALoadedSheet) {
  th::Value sheet = Load(kSheet);
  Oracle oracle(kSheet);
  char** names = nullptr;
  // lcms2 lists one name for each header entry, so a keyword with two sub-keys comes twice, and
  // the loop below visits it twice. The array belongs to the handle and is not freed here.
  const cmsUInt32Number n = cmsIT8EnumProperties(oracle.get(), &names);
  std::vector<std::string> keywords(names, names + n);
  EXPECT_EQ(Strings(Call(sheet, "HeaderList")), keywords);

  Entries last;
  for (const std::string& k : keywords) {
    SCOPED_TRACE(k);
    // lcms2 lists the first entry's sub-key in every slot: the keyword is
    // multi-valued when that is a name.
    const char** subkeys = nullptr;
    // The count is tested first, because with a count of 0 there is no slot to read. A count above
    // 0 is not enough either: a plain entry followed by sub-keys has a null first slot and is not
    // a dictionary.
    const bool multi = cmsIT8EnumPropertyMulti(oracle.get(), k.c_str(), &subkeys) > 0 && subkeys[0] != nullptr;
    EXPECT_EQ(Call(sheet, "HeaderIsDictionary", {th::Str(k)}).asBool(), multi);
    EXPECT_EQ(Text(View(sheet, "HeaderValue", k)), it8test::Or(cmsIT8GetProperty(oracle.get(), k.c_str())));
    if (!multi) EXPECT_TRUE(View(sheet, "HeaderSubDictionary", k).isNil());
  }
  // lcms2 gives the sub-key values by name.
  EXPECT_EQ(
      Dictionary(View(sheet, "HeaderSubDictionary", "weighting_function")),
      (Entries{{"name", it8test::Or(cmsIT8GetPropertyMulti(oracle.get(), "WEIGHTING_FUNCTION", "name"))},
               {"observer", it8test::Or(cmsIT8GetPropertyMulti(oracle.get(), "WEIGHTING_FUNCTION", "observer"))}}));
  // Each keyword comes once, with the value of its last entry: WEIGHTING_FUNCTION has the entries
  // name and observer, and gives observer's "2".
  EXPECT_EQ(Dictionary(Call(sheet, "HeadersAsDictionary")), (Entries{{"ORIGINATOR", "ZVK test"},
                                                                     {"DESCRIPTOR", "Three patches"},
                                                                     {"CREATED", "2026-12-27"},
                                                                     {"WEIGHTING_FUNCTION", "2"},
                                                                     {"NUMBER_OF_FIELDS", "4"},
                                                                     {"NUMBER_OF_SETS", "3"}}));
}

TEST_F(IT8Header, ANewSheetHasAnEmptyHeaderAndLcms2sNames) {
  th::Value sheet = NewSheet();
  EXPECT_EQ(Strings(Call(sheet, "HeaderList")), std::vector<std::string>());
  EXPECT_EQ(Dictionary(Call(sheet, "HeadersAsDictionary")), Entries());
  std::vector<std::string> keywords = *Strings(Call(sheet, "ValidKeywords"));
  std::vector<std::string> samples = *Strings(Call(sheet, "ValidSampleIDs"));
  // The exact sizes pin lcms2's built-in lists, and the assertion ends the test before front() and
  // back() could touch an empty vector.
  ASSERT_EQ(keywords.size(), 26u);
  EXPECT_EQ(keywords.front(), "NUMBER_OF_FIELDS");
  EXPECT_EQ(keywords.back(), "TABLE_NAME");
  ASSERT_EQ(samples.size(), 41u);
  EXPECT_EQ(samples.front(), "SAMPLE_ID");
  EXPECT_EQ(samples.back(), "CHI_SQD_PAR");

  // A parsed sheet adds the keywords and sample names it declares, a saved
  // one the keywords it writes.
  th::Value parsed = Load("CGATS.17\nKEYWORD \"MY_KEY\"\nMY_KEY \"v\"\nDATA_FORMAT_IDENTIFIER \"MY_SAMPLE\"\n");
  ASSERT_FALSE(parsed.isNil());
  // Declared names are appended, so back() finds them.
  EXPECT_EQ(Strings(Call(parsed, "ValidKeywords"))->back(), "MY_KEY");
  EXPECT_EQ(Strings(Call(parsed, "ValidSampleIDs"))->back(), "MY_SAMPLE");
  Call(sheet, "SetPropertyString", {th::Str("WRITTEN_KEY"), th::Str("v")});
  // Setting a property adds a header entry but leaves the list of valid keywords at 26.
  EXPECT_EQ(Strings(Call(sheet, "ValidKeywords"))->size(), 26u);
  // Called for its side effect: writing the header registers the keyword on the sheet itself, so
  // the same list now ends with it.
  Call(sheet, "SaveToString");
  EXPECT_EQ(Strings(Call(sheet, "ValidKeywords"))->back(), "WRITTEN_KEY");
}

TEST_F(IT8Header, MultiValuedAndPlainKeywords) {
  th::Value sheet = NewSheet();
  Call(sheet, "SetPropertyMulti", {th::Str("KEY"), th::Str("A"), th::Str("1")});
  Call(sheet, "SetPropertyMulti", {th::Str("KEY"), th::Str("B"), th::Str("2")});
  // lcms2 chains the next keyword's sub-keys onto the last entry before it,
  // KEY's sub-key B here.
  Call(sheet, "SetPropertyMulti", {th::Str("OTHER"), th::Str("C"), th::Str("3")});
  Call(sheet, "SetPropertyString", {th::Str("ORIGINATOR"), th::Str("x")});

  EXPECT_TRUE(Call(sheet, "HeaderIsDictionary", {th::Str("key")}).asBool());
  // Following the chain from A through B would also reach C, so the view has to keep only entries
  // whose keyword is KEY. The lower-case names here and above show that the lookup ignores case.
  EXPECT_EQ(Dictionary(View(sheet, "HeaderSubDictionary", "KEY")), (Entries{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(Dictionary(View(sheet, "HeaderSubDictionary", "other")), (Entries{{"C", "3"}}));
  // The list has one item for each entry, hence KEY twice, while the dictionary below folds both
  // into one pair holding the later value, "2".
  EXPECT_EQ(Strings(Call(sheet, "HeaderList")), (std::vector<std::string>{"KEY", "KEY", "OTHER", "ORIGINATOR"}));
  EXPECT_EQ(Dictionary(Call(sheet, "HeadersAsDictionary")),
            (Entries{{"KEY", "2"}, {"OTHER", "3"}, {"ORIGINATOR", "x"}}));
  EXPECT_EQ(Text(View(sheet, "HeaderValue", "originator")), "x");
  EXPECT_FALSE(Call(sheet, "HeaderIsDictionary", {th::Str("ORIGINATOR")}).asBool());
  EXPECT_TRUE(View(sheet, "HeaderSubDictionary", "ORIGINATOR").isNil());
  EXPECT_TRUE(View(sheet, "HeaderValue", "ABSENT").isNil());

  // The same calls on lcms2 directly give the same values.
  Oracle oracle;
  cmsIT8SetPropertyMulti(oracle.get(), "KEY", "A", "1");
  cmsIT8SetPropertyMulti(oracle.get(), "KEY", "B", "2");
  EXPECT_STREQ(cmsIT8GetPropertyMulti(oracle.get(), "KEY", "B"), "2");
  // A lookup without a sub-key stops at the keyword's first entry, A, so HeaderValue gives "1"
  // where HeadersAsDictionary gives "2" for the same keyword.
  EXPECT_STREQ(cmsIT8GetProperty(oracle.get(), "KEY"), "1");
  EXPECT_EQ(Text(View(sheet, "HeaderValue", "KEY")), "1");

  // Empty names give nil and false at once.
  for (th::Value name : {th::Str(""), th::Nil()}) {
    EXPECT_TRUE(Call(sheet, "HeaderValue", {name}).isNil());
    EXPECT_FALSE(Call(sheet, "HeaderIsDictionary", {name}).asBool());
    EXPECT_TRUE(Call(sheet, "HeaderSubDictionary", {name}).isNil());
  }
}

TEST_F(IT8Header, ViewsFollowTheCurrentTable) {
  th::Value sheet = Load(kTwoTables);
  // Taken before the table changes, to show at the end that the valid keywords belong to the whole
  // sheet and not to one table.
  const auto keywords = Strings(Call(sheet, "ValidKeywords"));
  EXPECT_EQ(Text(View(sheet, "HeaderValue", "TABLE_NAME")), "first");
  // Tables count from 0, so this selects the second one.
  Call(sheet, "SetTable", {th::Int(1)});
  EXPECT_EQ(Text(View(sheet, "HeaderValue", "TABLE_NAME")), "second");
  // Only the second table's own entries are listed; nothing carries over from the first.
  EXPECT_EQ(Strings(Call(sheet, "HeaderList")),
            (std::vector<std::string>{"TABLE_NAME", "NUMBER_OF_FIELDS", "NUMBER_OF_SETS"}));
  EXPECT_EQ(Strings(Call(sheet, "ValidKeywords")), keywords);
}

}  // namespace
