// The header properties, the display name and the profile queries, with
// lcms2 called directly as the oracle.
#include <cmath>

#include "header_fixtures.h"
#include "zvk_declarations.h"

namespace {

using header::HeaderTest;

// ---------------------------------------------------------------- nil Handle

TEST_F(HeaderTest, EveryMemberOnAProfileWithoutHandleRaisesAndGivesNothing) {
  const char* properties[] = {"RenderingIntent",
                              "ColorSpaceType",
                              "ChannelCount",
                              "HeaderManufacturer",
                              "HeaderModel",
                              "HeaderCreator",
                              "IsMatrixShaper",
                              "HeaderProfileID",
                              "ProfileICCversion",
                              "ProfileVersion",
                              "PCS",
                              "DeviceClass",
                              "TagCount",
                              "HeaderFlags",
                              "HeaderAttributes",
                              "Name",
                              "HeaderCreationDateTime"};
  // An instance that no profile was opened into, so its Handle is nil.
  th::Value profile = host.NewInstance("LCMS2ProfileZVK");
  for (const char* name : properties) {
    th::Value v = host.Get(profile, name);
    ASSERT_TRUE(v.raised()) << name;
    EXPECT_EQ(v.exception()->className, "NilObjectException") << name;
    EXPECT_EQ(v.exception()->message, "Handle is nil") << name;
    // The result beside the exception must be empty in its own kind: nil for objects and strings,
    // 0 for numbers and False for booleans. Doubles need a branch of their own because they are
    // read by another accessor.
    EXPECT_TRUE(v.isNil() || (v.kind() == th::Value::Kind::Double ? v.asDouble() == 0 : v.asInt() == 0)) << name;
  }
  // The values suit their properties, so the exception can be put down to the missing Handle and
  // not to a bad value.
  struct Write {
    const char* name;
    th::Value value;
  } writes[] = {{"RenderingIntent", th::Int(1)},
                {"ColorSpaceType", th::Int(cmsSigCmykData)},
                {"HeaderManufacturer", th::Int(1)},
                {"HeaderModel", th::Int(1)},
                {"HeaderProfileID", th::Str("abc")},
                {"ProfileICCversion", th::Int(0x04300000)},
                {"ProfileVersion", th::Dbl(4.3)},
                {"PCS", th::Int(cmsSigLabData)},
                {"DeviceClass", th::Int(cmsSigOutputClass)},
                {"HeaderFlags", th::Int(1)},
                {"HeaderAttributes", th::Int(1)}};
  for (const Write& w : writes) {
    th::Value r = host.Set(profile, w.name, w.value);
    ASSERT_TRUE(r.raised()) << w.name;
    EXPECT_EQ(r.exception()->message, "Handle is nil") << w.name;
  }
  // A real context and a real block are passed where the methods take them, so a nil argument
  // can't be what raises.
  th::Value context = host.New("LCMS2ContextZVK");
  th::Value block = host.NewMemoryBlock(4);
  struct Call {
    const char* declaration;
    th::Args args;
  } calls[] = {
      {"DetectRGBProfileGamma", {th::Dbl(0.1)}},
      {"DetectBlackPoint", {th::Int(0), th::Int(0)}},
      {"DetectDestinationBlackPoint", {th::Int(0), th::Int(0)}},
      {"DetectTAC", {}},
      {"PostScriptCSA", {context, th::Int(0), th::Int(0)}},
      {"PostScriptCRD", {context, th::Int(0), th::Int(0x10)}},  // refused flags come after the Handle test
      {"FormatterForPCS", {th::Int(2), th::Bool(false)}},
      {"FormatterForColorspace", {th::Int(2), th::Bool(false)}},
      {"FormatterForBitmap", {th::Int(8)}},
      {"WriteRawTag", {th::Int(cmsSigCopyrightTag), block}},
      {"ReadRawTag", {th::Int(cmsSigCopyrightTag)}},
      {"TagLinkedTo", {th::Int(cmsSigCopyrightTag)}},
      {"LinkTag", {th::Int(cmsSigCopyrightTag), th::Int(cmsSigProfileDescriptionTag)}},
      {"GetProfileInfo", {th::Int(0), th::Str("en"), th::Str("US")}},
      {"MD5computeID", {}},
      {"TagSignature", {th::Int(0)}},
      {"IsIntentSupported", {th::Int(0), th::Int(0)}},
      {"IsCLUT", {th::Int(0), th::Int(0)}},
      {"IsTag", {th::Int(cmsSigCopyrightTag)}},
  };
  for (const Call& c : calls) {
    th::Value v = host.Call(profile, c.declaration, c.args);
    // Asked before raised(), so that a mistyped name or argument list shows up with its own error
    // text and isn't taken for a missing exception.
    ASSERT_FALSE(v.failed()) << c.declaration << ": " << v.error();
    ASSERT_TRUE(v.raised()) << c.declaration;
    EXPECT_EQ(v.exception()->className, "NilObjectException") << c.declaration;
    EXPECT_EQ(v.exception()->message, "Handle is nil") << c.declaration;
    EXPECT_TRUE(v.isNil() || (v.kind() == th::Value::Kind::Double ? v.asDouble() == 0 : v.asInt() == 0))
        << c.declaration;
  }
}

// ---------------------------------------------------------------- header round trip

TEST_F(HeaderTest, EveryHeaderFieldSurvivesSaveAndReopen) {
  // The date is patched into the bytes before the profile is opened, which gives the test known
  // values to compare after saving.
  const std::string original =
      header::WithHeaderDate(fixtures::ReadFile(fixtures::RGBProfilePath()), {2023, 3, 2, 23, 59, 58});
  th::Value p = Open(original);
  ASSERT_FALSE(p.isNil());
  // Has bits set in both 32-bit halves (0x80000001 and 0x00000003), so a value cut to 32 bits
  // would show. The top bit makes it negative as a signed 64-bit integer.
  const uint64_t attributes = 0x8000000100000003ull;
  // Several values have bit 31 set, such as 0xFEDCBA98 and 0x80000003. Sign extension from 32 bits
  // would turn them into other 64-bit numbers and fail the comparison after reopening.
  const struct {
    const char* name;
    int64_t value;
  } fields[] = {
      {"RenderingIntent", 3},
      {"ColorSpaceType", cmsSigCmykData},
      {"HeaderManufacturer", 0xFEDCBA98},
      {"HeaderModel", 0x12345678},
      {"ProfileICCversion", 0x04300000},
      {"PCS", cmsSigLabData},
      {"DeviceClass", cmsSigOutputClass},
      {"HeaderFlags", 0x80000003},
      {"HeaderAttributes", static_cast<int64_t>(attributes)},
  };
  for (const auto& f : fields) ASSERT_FALSE(host.Set(p, f.name, th::Int(f.value)).raised()) << f.name;
  // Exactly the sixteen bytes the field holds, so neither padding nor cutting plays a part in this
  // test.
  const std::string id = "0123456789ABCDEF";
  host.Set(p, "HeaderProfileID", th::Str(id, th::kNoEncoding));

  const std::string saved = Saved(p);
  th::Value again = Open(saved);
  ASSERT_FALSE(again.isNil());
  for (const auto& f : fields) {
    // Compared as unsigned so that the attributes, whose top bit is set, are matched by their bits
    // on both sides.
    EXPECT_EQ(static_cast<uint64_t>(host.Get(again, f.name).asInt()), static_cast<uint64_t>(f.value)) << f.name;
  }
  EXPECT_EQ(host.StringBytes(host.Get(again, "HeaderProfileID")), id);
  // Four channels follow from the CMYK colour space set above, although the file began as an RGB
  // profile. The version 4.3 is the decimal reading of 0x04300000: major 4, minor 3.
  EXPECT_EQ(host.Get(again, "ChannelCount").asInt(), 4);
  EXPECT_DOUBLE_EQ(host.Get(again, "ProfileVersion").asDouble(), 4.3);

  // lcms2 reads the same header from the saved bytes.
  cmsHPROFILE oracle = cmsOpenProfileFromMem(saved.data(), static_cast<cmsUInt32Number>(saved.size()));
  ASSERT_NE(oracle, nullptr);
  cmsUInt64Number oracleAttributes = 0;
  cmsGetHeaderAttributes(oracle, &oracleAttributes);
  EXPECT_EQ(oracleAttributes, attributes);
  // The creator, the tag count and the matrix test were not set by this test, so the expected
  // values are taken from lcms2.
  EXPECT_EQ(host.Get(again, "HeaderCreator").asInt(), int64_t{cmsGetHeaderCreator(oracle)});
  EXPECT_EQ(host.Get(again, "TagCount").asInt(), int64_t{cmsGetTagCount(oracle)});
  EXPECT_EQ(host.Get(again, "IsMatrixShaper").asBool(), cmsIsMatrixShaper(oracle) != 0);
  struct tm when {};
  ASSERT_TRUE(cmsGetHeaderCreationDateTime(oracle, &when));
  // The oracle can be closed here because the date was copied into a struct of the test's own.
  cmsCloseProfile(oracle);

  th::Value date = host.Get(again, "HeaderCreationDateTime");
  ASSERT_FALSE(date.isNil());
  EXPECT_EQ(host.Get(date, "Year").asInt(), 2023);
  EXPECT_EQ(host.Get(date, "Month").asInt(), 3);
  EXPECT_EQ(host.Get(date, "Day").asInt(), 2);
  EXPECT_EQ(host.Get(date, "Hour").asInt(), 23);
  EXPECT_EQ(host.Get(date, "Minute").asInt(), 59);
  EXPECT_EQ(host.Get(date, "Second").asInt(), 58);
  // tm_year counts from 1900, so lcms2's 123 has to match the property's 2023.
  EXPECT_EQ(host.Get(date, "Year").asInt(), when.tm_year + 1900);
}

// The header has room for exactly sixteen bytes of ID: shorter strings are filled up with zero
// bytes and longer ones lose their tail.
TEST_F(HeaderTest, ProfileIDIsPaddedOrCutToSixteenBytes) {
  th::Value p = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
  // Built from a count because a literal would end at its first zero byte.
  const std::string zeros(16, '\0');
  EXPECT_EQ(host.StringBytes(host.Get(p, "HeaderProfileID")), zeros);
  // "abc" is stored as 3 bytes and 13 zeros; of the 19 characters in the second case the first 16
  // are kept. Nil clears the ID and doesn't raise.
  const struct {
    th::Value value;
    std::string stored;
  } cases[] = {
      {th::Str("abc"), std::string("abc") + std::string(13, '\0')},
      {th::Str("0123456789abcdefXYZ"), "0123456789abcdef"},
      {th::Str(""), zeros},
      {th::Nil(), zeros},
  };
  for (const auto& c : cases) {
    host.Set(p, "HeaderProfileID", c.value);
    EXPECT_EQ(host.StringBytes(host.Get(p, "HeaderProfileID")), c.stored);
  }
  // The computed ID is lcms2's.
  ASSERT_TRUE(host.Call(p, "MD5computeID").asBool());
  // The ID is read before saving, then lcms2 computes it again from the saved bytes. The two can
  // agree although those bytes already carry an ID, because the digest is taken with the ID field
  // set to zero.
  const std::string id = host.StringBytes(host.Get(p, "HeaderProfileID"));
  std::string bytes = Saved(p);
  cmsHPROFILE oracle = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  ASSERT_TRUE(cmsMD5computeID(oracle));
  cmsUInt8Number expected[16];
  cmsGetHeaderProfileID(oracle, expected);
  cmsCloseProfile(oracle);
  EXPECT_EQ(id, std::string(reinterpret_cast<char*>(expected), 16));
  // Two IDs of zeros would also be equal; this rules that out.
  EXPECT_NE(id, zeros);
}

// lcms2 turns the version into an unsigned integer scaled by 100, so 2.1 becomes 210. A negative
// number, one as large as 1e300 or NaN has no such integer, and the conversion is undefined in C.
// The property must therefore keep the 2.1 set first.
TEST_F(HeaderTest, ProfileVersionThatLcmsCannotEncodeLeavesTheHeaderAlone) {
  th::Value p = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
  host.Set(p, "ProfileVersion", th::Dbl(2.1));
  EXPECT_DOUBLE_EQ(host.Get(p, "ProfileVersion").asDouble(), 2.1);
  for (double bad : {-1.0, 1e300, std::nan("")}) {
    host.Set(p, "ProfileVersion", th::Dbl(bad));
    EXPECT_DOUBLE_EQ(host.Get(p, "ProfileVersion").asDouble(), 2.1) << bad;
  }
}

// ---------------------------------------------------------------- names

TEST_F(HeaderTest, NameFromModelManufacturerOrDescription) {
  // The description counts only when model and manufacturer are both missing. Otherwise the name
  // is the model, then " - " and the manufacturer, but a model that begins with the manufacturer
  // stands alone. So does a long one: the model of 30 characters still gets " - Acme", the longer
  // one doesn't. A manufacturer without a model keeps the separator in front.
  const struct {
    const wchar_t* description;
    const wchar_t* manufacturer;
    const wchar_t* model;
    const char* name;
  } cases[] = {
      {L"sRGB display", nullptr, nullptr, "sRGB display"},
      {nullptr, nullptr, nullptr, "<nil>"},
      {L"ignored", L"Acme", L"Proofer 9", "Proofer 9 - Acme"},
      {nullptr, L"Acme Imaging", L"Acme Imaging Proofer", "Acme Imaging Proofer"},
      {nullptr, L"Acme", L"A model name of thirty-one bytes", "A model name of thirty-one bytes"},
      {nullptr, L"Acme", L"A model name of thirty bytes..", "A model name of thirty bytes.. - Acme"},
      {L"ignored", nullptr, L"Proofer 9", "Proofer 9"},
      {L"ignored", L"Acme", nullptr, " - Acme"},
      {L"Caf\u00e9 \u6f22\u5b57", nullptr, nullptr, "Caf\xc3\xa9 \xe6\xbc\xa2\xe5\xad\x97"},
  };
  for (const auto& c : cases) {
    th::Value p = Open(header::TextProfile(c.description, c.manufacturer, c.model));
    ASSERT_FALSE(p.isNil());
    EXPECT_EQ(Text(host.Get(p, "Name")), c.name);
  }
}

// The description has three languages and the other texts one each, so the cases can tell a wrong
// language from a wrong kind of text.
TEST_F(HeaderTest, ProfileInfoByKindAndLanguage) {
  cmsHPROFILE h = header::NewV4Profile();
  header::WriteText(h, cmsSigProfileDescriptionTag,
                    {{"en", "US", L"Monitor"}, {"de", "DE", L"Bildschirm"}, {"fr", "CA", L"\u00c9cran"}});
  header::WriteText(h, cmsSigCopyrightTag, {{"en", "US", L"No copyright"}});
  header::WriteText(h, cmsSigDeviceMfgDescTag, {{"en", "US", L"Acme"}});
  header::WriteText(h, cmsSigDeviceModelDescTag, {{"en", "US", L"Proofer"}});
  th::Value p = Open(header::SaveAndClose(h));
  ASSERT_FALSE(p.isNil());
  // Nil for language and country gives "Monitor", the first entry written, which lcms2 falls back
  // on when nothing matches. Kind 7 is beyond the four that exist and gives nil without raising.
  // The French text is split into two literals because a hex escape takes in each hex digit that
  // follows it: in one piece, \x89 would swallow the "c".
  const struct {
    int64_t info;
    th::Value language, country;
    const char* text;
  } cases[] = {
      {cmsInfoDescription, th::Str("de"), th::Str("DE"), "Bildschirm"},
      {cmsInfoDescription, th::Str("fr"), th::Str("CA"),
       "\xc3\x89"
       "cran"},
      {cmsInfoDescription, th::Str(""), th::Str(""), "Monitor"},
      {cmsInfoDescription, th::Nil(), th::Nil(), "Monitor"},
      {cmsInfoDescription, th::Str("deu"), th::Str("DEU"), "Bildschirm"},  // lcms2 goes by two letters
      {cmsInfoManufacturer, th::Str("en"), th::Str("US"), "Acme"},
      {cmsInfoModel, th::Str("en"), th::Str("US"), "Proofer"},
      {cmsInfoCopyright, th::Str("en"), th::Str("US"), "No copyright"},
      {7, th::Str("en"), th::Str("US"), "<nil>"},
  };
  for (const auto& c : cases) {
    th::Value v = host.Call(p, "GetProfileInfo", {th::Int(c.info), c.language, c.country});
    EXPECT_FALSE(v.raised());
    EXPECT_EQ(Text(v), c.text) << c.info;
  }
}

// ---------------------------------------------------------------- detection and queries

TEST_F(HeaderTest, QueriesAgreeWithLcms) {
  // The same bytes are opened through the host and by lcms2, so a difference in the answers must
  // come from the library's own handling.
  for (const std::string& path : {fixtures::RGBProfilePath(), fixtures::CMYKProfilePath()}) {
    const std::string bytes = fixtures::ReadFile(path);
    th::Value p = Open(bytes);
    ASSERT_FALSE(p.isNil());
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    EXPECT_DOUBLE_EQ(host.Call(p, "DetectTAC").asDouble(), cmsDetectTAC(h)) << path;
    // lcms2 answers -1 for a profile that isn't RGB, so the CMYK round checks that this value is
    // passed on as it is.
    EXPECT_DOUBLE_EQ(host.Call(p, "DetectRGBProfileGamma", {th::Dbl(0.1)}).asDouble(), cmsDetectRGBProfileGamma(h, 0.1))
        << path;
    for (uint32_t intent = 0; intent < 4; intent++) {
      for (uint32_t direction : {LCMS_USED_AS_INPUT, LCMS_USED_AS_OUTPUT, LCMS_USED_AS_PROOF}) {
        EXPECT_EQ(host.Call(p, "IsIntentSupported", {th::Int(intent), th::Int(direction)}).asBool(),
                  cmsIsIntentSupported(h, intent, direction) != 0);
        EXPECT_EQ(host.Call(p, "IsCLUT", {th::Int(intent), th::Int(direction)}).asBool(),
                  cmsIsCLUT(h, intent, direction) != 0);
      }
      for (const char* method : {"DetectBlackPoint", "DetectDestinationBlackPoint"}) {
        cmsCIEXYZ expected = {0, 0, 0};
        const bool found = std::string(method) == "DetectBlackPoint"
                               ? cmsDetectBlackPoint(&expected, h, intent, 0)
                               : cmsDetectDestinationBlackPoint(&expected, h, intent, 0);
        th::Value xyz = host.Call(p, method, {th::Int(intent), th::Int(0)});
        // When lcms2 finds no black point the method must return nil; there is then no record to
        // compare, hence the continue below.
        ASSERT_EQ(xyz.isNil(), !found) << method;
        if (!found) continue;
        // The value object's record is lcms2's struct.
        const auto* got = static_cast<const cmsCIEXYZ*>(host.Record(xyz));
        EXPECT_DOUBLE_EQ(got->X, expected.X) << method << intent;
        EXPECT_DOUBLE_EQ(got->Y, expected.Y) << method << intent;
        EXPECT_DOUBLE_EQ(got->Z, expected.Z) << method << intent;
      }
    }
    const cmsInt32Number count = cmsGetTagCount(h);
    // These are the edges of the valid range and two indexes that don't fit in 32 bits unsigned.
    // Cut to 32 bits, 1 << 32 would become 0 and wrongly give the first tag's signature.
    for (int64_t index : {int64_t{-1}, int64_t{0}, int64_t{count} - 1, int64_t{count}, int64_t{1} << 32}) {
      // lcms2 is asked only for indexes inside the table; for the others the expected signature is
      // 0.
      const int64_t expected = index >= 0 && index < count ? int64_t{cmsGetTagSignature(h, uint32_t(index))} : 0;
      th::Value v = host.Call(p, "TagSignature", {th::Int(index)});
      EXPECT_FALSE(v.raised());
      EXPECT_EQ(v.asInt(), expected) << index;
    }
    EXPECT_TRUE(host.Call(p, "IsTag", {th::Int(cmsGetTagSignature(h, 0))}).asBool());
    EXPECT_FALSE(host.Call(p, "IsTag", {th::Int(0x7A7A7A7A)}).asBool());
    cmsCloseProfile(h);
  }
}

// lcms2 reads past its table of the four ICC intents for a larger one.
TEST_F(HeaderTest, IntentsBeyondTheFourICCIntentsHaveNoCLUT) {
  th::Value cmyk = OpenFile(fixtures::CMYKProfilePath());
  th::Value srgb = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
  // The two profiles differ in the point that decides the answers below: sRGB is a matrix shaper
  // and the CMYK printer is not.
  const struct {
    const th::Value* profile;
    bool matrixShaper;
  } profiles[] = {{&cmyk, false}, {&srgb, true}};
  for (const auto& p : profiles) {
    ASSERT_EQ(host.Get(*p.profile, "IsMatrixShaper").asBool(), p.matrixShaper);
    // Runs from the first value past the four intents to the largest that 32 bits can hold.
    for (int64_t intent : {int64_t{4}, int64_t{15}, int64_t{1000}, int64_t{0xFFFFFFFF}}) {
      for (int64_t direction : {LCMS_USED_AS_INPUT, LCMS_USED_AS_OUTPUT, LCMS_USED_AS_PROOF}) {
        // For proofing, lcms2 answers IsCLUT by asking whether the intent is supported for both
        // input and output. A matrix shaper supports whatever intent it is asked about, so sRGB
        // gives True in this direction although it has no table.
        const bool proofByMatrix = direction == LCMS_USED_AS_PROOF && p.matrixShaper;
        EXPECT_EQ(host.Call(*p.profile, "IsCLUT", {th::Int(intent), th::Int(direction)}).asBool(), proofByMatrix)
            << intent << " " << direction;
        // Support means a table for the intent or, failing that, a matrix shaper. With no table
        // for these intents the answer depends on the profile alone and is the same in each
        // direction.
        EXPECT_EQ(host.Call(*p.profile, "IsIntentSupported", {th::Int(intent), th::Int(direction)}).asBool(),
                  p.matrixShaper)
            << intent << " " << direction;
      }
    }
  }
  // A device link supports the one intent its header names, whatever it is.
  th::Value link = host.CallShared("LCMS2ProfileZVK", "CreateInkLimitingDeviceLink",
                                   {th::Nil(), th::Int(cmsSigCmykData), th::Dbl(300)});
  ASSERT_FALSE(link.isNil());
  // For a link, lcms2 compares the intent with the header's own. A plain limit of four intents
  // would be wrong here: 1000 must be accepted because the header says so, and 4 refused because
  // it doesn't.
  host.Set(link, "RenderingIntent", th::Int(1000));
  EXPECT_TRUE(host.Call(link, "IsCLUT", {th::Int(1000), th::Int(LCMS_USED_AS_INPUT)}).asBool());
  EXPECT_FALSE(host.Call(link, "IsCLUT", {th::Int(4), th::Int(LCMS_USED_AS_INPUT)}).asBool());
}

// The threshold is the deviation lcms2 tolerates before it gives up with -1. sRGB's curve has a
// straight part near black and is no pure power, so some tolerance is needed to get an estimate
// near 2.2 at all.
TEST_F(HeaderTest, RGBGammaOfSRGBIsAboutTwoPointTwo) {
  th::Value p = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
  const double gamma = host.Call(p, "DetectRGBProfileGamma", {th::Dbl(0.08)}).asDouble();
  EXPECT_NEAR(gamma, 2.2, 0.05);
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  EXPECT_DOUBLE_EQ(gamma, cmsDetectRGBProfileGamma(h, 0.08));
  cmsCloseProfile(h);
}

// ---------------------------------------------------------------- PostScript

std::string WithoutTimeStamp(std::string text) {
  // Removes the text from the marker up to its line end, but leaves the newline. If there is no
  // newline, the count becomes very large and erase stops at the end of the string.
  const size_t at = text.find("% Created:");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
  return text;
}

TEST_F(HeaderTest, PostScriptResourcesBeginAsLcmsOwnDo) {
  th::Value context = host.New("LCMS2ContextZVK");
  for (const std::string& path : {fixtures::RGBProfilePath(), fixtures::CMYKProfilePath()}) {
    const std::string bytes = fixtures::ReadFile(path);
    th::Value p = Open(bytes);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    // Each profile is tried with both kinds of resource, with and without a context. The context
    // must make no difference, since the expected text is made without one.
    for (bool crd : {false, true}) {
      for (const th::Value& ctx : {th::Nil(), context}) {
        th::Value text = host.Call(p, crd ? "PostScriptCRD" : "PostScriptCSA", {ctx, th::Int(0), th::Int(0)});
        ASSERT_FALSE(text.isNil()) << path << crd;
        const std::string got = host.StringBytes(text);
        // Called without a buffer, lcms2 returns the size it needs; the second call then writes
        // into a string of that size.
        const cmsUInt32Number size =
            crd ? cmsGetPostScriptCRD(nullptr, h, 0, 0, nullptr, 0) : cmsGetPostScriptCSA(nullptr, h, 0, 0, nullptr, 0);
        std::string expected(size, '\0');
        crd ? cmsGetPostScriptCRD(nullptr, h, 0, 0, &expected[0], size)
            : cmsGetPostScriptCSA(nullptr, h, 0, 0, &expected[0], size);
        // The header carries the time it was made; everything else is lcms2's.
        EXPECT_EQ(WithoutTimeStamp(got), WithoutTimeStamp(expected)) << path << crd;
        EXPECT_EQ(host.StringEncoding(text), th::kASCII);
      }
    }
    cmsCloseProfile(h);
  }
}

// Flags with which lcms2 reads past its grid while writing a rendering
// dictionary (seen under AddressSanitizer) give nil: a grid of one point,
// and pre-linearization curves that lcms2 keeps in front of the grid of a
// profile whose pipeline from Lab begins with curves (this CMYK printer).
// The same flags where lcms2 writes a sound dictionary give it.
TEST_F(HeaderTest, RenderingDictionaryFlagsThatCrashLcmsAreRefused) {
  th::Value cmyk = OpenFile(fixtures::CMYKProfilePath());
  th::Value srgb = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
  // cmsFLAGS_GRIDPOINTS(n) puts n into bits 16 to 23. The value with all bits set therefore asks
  // for 255 points and also includes the pre-linearization flag, which is refused for this CMYK
  // profile. The accepted rows matter as much: they show that the refusal depends on flags and
  // profile together and doesn't reach a grid of 9 points.
  const struct {
    const th::Value* profile;
    uint32_t flags;
    bool refused;
  } cases[] = {
      {&cmyk, cmsFLAGS_CLUT_PRE_LINEARIZATION, true},
      {&cmyk, cmsFLAGS_GRIDPOINTS(1), true},
      {&cmyk, 0xFFFFFFFFu, true},
      {&cmyk, cmsFLAGS_GRIDPOINTS(9), false},
      {&srgb, cmsFLAGS_GRIDPOINTS(1), true},
      {&srgb, cmsFLAGS_CLUT_PRE_LINEARIZATION, false},
      {&srgb, cmsFLAGS_GRIDPOINTS(9), false},
  };
  for (const auto& c : cases) {
    th::Value v = host.Call(*c.profile, "PostScriptCRD", {th::Nil(), th::Int(0), th::Int(c.flags)});
    EXPECT_FALSE(v.raised());
    EXPECT_EQ(v.isNil(), c.refused) << (c.profile == &cmyk ? "CMYK " : "sRGB ") << std::hex << c.flags;
  }

  // A named-colour profile with a null transform has no colours to write.
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(h, cmsSigNamedColorClass);
  cmsSetColorSpace(h, cmsSigCmykData);
  cmsSetPCS(h, cmsSigLabData);
  // A list with room for one colour of four colorants, which matches the CMYK colour space set
  // above.
  cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 1, 4, "", "");
  cmsUInt16Number pcs[3] = {30000, 32768, 32768};
  cmsUInt16Number colorant[cmsMAXCHANNELS] = {1, 2, 3, 4};
  cmsAppendNamedColor(list, "one", pcs, colorant);
  cmsWriteTag(h, cmsSigNamedColor2Tag, list);
  // Can be freed at once because cmsWriteTag stores a copy of its own.
  cmsFreeNamedColorList(list);
  th::Value named = Open(header::SaveAndClose(h));
  ASSERT_FALSE(named.isNil());
  // Written without the flag first, so that the nil below can be put down to the null transform
  // and not to the profile.
  EXPECT_FALSE(host.Call(named, "PostScriptCRD", {th::Nil(), th::Int(0), th::Int(0)}).isNil());
  EXPECT_TRUE(host.Call(named, "PostScriptCRD", {th::Nil(), th::Int(0), th::Int(cmsFLAGS_NULLTRANSFORM)}).isNil());
}

