// D2Bx and B2Dx tags hold their pipelines as multiProcessElement tags, whose
// curve sets are segmented curves.  lcms2 wrote a stage's curves as
// segmented ones without asking whether they have segments, so a stage of
// tabulated curves in such a tag crashed every member that serialises the
// profile or the tag.  Now the tag cannot be serialised and each of those
// members fails; segmented curves give lcms2 2.14's bytes as before.
#include <string>
#include <vector>

#include "tags_fixture.h"
#include "zvk_declarations.h"

namespace {

using tags::Sig;

// A saved profile's bytes without its creation date and ID.
std::string Comparable(std::string bytes) {
  if (bytes.size() >= 100) {
    bytes.replace(24, 12, 12, '\0');
    bytes.replace(84, 16, 16, '\0');
  }
  return bytes;
}

class MpeCurveSave : public tags::TagsTest {
 protected:
  // A pipeline of three inputs and outputs whose only stage is the curves.
  th::Value CurvesPipeline(const th::Value& curve) {
    th::Value list = th::NewArray(th::ArrayType::Object, 3);
    for (size_t i = 0; i < 3; i++) th::ArrayPutObject(th::ArrayOf(list), i, curve.obj());
    th::Value stage =
        host.CallShared("LCMS2StageZVK", decl::LCMS2StageZVK::CreateStageWithToneCurves_Curves, {th::Nil(), list});
    th::Value p = host.New("LCMS2PipelineZVK", {th::Nil(), th::Int(3), th::Int(3)});
    EXPECT_TRUE(host.Call(p, "InsertStage", {th::Int(cmsAT_END), stage}).asBool());
    return p;
  }
  th::Value Tabulated() {
    th::Value values = th::NewArray(th::ArrayType::UInt16, 256);
    for (size_t i = 0; i < 256; i++) th::ArrayPut<uint16_t>(th::ArrayOf(values), i, uint16_t(i * 257));
    return host.CallShared("LCMS2ToneCurveZVK", decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                           {th::Nil(), values});
  }
};

TEST_F(MpeCurveSave, TabulatedCurvesCannotBeSavedAsSegmentedOnes) {
  for (uint32_t tag : {Sig("D2B0"), Sig("B2D1")}) {
    SCOPED_TRACE(tag);
    th::Value p = SRGB();
    ASSERT_TRUE(
        host.Call(p, decl::LCMS2ProfileZVK::WritePipeline, {th::Int(tag), CurvesPipeline(Tabulated())}).asBool());
    EXPECT_TRUE(host.Call(p, "SaveProfileToMemory").isNil());
    EXPECT_TRUE(host.Call(p, "SaveProfileToString").isNil());
    EXPECT_FALSE(host.Call(p, decl::LCMS2ProfileZVK::MD5computeID).asBool());
    EXPECT_TRUE(host.Call(p, "ReadRawTag", {th::Int(tag)}).isNil());
    // The pipeline itself is still there to read and evaluate.
    EXPECT_FALSE(host.Call(p, "ReadPipeline", {th::Int(tag)}).isNil());
  }
}

// Segmented curves read from a profile go back into one with lcms2's bytes.
TEST_F(MpeCurveSave, SegmentedCurvesKeepTheirBytes) {
  const std::string path = std::string(ZVK_SOURCE_DIR) + "/fuzz/corpus/profile/every_lut_v4.icc";
  th::Value from = OpenBytes(tags::ReadFile(path));
  ASSERT_FALSE(from.isNil());
  th::Value to = SRGB();
  cmsHPROFILE direct = cmsCreate_sRGBProfile();
  cmsHPROFILE source = cmsOpenProfileFromFile(path.c_str(), "r");
  ASSERT_NE(source, nullptr);
  for (uint32_t tag : {Sig("D2B0"), Sig("B2D0")}) {
    th::Value pipeline = host.Call(from, "ReadPipeline", {th::Int(tag)});
    ASSERT_FALSE(pipeline.isNil());
    ASSERT_TRUE(host.Call(to, decl::LCMS2ProfileZVK::WritePipeline, {th::Int(tag), pipeline}).asBool());
    ASSERT_TRUE(cmsWriteTag(direct, cmsTagSignature(tag), cmsReadTag(source, cmsTagSignature(tag))));
  }
  cmsUInt32Number size = 0;
  ASSERT_TRUE(cmsSaveProfileToMem(direct, nullptr, &size));
  std::string bytes(size, '\0');
  ASSERT_TRUE(cmsSaveProfileToMem(direct, bytes.data(), &size));
  EXPECT_EQ(Comparable(BlockBytes(host.Call(to, "SaveProfileToMemory"))), Comparable(bytes));
  cmsCloseProfile(source);
  cmsCloseProfile(direct);
}

}  // namespace
