// Module functions without an object: format words, codes and signatures,
// version, intents, adaptation state, alarm codes and fast-float, each
// against lcms2's own headers and calls.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_fast_float.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace {

using th::Value;

// Calls the module's functions through the test host and compares each result with what lcms2's
// own macros and functions give for the same input. Values go in through th::Int, th::Bool or
// IntArray and come back through U32, Ints or a direct CallModule. U32 keeps just the low 32 bits,
// so checks on sign or width read the 64-bit result instead. The adaptation state, the alarm codes
// and the fast-float switch outlive a single call, so those tests depend on the order of their
// steps, and the first two put the shared values back at the end. FastFloat builds on the same
// fixture to compare whole transformed bitmaps.
class Engine : public th::HostTest {
 protected:
  // The failure check does not stop the test: after a failed call the comparison still runs on
  // whatever asInt gives, and the message names the function. The narrowing cast makes a
  // sign-extended result equal to its unsigned 32-bit form.
  uint32_t U32(const std::string& f, th::Args args) {
    Value v = host.CallModule(f, std::move(args));
    EXPECT_FALSE(v.failed()) << f << ": " << v.error();
    return static_cast<uint32_t>(v.asInt());
  }
  // A null array gives an empty vector instead of a crash, which then fails the comparison with
  // the sixteen expected codes.
  std::vector<int64_t> Ints(const Value& array) {
    std::vector<int64_t> out;
    REALarray a = th::ArrayOf(array);
    for (size_t i = 0; a && i < th::ArrayCount(a); i++) out.push_back(th::ArrayAt<RBInteger>(a, i));
    return out;
  }
  // Values are stored without being cut to 16 bits, so 65536 and -1 reach the called function
  // whole and the narrowing under test happens there. An empty vector gives an array of no
  // elements, which is not the same input as nil.
  Value IntArray(const std::vector<int64_t>& values) {
    Value a = th::NewArray(th::ArrayType::Integer, values.size());
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut<RBInteger>(th::ArrayOf(a), i, values[i]);
    return a;
  }
};

struct Field {
  const char* name;
  uint32_t (*extract)(uint32_t);
};

// lcms2's own extract macros, as functions.
#define ZVK_TEST_FIELD(F)                               \
  {                                                     \
#F, [](uint32_t n) -> uint32_t { return T_##F(n); } \
  }
// The stringized name serves twice, as "T_" plus the name and as the name plus "_SH", so an entry
// needs an lcms2 T_ macro and both module functions. A field left out here would make the rebuilt
// word lose its bits for formats that use it.
const Field kFields[] = {
    ZVK_TEST_FIELD(FLOAT),  ZVK_TEST_FIELD(OPTIMIZED), ZVK_TEST_FIELD(COLORSPACE), ZVK_TEST_FIELD(SWAPFIRST),
    ZVK_TEST_FIELD(FLAVOR), ZVK_TEST_FIELD(PLANAR),    ZVK_TEST_FIELD(ENDIAN16),   ZVK_TEST_FIELD(DOSWAP),
    ZVK_TEST_FIELD(EXTRA),  ZVK_TEST_FIELD(CHANNELS),  ZVK_TEST_FIELD(BYTES),      ZVK_TEST_FIELD(BIT15),
    ZVK_TEST_FIELD(DITHER), ZVK_TEST_FIELD(PREMUL),
};

