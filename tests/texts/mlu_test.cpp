// Multilingual texts: translations in and out, lcms2's choice of
// translation, codes, and the texts lcms2 reads from profiles.
#include <string>

#include "texts_fixture.h"
#include "zvk_declarations.h"

namespace {

using texts::OracleMLU;

class MLU : public texts::TextsTest {};

TEST_F(MLU, ASCIIRoundTripHasNoTrailingZero) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: nil
  };
  const Case cases[] = {{"Hello", "Hello"}, {"A", "A"}, {"", nullptr}, {"tab\tand space ", "tab\tand space "}};
  for (const Case& c : cases) {
    th::Value mlu = NewMLU();
    ASSERT_TRUE(SetASCII(mlu, "en", "US", c.text).asBool()) << c.text;
    OracleMLU oracle;
    ASSERT_TRUE(cmsMLUsetASCII(oracle.mlu, "en", "US", c.text));

    th::Value ascii = GetASCII(mlu, "en", "US");
    th::Value wide = GetUnicode(mlu, "en", "US");
    if (c.expected == nullptr) {
      // lcms2 stores an empty text as one zero character; it is still empty.
      EXPECT_EQ(ascii.str(), nullptr) << "'" << host.StringBytes(ascii) << "'";
      EXPECT_EQ(wide.str(), nullptr);
      continue;
    }
    EXPECT_EQ(host.StringBytes(ascii), c.expected);
    EXPECT_EQ(host.StringBytes(ascii), oracle.ASCII("en", "US"));
    EXPECT_EQ(host.StringEncoding(ascii), th::kASCII);
    EXPECT_EQ(Text(wide), c.expected);
  }
}

TEST_F(MLU, UnicodeBeyondLatin1RoundTrips) {
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  th::Value mlu = NewMLU();
  ASSERT_TRUE(SetUnicode(mlu, "de", "DE", text).asBool());
  th::Value back = GetUnicode(mlu, "de", "DE");
  EXPECT_EQ(Text(back), text);

  // lcms2 holds one wide character per code point, the emoji included.
  cmsMLU* handle = HandleOf<cmsMLU>(mlu);
  wchar_t wide[32] = {0};
  ASSERT_GT(cmsMLUgetWide(handle, "de", "DE", wide, sizeof wide), 0u);
  EXPECT_EQ(std::wstring(wide), std::wstring(L"Gr\u00FC\u00DFe \u2013 \u65E5\u672C \U0001F600"));
}

// lcms2 reads UTF-16 texts from profiles one unit at a time: a character
// above U+FFFF arrives as a surrogate pair, which comes back joined.
TEST_F(MLU, SurrogatePairsFromProfilesAreJoined) {
  cmsMLU* fromProfile = cmsMLUalloc(nullptr, 1);
  const wchar_t units[] = {L'a', 0xD83D, 0xDE00, L'b', 0xD83D, 0};  // the last one is unpaired
  ASSERT_TRUE(cmsMLUsetWide(fromProfile, "en", "US", units));
  th::Value mlu = host.NewInstance("LCMS2MLUZVK");
  host.Set(mlu, "Handle", th::Int(reinterpret_cast<intptr_t>(fromProfile)));  // the object owns it now
  // The unpaired unit at the end is the host's to convert.
  EXPECT_EQ(Text(GetUnicode(mlu, "en", "US")).substr(0, 6),
            "a\xF0\x9F\x98\x80"
            "b");
}

