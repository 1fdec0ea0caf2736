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

}  // namespace
