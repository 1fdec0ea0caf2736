// A pipeline flagged to be saved in 8 bits goes into a version 2 profile as
// an lut8 tag.  lcms2's lut8 writer took the first stage without asking
// whether there is one, so an empty pipeline crashed every member that
// serialises the profile or the tag.  Now the tag cannot be serialised and
// each of those members fails as for any tag lcms2 cannot write; pipelines
// with stages give lcms2 2.14's bytes as before.
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_folderitem.h"
#include "tags_fixture.h"
#include "zvk_declarations.h"

namespace {

using tags::Sig;

uint16_t CurveValue(size_t i) { return uint16_t(i * 257 / 2 + 100); }
uint16_t ClutValue(size_t i) { return uint16_t(i * 809); }

// The same pipeline built with lcms2 directly.
cmsPipeline* DirectPipeline(bool stages, bool eightBits) {
  cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 3);
  if (stages) {
    std::vector<uint16_t> curve(256), clut(27 * 3);
    for (size_t i = 0; i < curve.size(); i++) curve[i] = CurveValue(i);
    for (size_t i = 0; i < clut.size(); i++) clut[i] = ClutValue(i);
    for (int at : {0, 1, 2}) {
      if (at == 1) {
        cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 3, 3, 3, clut.data()));
        continue;
      }
      cmsToneCurve* c = cmsBuildTabulatedToneCurve16(nullptr, 256, curve.data());
      cmsToneCurve* three[3] = {c, c, c};
      cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, three));
      cmsFreeToneCurve(c);
    }
  }
  cmsPipelineSetSaveAs8bitsFlag(p, eightBits);
  return p;
}

class Lut8Save : public tags::TagsTest {
 protected:
  th::Value Pipeline(const std::vector<th::Value>& stages, bool eightBits) {
    th::Value p = host.New("LCMS2PipelineZVK", {th::Nil(), th::Int(3), th::Int(3)});
    for (const th::Value& s : stages) EXPECT_TRUE(host.Call(p, "InsertStage", {th::Int(cmsAT_END), s}).asBool());
    host.Call(p, "SetSaveAs8bitsFlag", {th::Bool(eightBits)});
    return p;
  }
  th::Value Curves256() {
    th::Value values = th::NewArray(th::ArrayType::UInt16, 256);
    for (size_t i = 0; i < 256; i++) th::ArrayPut<uint16_t>(th::ArrayOf(values), i, CurveValue(i));
    th::Value curve = host.CallShared("LCMS2ToneCurveZVK", decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                                      {th::Nil(), values});
    th::Value list = th::NewArray(th::ArrayType::Object, 3);
    for (size_t i = 0; i < 3; i++) th::ArrayPutObject(th::ArrayOf(list), i, curve.obj());
    return host.CallShared("LCMS2StageZVK", decl::LCMS2StageZVK::CreateStageWithToneCurves_Curves, {th::Nil(), list});
  }
  th::Value Clut() {
    th::Value values = th::NewArray(th::ArrayType::UInt16, 27 * 3);
    for (size_t i = 0; i < 27 * 3; i++) th::ArrayPut<uint16_t>(th::ArrayOf(values), i, ClutValue(i));
    return host.CallShared("LCMS2StageZVK", decl::LCMS2StageZVK::CreateStageWithCLut16bit_Array,
                           {th::Nil(), th::Int(3), th::Int(3), th::Int(3), values});
  }
};

// Every member that serialises a profile or one of its tags, each giving
// whether it produced something.
struct Route {
  const char* name;
  std::function<bool(th::Host&, const th::Value& profile, uint32_t tag)> run;
};

