// Every kind a writer takes, written through its member and, with the same
// value, by lcms2 called directly into a profile of the same version: the
// tag's bytes (its type and contents, as lcms2 serialises them) and the
// saved profiles agree, for version 2 and version 4 profiles.
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tags_fixture.h"
#include "zvk_declarations.h"

namespace {

using tags::Sig;

// cmsHPROFILE is a plain void pointer, so unique_ptr needs this deleter to close the profile.
struct ProfileClose {
  void operator()(void* h) const { cmsCloseProfile(h); }
};
using Direct = std::unique_ptr<void, ProfileClose>;

// Asks for the size first and then for the bytes. lcms2 serialises a tag that was written in
// memory, so the result starts with the type signature and four reserved bytes. A missing tag has
// size 0 and gives an empty string.
std::string RawTag(cmsHPROFILE h, uint32_t sig) {
  const cmsUInt32Number size = cmsReadRawTag(h, cmsTagSignature(sig), nullptr, 0);
  std::string bytes(size, '\0');
  if (size > 0) cmsReadRawTag(h, cmsTagSignature(sig), &bytes[0], size);
  return bytes;
}

std::string Saved(cmsHPROFILE h) {
  cmsUInt32Number size = 0;
  // Without a buffer lcms2 only works out the size; the second call then writes that many bytes.
  // The text returned on failure cannot equal a real profile.
  if (!cmsSaveProfileToMem(h, nullptr, &size)) return "<not saved>";
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(h, &bytes[0], &size);
  return bytes;
}

// A saved profile without its creation date and ID.
std::string Comparable(std::string bytes) {
  // In the ICC header, bytes 24 to 35 are the creation date and 84 to 99 the profile ID. The two
  // profiles may be created at different seconds, so the date cannot be compared. The limit of 100
  // is 84 + 16, and a shorter text such as "<nil>" passes through unchanged.
  if (bytes.size() >= 100) {
    bytes.replace(24, 12, 12, '\0');
    bytes.replace(84, 16, 16, '\0');
  }
  return bytes;
}

// Adds builders for the objects the writers take. Dates and ICC data are obtained by writing a tag
// with lcms2 and reading it back through the plug-in.
class WrittenBytes : public tags::TagsTest {
 protected:
  th::Value xyY(double x, double y, double Y) {
    return host.New("LCMS2CIExyYZVK", {th::Dbl(x), th::Dbl(y), th::Dbl(Y)});
  }
  th::Value Vec(double a, double b, double c) { return host.New("LCMS2Vec3ZVK", {th::Dbl(a), th::Dbl(b), th::Dbl(c)}); }
  th::Value IntArray(const std::vector<int64_t>& values) {
    th::Value array = th::NewArray(th::ArrayType::Integer, values.size());
    // The element type is given explicitly to match the Integer array; in the builders below it
    // follows from the vector.
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut<RBInteger>(th::ArrayOf(array), i, values[i]);
    return array;
  }
  th::Value Parametric(int type, const std::vector<double>& params) {
    th::Value array = th::NewArray(th::ArrayType::Double, params.size());
    for (size_t i = 0; i < params.size(); i++) th::ArrayPut(th::ArrayOf(array), i, params[i]);
    return host.CallShared("LCMS2ToneCurveZVK", "BuildParametricToneCurve", {th::Nil(), th::Int(type), array});
  }
  th::Value Tabulated(const std::vector<uint16_t>& values) {
    th::Value array = th::NewArray(th::ArrayType::UInt16, values.size());
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut(th::ArrayOf(array), i, values[i]);
    return host.CallShared("LCMS2ToneCurveZVK", decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                           {th::Nil(), array});
  }
  // Xojo code gets a date object only from a profile: the date of a 'calt'
  // tag put there directly.
  th::Value DateObject(const struct tm& time) {
    // This profile is only a carrier: the tag goes in through its handle, past the plug-in's own
    // writer, and comes out through ReadDate.
    th::Value p = Placeholder();
    EXPECT_TRUE(cmsWriteTag(HandleOf(p), cmsSigCalibrationDateTimeTag, &time));
    return host.Call(p, "ReadDate", {th::Int(Sig("calt"))});
  }
  // And an ICC data object only from a tag.
  th::Value DataObject(const std::string& bytes, uint32_t flag) {
    th::Value p = Placeholder();
    // cmsICCData ends in a one-byte array that the contents run past, so the buffer has room for
    // the struct and all the bytes.
    std::vector<uint8_t> buffer(sizeof(cmsICCData) + bytes.size());
    cmsICCData* d = reinterpret_cast<cmsICCData*>(buffer.data());
    d->len = static_cast<cmsUInt32Number>(bytes.size());
    d->flag = flag;
    std::memcpy(d->data, bytes.data(), bytes.size());
    EXPECT_TRUE(cmsWriteTag(HandleOf(p), cmsSigPs2CSATag, d));
    return host.Call(p, "ReadICCData", {th::Int(Sig("ps2s"))});
  }
  th::Value MultiLanguage() {
    th::Value mlu = host.New("LCMS2MLUZVK", {th::Nil(), th::Int(3)});
    host.Call(mlu, "setASCII", {th::Str("en"), th::Str("US"), th::Str("Printer on gloss")});
    // Text outside ASCII is given as UTF-8 bytes and goes in through setUnicode.
    host.Call(mlu, "setUnicode", {th::Str("de"), th::Str("DE"), th::Str("Drucker auf Glanzpapier \xC3\xBC")});
    host.Call(mlu, "setUnicode", {th::Str("ja"), th::Str("JP"), th::Str("\xE5\x85\x89\xE6\xB2\xA2")});
    return mlu;
  }
};

TEST_F(WrittenBytes, EveryKindIsWhatLcms2WritesForTheSameValue) {
  // Objects the writers take, and the lcms2 values they stand for.
  th::Value xyz = XYZ(0.9642, 1.0, 0.8249);
  // The rows hold the same nine numbers as chad below, in row order: r1 is chad[3] to chad[5].
  th::Value r0 = XYZ(1.0478, 0.0229, -0.0501), r1 = XYZ(0.0295, 0.9905, -0.0171), r2 = XYZ(-0.0092, 0.0150, 0.7521);
  const double chad[9] = {1.0478, 0.0229, -0.0501, 0.0295, 0.9905, -0.0171, -0.0092, 0.0150, 0.7521};
  // The third row is nil, and the writer is expected to store zeros for it, as in matrix.
  th::Value mat = host.New("LCMS2Mat3ZVK", {Vec(1, 2, 3), Vec(4, 5, 6), th::Nil()});
  const double matrix[9] = {1, 2, 3, 4, 5, 6, 0, 0, 0};
  th::Value gamma = Gamma(2.2);
  // The parameters are gamma, a, b, c and d: (a*x + b)^gamma from d upward and c*x below it. At x
  // = 1, a + b is 1.055 / 1.055, so the curve ends at 1.
  th::Value srgb = Parametric(4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
  th::Value table = Tabulated({0, 1000, 9000, 30000, 65535});
  struct tm when {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 14 March 2023, 12:30:05.
  when.tm_year = 123;
  when.tm_mon = 2;
  when.tm_mday = 14;
  when.tm_hour = 12;
  when.tm_min = 30;
  when.tm_sec = 5;
  th::Value date = DateObject(when);
  struct tm fromDate {};  // what the date object reads back as
  fromDate.tm_year = 123;
  fromDate.tm_mon = 2;
  fromDate.tm_mday = 14;
  fromDate.tm_hour = 12;
  fromDate.tm_min = 30;
  fromDate.tm_sec = 5;
  // lcms2 sets the weekday and the day of the year to -1 when it decodes a date. The tag stores
  // neither, so they do not affect the written bytes.
  fromDate.tm_wday = -1;
  fromDate.tm_yday = -1;
  th::Value mlu = MultiLanguage();
  // The nil third primary corresponds to the zeros at the end of chrm.
  th::Value triple = host.New("LCMS2CIExyYTripleZVK", {xyY(0.64, 0.33, 0.2126), xyY(0.3, 0.6, 0.7152), th::Nil()});
  const cmsCIExyYTRIPLE chrm = {{0.64, 0.33, 0.2126}, {0.3, 0.6, 0.7152}, {0, 0, 0}};
  th::Value order = Block(std::string("\x02\x00\x01", 3));
  cmsUInt8Number clro[16];
  // lcms2 takes 16 entries and counts those that are not 0xFF, so this fill leaves a count of 3.
  // Zeros would be counted as colorants.
  std::memset(clro, 0xFF, sizeof clro);
  clro[0] = 2, clro[1] = 0, clro[2] = 1;
  th::Value colors =
      host.New("LCMS2NamedColorListZVK", {th::Nil(), th::Int(2), th::Int(3), th::Str("pre"), th::Str("suf")});
  const char* kAppend = decl::LCMS2NamedColorListZVK::Append_Colorant;
  host.Call(colors, kAppend, {th::Str("ink"), IntArray({30000, 32768, 32768}), IntArray({1, 2, 3})});
  host.Call(colors, kAppend, {th::Str("paper"), IntArray({65535, 32896, 32896}), IntArray({0, 0, 0})});
  // The length of 12 is needed because of the embedded zero; without it the string would end after
  // "%!PS".
  th::Value data = DataObject(std::string("%!PS\0binary\xFF", 12), 1);
  const std::string dataBytes("%!PS\0binary\xFF", 12);
  std::vector<uint8_t> dataBuffer(sizeof(cmsICCData) + dataBytes.size());
  // iccData points into dataBuffer, which must stay alive and keep its size until the last case
  // has run.
  cmsICCData* iccData = reinterpret_cast<cmsICCData*>(dataBuffer.data());
  iccData->len = static_cast<cmsUInt32Number>(dataBytes.size());
  iccData->flag = 1;
  std::memcpy(iccData->data, dataBytes.data(), dataBytes.size());
  th::Value meas = host.New("LCMS2ICCMeasurementConditionsZVK",
                            {th::Int(1), XYZ(0.1, 0.2, 0.3), th::Int(2), th::Dbl(0.5), th::Int(3)});
  const cmsICCMeasurementConditions measValue = {1, {0.1, 0.2, 0.3}, 2, 0.5, 3};
  th::Value seq = host.New("LCMS2SequenceZVK", {th::Nil(), th::Int(2)});
  {
    th::Value d = host.Call(seq, "Description", {th::Int(1)});
    host.Set(d, "DeviceMfg", th::Int(Sig("ACME")));
    host.Set(d, "DeviceModel", th::Int(Sig("MDL1")));
    host.Set(d, "Technology", th::Int(cmsSigCRTDisplay));
    host.Set(d, "AttributeFlags", th::Int(cmsTransparency | cmsMatte));
    host.Assign(seq, "Description", {th::Int(1)}, d);
    cmsSEQ* s = HandleOf<cmsSEQ>(seq);
    // A sequence frees the texts it holds, so it is given duplicates: the temporary for "Proofer
    // 9" ends with this statement, and mlu is used again by the text cases.
    s->seq[1].Model = cmsMLUdup(HandleOf<cmsMLU>(MLU("Proofer 9")));
    s->seq[0].Description = cmsMLUdup(HandleOf<cmsMLU>(mlu));
  }
  th::Value screening = host.NewInstance("LCMS2ScreeningZVK");
  host.Set(screening, "Flag", th::Int(cmsPRINTER_DEFAULT_SCREENS | cmsFREQUENCE_UNITS_LINES_INCH));
  host.Set(screening, "Channels", th::Int(2));
  host.Assign(screening, "Channel", {th::Int(0)},
              host.New("LCMS2ScreeningChannelZVK", {th::Dbl(150), th::Dbl(45), th::Int(cmsSPOT_ELLIPSE)}));
  host.Assign(screening, "Channel", {th::Int(1)},
              host.New("LCMS2ScreeningChannelZVK", {th::Dbl(85), th::Dbl(15), th::Int(cmsSPOT_ROUND)}));
  cmsScreening scrn{};
  scrn.Flag = cmsPRINTER_DEFAULT_SCREENS | cmsFREQUENCE_UNITS_LINES_INCH;
  scrn.nChannels = 2;
  scrn.Channels[0] = {150, 45, cmsSPOT_ELLIPSE};
  scrn.Channels[1] = {85, 15, cmsSPOT_ROUND};
  th::Value ucr = Gamma(1.0), bg = Gamma(1.8), ucrDesc = MLU("GCR medium");
  th::Value ucrbg = host.New("LCMS2UcrBgZVK", {ucr, bg, ucrDesc});
  th::Value view = host.New("LCMS2ICCViewingConditionsZVK", {XYZ(96.42, 100, 82.49), XYZ(19.3, 20, 16.5), th::Int(1)});
  const cmsICCViewingConditions viewValue = {{96.42, 100, 82.49}, {19.3, 20, 16.5}, 1};
  th::Value dict = host.New("LCMS2DictionaryZVK", {th::Nil()});
  host.Call(dict, "AddEntry", {th::Str("key"), th::Str("value \xE2\x82\xAC"), th::Nil(), th::Nil()});
  host.Call(dict, "AddEntry", {th::Str("name"), th::Str("sample"), MLU("display name"), th::Nil()});
  th::Value pipelineSource = OpenTestbed("test1.icc");
  th::Value pipeline = host.Call(pipelineSource, "ReadPipeline", {th::Int(Sig("A2B0"))});
  ASSERT_FALSE(pipeline.isNil());
  th::Value pipelineB = host.Call(pipelineSource, "ReadPipeline", {th::Int(Sig("B2A1"))});
  ASSERT_FALSE(pipelineB.isNil());

  const char* kRows = decl::LCMS2ProfileZVK::WriteChromaticAdaptation_Rows;
  const char* kMatrix = decl::LCMS2ProfileZVK::WriteChromaticAdaptation_Matrix;
  // One tag written in two ways: member goes through the plug-in, direct calls lcms2 on the
  // oracle. The tag named by sig is then read back from both profiles.
  struct Case {
    const char* what;
    uint32_t sig;
    std::function<th::Value(const th::Value& p)> member;
    std::function<cmsBool(cmsHPROFILE h)> direct;
  };
  // The arguments are captured by value, so they last as long as the case does. The call itself
  // happens in the loop, on the profile of that version.
  auto write = [this](const char* member, th::Args args) {
    return [this, member, args](const th::Value& p) { return host.Call(p, member, args); };
  };
  // value is a function, so the address is fetched at the moment of writing. It must stay valid
  // until cmsWriteTag has copied the value, which is why some cases return the address of a
  // static.
  auto direct = [](uint32_t sig, std::function<const void*()> value) {
    return [sig, value](cmsHPROFILE h) { return cmsWriteTag(h, cmsTagSignature(sig), value()); };
  };
  // The cases fill one profile per version, in the same order on both sides, as the saved files
  // must match. Both adaptation cases write 'chad', so the second replaces the first and only the
  // matrix reaches the saved profile.
  const std::vector<Case> cases = {
      {"pipeline A2B0", Sig("A2B0"), write("WritePipeline", {th::Int(Sig("A2B0")), pipeline}),
       direct(Sig("A2B0"), [&] { return HandleOf(pipeline); })},
      {"pipeline B2A1", Sig("B2A1"), write("WritePipeline", {th::Int(Sig("B2A1")), pipelineB}),
       direct(Sig("B2A1"), [&] { return HandleOf(pipelineB); })},
      {"XYZ", Sig("wtpt"), write("WriteCIEXYZ", {th::Int(Sig("wtpt")), xyz}),
       direct(Sig("wtpt"),
              [] {
                static const cmsCIEXYZ v = {0.9642, 1.0, 0.8249};
                return &v;
              })},
      {"nil XYZ", Sig("bkpt"), write("WriteCIEXYZ", {th::Int(Sig("bkpt")), th::Nil()}),
       direct(Sig("bkpt"),
              [] {
                // A nil XYZ is expected to be written as three zeros and not to be refused.
                static const cmsCIEXYZ v = {0, 0, 0};
                return &v;
              })},
      {"adaptation rows", Sig("chad"), write(kRows, {ObjectArray({&r0, &r1, &r2})}),
       direct(Sig("chad"), [&] { return chad; })},
      {"adaptation matrix", Sig("chad"), write(kMatrix, {mat}), direct(Sig("chad"), [&] { return matrix; })},
      {"gamma curve", Sig("rTRC"), write("WriteToneCurve", {th::Int(Sig("rTRC")), gamma}),
       direct(Sig("rTRC"), [&] { return HandleOf(gamma); })},
      {"sRGB curve", Sig("gTRC"), write("WriteToneCurve", {th::Int(Sig("gTRC")), srgb}),
       direct(Sig("gTRC"), [&] { return HandleOf(srgb); })},
      {"tabulated curve", Sig("kTRC"), write("WriteToneCurve", {th::Int(Sig("kTRC")), table}),
       direct(Sig("kTRC"), [&] { return HandleOf(table); })},
      {"date", Sig("calt"), write("WriteDate", {th::Int(Sig("calt")), date}),
       direct(Sig("calt"), [&] { return &fromDate; })},
      {"nil date", Sig("dtim"), write("WriteDate", {th::Int(Sig("dtim")), th::Nil()}),
       direct(Sig("dtim"),
              [] {
                // lcms2 encodes an all-zero tm as year 1900, month 1, day 0, and a nil date must
                // give the same bytes.
                static const struct tm zero {};
                return &zero;
              })},
      {"text desc", Sig("desc"), write("WriteMLU", {th::Int(Sig("desc")), mlu}),
       direct(Sig("desc"), [&] { return HandleOf(mlu); })},
      {"text cprt", Sig("cprt"), write("WriteMLU", {th::Int(Sig("cprt")), mlu}),
       direct(Sig("cprt"), [&] { return HandleOf(mlu); })},
      {"chromaticity", Sig("chrm"), write("WriteChromaticity", {triple}), direct(Sig("chrm"), [&] { return &chrm; })},
      {"colorant order", Sig("clro"), write("WriteColorantOrder", {order}), direct(Sig("clro"), [&] { return clro; })},
      {"named colours", Sig("ncl2"), write("WriteNamedColorList", {th::Int(Sig("ncl2")), colors}),
       direct(Sig("ncl2"), [&] { return HandleOf(colors); })},
      {"signature", Sig("tech"), write("WriteSignature", {th::Int(Sig("tech")), th::Int(cmsSigCRTDisplay)}),
       direct(Sig("tech"),
              [] {
                static const cmsSignature v = cmsSigCRTDisplay;
                return &v;
              })},
      {"ICC data", Sig("ps2s"), write("WriteICCData", {th::Int(Sig("ps2s")), data}),
       direct(Sig("ps2s"), [&] { return iccData; })},
      {"measurement", Sig("meas"), write("WriteICCMeasurementConditions", {meas}),
       direct(Sig("meas"), [&] { return &measValue; })},
      {"sequence", Sig("pseq"), write("WriteSequence", {th::Int(Sig("pseq")), seq}),
       direct(Sig("pseq"), [&] { return HandleOf(seq); })},
      {"screening", Sig("scrn"), write("WriteScreening", {screening}), direct(Sig("scrn"), [&] { return &scrn; })},
      {"ucr and bg", Sig("bfd "), write("WriteUcrBg", {ucrbg}),
       direct(Sig("bfd "),
              [&] {
                // The struct is static so that its address outlives the call, but it is filled
                // again each time because it borrows the handles of this test's objects.
                static cmsUcrBg v;
                v = {HandleOf<cmsToneCurve>(ucr), HandleOf<cmsToneCurve>(bg), HandleOf<cmsMLU>(ucrDesc)};
                return &v;
              })},
      {"viewing conditions", Sig("view"), write("WriteICCViewingConditions", {view}),
       direct(Sig("view"), [&] { return &viewValue; })},
      {"dictionary", Sig("meta"), write("WriteDict", {th::Int(Sig("meta")), dict}),
       direct(Sig("meta"), [&] { return HandleOf(dict); })},
  };
  // lcms2 chooses the type of some tags by profile version: 'desc' is a text description in
  // version 2 and multi-localized Unicode in version 4. Each version therefore starts from new
  // profiles.
  for (double version : {2.1, 4.3}) {
    th::Value p = Placeholder();
    // The version is set on both profiles before any tag, because the type is chosen when the tag
    // is written.
    host.Set(p, "ProfileVersion", th::Dbl(version));
    Direct oracle(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(oracle.get(), version);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", version " << version);
      th::Value r = c.member(p);
      // A writer can raise, fail as a call or return false, and each is checked separately. An
      // assertion ends the test, as the saved profiles can match only if every case was written.
      ASSERT_FALSE(r.raised());
      ASSERT_FALSE(r.failed()) << r.error();
      ASSERT_TRUE(r.asBool());
      ASSERT_TRUE(c.direct(oracle.get()));
      const std::string expected = RawTag(oracle.get(), c.sig);
      // The first 8 bytes are the type signature and reserved bytes, so a longer result has
      // contents. This also keeps two empty strings from passing as equal.
      ASSERT_GT(expected.size(), 8u);
      EXPECT_EQ(BlockBytes(host.Call(p, "ReadRawTag", {th::Int(c.sig)})), expected);
    }
    // The profiles as saved: every tag in its place, in the same types.
    th::Value saved = host.Call(p, "SaveProfileToMemory");
    ASSERT_FALSE(saved.isNil());
    // Comparing whole files also covers the header, the tag directory and the padding, which the
    // checks tag by tag do not see.
    EXPECT_EQ(Comparable(BlockBytes(saved)), Comparable(Saved(oracle.get()))) << "version " << version;
  }
}

}  // namespace
