// Dictionaries: adding and walking entries against lcms2's own list, the
// display texts, and entries that outlive the Xojo reference to their
// dictionary.
#include <string>
#include <vector>

#include "texts_fixture.h"

namespace {

class Dictionaries : public texts::TextsTest {
 protected:
  th::Value NewDictionary() { return host.New("LCMS2DictionaryZVK", {th::Nil()}); }
  bool Add(const th::Value& dict, const std::string& name, const std::string& value, th::Value displayName = th::Nil(),
           th::Value displayValue = th::Nil()) {
    return host.Call(dict, "AddEntry", {th::Str(name), th::Str(value), displayName, displayValue}).asBool();
  }
  // name=value for every entry, walking from EntryList through NextEntry.
  std::vector<std::string> Walk(const th::Value& dict) {
    std::vector<std::string> out;
    for (th::Value e = host.Call(dict, "EntryList"); !e.isNil(); e = host.Call(e, "NextEntry"))
      out.push_back(Text(host.Get(e, "Name")) + "=" + Text(host.Get(e, "Value")));
    return out;
  }
};

TEST_F(Dictionaries, WalkMatchesLcms2sList) {
  th::Value dict = NewDictionary();
  EXPECT_TRUE(host.Call(dict, "EntryList").isNil());
  const std::string astral = "clef \xF0\x9D\x84\x9E";  // U+1D11E
  ASSERT_TRUE(Add(dict, "a", "b"));
  ASSERT_TRUE(Add(dict, "b", ""));
  ASSERT_TRUE(Add(dict, astral, "\xE6\x97\xA5\xE6\x9C\xAC"));

  // lcms2 holds one wide character per code point and puts each new entry
  // first; the walk follows its list.
  std::vector<std::wstring> names, values;
  for (const cmsDICTentry* e = cmsDictGetEntryList(HandleOf(dict)); e != nullptr; e = cmsDictNextEntry(e)) {
    names.push_back(e->Name);
    values.push_back(e->Value);
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"clef \U0001D11E", L"b", L"a"}));
  EXPECT_EQ(values, (std::vector<std::wstring>{L"\u65E5\u672C", L"", L"b"}));
  EXPECT_EQ(Walk(dict), (std::vector<std::string>{astral + "=\xE6\x97\xA5\xE6\x9C\xAC", "b=<nil>", "a=b"}));

  th::Value last = host.Call(host.Call(host.Call(dict, "EntryList"), "NextEntry"), "NextEntry");
  EXPECT_TRUE(host.Get(last, "DisplayName").isNil());
  EXPECT_TRUE(host.Get(last, "DisplayValue").isNil());
  EXPECT_TRUE(host.Call(last, "NextEntry").isNil());
}

// Display texts are copies: each read makes a new object, and changing one
// does not reach the dictionary.
TEST_F(Dictionaries, DisplayTextsAreCopies) {
  th::Value name = NewMLU(), value = NewMLU();
  SetASCII(name, "en", "US", "Shown name");
  SetASCII(value, "en", "US", "Shown value");
  th::Value dict = NewDictionary();
  ASSERT_TRUE(Add(dict, "n", "v", name, value));
  SetASCII(name, "de", "DE", "added later");

  th::Value entry = host.Call(dict, "EntryList");
  th::Value first = host.Get(entry, "DisplayName");
  th::Value second = host.Get(entry, "DisplayName");
  ASSERT_FALSE(first.isNil());
  EXPECT_NE(first.obj(), second.obj());
  EXPECT_EQ(host.Get(first, "TranslationsCount").asInt(), 1);
  SetASCII(first, "fr", "FR", "chang\xC3\xA9");
  EXPECT_EQ(host.Get(host.Get(entry, "DisplayName"), "TranslationsCount").asInt(), 1);
  EXPECT_EQ(host.StringBytes(GetASCII(host.Get(entry, "DisplayValue"), "en", "US")), "Shown value");
}

// An entry keeps its dictionary alive: with the Xojo reference gone the
// entry still reads its own and the next entries, and the dictionary goes
// with the last entry (ASan checks that nothing is read after it is freed).
TEST_F(Dictionaries, EntriesOutliveTheDictionaryReference) {
  th::Value dict = NewDictionary();
  Add(dict, "older", "1");
  Add(dict, "newer", "2");
  th::Value entry = host.Call(dict, "EntryList");
  const void* dictObject = dict.obj();
  dict = th::Value();
  EXPECT_TRUE(host.IsLive(dictObject));
  EXPECT_EQ(Text(host.Get(entry, "Name")), "newer");
  th::Value next = host.Call(entry, "NextEntry");
  EXPECT_EQ(host.Get(next, "Parent").obj(), dictObject);
  entry = th::Value();
  EXPECT_EQ(Text(host.Get(next, "Value")), "1");
  next = th::Value();
  EXPECT_FALSE(host.IsLive(dictObject));
}

TEST_F(Dictionaries, EmptyObjects) {
  th::Value entry = host.New("LCMS2DictionaryEntryZVK");
  ExpectHandleIsNil(host.Get(entry, "Name"));
  ExpectHandleIsNil(host.Call(entry, "NextEntry"));
  ExpectHandleIsNil(host.Get(entry, "DisplayValue"));
  th::Value dict = host.NewInstance("LCMS2DictionaryZVK");
  ExpectHandleIsNil(host.Call(dict, "EntryList"));
  ExpectHandleIsNil(host.Call(dict, "AddEntry", {th::Str("a"), th::Str("b"), th::Nil(), th::Nil()}));
}

}  // namespace