struct Format {
  const char* name;
  uint32_t value;
};
// Stringizing takes the argument before it is expanded, so name holds the text TYPE_RGB_8 while
// value holds the number that the macro stands for.
#define ZVK_TEST_FORMAT(F) \
  { #F, F }
const Format kFormats[] = {
    ZVK_TEST_FORMAT(TYPE_RGB_8),         ZVK_TEST_FORMAT(TYPE_BGRA_8),        ZVK_TEST_FORMAT(TYPE_CMYK_16),
    ZVK_TEST_FORMAT(TYPE_CMYK_8_PLANAR), ZVK_TEST_FORMAT(TYPE_GRAY_16_SE),    ZVK_TEST_FORMAT(TYPE_RGBA_FLT),
    ZVK_TEST_FORMAT(TYPE_ARGB_16),       ZVK_TEST_FORMAT(TYPE_KYMC_8),        ZVK_TEST_FORMAT(TYPE_Lab_DBL),
    ZVK_TEST_FORMAT(TYPE_CMYK_8_REV),    ZVK_TEST_FORMAT(TYPE_RGBA_8_PREMUL), ZVK_TEST_FORMAT(TYPE_RGB_15),
    ZVK_TEST_FORMAT(TYPE_RGB_8_DITHER),  ZVK_TEST_FORMAT(TYPE_ABGR_HALF_FLT),
};

// Every predefined format is composed from its fields through PixelFormat and
// the shift functions, and taken apart again by the extract functions.
TEST_F(Engine, FormatWordsComposeAndExtractLikeTheHeaders) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    uint32_t v = f.value;
    // For TYPE_RGB_8 the arguments are colour space 4, channels 3 and bytes 1: 4 << 16 | 3 << 3 |
    // 1 = 0x40019. TYPE_Lab_DBL passes 0 bytes, since 8 does not fit the three-bit field.
    uint32_t composed = U32(
        "PixelFormat", {th::Bool(T_FLOAT(v)), th::Bool(T_OPTIMIZED(v)), th::Int(T_COLORSPACE(v)), th::Bool(T_FLAVOR(v)),
                        th::Bool(T_PLANAR(v)), th::Bool(T_ENDIAN16(v)), th::Bool(T_DOSWAP(v)), th::Int(T_EXTRA(v)),
                        th::Int(T_CHANNELS(v)), th::Int(T_BYTES(v)), th::Bool(T_SWAPFIRST(v))});
    // PixelFormat has no parameters for these three fields, so formats such as TYPE_RGB_15 or
    // TYPE_RGBA_8_PREMUL match only once their bits are added separately.
    composed |= U32("BIT15_SH", {th::Int(T_BIT15(v))}) | U32("DITHER_SH", {th::Int(T_DITHER(v))}) |
                U32("PREMUL_SH", {th::Int(T_PREMUL(v))});
    EXPECT_EQ(composed, v);
    uint32_t rebuilt = 0;
    for (const Field& field : kFields) {
      uint32_t part = U32(std::string("T_") + field.name, {th::Int(v)});
      EXPECT_EQ(part, field.extract(v)) << field.name;
      // The part goes back in as the module extracted it, so this is a full round trip. The final
      // comparison holds only if every bit set in the format belongs to one of the listed fields.
      rebuilt |= U32(std::string(field.name) + "_SH", {th::Int(part)});
    }
    EXPECT_EQ(rebuilt, v);
  }
}

// Pins that the shift functions move the whole argument and drop only what leaves 32 bits, while
// the extract functions mask. In the last PixelFormat call, 9 bytes is binary 1001: the low three
// bits read as 1 byte and the fourth bit lands in the channel field as 1 channel.
TEST_F(Engine, ShiftsAreUnmaskedThirtyTwoBitArithmetic) {
  EXPECT_EQ(U32("PixelFormat", {th::Bool(false), th::Bool(false), th::Int(4), th::Bool(false), th::Bool(false),
                                th::Bool(false), th::Bool(false), th::Int(0), th::Int(3), th::Int(1), th::Bool(false)}),
            0x40019u);
  // 16 channels need five bits but the field has four: 16 << 3 is 0x80, which is the lowest bit of
  // the extra field. The word therefore reads back as 1 extra and 0 channels.
  EXPECT_EQ(U32("CHANNELS_SH", {th::Int(16)}), 0x80u);
  EXPECT_EQ(U32("T_EXTRA", {th::Int(0x80)}), 1u);
  EXPECT_EQ(U32("T_CHANNELS", {th::Int(0x80)}), 0u);
  // 32 << 27 is 2 to the power 32, so nothing is left in the word. For FLOAT_SH, all ones shifted
  // by 22 keep only the top ten bits.
  EXPECT_EQ(U32("DITHER_SH", {th::Int(32)}), 0u);
  EXPECT_EQ(U32("FLOAT_SH", {th::Int(0xFFFFFFFF)}), 0xFFC00000u);
  // An unmasked argument runs into the fields above it.
  EXPECT_EQ(U32("PixelFormat", {th::Bool(false), th::Bool(false), th::Int(0), th::Bool(false), th::Bool(false),
                                th::Bool(false), th::Bool(false), th::Int(0), th::Int(0), th::Int(9), th::Bool(false)}),
            9u);
  // Unlike the shift functions, GridPoints keeps just the low byte before shifting by 16: 257
  // becomes 1, -1 becomes 0xFF and 17 stays 0x11.
  EXPECT_EQ(host.CallModule("GridPoints", {th::Int(257)}).asInt(), 0x10000);
  EXPECT_EQ(host.CallModule("GridPoints", {th::Int(-1)}).asInt(), 0xFF0000);
  EXPECT_EQ(host.CallModule("GridPoints", {th::Int(17)}).asInt(), static_cast<int64_t>(cmsFLAGS_GRIDPOINTS(17)));
}