// ---------------------------------------------------------------- formatters

TEST_F(HeaderTest, FormattersAreLcmsOwnAndZeroForByteCountsAFormatCannotHold) {
  for (const std::string& path : {fixtures::RGBProfilePath(), fixtures::CMYKProfilePath()}) {
    const std::string bytes = fixtures::ReadFile(path);
    th::Value p = Open(bytes);
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    // A format holds its byte count in three bits: 0 (doubles) to 7.
    for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 16u, 0xFFFFFFFFu}) {
      // A count above 7 would spill out of its three bits: 8 sets bit 3, where the channel count
      // begins, and would describe another format. Such counts must give 0, so lcms2 isn't asked
      // about them.
      const bool valid = n <= 7;
      for (bool isFloat : {false, true}) {
        EXPECT_EQ(host.Call(p, "FormatterForPCS", {th::Int(n), th::Bool(isFloat)}).asInt(),
                  valid ? int64_t{cmsFormatterForPCSOfProfile(h, n, isFloat)} : 0)
            << n;
        EXPECT_EQ(host.Call(p, "FormatterForColorspace", {th::Int(n), th::Bool(isFloat)}).asInt(),
                  valid ? int64_t{cmsFormatterForColorspaceOfProfile(h, n, isFloat)} : 0)
            << n;
      }
    }
    // Bits are divided by 8 and the rest is dropped, so 12 gives 1 byte, 63 gives 7 and -7 gives
    // 0. 64 gives 8 and is refused, as is -8 with -1. 1 << 35 gives 1 << 32, which would pass for
    // 0 if it were cut to 32 bits before the range test.
    const struct {
      int64_t bits;
      int bytes;  // -1: refused
    } cases[] = {{8, 1},  {16, 2}, {12, 1}, {7, 0},   {0, 0},   {32, 4}, {24, 3},
                 {40, 5}, {48, 6}, {63, 7}, {64, -1}, {-8, -1}, {-7, 0}, {int64_t{1} << 35, -1}};
    for (const auto& c : cases) {
      const int64_t expected = c.bytes < 0 ? 0 : int64_t{cmsFormatterForColorspaceOfProfile(h, c.bytes, 0)};
      EXPECT_EQ(host.Call(p, "FormatterForBitmap", {th::Int(c.bits)}).asInt(), expected) << c.bits;
    }
    // Left out, the argument counts as 8 bits, which is one byte per channel.
    EXPECT_EQ(host.Call(p, decl::LCMS2ProfileZVK::FormatterForBitmap, {}).asInt(),
              int64_t{cmsFormatterForColorspaceOfProfile(h, 1, 0)});
    cmsCloseProfile(h);
  }
}

