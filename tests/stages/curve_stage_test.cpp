// Curve stages made from tone-curve objects: the stage holds copies of the
// curves, evaluates as lcms2 builds it, and hands out copies of its own.
#include <lcms2_plugin.h>

#include "fixtures.h"
#include "zvk_declarations.h"

namespace stages {
namespace {

using th::Dbl;
using th::Nil;

const char* const kCurvesFromObjects = decl::LCMS2StageZVK::CreateStageWithToneCurves_Curves;

class CurveStageTest : public StageTest {
 protected:
  th::Value Gamma(double g) { return host.CallShared("LCMS2ToneCurveZVK", "BuildGamma", {Nil(), Dbl(g)}); }
};

TEST_F(CurveStageTest, CurvesEvaluateAsLcmsBuildsThem) {
  const double gammas[] = {2.2, 1.8, 0.45};
  th::Value curves = th::NewArray(th::ArrayType::Object, 3);
  cmsToneCurve* direct[3];
  for (size_t i = 0; i < 3; i++) {
    th::Value c = Gamma(gammas[i]);
    ASSERT_FALSE(c.isNil());
    th::ArrayPutObject(th::ArrayOf(curves), i, c.obj());
    direct[i] = cmsBuildGamma(nullptr, gammas[i]);
  }
  th::Value stage = host.CallShared("LCMS2StageZVK", kCurvesFromObjects, {Nil(), curves});
  ASSERT_FALSE(stage.isNil());
  th::Value p = PipelineOf({&stage}, 3, 3);
  cmsPipeline* oracle = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(oracle, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, direct));
  for (const std::vector<float>& x : std::vector<std::vector<float>>{{0.1f, 0.5f, 0.9f}, {1, 0, 0.25f}}) {
    EXPECT_EQ(EvalFloat(p, x, 3), EvalFloat(oracle, x));
  }
  // The stage copied the curves: they can go, and its own copies differ.
  curves = Nil();
  th::Value copies = host.Call(stage, "ToneCurves");
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(copies)), 3u);
  for (size_t i = 0; i < 3; i++) {
    th::Value copy = th::Obj(th::ArrayObjectAt(th::ArrayOf(copies), i));
    EXPECT_FLOAT_EQ(host.Call(copy, "EvalToneCurveFloat", {Dbl(0.5)}).asDouble(),
                    cmsEvalToneCurveFloat(direct[i], 0.5f));
    const auto* set = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(Handle(stage)));
    EXPECT_NE(reinterpret_cast<cmsToneCurve*>(host.Get(copy, "Handle").asInt()), set->TheCurves[i]);
  }
  copies = Nil();
  EXPECT_EQ(EvalFloat(p, {0.1f, 0.5f, 0.9f}, 3), EvalFloat(oracle, {0.1f, 0.5f, 0.9f}));
  cmsPipelineFree(oracle);
  for (cmsToneCurve* c : direct) cmsFreeToneCurve(c);
}

}  // namespace
}  // namespace stages