TEST_F(Engine, TagSignaturesAndText) {
  // The bytes are read from the highest down and the text ends at the first zero byte, so a
  // leading zero gives an empty text and 0x41004243 gives "A". A trailing space is kept, as "bfd "
  // shows.
  struct Case {
    uint32_t tag;
    const char* text;
  } cases[] = {{0x72545243, "rTRC"}, {0x00414243, ""}, {0x41004243, "A"}, {0x62666420, "bfd "}};
  for (const Case& c : cases) {
    Value s = host.CallModule("TagString", {th::Int(c.tag)});
    EXPECT_EQ(host.StringBytes(s), c.text) << std::hex << c.tag;
    if (!s.isNil()) EXPECT_EQ(host.StringEncoding(s), th::kASCII);
  }
  // The way back fills a short text with zero bytes on the right, so "ab" becomes 0x61620000, and
  // takes only the first four bytes of a longer one. Empty and nil both give 0.
  struct Back {
    const char* text;
    uint32_t tag;
  } back[] = {{"ab", 0x61620000}, {"rXYZ", 0x7258595A}, {"bfd ", 0x62666420}, {"", 0}, {"A2B0 and more", 0x41324230}};
  for (const Back& b : back) EXPECT_EQ(U32("TagInteger", {th::Str(b.text)}), b.tag) << b.text;
  EXPECT_EQ(U32("TagInteger", {th::Nil()}), 0u);
}

TEST_F(Engine, ColourSpaceCodesAndChannels) {
  const cmsColorSpaceSignature spaces[] = {cmsSigRgbData,  cmsSigCmykData, cmsSigLabData,
                                           cmsSigGrayData, cmsSigMCH8Data, cmsSigYCbCrData};
  for (cmsColorSpaceSignature s : spaces) {
    EXPECT_EQ(U32("ChannelsOf", {th::Int(s)}), cmsChannelsOf(s));
    int pt = _cmsLCMScolorSpace(s);
    EXPECT_EQ(host.CallModule("ColorSpaceICCtoLCMS", {th::Int(s)}).asInt(), pt);
    EXPECT_EQ(host.CallModule("ColorSpaceLCMStoICC", {th::Int(pt)}).asInt(),
              static_cast<int64_t>(static_cast<uint32_t>(_cmsICCcolorSpace(pt))));
  }
  // A signature that lcms2 does not know still counts as three channels, so the result cannot be
  // used to test whether a colour space is valid.
  EXPECT_EQ(U32("ChannelsOf", {th::Int(0x12345678)}), 3u);
  // The ICC signature comes back zero-extended, the lcms2 code sign-extended.
  EXPECT_GT(host.CallModule("ColorSpaceLCMStoICC", {th::Int(PT_CMYK)}).asInt(), 0);
  EXPECT_EQ(host.CallModule("ColorSpaceICCtoLCMS", {th::Int(0x12345678)}).asInt(),
            _cmsLCMScolorSpace(static_cast<cmsColorSpaceSignature>(0x12345678)));
}