std::vector<Route> Routes(const std::string& dir) {
  return {
      {"SaveProfileToMemory",
       [](th::Host& host, const th::Value& p, uint32_t) {
         th::Value r = host.Call(p, "SaveProfileToMemory");
         return !r.raised() && !r.isNil();
       }},
      {"SaveProfileToString",
       [](th::Host& host, const th::Value& p, uint32_t) {
         th::Value r = host.Call(p, "SaveProfileToString");
         return !r.raised() && !r.isNil();
       }},
      {"SaveProfileToFile",
       [dir](th::Host& host, const th::Value& p, uint32_t) {
         const std::string path = dir + "/saved.icc";
         std::ofstream(path, std::ios::binary | std::ios::trunc) << "old bytes";
         th::Value r = host.Call(p, "SaveProfileToFile", {th::NewFolderItem(path)});
         const bool saved = !r.raised() && r.asBool();
         if (!saved) EXPECT_EQ(tags::ReadFile(path), "old bytes") << "a failed save keeps the old file";
         return saved;
       }},
      {"MD5computeID",
       [](th::Host& host, const th::Value& p, uint32_t) {
         th::Value r = host.Call(p, "MD5computeID");
         return !r.raised() && r.asBool();
       }},
      {"ReadRawTag",
       [](th::Host& host, const th::Value& p, uint32_t tag) {
         th::Value r = host.Call(p, "ReadRawTag", {th::Int(tag)});
         return !r.raised() && !r.isNil();
       }},
  };
}

TEST_F(Lut8Save, AnEmptyPipelineIn8BitsFailsEveryMemberThatSerialisesIt) {
  char templ[] = "/tmp/zvklut8.XXXXXX";
  const std::string dir = mkdtemp(templ);
  for (const char* tag : {"A2B0", "B2A0", "gamt", "pre0"}) {
    for (const Route& route : Routes(dir)) {
      th::Value profile = host.CallShared(kProfile, "CreateLab2Profile", {th::Nil(), th::Nil()});
      ASSERT_TRUE(host.Call(profile, "WritePipeline", {th::Int(Sig(tag)), Pipeline({}, true)}).asBool());
      EXPECT_FALSE(route.run(host, profile, Sig(tag))) << tag << " " << route.name;
      // The profile is still whole: the same tag written with stages saves.
      ASSERT_TRUE(
          host.Call(profile, "WritePipeline", {th::Int(Sig(tag)), Pipeline({Curves256(), Clut(), Curves256()}, true)})
              .asBool());
      EXPECT_TRUE(route.run(host, profile, Sig(tag))) << tag << " " << route.name << " after a good write";
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Pipelines lcms2 could serialise before keep its bytes, in both versions and
// both widths; an empty one in version 4 (lutAtoB) or in 16 bits (lut16) is
// saved as lcms2 saves it.
TEST_F(Lut8Save, OtherPipelinesGiveTheBytesLcmsWrites) {
  struct Case {
    const char* name;
    bool v4, eightBits, stages;
  } cases[] = {
      {"v2 8-bit with stages", false, true, true}, {"v2 16-bit with stages", false, false, true},
      {"v2 16-bit empty", false, false, false},    {"v4 8-bit empty", true, true, false},
      {"v4 8-bit with stages", true, true, true},
  };
  for (const Case& c : cases) {
    th::Value profile =
        host.CallShared(kProfile, c.v4 ? "CreateLab4Profile" : "CreateLab2Profile", {th::Nil(), th::Nil()});
    th::Value pipeline =
        c.stages ? Pipeline({Curves256(), Clut(), Curves256()}, c.eightBits) : Pipeline({}, c.eightBits);
    ASSERT_TRUE(host.Call(profile, "WritePipeline", {th::Int(Sig("A2B0")), pipeline}).asBool()) << c.name;
    th::Value mine = host.Call(profile, "ReadRawTag", {th::Int(Sig("A2B0"))});

    cmsHPROFILE direct = c.v4 ? cmsCreateLab4Profile(nullptr) : cmsCreateLab2Profile(nullptr);
    cmsPipeline* same = DirectPipeline(c.stages, c.eightBits);
    ASSERT_TRUE(cmsWriteTag(direct, cmsSigAToB0Tag, same));
    cmsPipelineFree(same);
    const cmsUInt32Number size = cmsReadRawTag(direct, cmsSigAToB0Tag, nullptr, 0);
    std::string expected(size, '\0');
    if (size > 0) cmsReadRawTag(direct, cmsSigAToB0Tag, &expected[0], size);
    cmsCloseProfile(direct);

    EXPECT_EQ(mine.isNil() ? std::string() : BlockBytes(mine), expected) << c.name;
    EXPECT_FALSE(expected.empty()) << c.name;
    EXPECT_FALSE(host.Call(profile, "SaveProfileToMemory").isNil()) << c.name;
  }
}

}  // namespace