// ---------------------------------------------------------------- raw tags and links

TEST_F(HeaderTest, RawTagsRoundTripAndSurviveSaving) {
  th::Value p = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
  const int64_t tag = 0x7A766B31;  // 'zvk1', a private tag
  // A tag the profile doesn't have reads as nil, so the reads further down can't be finding
  // something that was there before.
  EXPECT_TRUE(host.Call(p, "ReadRawTag", {th::Int(tag)}).isNil());
  // Ten bytes is not a multiple of four. Tags are aligned to four bytes in a saved profile, so
  // padding that was counted as content would show in the size after reopening.
  th::Value block = host.NewMemoryBlock(10);
  std::memcpy(host.MemoryBlockData(block), "0123456789", 10);
  ASSERT_TRUE(host.Call(p, "WriteRawTag", {th::Int(tag), block}).asBool());
  th::Value read = host.Call(p, "ReadRawTag", {th::Int(tag)});
  ASSERT_FALSE(read.isNil());
  EXPECT_EQ(std::string(static_cast<char*>(host.MemoryBlockData(read)), host.MemoryBlockSize(read)), "0123456789");

  th::Value again = Open(Saved(p));
  th::Value reread = host.Call(again, "ReadRawTag", {th::Int(tag)});
  ASSERT_FALSE(reread.isNil());
  EXPECT_EQ(std::string(static_cast<char*>(host.MemoryBlockData(reread)), host.MemoryBlockSize(reread)), "0123456789");

  // A nil block writes an empty tag.
  const int64_t empty = 0x7A766B32;
  ASSERT_TRUE(host.Call(p, "WriteRawTag", {th::Int(empty), th::Nil()}).asBool());
  // The tag exists although reading it gives nil. IsTag is what tells an empty tag from one that
  // is absent.
  EXPECT_TRUE(host.Call(p, "IsTag", {th::Int(empty)}).asBool());
  EXPECT_TRUE(host.Call(p, "ReadRawTag", {th::Int(empty)}).isNil());
  // So does a block the host could not allocate.
  host.SetMemoryBlockMode(th::MemoryBlockMode::Fail);
  // The failing mode covers this one allocation. It is switched back before WriteRawTag runs, so
  // the write meets the unusable block under normal conditions.
  th::Value none = host.NewMemoryBlock(8);
  host.SetMemoryBlockMode(th::MemoryBlockMode::Normal);
  EXPECT_TRUE(host.Call(p, "WriteRawTag", {th::Int(tag), none}).asBool());
}