// Which translation a pair of codes picks is lcms2's rule; the class gives
// the same text and reports the same codes.
TEST_F(MLU, TranslationChoiceFollowsLcms2) {
  const struct {
    const char *language, *country, *text;
  } translations[] = {{"en", "US", "Color"}, {"en", "GB", "Colour"}, {"de", "DE", "Farbe"}, {"de", "", "Farbe!"}};
  th::Value mlu = NewMLU(1);
  OracleMLU oracle;
  for (const auto& t : translations) {
    ASSERT_TRUE(SetASCII(mlu, t.language, t.country, t.text).asBool());
    ASSERT_TRUE(cmsMLUsetASCII(oracle.mlu, texts::Code(t.language).bytes, texts::Code(t.country).bytes, t.text));
  }
  const struct {
    const char *language, *country;
  } queries[] = {{"en", "GB"}, {"en", "CA"}, {"de", "AT"}, {"de", ""}, {"fr", "FR"}, {"", ""}, {"eng", "GBR"}};
  for (const auto& q : queries) {
    SCOPED_TRACE(std::string(q.language) + "/" + q.country);
    EXPECT_EQ(host.StringBytes(GetASCII(mlu, q.language, q.country)), oracle.ASCII(q.language, q.country));
    EXPECT_EQ(Text(GetUnicode(mlu, q.language, q.country)), oracle.ASCII(q.language, q.country));

    char language[3] = {0}, country[3] = {0};
    ASSERT_TRUE(cmsMLUgetTranslation(oracle.mlu, texts::Code(q.language).bytes, texts::Code(q.country).bytes, language,
                                     country));
    th::Value gotLanguage = th::Str("stale"), gotCountry = th::Str("stale");
    th::Value found =
        host.Call(mlu, "getTranslation",
                  {th::Str(q.language), th::Str(q.country), th::ByRef(gotLanguage), th::ByRef(gotCountry)});
    EXPECT_TRUE(found.asBool());
    EXPECT_EQ(host.StringBytes(gotLanguage), language);
    EXPECT_EQ(host.StringBytes(gotCountry), country);
    if (country[0] == 0) EXPECT_EQ(gotCountry.str(), nullptr);
  }
}

// lcms2 2.14 keeps one text per language and country: a second one is
// refused and the first stays.
TEST_F(MLU, SecondTextForTheSameCodesIsRefused) {
  th::Value mlu = NewMLU();
  ASSERT_TRUE(SetASCII(mlu, "en", "US", "first").asBool());
  EXPECT_FALSE(SetASCII(mlu, "en", "US", "second").asBool());
  EXPECT_FALSE(SetUnicode(mlu, "en", "US", "third").asBool());
  EXPECT_EQ(host.StringBytes(GetASCII(mlu, "en", "US")), "first");
  EXPECT_EQ(host.Get(mlu, "TranslationsCount").asInt(), 1);
}

TEST_F(MLU, TranslationCodesAndCount) {
  th::Value mlu = NewMLU(1);
  for (int i = 0; i < 300; i++) {
    const std::string language = {char('a' + i % 26), char('a' + i / 26)};
    ASSERT_TRUE(SetASCII(mlu, language.c_str(), "ZZ", "x").asBool()) << i;
  }
  EXPECT_EQ(host.Get(mlu, "TranslationsCount").asInt(), 300);

  th::Value language, country;
  EXPECT_TRUE(host.Call(mlu, "translationsCodes", {th::Int(27), th::ByRef(language), th::ByRef(country)}).asBool());
  EXPECT_EQ(host.StringBytes(language), "bb");
  EXPECT_EQ(host.StringBytes(country), "ZZ");
  // One variable for both codes keeps the country, and loses no string.
  th::Value both = th::Str("stale");
  EXPECT_TRUE(host.Call(mlu, "translationsCodes", {th::Int(27), th::ByRef(both), th::ByRef(both)}).asBool());
  EXPECT_EQ(host.StringBytes(both), "ZZ");
  EXPECT_TRUE(
      host.Call(mlu, "getTranslation", {th::Str("bb"), th::Str("ZZ"), th::ByRef(both), th::ByRef(both)}).asBool());
  EXPECT_EQ(host.StringBytes(both), "ZZ");

  const struct {
    int64_t index;
    const char* message;
  } bad[] = {
      {300, "The parameter index to method translationsCodes is too big. Range is 0 to 299, but value is 300."},
      {-1, "The parameter index to method translationsCodes is too small. Range is 0 to 299, but value is -1."},
  };
  for (const auto& b : bad) {
    th::Value l = th::Str("stale"), c = th::Str("stale");
    th::Value r = host.Call(mlu, "translationsCodes", {th::Int(b.index), th::ByRef(l), th::ByRef(c)});
    ExpectRaised(r, "OutOfBoundsException", b.message);
    EXPECT_EQ(l.str(), nullptr);
    EXPECT_EQ(c.str(), nullptr);
  }
}

