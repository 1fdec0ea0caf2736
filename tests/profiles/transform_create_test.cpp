// Building transforms from profile objects: argument handling, and that the
// lists lcms2 receives are the ones the arguments describe (checked by
// comparing pixels with transforms built by lcms2 directly).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fixtures.h"
#include "zvk_declarations.h"

namespace {

using fixtures::ProfileTest;
using fixtures::ReadFile;
using fixtures::Reports;

// Builds transforms through LCMS2TransformZVK and judges them by nil results, by recorded reports
// and by pixels. For the pixels, Extended and DirectExtended set up the same three-profile chain,
// one through the plug-in and one through lcms2 itself; RunPlugin and RunDirect then send the same
// chart through each, and equal output means the lists arrived as given. Profiles opened directly
// are closed by their unique_ptr, while direct transforms are deleted by hand, in RunDirect or in
// the test.
struct Closer {
  void operator()(void* h) const { cmsCloseProfile(h); }
};
using Profile = std::unique_ptr<void, Closer>;

// A chart of RGB pixels with dark, light and saturated colours, where
// black-point compensation and intents make a difference.
std::vector<uint8_t> Chart() {
  std::vector<uint8_t> px;
  // Steps of 51 give the six levels 0, 51, 102, 153, 204 and 255 per channel, with both ends
  // included. That makes 6 * 6 * 6 = 216 pixels, or 648 bytes.
  for (int r = 0; r < 256; r += 51)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 51) px.insert(px.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
  return px;
}

class Creation : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    // The raw bytes are kept next to the profile object because DirectExtended opens its own lcms2
    // profile from them.
    cmykBytes_ = ReadFile(fixtures::CMYKProfilePath());
    rgb_ = SRGB();
    cmyk_ = FromString(cmykBytes_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
    // usable CMYK profile.
    ASSERT_FALSE(cmyk_.isNil());
  }

  // The fixture's members outlive TearDown, so the host objects in them are released by hand
  // before the base class finishes.
  void TearDown() override {
    rgb_ = th::Value();
    cmyk_ = th::Value();
    ProfileTest::TearDown();
  }

  // The chart through the plug-in's transform, to CMYK_8.
  std::vector<uint8_t> RunPlugin(const th::Value& transform) {
    // Three input bytes become four output bytes per pixel: 648 / 3 * 4 = 864. The size passed to
    // the transform is the pixel count, 216.
    std::vector<uint8_t> in = Chart(), out(in.size() / 3 * 4);
    th::Value ok = host.Call(transform, decl::LCMS2TransformZVK::Transform_Ptr,
                             {th::Ptr(in.data()), th::Ptr(out.data()), th::Int(static_cast<int64_t>(in.size() / 3))});
    EXPECT_TRUE(ok.asBool());
    return out;
  }
  // Takes over the transform and deletes it after use. A null one is recorded as a failure and
  // gives a zero-filled result of the usual size, so the caller can go on to its comparison.
  static std::vector<uint8_t> RunDirect(cmsHTRANSFORM t) {
    std::vector<uint8_t> in = Chart(), out(in.size() / 3 * 4);
    EXPECT_NE(t, nullptr);
    if (t == nullptr) return out;
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
    cmsDeleteTransform(t);
    return out;
  }
  // sRGB -> an abstract colour correction -> CMYK printer, built by lcms2
  // directly with these lists.
  std::vector<uint8_t> DirectExtended(std::vector<cmsBool> bpc, std::vector<cmsUInt32Number> intents,
                                      std::vector<cmsFloat64Number> states) {
    // These three profiles must match the ones in Extended, down to the numbers of the abstract
    // profile; a change on one side only would make the pixel comparisons fail.
    Profile a(cmsCreate_sRGBProfile());
    Profile b(cmsCreateBCHSWabstractProfile(17, 10, 1.2, 20, 1.1, 5000, 6500));
    Profile c(cmsOpenProfileFromMem(cmykBytes_.data(), static_cast<cmsUInt32Number>(cmykBytes_.size())));
    // The list only borrows the handles. The unique_ptrs keep them open until RunDirect has run
    // and deleted the transform.
    cmsHPROFILE list[3] = {a.get(), b.get(), c.get()};
    return RunDirect(cmsCreateExtendedTransform(nullptr, 3, list, bpc.data(), intents.data(), states.data(), nullptr, 0,
                                                TYPE_RGB_8, TYPE_CMYK_8, 0));
  }
  // Nil for a side list stands for a missing Xojo array. The gamut arguments default to no gamut
  // check, which is the setup DirectExtended uses.
  th::Value Extended(const th::Value& bpc, const th::Value& intents, const th::Value& states,
                     const th::Value& gamut = th::Nil(), uint32_t position = 0, uint32_t flags = 0) {
    th::Value abstract = host.CallShared(
        "LCMS2ProfileZVK", "CreateBCHSWabstractProfile",
        {th::Nil(), th::Int(17), th::Dbl(10), th::Dbl(1.2), th::Dbl(20), th::Dbl(1.1), th::Int(5000), th::Int(6500)});
    th::Value profiles = ObjectArray({&rgb_, &abstract, &cmyk_});
    return host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateExtendedTransform,
                           {th::Nil(), profiles, bpc, intents, states, gamut, th::Int(position), th::Int(TYPE_RGB_8),
                            th::Int(TYPE_CMYK_8), th::Int(flags)});
  }
  // T has to be the C++ type that goes with the array type: bool with Boolean, uint32_t with
  // UInt32, double with Double. Naming T in ArrayPut also matters for bool, because indexing a
  // vector<bool> yields a proxy object and not a bool.
  template <typename T>
  th::Value Array(th::ArrayType type, std::vector<T> values) {
    th::Value a = th::NewArray(type, values.size());
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut<T>(th::ArrayOf(a), i, values[i]);
    return a;
  }

  std::string cmykBytes_;
  th::Value rgb_, cmyk_;
};

