// Building transforms where lcms2 alone would go wrong: the plain creators
// work in their profile's context, the gamut check guards apply only when
// lcms2 would build a gamut check, a gamut check lcms2 could not build gives
// nil instead of a transform that crashes on its first pixel, and a
// transform without a pipeline makes no device link.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "lcms2_internal.h"
#include "zvk_declarations.h"

namespace {

using fixtures::ProfileTest;
using fixtures::ReadFile;
using fixtures::Reports;

// A CMYK printer profile whose header names no colour space: lcms2 opens it
// but cannot build a gamut check through it.
std::string NoColourSpace(std::string bytes) {
  std::memset(&bytes[16], 0, 4);
  return bytes;
}

class TransformGuards : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    cmykBytes_ = ReadFile(fixtures::CMYKProfilePath());
    brokenBytes_ = NoColourSpace(cmykBytes_);
  }

  th::Value Proofing(const char* member, const th::Value& context, const th::Value& in, const th::Value& proof,
                     uint32_t flags) {
    th::Args args = {in, th::Int(TYPE_RGB_8), in, th::Int(TYPE_RGB_8), proof, th::Int(0), th::Int(1), th::Int(flags)};
    if (member == decl::LCMS2TransformZVK::CreateProofingTransformTHR) args.insert(args.begin(), context);
    return host.CallShared("LCMS2TransformZVK", member, args);
  }
  th::Value Extended(const th::Value& profiles, const th::Value& gamut, uint32_t position, uint32_t flags) {
    return host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateExtendedTransform,
                           {th::Nil(), profiles, th::Nil(), th::Nil(), th::Nil(), gamut, th::Int(position),
                            th::Int(TYPE_RGB_8), th::Int(TYPE_RGB_8), th::Int(flags)});
  }
  // Whether a transform runs over a few pixels (it would crash if it read a
  // pipeline lcms2 did not build).
  bool Runs(const th::Value& transform) {
    uint8_t in[12] = {0, 0, 0, 255, 255, 255, 255, 0, 0, 10, 200, 30}, out[12] = {};
    return host.Call(transform, decl::LCMS2TransformZVK::Transform_Ptr, {th::Ptr(in), th::Ptr(out), th::Int(4)})
        .asBool();
  }

  std::string cmykBytes_, brokenBytes_;
};

TEST_F(TransformGuards, PlainCreatorsBuildInTheirProfilesContextAndKeepIt) {
  th::Value handler = NewHandler();
  th::Value transform;
  {
    th::Value context = NewContext();
    host.CallModule(decl::LCMS2ZVK::SetLogErrorHandlerTHR, {context, handler});
    th::Value rgb = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {context});
    th::Value list = ObjectArray({&rgb, &rgb});
    // An input format of the wrong colour space: lcms2 reports it to the
    // context the transform is built in.
    struct Case {
      const char* name;
      std::function<th::Value(uint32_t inputFormat)> create;
    } cases[] = {
        {"CreateTransform",
         [&](uint32_t f) {
           return host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                  {rgb, th::Int(f), rgb, th::Int(TYPE_RGB_8), th::Int(0), th::Int(0)});
         }},
        {"CreateProofingTransform",
         [&](uint32_t f) {
           return host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateProofingTransform,
                                  {rgb, th::Int(f), rgb, th::Int(TYPE_RGB_8), rgb, th::Int(0), th::Int(1),
                                   th::Int(cmsFLAGS_SOFTPROOFING)});
         }},
        {"CreateMultiprofileTransform",
         [&](uint32_t f) {
           return host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateMultiprofileTransform,
                                  {list, th::Int(f), th::Int(TYPE_RGB_8), th::Int(0), th::Int(0)});
         }},
    };
    for (const Case& c : cases) {
      Reports().clear();
      EXPECT_TRUE(c.create(TYPE_CMYK_8).isNil()) << c.name;
      ASSERT_EQ(Reports().size(), 1u) << c.name;
      EXPECT_EQ(Reports()[0].context, context.obj()) << c.name;

      th::Value built = c.create(TYPE_RGB_8);
      ASSERT_FALSE(built.isNil()) << c.name;
      EXPECT_EQ(host.Get(built, "Context").obj(), context.obj()) << c.name;
      EXPECT_TRUE(Runs(built)) << c.name;
      transform = built;
    }
  }
  // The last transform is all that keeps the context now.
  EXPECT_EQ(host.LiveObjects("LCMS2ContextZVK"), 1u);
  transform = th::Value();
  EXPECT_EQ(host.LiveObjects("LCMS2ContextZVK"), 0u);

  // A profile made without a context gives a transform without one.
  th::Value rgb = SRGB();
  th::Value plain = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                    {rgb, th::Int(TYPE_RGB_8), rgb, th::Int(TYPE_RGB_8), th::Int(0), th::Int(0)});
  ASSERT_FALSE(plain.isNil());
  EXPECT_TRUE(host.Get(plain, "Context").isNil());
}

