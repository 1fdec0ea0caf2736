// Profiles built from white points, primaries and curves, compared with the
// profiles lcms2 makes from the same values: saved bytes (creation date and
// ID aside), and the curves read back through lcms2.
#include "curves.h"

namespace {

using curves::CurveTest;
using curves::Oracle;

constexpr char kProfile[] = "LCMS2ProfileZVK";
constexpr char kRGB[] = "CreateRGBProfile";
constexpr char kLink[] = "CreateLinearizationDeviceLink";

// Chromaticities with Y = 1. They go both to lcms2 directly and, through XyY and Triple, to the
// plug-in, so the two sides start from identical doubles.
const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE kRec709 = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

// cmsHPROFILE is a plain void pointer, which the default deleter of unique_ptr cannot delete, so
// Profile needs this one.
struct ProfileClose {
  void operator()(void* h) const { cmsCloseProfile(h); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

// Adds profile helpers to the curve builders: inputs are built as host objects, the result is
// saved to bytes, and those bytes are either compared with lcms2's own or reopened so that lcms2
// can read the tags.
class CreatorTest : public CurveTest {
 protected:
  th::Value XyY(const cmsCIExyY& value) {
    // The values are written straight into the object's record, so no property setter takes part
    // in the test.
    th::Value v = host.NewInstance("LCMS2CIExyYZVK");
    *static_cast<CIExyYData*>(host.Record(v)) = value;
    return v;
  }
  // A triple whose members are xyY objects of `value`; nil where `present` says so.
  th::Value Triple(const cmsCIExyYTRIPLE& value, bool red = true, bool green = true, bool blue = true) {
    th::Value t = host.NewInstance("LCMS2CIExyYTripleZVK");
    TripleData* members = static_cast<TripleData*>(host.Record(t));
    // Detach takes the object out of the temporary Value, so that the record's member holds it
    // after the statement ends. A colour that is switched off is not written at all.
    if (red) members->Red = static_cast<REALobject>(XyY(value.Red).Detach());
    if (green) members->Green = static_cast<REALobject>(XyY(value.Green).Detach());
    if (blue) members->Blue = static_cast<REALobject>(XyY(value.Blue).Detach());
    return t;
  }

  std::string Saved(const th::Value& profile) {
    // A profile that cannot be saved gives an empty string, which differs from the bytes of a
    // saved one and so shows up in a comparison.
    th::Value s = host.Call(profile, "SaveProfileToString");
    return s.isNil() ? std::string() : host.StringBytes(s);
  }
  static std::string Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    // The first call has no buffer and only reports the size needed; the second fills a string of
    // exactly that size.
    if (!cmsSaveProfileToMem(profile, nullptr, &size)) return std::string();
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, &bytes[0], &size);
    return bytes;
  }
  // The bytes of a saved profile without its creation date and ID.
  static std::string Comparable(std::string bytes) {
    // In the ICC header the creation date takes bytes 24 to 35 and the profile ID bytes 84 to 99,
    // hence the minimum of 100. Zeros replace them one for one, so every later offset stays put. A
    // shorter string, such as the empty one of a failed save, is returned unchanged.
    if (bytes.size() >= 100) {
      bytes.replace(24, 12, 12, '\0');
      bytes.replace(84, 16, 16, '\0');
    }
    return bytes;
  }
  // The plug-in's profile is the one lcms2 makes (both nil, or the same bytes).
  void ExpectSameProfile(const th::Value& profile, cmsHPROFILE expected, const std::string& what) {
    // Takes ownership before the first ASSERT can return, so callers pass a newly created profile
    // directly and must not close it themselves.
    Profile owned(expected);
    ASSERT_EQ(profile.isNil(), expected == nullptr) << what;
    if (expected != nullptr) EXPECT_EQ(Comparable(Saved(profile)), Comparable(Saved(expected))) << what;
  }
  // The plug-in's profile, reopened by lcms2.
  Profile Reopen(const th::Value& profile) {
    // lcms2 copies the block when it opens it for reading, so the profile may outlive this local
    // string.
    std::string bytes = Saved(profile);
    return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  }