// lcms2 would free the raw bytes as the type of the tag they replaced.
TEST_F(HeaderTest, RawTagsReplaceTypedAndRawTagsAlike) {
  th::Value block = host.NewMemoryBlock(12);
  std::memcpy(host.MemoryBlockData(block), "raw contents", 12);
  const int64_t desc = cmsSigProfileDescriptionTag, copyright = cmsSigCopyrightTag, model = cmsSigDeviceModelDescTag;
  // The first round uses a profile built in memory, the second one opened from a file's bytes.
  // lcms2 holds the tags of the two differently, as values or as places in the stream, and both
  // have to be replaceable.
  for (int round = 0; round < 2; round++) {
    th::Value p = round == 0 ? host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()})
                             : OpenFile(fixtures::RGBProfilePath());
    ASSERT_FALSE(Text(host.Get(p, "Name")).empty());  // the description is now a typed value
    ASSERT_TRUE(host.Call(p, "LinkTag", {th::Int(model), th::Int(copyright)}).asBool());
    for (int64_t tag : {desc, desc, model}) {  // typed, then raw, then a link
      ASSERT_TRUE(host.Call(p, "WriteRawTag", {th::Int(tag), block}).asBool());
      th::Value read = host.Call(p, "ReadRawTag", {th::Int(tag)});
      ASSERT_FALSE(read.isNil());
      EXPECT_EQ(std::string(static_cast<char*>(host.MemoryBlockData(read)), 12), "raw contents");
    }
    // Saving makes lcms2 go through the replaced tags again, and the reopened profile shows what
    // was really stored.
    th::Value again = Open(Saved(p));
    ASSERT_FALSE(again.isNil());
    th::Value read = host.Call(again, "ReadRawTag", {th::Int(desc)});
    ASSERT_FALSE(read.isNil());
    EXPECT_EQ(std::string(static_cast<char*>(host.MemoryBlockData(read)), host.MemoryBlockSize(read)), "raw contents");
    EXPECT_FALSE(host.Call(again, "GetProfileInfo", {th::Int(cmsInfoCopyright), th::Str(""), th::Str("")}).isNil());
  }
}