TEST_F(Engine, VersionIntentsAndConstants) {
  EXPECT_EQ(host.StringBytes(host.CallModule("Version")), "2.140");
  EXPECT_EQ(host.CallModule("EncodedCMMversion").asInt(), 2140);
  EXPECT_EQ(host.CallModule("kcmsD50X").asDouble(), 0.9642);
  EXPECT_EQ(host.CallModule("kcmsD50Y").asDouble(), 1.0);
  EXPECT_EQ(host.CallModule("kcmsD50Z").asDouble(), 0.8249);
  EXPECT_EQ(host.CallModule("kcmsPERCEPTUAL_BLACK_X").asDouble(), 0.00336);
  EXPECT_EQ(host.CallModule("kcmsPERCEPTUAL_BLACK_Y").asDouble(), 0.0034731);
  EXPECT_EQ(host.CallModule("kcmsPERCEPTUAL_BLACK_Z").asDouble(), 0.00287);

  // With a limit of 0, lcms2 only returns how many intents there are, which sizes both vectors for
  // the second call. The names point at lcms2's own texts and are not freed here.
  cmsUInt32Number n = cmsGetSupportedIntents(0, nullptr, nullptr);
  std::vector<cmsUInt32Number> codes(n);
  std::vector<char*> names(n);
  cmsGetSupportedIntents(n, codes.data(), names.data());
  Value got = host.CallModule(decl::LCMS2ZVK::GetSupportedIntentCodes);
  Value gotTHR = host.CallModule(decl::LCMS2ZVK::GetSupportedIntentCodesTHR, {th::Nil()});
  Value text = host.CallModule("GetSupportedIntentDescriptions");
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(got)), n);
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(gotTHR)), n);
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(text)), n);
  for (cmsUInt32Number i = 0; i < n; i++) {
    EXPECT_EQ(th::ArrayAt<uint32_t>(th::ArrayOf(got), i), codes[i]);
    EXPECT_EQ(th::ArrayAt<uint32_t>(th::ArrayOf(gotTHR), i), codes[i]);
    EXPECT_EQ(host.StringBytes(th::ArrayStringAt(th::ArrayOf(text), i)), names[i]);
  }
}

TEST_F(Engine, AdaptationStatePerContext) {
  Value context = host.New("LCMS2ContextZVK");
  const char* thr = decl::LCMS2ZVK::SetAdaptationStateTHR;
  // A negative argument only reads the state; 0 or more sets it, and either way the previous value
  // is returned. The start value is kept so that the last call can restore it.
  double start = host.CallModule(decl::LCMS2ZVK::SetAdaptationState, {th::Dbl(-1)}).asDouble();
  EXPECT_EQ(host.CallModule(decl::LCMS2ZVK::SetAdaptationState, {th::Dbl(0.25)}).asDouble(), start);
  EXPECT_EQ(host.CallModule(decl::LCMS2ZVK::SetAdaptationState, {th::Dbl(-1)}).asDouble(), 0.25);
  // A context of its own keeps its own state.
  double own = host.CallModule(thr, {context, th::Dbl(0.75)}).asDouble();
  EXPECT_EQ(own, 1.0);
  EXPECT_EQ(host.CallModule(thr, {context, th::Dbl(-1)}).asDouble(), 0.75);
  // Getting 0.25 back also shows that setting 0.75 in the context left the shared state alone.
  EXPECT_EQ(host.CallModule(decl::LCMS2ZVK::SetAdaptationState, {th::Dbl(start)}).asDouble(), 0.25);
}

TEST_F(Engine, AlarmCodesTakeSixteenLowWords) {
  struct Case {
    std::vector<int64_t> in;
    std::vector<int64_t> out;
  };
  std::vector<int64_t> twenty;
  for (int i = 0; i < 20; i++) twenty.push_back(1000 + i);
  std::vector<int64_t> firstSixteen(twenty.begin(), twenty.begin() + 16);
  std::vector<int64_t> three(16, 0);
  three[0] = 0;
  three[1] = 65535;
  three[2] = 7;
  // The list of 20 is cut to its first sixteen, 1000 to 1015. In the second case 65536 has low
  // word 0 and -1 has 65535, and the places after the third become 0 instead of keeping codes from
  // the case before.
  const Case cases[] = {
      {twenty, firstSixteen},
      {{65536, -1, 7}, three},
      {{}, std::vector<int64_t>(16, 0)},
  };
  for (const Case& c : cases) {
    host.CallModule(decl::LCMS2ZVK::SetAlarmCodes, {IntArray(c.in)});
    EXPECT_EQ(Ints(host.CallModule(decl::LCMS2ZVK::GetAlarmCodes)), c.out);
  }
  host.CallModule(decl::LCMS2ZVK::SetAlarmCodes, {th::Nil()});
  EXPECT_EQ(Ints(host.CallModule(decl::LCMS2ZVK::GetAlarmCodes)), std::vector<int64_t>(16, 0));

  // A context keeps codes of its own.
  Value context = host.New("LCMS2ContextZVK");
  host.CallModule(decl::LCMS2ZVK::SetAlarmCodesTHR, {context, IntArray({1, 2, 3})});
  std::vector<int64_t> mine(16, 0);
  mine[0] = 1, mine[1] = 2, mine[2] = 3;
  EXPECT_EQ(Ints(host.CallModule(decl::LCMS2ZVK::GetAlarmCodesTHR, {context})), mine);
  EXPECT_EQ(Ints(host.CallModule(decl::LCMS2ZVK::GetAlarmCodes)), std::vector<int64_t>(16, 0));
  // Restore lcms2's default alarm codes for later tests.
  host.CallModule(decl::LCMS2ZVK::SetAlarmCodes, {IntArray({0x7F00, 0x7F00, 0x7F00})});
}