TEST_F(MLU, EmptyTextAndEmptyRecord) {
  th::Value mlu = NewMLU();
  EXPECT_EQ(GetASCII(mlu, "en", "US").str(), nullptr);
  EXPECT_EQ(GetUnicode(mlu, "", "").str(), nullptr);
  th::Value language = th::Str("stale"), country = th::Str("stale");
  EXPECT_FALSE(host.Call(mlu, "getTranslation", {th::Str("en"), th::Str("US"), th::ByRef(language), th::ByRef(country)})
                   .asBool());
  EXPECT_EQ(language.str(), nullptr);
  EXPECT_EQ(country.str(), nullptr);
  EXPECT_EQ(host.Get(mlu, "TranslationsCount").asInt(), 0);

  // Byref outputs are cleared before the handle check raises.
  th::Value none = host.NewInstance("LCMS2MLUZVK");
  language = th::Str("stale");
  ExpectHandleIsNil(host.Call(none, "getTranslation", {th::Nil(), th::Nil(), th::ByRef(language), th::ByRef(country)}));
  EXPECT_EQ(language.str(), nullptr);
  ExpectHandleIsNil(SetASCII(none, "en", "US", "x"));
  ExpectHandleIsNil(host.Get(none, "TranslationsCount"));
}

// lcms2 makes ASCII of a wide text unit by unit, keeping each low byte: a
// character whose low byte is zero gives a zero byte inside the text, and
// the text goes on after it.  Only a terminator stored with the text (as
// profiles often store one) is not part of it.
TEST_F(MLU, ASCIIOfWideTextsIsLcmsBytes) {
  const struct {
    const char* utf8;
    std::string expected;
  } cases[] = {
      {"\xC4\x80", std::string("\0", 1)},  // U+0100
      {"A\xE4\xB8\x80"
       "B",
       std::string("A\0B", 3)},                  // U+4E00 inside
      {"\xE3\x80\x80x", std::string("\0x", 2)},  // U+3000 first
      {"A\xC4\x80", std::string("A\0", 2)},      // U+0100 last
      {"caf\xC3\xA9", "caf\xE9"},
  };
  for (const auto& c : cases) {
    th::Value mlu = NewMLU();
    ASSERT_TRUE(SetUnicode(mlu, "en", "US", c.utf8).asBool());
    char direct[64] = {0};
    const cmsUInt32Number got = cmsMLUgetASCII(HandleOf<cmsMLU>(mlu), "en", "US", direct, sizeof direct);
    ASSERT_GT(got, 1u);
    EXPECT_EQ(std::string(direct, got - 1), c.expected);
    th::Value ascii = GetASCII(mlu, "en", "US");
    ASSERT_FALSE(ascii.isNil()) << c.utf8;
    EXPECT_EQ(host.StringBytes(ascii), c.expected) << c.utf8;
  }

  // A text read from a profile with its terminator: 'mluc', one record of
  // en-US, the UTF-16 units of "abc" and a zero.
  const std::string mluc(
      "mluc\0\0\0\0\0\0\0\1\0\0\0\x0C"
      "enUS\0\0\0\x08\0\0\0\x1C"
      "\0a\0b\0c\0\0",
      36);
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  ASSERT_TRUE(cmsWriteRawTag(h, cmsSigCopyrightTag, mluc.data(), static_cast<cmsUInt32Number>(mluc.size())));
  cmsUInt32Number size = 0;
  ASSERT_TRUE(cmsSaveProfileToMem(h, nullptr, &size));
  std::string bytes(size, '\0');
  ASSERT_TRUE(cmsSaveProfileToMem(h, &bytes[0], &size));
  cmsCloseProfile(h);
  th::Value profile = host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromString,
                                      {th::Str(bytes, th::kNoEncoding)});
  th::Value text = host.Call(profile, "ReadMLU", {th::Int(cmsSigCopyrightTag)});
  ASSERT_FALSE(text.isNil());
  wchar_t wide[8] = {0};
  ASSERT_EQ(cmsMLUgetWide(HandleOf<cmsMLU>(text), "en", "US", wide, sizeof wide), 5 * sizeof(wchar_t));
  EXPECT_EQ(wide[3], 0);  // stored with the text
  EXPECT_EQ(host.StringBytes(GetASCII(text, "en", "US")), "abc");
  EXPECT_EQ(Text(GetUnicode(text, "en", "US")), "abc");
}

}  // namespace
