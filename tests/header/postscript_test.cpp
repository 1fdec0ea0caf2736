// PostScript colour resources of profiles users bring, with grid sizes and
// flags from the caller: the resource lcms2 writes, or nil where lcms2 would
// read past what it built.  lcms2 called directly is the oracle wherever it
// does not crash.
#include <string>
#include <vector>

#include "header_fixtures.h"
#include "host_arrays.h"

namespace {

using header::HeaderTest;

std::string RegressionPath(const std::string& name) {
  return std::string(ZVK_SOURCE_DIR) + "/fuzz/regressions/profile/" + name;
}
std::string TestbedPath(const std::string& name) { return std::string(ZVK_LCMS_SRC) + "/testbed/" + name; }

// The resource without the line that carries the time it was made.
std::string WithoutTimeStamp(std::string text) {
  const size_t at = text.find("% Created:");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
  return text;
}

// What lcms2 called directly writes; "" for nothing.
std::string LcmsResource(const std::string& bytes, bool crd, uint32_t intent, uint32_t flags) {
  cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (h == nullptr) return "";
  auto generate = crd ? cmsGetPostScriptCRD : cmsGetPostScriptCSA;
  std::string text(generate(nullptr, h, intent, flags, nullptr, 0), '\0');
  if (!text.empty())
    text.resize(generate(nullptr, h, intent, flags, &text[0], static_cast<cmsUInt32Number>(text.size())));
  cmsCloseProfile(h);
  return WithoutTimeStamp(text);
}

std::string LinearizationLink(cmsColorSpaceSignature space, int channels, double gamma) {
  std::vector<cmsToneCurve*> curves;
  for (int i = 0; i < channels; i++) curves.push_back(cmsBuildGamma(nullptr, gamma));
  cmsHPROFILE h = cmsCreateLinearizationDeviceLink(space, curves.data());
  for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
  return header::SaveAndClose(h);
}

class PostScript : public HeaderTest {
 protected:
  th::Value Resource(const th::Value& profile, bool crd, uint32_t intent, uint32_t flags) {
    return host.Call(profile, crd ? "PostScriptCRD" : "PostScriptCSA", {th::Nil(), th::Int(intent), th::Int(flags)});
  }
};

// A CSA of a profile whose pipeline to Lab is curves only, asked for with a
// grid of one point: lcms2 cannot resample it into a table, keeps the curves
// and then reads the stage after them, which is not there.
TEST_F(PostScript, ColorSpaceArrayOfCurvesOnlyWithAGridOfOnePointIsNil) {
  th::Value curves = th::NewArray(th::ArrayType::Object, 3);
  for (int i = 0; i < 3; i++) {
    th::Value gamma = host.CallShared("LCMS2ToneCurveZVK", "BuildGamma", {th::Nil(), th::Dbl(2.2)});
    th::ArrayPutObject(th::ArrayOf(curves), i, gamma.obj());
  }
  th::Value made =
      host.CallShared("LCMS2ProfileZVK", "CreateLinearizationDeviceLink", {th::Nil(), th::Int(cmsSigLabData), curves});
  ASSERT_FALSE(made.isNil());
  th::Value opened = OpenFile(RegressionPath("postscript_csa_curves_only_lab_link.icc"));
  ASSERT_FALSE(opened.isNil());
  for (const th::Value* p : {&made, &opened}) {
    th::Value v = Resource(*p, false, 0, cmsFLAGS_GRIDPOINTS(1));
    EXPECT_FALSE(v.raised());
    EXPECT_TRUE(v.isNil());
    // Any other grid gives lcms2's own table.
    EXPECT_FALSE(Resource(*p, false, 0, cmsFLAGS_GRIDPOINTS(2)).isNil());
    EXPECT_FALSE(Resource(*p, false, 0, 0).isNil());
  }
}

// Profiles users bring and profiles the library makes, with the flags that
// matter to lcms2's grid: a resource where lcms2 writes one (the same as
// lcms2's own), nil exactly where lcms2 would read past what it built.
TEST_F(PostScript, GridSizesAndFlagsGiveLcmsResourceOrNil) {
  const std::string labLink = fixtures::ReadFile(RegressionPath("postscript_csa_curves_only_lab_link.icc"));
  const std::string srgb = header::SRGBBytes();
  const std::string xyz = header::SaveAndClose(cmsCreateXYZProfile());
  const std::string bchsw = header::SaveAndClose(cmsCreateBCHSWabstractProfile(17, 10, 5, 20, 1.2, 5000, 6000));
  const std::string rgbLink = LinearizationLink(cmsSigRgbData, 3, 2.2);
  const uint32_t kPreLin = cmsFLAGS_CLUT_PRE_LINEARIZATION;
  const struct {
    const char* name;
    std::string bytes;
    bool crd;
    uint32_t flags;
    bool refused;
  } cases[] = {
      // A CSA from a pipeline of curves alone: with no grid, nothing follows the curves.
      {"Lab link", labLink, false, cmsFLAGS_GRIDPOINTS(1), true},
      {"Lab link", labLink, false, cmsFLAGS_GRIDPOINTS(1) | kPreLin, true},
      {"Lab link", labLink, false, cmsFLAGS_GRIDPOINTS(2), false},
      {"Lab link", labLink, false, kPreLin, false},
      // A grid lcms2 cannot build is harmless where the pipeline has one, or
      // is written as curves and a matrix.
      {"test1", fixtures::ReadFile(TestbedPath("test1.icc")), false, cmsFLAGS_GRIDPOINTS(1), false},
      {"test1", fixtures::ReadFile(TestbedPath("test1.icc")), false, cmsFLAGS_GRIDPOINTS(131), false},
      {"sRGB", srgb, false, cmsFLAGS_GRIDPOINTS(1), false},
      {"RGB link", rgbLink, false, cmsFLAGS_GRIDPOINTS(1), false},  // not to a PCS: lcms2 writes nothing
      // A CRD's grid is the first stage lcms2 writes: pre-linearization
      // curves stay in front of it where the pipeline from Lab begins with
      // curves that are not linear.
      {"test1", fixtures::ReadFile(TestbedPath("test1.icc")), true, kPreLin, true},
      {"test2", fixtures::ReadFile(TestbedPath("test2.icc")), true, kPreLin, true},
      {"test3", fixtures::ReadFile(TestbedPath("test3.icc")), true, kPreLin, true},
      {"test1", fixtures::ReadFile(TestbedPath("test1.icc")), true, cmsFLAGS_GRIDPOINTS(17) | kPreLin, true},
      {"test1", fixtures::ReadFile(TestbedPath("test1.icc")), true, cmsFLAGS_GRIDPOINTS(17), false},
      {"ibm-t61", fixtures::ReadFile(TestbedPath("ibm-t61.icc")), true, kPreLin, false},
      {"test4", fixtures::ReadFile(TestbedPath("test4.icc")), true, kPreLin, false},
      {"test5", fixtures::ReadFile(TestbedPath("test5.icc")), true, kPreLin, false},
      {"crayons", fixtures::ReadFile(TestbedPath("crayons.icc")), true, kPreLin, false},
      {"sRGB", srgb, true, kPreLin, false},
      {"XYZ", xyz, true, kPreLin, false},
      {"BCHSW", bchsw, true, kPreLin, false},
      // No grid of one point, whatever the profile.
      {"sRGB", srgb, true, cmsFLAGS_GRIDPOINTS(1), true},
      {"XYZ", xyz, true, cmsFLAGS_GRIDPOINTS(1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.crd ? " CRD " : " CSA ") + std::to_string(c.flags));
    th::Value p = Open(c.bytes);
    ASSERT_FALSE(p.isNil());
    th::Value v = Resource(p, c.crd, 0, c.flags);
    EXPECT_FALSE(v.raised());
    if (c.refused) {
      EXPECT_TRUE(v.isNil());
      continue;
    }
    const std::string expected = LcmsResource(c.bytes, c.crd, 0, c.flags);
    EXPECT_EQ(v.isNil() ? "" : WithoutTimeStamp(host.StringBytes(v)), expected);
  }
}

}  // namespace