// ---------------------------------------------------------------- fast-float
// RGB_8 through the plug-in's transform members with and without the
// fast-float kernels; they must agree within the kernels' tolerance.
class FastFloat : public Engine {
 protected:
  // The transform is created anew on each run because lcms2 picks its kernels at creation; one
  // made before the plug-in was registered would keep the plain ones.
  std::vector<uint8_t> RunRGB8(uint32_t format, int channels) {
    Value srgb = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
    std::string path = std::string(ZVK_LCMS_SRC) + "/testbed/test5.icc";
    Value block = LoadFile(path);
    Value other = host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {block});
    EXPECT_FALSE(other.isNil());
    Value t = host.CallShared("LCMS2TransformZVK", "CreateTransform",
                              {srgb, th::Int(format), other, th::Int(format), th::Int(INTENT_PERCEPTUAL), th::Int(0)});
    EXPECT_FALSE(t.isNil());
    const int w = 64, h = 64;
    // A row of exactly w * channels bytes leaves no padding, so the pixels can be filled and
    // copied out as one run of w * h * channels bytes.
    Value bitmap = host.CallModule(decl::LCMS2ZVK::NewBitmap_RowBytes,
                                   {th::Int(w), th::Int(h), th::Int(cmsSigRgbData), th::Int(w * channels)});
    Value data = host.Get(bitmap, "Data");
    uint8_t* p = static_cast<uint8_t*>(host.MemoryBlockData(data));
    // The pattern depends only on the index, so runs with the same channel count start from
    // identical pixels. At i = 32 it gives 1184 ^ 1 = 1185, stored as 161. The transform writes
    // into the same bitmap, so p then holds the result.
    for (int i = 0; i < w * h * channels; i++) p[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
    EXPECT_TRUE(host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmap, {bitmap}).asBool());
    return std::vector<uint8_t>(p, p + w * h * channels);
  }
  Value LoadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    std::vector<uint8_t> bytes;
    // An int keeps EOF apart from the data byte 0xFF; a narrower type could end the read early in
    // a binary profile.
    int c;
    while (f && (c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    if (f) std::fclose(f);
    Value block = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
    std::memcpy(host.MemoryBlockData(block), bytes.data(), bytes.size());
    return block;
  }
};

TEST_F(FastFloat, SwitchedOnOnceAndAgreesWithThePlainKernels) {
  // Both plain runs must come before the switch, as nothing in this test turns the extensions off
  // again.
  const std::vector<uint8_t> plain = RunRGB8(TYPE_RGB_8, 3);
  const std::vector<uint8_t> plainA = RunRGB8(TYPE_RGBA_8, 4);
  host.CallModule("EnableFastFloatExtensions");
  host.CallModule("EnableFastFloatExtensions");  // a second call changes nothing
  const std::vector<uint8_t> fast = RunRGB8(TYPE_RGB_8, 3);
  const std::vector<uint8_t> fastA = RunRGB8(TYPE_RGBA_8, 4);
  ASSERT_EQ(plain.size(), fast.size());
  int worst = 0, differing = 0;
  for (size_t i = 0; i < plain.size(); i++) {
    int d = std::abs(int(plain[i]) - int(fast[i]));
    worst = std::max(worst, d);
    differing += d != 0;
  }
  // The RGBA run counts towards the largest difference only; the proof that the kernels changed
  // rests on the RGB run.
  for (size_t i = 0; i < plainA.size(); i++) worst = std::max(worst, std::abs(int(plainA[i]) - int(fastA[i])));
  // The 8-bit kernels interpolate on a coarser grid: a few levels apart at most.
  EXPECT_LE(worst, 4);
  // ...and they did take over: the outputs are not bit-identical.
  EXPECT_GT(differing, 0);
}

}  // namespace