TEST_F(TransformGuards, GamutPositionMattersOnlyWhenLcms2BuildsAGamutCheck) {
  th::Value rgb = SRGB();
  th::Value cmyk = FromString(cmykBytes_);
  th::Value profiles = ObjectArray({&rgb, &rgb});
  struct Case {
    const char* what;
    bool withGamutProfile;
    uint32_t position;
    uint32_t flags;
    bool built;
  } cases[] = {
      {"gamut profile, position 0", true, 0, cmsFLAGS_GAMUTCHECK, false},
      {"gamut profile, position past the profiles", true, 3, cmsFLAGS_GAMUTCHECK, false},
      {"gamut profile, position 1", true, 1, cmsFLAGS_GAMUTCHECK, true},
      {"no gamut profile: lcms2 drops the check", false, 0, cmsFLAGS_GAMUTCHECK, true},
      {"no gamut profile, position past the profiles", false, 300, cmsFLAGS_GAMUTCHECK, true},
      {"null transform ignores the profiles", true, 0, cmsFLAGS_GAMUTCHECK | cmsFLAGS_NULLTRANSFORM, true},
      {"no gamut check asked", true, 0, 0, true},
  };
  for (const Case& c : cases) {
    th::Value t = Extended(profiles, c.withGamutProfile ? cmyk : th::Nil(), c.position, c.flags);
    EXPECT_EQ(!t.isNil(), c.built) << c.what;
    if (!t.isNil()) EXPECT_TRUE(Runs(t)) << c.what;
  }
}

TEST_F(TransformGuards, AGamutCheckLcms2CouldNotBuildGivesNil) {
  // What lcms2 does with this profile by itself: it returns a transform
  // without the gamut check pipeline, which the first pixel would read.
  {
    cmsHPROFILE rgb = cmsCreate_sRGBProfile();
    cmsHPROFILE broken = cmsOpenProfileFromMem(brokenBytes_.data(), static_cast<cmsUInt32Number>(brokenBytes_.size()));
    ASSERT_NE(broken, nullptr);
    cmsHTRANSFORM t = cmsCreateProofingTransform(rgb, TYPE_RGB_8, rgb, TYPE_RGB_8, broken, 0, 1,
                                                 cmsFLAGS_GAMUTCHECK | cmsFLAGS_SOFTPROOFING);
    ASSERT_NE(t, nullptr) << "lcms2 no longer builds this transform; the fixture needs another fault";
    EXPECT_EQ(static_cast<_cmsTRANSFORM*>(t)->GamutCheck, nullptr);
    cmsDeleteTransform(t);
    cmsCloseProfile(broken);
    cmsCloseProfile(rgb);
  }
  th::Value rgb = SRGB();
  th::Value broken = FromString(brokenBytes_);
  th::Value sound = FromString(cmykBytes_);
  ASSERT_FALSE(broken.isNil());
  th::Value context = NewContext();
  const uint32_t kGamut = cmsFLAGS_GAMUTCHECK | cmsFLAGS_SOFTPROOFING;
  for (const char* member :
       {decl::LCMS2TransformZVK::CreateProofingTransform, decl::LCMS2TransformZVK::CreateProofingTransformTHR}) {
    EXPECT_TRUE(Proofing(member, context, rgb, broken, kGamut).isNil());
    EXPECT_TRUE(Proofing(member, context, rgb, broken, cmsFLAGS_GAMUTCHECK).isNil());
    // The same profile without a gamut check, and a sound profile with one.
    th::Value softProof = Proofing(member, context, rgb, broken, cmsFLAGS_SOFTPROOFING);
    if (!softProof.isNil()) EXPECT_TRUE(Runs(softProof));
    th::Value checked = Proofing(member, context, rgb, sound, kGamut);
    ASSERT_FALSE(checked.isNil());
    EXPECT_TRUE(Runs(checked));
  }
  th::Value profiles = ObjectArray({&rgb, &rgb});
  EXPECT_TRUE(Extended(profiles, broken, 1, cmsFLAGS_GAMUTCHECK).isNil());
  th::Value checked = Extended(profiles, sound, 1, cmsFLAGS_GAMUTCHECK);
  ASSERT_FALSE(checked.isNil());
  EXPECT_TRUE(Runs(checked));
}

TEST_F(TransformGuards, ATransformWithoutPipelineMakesNoDeviceLink) {
  th::Value rgb = SRGB();
  constexpr auto& kDeviceLink = decl::LCMS2TransformZVK::ToDeviceLink;
  th::Value null = host.CallShared(
      "LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
      {rgb, th::Int(TYPE_RGB_8), rgb, th::Int(TYPE_RGB_8), th::Int(0), th::Int(cmsFLAGS_NULLTRANSFORM)});
  ASSERT_FALSE(null.isNil());
  th::Value link = host.Call(null, kDeviceLink, {th::Dbl(4.3), th::Int(0)});
  EXPECT_TRUE(link.isNil());
  EXPECT_FALSE(link.raised());

  th::Value real = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                   {rgb, th::Int(TYPE_RGB_8), rgb, th::Int(TYPE_RGB_8), th::Int(0), th::Int(0)});
  EXPECT_FALSE(host.Call(real, kDeviceLink, {th::Dbl(4.3), th::Int(0)}).isNil());
}

}  // namespace