  th::Value RGB(const th::Value& white, const th::Value& primaries, const th::Value& curves) {
    return host.CallShared(kProfile, kRGB, {th::Nil(), white, primaries, curves});
  }
};

TEST_F(CreatorTest, RGBProfileTakesThreeCurvesOrSharesOne) {
  // The last one is an object without an lcms2 curve behind it, which is a different case from a
  // nil element.
  th::Value g22 = Gamma(2.2), g18 = Gamma(1.8), g10 = Gamma(1.0), empty = host.New(curves::kToneCurve);
  Oracle o22(cmsBuildGamma(nullptr, 2.2)), o18(cmsBuildGamma(nullptr, 1.8)), o10(cmsBuildGamma(nullptr, 1.0));
  struct Case {
    const char* what;
    std::vector<const th::Value*> curves;
    // These pointers are borrowed from the Oracles above, and the list borrows the Values, so both
    // must be declared before the cases and outlive them.
    const cmsToneCurve* red;  // nullptr: no curves at all
    const cmsToneCurve* green;
    const cmsToneCurve* blue;
  };
  // With one or two elements the first curve serves all three channels; from three on, the first
  // three go to red, green and blue in order. If a curve that is needed is nil or empty, the
  // profile gets no curves at all, not just one channel fewer: {2.2, nil, 1.0} leaves red and blue
  // without a curve too.
  const Case cases[] = {
      {"one curve", {&g22}, o22.get(), o22.get(), o22.get()},
      {"two curves, the second unused", {&g22, &g18}, o22.get(), o22.get(), o22.get()},
      {"three curves", {&g22, &g18, &g10}, o22.get(), o18.get(), o10.get()},
      {"four curves, the fourth unused", {&g10, &g18, &g22, &g10}, o10.get(), o18.get(), o22.get()},
      {"three with a nil one", {&g22, nullptr, &g10}, nullptr, nullptr, nullptr},
      {"three with an empty one", {&g22, &g18, &empty}, nullptr, nullptr, nullptr},
      {"a nil one alone", {nullptr}, nullptr, nullptr, nullptr},
      {"no curves", {}, nullptr, nullptr, nullptr},
  };
  th::Value white = XyY(kD65), primaries = Triple(kRec709);
  for (const Case& c : cases) {
    th::Value profile = RGB(white, primaries, ObjectArray(c.curves));
    // Unusable curves do not make the call fail; the profile is still built, without its curve
    // tags.
    ASSERT_FALSE(profile.isNil()) << c.what;
    Profile h = Reopen(profile);
    ASSERT_NE(h, nullptr) << c.what;
    const cmsTagSignature tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const cmsToneCurve* expected[3] = {c.red, c.green, c.blue};
    for (int i = 0; i < 3; i++) {
      // The curve belongs to the open profile, so it is not freed here and is valid only while h
      // lives. An absent tag reads as nullptr.
      const cmsToneCurve* read = static_cast<const cmsToneCurve*>(cmsReadTag(h.get(), tags[i]));
      if (expected[i] == nullptr) {
        EXPECT_EQ(read, nullptr) << c.what << " channel " << i;
        continue;
      }
      ASSERT_NE(read, nullptr) << c.what << " channel " << i;
      EXPECT_EQ(Eval16(read), Eval16(expected[i])) << c.what << " channel " << i;
    }
    if (c.curves.size() == 1 && c.red != nullptr) {
      // lcms2 stores one curve shared by the three channels.
      EXPECT_NE(cmsTagLinkedTo(h.get(), cmsSigGreenTRCTag), 0) << c.what;
      EXPECT_NE(cmsTagLinkedTo(h.get(), cmsSigBlueTRCTag), 0) << c.what;
    }
  }
  // A nil array is accepted like an empty one.
  EXPECT_FALSE(RGB(white, primaries, th::Nil()).isNil());
}

TEST_F(CreatorTest, RGBProfileReadsWhitePointAndPrimaries) {
  cmsCIExyYTRIPLE noGreen = kRec709;
  // A nil member of the triple must reach lcms2 as three zeros, so the expected profile is made
  // from a copy with green cleared.
  noGreen.Green = cmsCIExyY{0, 0, 0};
  Oracle g22(cmsBuildGamma(nullptr, 2.2));
  // The same pointer three times is what the plug-in should pass for the one-element list below.
  // Separate copies would be stored unlinked and the saved bytes would differ.
  cmsToneCurve* three[3] = {g22.get(), g22.get(), g22.get()};
  th::Value curve = Gamma(2.2);
  th::Value list = ObjectArray({&curve});
  th::Value white = XyY(kD65);

  ExpectSameProfile(RGB(white, Triple(kRec709), list), cmsCreateRGBProfile(&kD65, &kRec709, three), "all given");
  ExpectSameProfile(RGB(white, Triple(kRec709, true, false, true), list), cmsCreateRGBProfile(&kD65, &noGreen, three),
                    "nil green is 0, 0, 0");
  ExpectSameProfile(RGB(white, th::Nil(), list), cmsCreateRGBProfile(&kD65, nullptr, three), "no primaries");
  // lcms2 writes the colorants only when it has both white point and primaries, so here the
  // primaries have no effect on either side.
  ExpectSameProfile(RGB(th::Nil(), Triple(kRec709), list), cmsCreateRGBProfile(nullptr, &kRec709, three),
                    "no white point");
}

TEST_F(CreatorTest, GrayAndLabProfilesAreLcms2s) {
  // Points to lcms2's own constant, so it is not freed.
  const cmsCIExyY* d50 = cmsD50_xyY();
  Oracle g22(cmsBuildGamma(nullptr, 2.2));
  th::Value curve = Gamma(2.2), white = XyY(*d50), d65 = XyY(kD65);
  const char gray[] = "CreateGrayProfile";

  ExpectSameProfile(host.CallShared(kProfile, gray, {th::Nil(), white, curve}), cmsCreateGrayProfile(d50, g22.get()),
                    "gray");
  // A nil curve or white point must arrive as a null pointer; lcms2 then makes the profile without
  // the matching tag.
  ExpectSameProfile(host.CallShared(kProfile, gray, {th::Nil(), white, th::Nil()}), cmsCreateGrayProfile(d50, nullptr),
                    "gray without a curve");
  ExpectSameProfile(host.CallShared(kProfile, gray, {th::Nil(), th::Nil(), curve}),
                    cmsCreateGrayProfile(nullptr, g22.get()), "gray without a white point");

  // Called without arguments, so the defaults are tested too: no white point, for which lcms2
  // takes D50.
  ExpectSameProfile(host.CallShared(kProfile, "CreateLab4Profile"), cmsCreateLab4Profile(nullptr), "Lab v4, D50");
  ExpectSameProfile(host.CallShared(kProfile, "CreateLab2Profile"), cmsCreateLab2Profile(nullptr), "Lab v2, D50");
  ExpectSameProfile(host.CallShared(kProfile, "CreateLab4Profile", {th::Nil(), d65}), cmsCreateLab4Profile(&kD65),
                    "Lab v4, D65");
  ExpectSameProfile(host.CallShared(kProfile, "CreateLab2Profile", {th::Nil(), d65}), cmsCreateLab2Profile(&kD65),
                    "Lab v2, D65");

  // A profile made in a context keeps it.
  th::Value context = host.New("LCMS2ContextZVK");
  th::Value lab = host.CallShared(kProfile, "CreateLab4Profile", {context});
  ASSERT_FALSE(lab.isNil());
  // Compares the objects themselves, so another context object with the same settings would not
  // pass.
  EXPECT_EQ(host.Get(lab, "Context").obj(), context.obj());
}

// Up to sixteen curves are read, one per channel; lcms2 takes as many as the
// colour space has.
TEST_F(CreatorTest, LinearizationDeviceLinkCurves) {
  // Gammas run from 1.0 to 2.9 in steps of 0.1, all different, so that a curve on the wrong
  // channel shows: at 0.8, gamma 1.0 gives 0.8 and gamma 1.1 about 0.782, far beyond the tolerance
  // of 1e-4.
  std::vector<th::Value> gammas;
  std::vector<Oracle> oracles;
  for (int i = 0; i < 20; i++) {
    gammas.push_back(Gamma(1.0 + 0.1 * i));
    oracles.emplace_back(cmsBuildGamma(nullptr, 1.0 + 0.1 * i));
  }
  // Gives pointers into gammas, so n must not exceed 20 and gammas must not grow afterwards.
  auto first = [&](size_t n) {
    std::vector<const th::Value*> list;
    for (size_t i = 0; i < n; i++) list.push_back(&gammas[i]);
    return list;
  };
  auto link = [&](uint32_t space, const th::Value& curves) {
    return host.CallShared(kProfile, kLink, {th::Nil(), th::Int(space), curves});
  };
  // Each channel of the link's pipeline follows its own curve.
  auto expectChannels = [&](const th::Value& profile, int channels, bool linear, const char* what) {
    ASSERT_FALSE(profile.isNil()) << what;
    Profile h = Reopen(profile);
    // A device link keeps its pipeline in this tag. The pipeline belongs to h and is not freed
    // here.
    const cmsPipeline* lut = static_cast<const cmsPipeline*>(cmsReadTag(h.get(), cmsSigAToB0Tag));
    ASSERT_NE(lut, nullptr) << what;
    ASSERT_EQ(static_cast<int>(cmsPipelineInputChannels(lut)), channels) << what;
    for (float x : {0.2f, 0.5f, 0.8f}) {
      float in[cmsMAXCHANNELS], out[cmsMAXCHANNELS];
      // Every channel gets the same input, so differences between the outputs come from the curves
      // alone.
      for (int c = 0; c < channels; c++) in[c] = x;
      cmsPipelineEvalFloat(in, out, lut);
      for (int c = 0; c < channels; c++) {
        // For a linear link the output must equal the input and the oracles are not consulted.
        const float expected = linear ? x : cmsEvalToneCurveFloat(oracles[c].get(), x);
        EXPECT_NEAR(out[c], expected, 1e-4) << what << " channel " << c << " at " << x;
      }
    }
  };

  expectChannels(link(cmsSigRgbData, ObjectArray(first(3))), 3, false, "RGB");
  // This space has 15 channels, so of the 20 curves given 16 are read and the first 15 used.
  expectChannels(link(cmsSigMCHFData, ObjectArray(first(20))), 15, false, "15 channels from 20 curves");
  expectChannels(link(cmsSigRgbData, ObjectArray({})), 3, true, "no curves: linear");
  expectChannels(link(cmsSigCmykData, th::Nil()), 4, true, "nil curves: linear");

  // Channels use indexes 0 to 14. Index 15 is the last one read but has no channel, and index 18
  // is not read, so neither hole may make the call fail.
  std::vector<const th::Value*> holed = first(20);
  holed[15] = nullptr;  // past the channels of any colour space
  holed[18] = nullptr;  // past the sixteen read
  expectChannels(link(cmsSigMCHFData, ObjectArray(holed)), 15, false, "nil past the channels");
  // Index 1 belongs to a channel in use, so now the whole call returns nil instead of leaving that
  // channel linear.
  holed[1] = nullptr;
  EXPECT_TRUE(link(cmsSigMCHFData, ObjectArray(holed)).isNil()) << "a channel without a curve";
  // Too few curves are refused, unlike none at all, which gives a linear link: here the fourth
  // channel would have no curve.
  EXPECT_TRUE(link(cmsSigCmykData, ObjectArray(first(3))).isNil()) << "CMYK from three curves";
  // Three usable curves are passed, so the refusal is due to the colour space and not to the list.
  EXPECT_TRUE(link(0x12345678, ObjectArray(first(3))).isNil()) << "unknown colour space";
}

}  // namespace