TEST_F(Creation, SingleAndProofingForms) {
  // No input profile: nil, and lcms2 is not asked.
  th::Value handler = NewHandler();
  // Installed first so that the Reports() check further down can tell a refusal by the plug-in
  // from one by lcms2.
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {handler});
  EXPECT_TRUE(host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                              {th::Nil(), th::Int(TYPE_RGB_8), rgb_, th::Int(TYPE_RGB_8), th::Int(0)})
                  .isNil());
  // NewInstance makes the object without a constructor call, so it is not nil but has no profile
  // handle.
  th::Value empty = host.NewInstance("LCMS2ProfileZVK");
  EXPECT_TRUE(host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                              {empty, th::Int(TYPE_RGB_8), rgb_, th::Int(TYPE_RGB_8), th::Int(0)})
                  .isNil());
  EXPECT_TRUE(
      host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateProofingTransform,
                      {th::Nil(), th::Int(TYPE_RGB_8), rgb_, th::Int(TYPE_RGB_8), cmyk_, th::Int(0), th::Int(1)})
          .isNil());
  // Covers the nil input, the input without a handle and the proofing form together: had lcms2
  // been asked and refused, the handler would have a report.
  EXPECT_TRUE(Reports().empty());

  // A nil output profile: whatever lcms2 builds from the input alone.
  th::Value toPCS = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                    {rgb_, th::Int(TYPE_RGB_8), th::Nil(), th::Int(TYPE_XYZ_DBL), th::Int(0)});
  Profile srgb(cmsCreate_sRGBProfile());
  cmsHTRANSFORM direct = cmsCreateTransform(srgb.get(), TYPE_RGB_8, nullptr, TYPE_XYZ_DBL, 0, 0);
  // Compares only whether a transform exists, so the test follows lcms2's own decision and does
  // not fix one.
  EXPECT_EQ(toPCS.isNil(), direct == nullptr);
  if (direct) cmsDeleteTransform(direct);

  th::Value t = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                {rgb_, th::Int(TYPE_RGB_8), cmyk_, th::Int(TYPE_CMYK_8), th::Int(1)});
  ASSERT_FALSE(t.isNil());
  EXPECT_NE(HandleOf(t), 0);
  EXPECT_TRUE(host.Get(t, "Context").isNil());
  // The CMYK printer is the device being simulated between two sRGB ends. Intent 0 is perceptual
  // and proofing intent 1 relative colorimetric; the soft-proofing flag is what makes lcms2 use
  // the proofing profile.
  th::Value proof = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateProofingTransform,
                                    {rgb_, th::Int(TYPE_RGB_8), rgb_, th::Int(TYPE_RGB_8), cmyk_, th::Int(0),
                                     th::Int(1), th::Int(cmsFLAGS_SOFTPROOFING)});
  EXPECT_FALSE(proof.isNil());
  // Formats that do not fit the profiles are lcms2's to refuse.
  EXPECT_TRUE(host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                              {rgb_, th::Int(TYPE_CMYK_8), cmyk_, th::Int(TYPE_CMYK_8), th::Int(0)})
                  .isNil());
  // Here the request did reach lcms2, so its refusal leaves a report, unlike the nil inputs above.
  EXPECT_FALSE(Reports().empty());
}