// A link is followed from tag to tag until one with contents is reached, so each new link must
// lead to an end. The test builds a chain step by step and tries to close it at different lengths.
TEST_F(HeaderTest, LinksThatWouldCloseACycleAreRefused) {
  th::Value p = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
  const int64_t desc = cmsSigProfileDescriptionTag, copyright = cmsSigCopyrightTag, model = cmsSigDeviceModelDescTag;
  // 0 means that the tag isn't a link.
  EXPECT_EQ(host.Call(p, "TagLinkedTo", {th::Int(desc)}).asInt(), 0);
  ASSERT_TRUE(host.Call(p, "LinkTag", {th::Int(model), th::Int(desc)}).asBool());
  EXPECT_EQ(host.Call(p, "TagLinkedTo", {th::Int(model)}).asInt(), desc);
  // The model now reads as the description.
  EXPECT_EQ(Text(host.Call(p, "GetProfileInfo", {th::Int(cmsInfoModel), th::Str(""), th::Str("")})),
            Text(host.Call(p, "GetProfileInfo", {th::Int(cmsInfoDescription), th::Str(""), th::Str("")})));

  // lcms2 would follow these links for ever on the next read.
  EXPECT_FALSE(host.Call(p, "LinkTag", {th::Int(copyright), th::Int(copyright)}).asBool());
  // The model already leads to the description, so this link would close a loop of two tags.
  EXPECT_FALSE(host.Call(p, "LinkTag", {th::Int(desc), th::Int(model)}).asBool());
  ASSERT_TRUE(host.Call(p, "LinkTag", {th::Int(copyright), th::Int(model)}).asBool());
  EXPECT_FALSE(host.Call(p, "LinkTag", {th::Int(desc), th::Int(copyright)}).asBool());
  EXPECT_FALSE(Text(host.Get(p, "Name")).empty());
  EXPECT_FALSE(host.Call(p, "ReadRawTag", {th::Int(copyright)}).isNil());
  EXPECT_FALSE(Text(host.Call(p, "GetProfileInfo", {th::Int(cmsInfoCopyright), th::Str(""), th::Str("")})).empty());
}

}  // namespace
