// A float table of two inputs found an input's node with a floor that
// rounds to 1/65536, so an input just below 1.0 landed on the last node and
// lcms2 interpolated towards a node past the end of the table.  On the last
// node there is no next one: such an input gives the last node's value, as
// 1.0 does, and inputs inside the table keep what lcms2 gives.
#include <cmath>
#include <vector>

#include "tags_fixture.h"
#include "zvk_declarations.h"

namespace {

class FloatTableEdge : public tags::TagsTest {
 protected:
  th::Value Pipeline(uint32_t grid, uint32_t outputs, const std::vector<float>& table) {
    th::Value values = th::NewArray(th::ArrayType::Single, table.size());
    for (size_t i = 0; i < table.size(); i++) th::ArrayPut<float>(th::ArrayOf(values), i, table[i]);
    th::Value stage = host.CallShared("LCMS2StageZVK", decl::LCMS2StageZVK::CreateStageWithCLutFloat_Singles,
                                      {th::Nil(), th::Int(grid), th::Int(2), th::Int(outputs), values});
    th::Value p = host.New("LCMS2PipelineZVK", {th::Nil(), th::Int(2), th::Int(outputs)});
    EXPECT_TRUE(host.Call(p, "InsertStage", {th::Int(cmsAT_END), stage}).asBool());
    return p;
  }
  std::vector<float> Eval(const th::Value& p, float x, float y, size_t outputs) {
    // Exactly as long as lcms2 reads and writes, so a read past shows.
    std::vector<float> in = {x, y}, out(outputs, -1.0f);
    host.Call(p, "EvalFloat", {th::Ptr(in.data()), th::Ptr(out.data())});
    return out;
  }
};

TEST_F(FloatTableEdge, InputsJustBelowOneGiveTheLastNode) {
  const float below = std::nextafter(1.0f, 0.0f);
  for (uint32_t grid : {2u, 3u, 9u}) {
    for (uint32_t outputs : {1u, 3u}) {
      std::vector<float> table(grid * grid * outputs);
      for (size_t i = 0; i < table.size(); i++) table[i] = float(i % 7) / 8.0f + float(i) / 1024.0f;
      th::Value p = Pipeline(grid, outputs, table);
      const std::vector<float> last(table.end() - outputs, table.end());
      EXPECT_EQ(Eval(p, 1.0f, 1.0f, outputs), last) << grid << " " << outputs;
      EXPECT_EQ(Eval(p, below, below, outputs), last) << grid << " " << outputs;
      // One input at the edge and the other inside: the edge one is on its
      // last node, the other interpolates as before.
      const std::vector<float> edgeX = Eval(p, below, 0.5f, outputs), oneX = Eval(p, 1.0f, 0.5f, outputs);
      const std::vector<float> edgeY = Eval(p, 0.5f, below, outputs), oneY = Eval(p, 0.5f, 1.0f, outputs);
      for (uint32_t o = 0; o < outputs; o++) {
        EXPECT_NEAR(edgeX[o], oneX[o], 1e-5) << grid << " " << o;
        EXPECT_NEAR(edgeY[o], oneY[o], 1e-5) << grid << " " << o;
      }
      // Inside the table, lcms2's own interpolation.
      cmsStage* direct = cmsStageAllocCLutFloat(nullptr, grid, 2, outputs, table.data());
      cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 2, outputs);
      cmsPipelineInsertStage(pipeline, cmsAT_END, direct);
      for (float x : {0.0f, 0.3f, 0.5f, 0.77f}) {
        const float in[2] = {x, 1.0f - x};
        std::vector<float> expected(outputs);
        cmsPipelineEvalFloat(in, expected.data(), pipeline);
        EXPECT_EQ(Eval(p, in[0], in[1], outputs), expected) << grid << " " << x;
      }
      cmsPipelineFree(pipeline);
    }
  }
}

}  // namespace