TEST_F(Creation, MultiprofileLists) {
  th::Value handler = NewHandler();
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {handler});
  th::Value one = ObjectArray({&rgb_});
  th::Value t = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateMultiprofileTransform,
                                {one, th::Int(TYPE_RGB_8), th::Int(TYPE_XYZ_DBL), th::Int(0)});
  Profile srgb(cmsCreate_sRGBProfile());
  cmsHPROFILE single[1] = {srgb.get()};
  cmsHTRANSFORM direct = cmsCreateMultiprofileTransform(single, 1, TYPE_RGB_8, TYPE_XYZ_DBL, 0, 0);
  // As with a nil output profile, a list of one is held to whatever lcms2 does with the same list.
  EXPECT_EQ(t.isNil(), direct == nullptr);
  if (direct) cmsDeleteTransform(direct);

  th::Value two = ObjectArray({&rgb_, &cmyk_});
  th::Value toCMYK = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateMultiprofileTransform,
                                     {two, th::Int(TYPE_RGB_8), th::Int(TYPE_CMYK_8), th::Int(0)});
  EXPECT_FALSE(toCMYK.isNil());

  // Nothing to build from: nil without asking lcms2.
  th::Value empty = th::NewArray(th::ArrayType::Object, 0);
  // The first entry is usable in this list and in the next, so a nil result shows that a single
  // bad entry refuses the whole list instead of being skipped.
  th::Value withNil = ObjectArray({&rgb_, nullptr});
  th::Value blank = host.NewInstance("LCMS2ProfileZVK");
  th::Value withBlank = ObjectArray({&rgb_, &blank});
  for (const th::Value* profiles : {&empty, &withNil, &withBlank}) {
    EXPECT_TRUE(host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateMultiprofileTransform,
                                {*profiles, th::Int(TYPE_RGB_8), th::Int(TYPE_RGB_8), th::Int(0)})
                    .isNil());
  }
  EXPECT_TRUE(host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateMultiprofileTransform,
                              {th::Nil(), th::Int(TYPE_RGB_8), th::Int(TYPE_RGB_8), th::Int(0)})
                  .isNil());
  EXPECT_TRUE(Reports().empty());

  // lcms2 takes at most 255 profiles.
  std::vector<const th::Value*> many(256, &rgb_);
  // One more than the limit, all pointing at the same valid profile, so that only the count can be
  // the reason for refusal.
  th::Value tooMany = ObjectArray(many);
  th::Value context = NewContext();
  // The context is new and starts with the default handler, so it needs this one set before its
  // range error can be seen.
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandlerTHR, {context, handler});
  EXPECT_TRUE(host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateMultiprofileTransformTHR,
                              {context, tooMany, th::Int(TYPE_RGB_8), th::Int(TYPE_RGB_8), th::Int(0)})
                  .isNil());
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].code, static_cast<uint32_t>(cmsERROR_RANGE));
}

TEST_F(Creation, ExtendedSideLists) {
  const std::vector<uint8_t> plain = DirectExtended({0, 0, 0}, {1, 1, 1}, {0, 0, 0});
  const std::vector<uint8_t> firstBPC = DirectExtended({0, 0, 1}, {1, 1, 1}, {0, 0, 0});
  // If both settings gave the same pixels, the comparison with firstBPC below would pass even with
  // the BPC list lost.
  ASSERT_NE(plain, firstBPC) << "the chart does not show black-point compensation";

  // BPC {false, false, true}; Intents {1, 1, 1, 3}: the fourth is ignored;
  // no adaptation states: all 0.
  th::Value t = Extended(Array<bool>(th::ArrayType::Boolean, {false, false, true}),
                         Array<uint32_t>(th::ArrayType::UInt32, {1, 1, 1, 3}), th::Nil());
  ASSERT_FALSE(t.isNil());
  EXPECT_EQ(RunPlugin(t), firstBPC);

  // Each list goes to its own argument.
  const std::vector<uint8_t> mixed = DirectExtended({1, 0, 1}, {3, 0, 1}, {1, 0.5, 0});
  // The three lists differ from one another, so a swap would change what lcms2 receives. The
  // fourth adaptation state, 7, lies past the three profiles and must have no effect.
  th::Value t2 =
      Extended(Array<bool>(th::ArrayType::Boolean, {true, false, true}),
               Array<uint32_t>(th::ArrayType::UInt32, {3, 0, 1}), Array<double>(th::ArrayType::Double, {1, 0.5, 0, 7}));
  ASSERT_FALSE(t2.isNil());
  EXPECT_EQ(RunPlugin(t2), mixed);

  // Missing side arrays read as off, perceptual and 0.
  th::Value t3 = Extended(th::Nil(), th::Nil(), th::Nil());
  ASSERT_FALSE(t3.isNil());
  // The expected side spells the defaults out as three zeros per list; intent 0 is perceptual.
  EXPECT_EQ(RunPlugin(t3), DirectExtended({0, 0, 0}, {0, 0, 0}, {0, 0, 0}));
}

TEST_F(Creation, ExtendedGamutPosition) {
  // lcms2 reads GamutPCSposition profiles for the gamut check and does not
  // check there are that many: outside 1 .. 3 is refused here.
  for (uint32_t position : {0u, 4u, 300u}) {
    // The chain has three profiles: 0 is just below the range, 4 just above it, and 300 far
    // outside. The gamut profile and the flag are both valid, which leaves the position as the
    // only fault.
    EXPECT_TRUE(Extended(th::Nil(), th::Nil(), th::Nil(), cmyk_, position, cmsFLAGS_GAMUTCHECK).isNil()) << position;
  }
  // Position 1 is the lowest accepted value and shows that the nil results above do not come from
  // the gamut profile or the flag.
  EXPECT_FALSE(Extended(th::Nil(), th::Nil(), th::Nil(), cmyk_, 1, cmsFLAGS_GAMUTCHECK).isNil());
  // Without gamut checking the position is not used.
  EXPECT_FALSE(Extended(th::Nil(), th::Nil(), th::Nil(), th::Nil(), 0, 0).isNil());
}

TEST_F(Creation, ExtendedWithNilProfileArray) {
  // A nil profile array gives nil even though the formats are valid. Flags is left out and takes
  // its declared default.
  EXPECT_TRUE(host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateExtendedTransform,
                              {th::Nil(), th::Nil(), th::Nil(), th::Nil(), th::Nil(), th::Nil(), th::Int(0),
                               th::Int(TYPE_RGB_8), th::Int(TYPE_RGB_8)})
                  .isNil());
}

TEST_F(Creation, TransformWhoseObjectCannotBeMadeIsNotLeaked) {
  // Makes the host refuse to create objects of this class, so the call fails at wrapping the
  // result although its profiles and formats are fine.
  host.settings().refused.insert("LCMS2TransformZVK");
  th::Value t = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                {rgb_, th::Int(TYPE_RGB_8), rgb_, th::Int(TYPE_RGB_8), th::Int(0)});
  // Lifted right after the one call, so later transform objects can be made again. The caller
  // should see a plain nil and no exception.
  host.settings().refused.erase("LCMS2TransformZVK");
  EXPECT_TRUE(t.isNil());
  EXPECT_FALSE(t.raised());
}

}  // namespace
