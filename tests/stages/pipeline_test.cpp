// Pipelines: building, joining and evaluating against lcms2 directly, the
// stage copies they hand out, and what a failed change leaves behind.
#include <lcms2_plugin.h>

#include <cmath>
#include <set>

#include "fixtures.h"
#include "zvk_declarations.h"

namespace stages {
namespace {

using th::Int;
using th::Nil;

// Row by row, each row summing to 1. With the offsets below, {1, 1, 1} becomes about {1.02, 1.0,
// 0.99}, so the first output leaves the 0 to 1 range. The determinant is 0.28, and reverse
// evaluation needs it to be nonzero.
const std::vector<double> kMatrix = {0.6, 0.3, 0.1, 0.2, 0.7, 0.1, 0.05, 0.15, 0.8};
const std::vector<double> kOffsets = {0.02, 0.0, -0.01};
// Three grid points on each of three inputs and three outputs take 3 * 3 * 3 * 3 = 81 values.
const std::vector<float> kTable = RampFloat(81);

const char* const kCurves = decl::LCMS2StageZVK::CreateStageWithToneCurves_Count;
const char* const kFloatTable = decl::LCMS2StageZVK::CreateStageWithCLutFloat_Singles;
const char* const kFloatGranular = decl::LCMS2StageZVK::CreateStageWithCLutFloatGranular_Array;

class PipelineTest : public StageTest {
 protected:
  // Made from a channel count alone. The lcms2 counterpart in these tests is
  // cmsStageAllocToneCurves with null curves, which gives identity curves.
  th::Value Curves(int64_t n = 3) { return Shared(kCurves, {Nil(), Int(n)}); }
  th::Value Matrix() {
    return Shared("CreateStageWithMatrix", {Nil(), Int(3), Int(3), Block(kMatrix), Block(kOffsets)});
  }
  th::Value Table() { return Shared(kFloatTable, {Nil(), Int(3), Int(3), Int(3), Singles(kTable)}); }
  th::Value Identity(int64_t n) { return Shared("CreateStageWithIdentity", {Nil(), Int(n)}); }

  cmsStage* DirectMatrix() { return cmsStageAllocMatrix(nullptr, 3, 3, kMatrix.data(), kOffsets.data()); }
  cmsStage* DirectTable() { return cmsStageAllocCLutFloat(nullptr, 3, 3, 3, kTable.data()); }
  // Inserting a stage passes its ownership to the pipeline, so the caller frees only the pipeline
  // returned here. The channel counts are fixed at 3, which is why the tests with four or more
  // inputs allocate their own.
  cmsPipeline* Direct(std::vector<cmsStage*> stages) {
    cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 3);
    for (cmsStage* s : stages) cmsPipelineInsertStage(p, cmsAT_END, s);
    return p;
  }
  cmsPipeline* PipelineHandle(const th::Value& p) {
    return reinterpret_cast<cmsPipeline*>(host.Get(p, "Handle").asInt());
  }
  uint32_t StageCount(const th::Value& p) { return static_cast<uint32_t>(host.Get(p, "StageCount").asInt()); }
  // Array elements arrive as bare REALobjects, so the stage handle is read from the start of the
  // object's record instead of through the Handle property.
  uint32_t TypeOf(REALobject stage) { return cmsStageType(*static_cast<cmsStage**>(host.Record(stage))); }

  void ExpectSameEvaluation(const th::Value& mine, const cmsPipeline* direct) {
    // Both corners and two inner points. Results are compared exactly, since both sides run the
    // same lcms2 code on equal stages and no rounding difference is expected.
    for (const std::vector<float>& x :
         std::vector<std::vector<float>>{{0, 0, 0}, {1, 1, 1}, {0.2f, 0.5f, 0.8f}, {0.9f, 0.1f, 0.45f}}) {
      EXPECT_EQ(EvalFloat(mine, x, 3), EvalFloat(direct, x));
      std::vector<uint16_t> x16;
      // Truncates, so 0.5 becomes 32767. The sample values must stay within 0 to 1, because
      // converting a larger float to uint16_t would be undefined.
      for (float v : x) x16.push_back(static_cast<uint16_t>(v * 65535));
      EXPECT_EQ(Eval16(mine, x16, 3), Eval16(direct, x16));
    }
  }
};

TEST_F(PipelineTest, ConstructorAllocatesWithinLcmsLimits) {
  th::Value context = host.New("LCMS2ContextZVK");
  // lcms2 refuses 16 or more channels on either side, so 15 is the largest count that works and 16
  // below is the smallest that fails.
  th::Value p = host.New("LCMS2PipelineZVK", {context, Int(15), Int(15)});
  ASSERT_FALSE(p.isNil());
  EXPECT_EQ(host.Get(p, "InputChannels").asInt(), 15);
  EXPECT_EQ(host.Get(p, "OutputChannels").asInt(), 15);
  EXPECT_EQ(StageCount(p), 0u);
  EXPECT_EQ(host.Get(p, "Context").obj(), context.obj());

  // The instance is made first and its Constructor called separately, so that the object is still
  // at hand to inspect after the exception.
  th::Value bare = host.NewInstance("LCMS2PipelineZVK");
  th::Value r = host.Call(bare, "Constructor", {context, Int(16), Int(3)});
  ASSERT_TRUE(r.raised());
  EXPECT_EQ(r.exception()->className, "OutOfMemoryException");
  EXPECT_EQ(r.exception()->message, "Failed to allocate pipeline.");
  EXPECT_EQ(host.Get(bare, "Handle").asInt(), 0);
  EXPECT_EQ(host.Get(bare, "Context").obj(), context.obj());  // kept all the same
}

TEST_F(PipelineTest, StagesAreCopiesInPipelineOrder) {
  th::Value empty = PipelineOf({}, 3, 3);
  // An empty pipeline gives an empty array, not nil, whereas its first and last stage are nil.
  th::Value none = host.Call(empty, "Stages");
  ASSERT_FALSE(none.isNil());
  EXPECT_EQ(th::ArrayCount(th::ArrayOf(none)), 0u);
  EXPECT_TRUE(host.Get(empty, "FirstStage").isNil());
  EXPECT_TRUE(host.Get(empty, "LastStage").isNil());

  th::Value c = Curves(), m = Matrix(), t = Table();
  th::Value p = PipelineOf({&c, &m, &t}, 3, 3);
  th::Value list = host.Call(p, "Stages");
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(list)), 3u);
  const uint32_t types[] = {cmsSigCurveSetElemType, cmsSigMatrixElemType, cmsSigCLutElemType};
  // Walks the pipeline's own stages in step with the array. At each place the type must agree,
  // which shows the order, while the pointer must differ, which shows that the array holds copies.
  cmsStage* own = cmsPipelineGetPtrToFirstStage(PipelineHandle(p));
  for (size_t i = 0; i < 3; i++, own = cmsStageNext(own)) {
    REALobject s = th::ArrayObjectAt(th::ArrayOf(list), i);
    EXPECT_EQ(TypeOf(s), types[i]);
    EXPECT_NE(*static_cast<cmsStage**>(host.Record(s)), own);
  }
  EXPECT_EQ(host.Get(host.Get(p, "FirstStage"), "Type").asInt(), cmsSigCurveSetElemType);
  EXPECT_EQ(host.Get(host.Get(p, "LastStage"), "Type").asInt(), cmsSigCLutElemType);
  // The single-stage properties hand out copies as well, so a caller can drop one without touching
  // the pipeline.
  EXPECT_NE(Handle(host.Get(p, "LastStage")), cmsPipelineGetPtrToLastStage(PipelineHandle(p)));
}

TEST_F(PipelineTest, InsertStageAddsIndependentCopies) {
  th::Value m = Matrix();
  cmsStage* mine = Handle(m);
  // The same object goes in twice. Had its own handle been linked in, the pipeline and the object
  // would both own one stage and both free it, so the two places and the object must show three
  // different pointers.
  th::Value p = PipelineOf({&m, &m}, 3, 3);
  ASSERT_EQ(StageCount(p), 2u);
  cmsStage* first = cmsPipelineGetPtrToFirstStage(PipelineHandle(p));
  EXPECT_NE(first, mine);
  EXPECT_NE(cmsStageNext(first), mine);
  EXPECT_NE(cmsStageNext(first), first);
  EXPECT_EQ(Handle(m), mine);

  // Places lcms2 does not know, and stages whose channels do not follow on,
  // leave the pipeline as it was (and leak no copy).
  cmsPipeline* direct = Direct({DirectMatrix(), DirectMatrix()});
  // The places lcms2 knows are 0 for the beginning and 1 for the end. A stage of four channels
  // fits at neither end of a pipeline that has three throughout.
  th::Value four = Identity(4);
  for (int64_t where : {2, -1}) EXPECT_FALSE(host.Call(p, "InsertStage", {Int(where), m}).asBool());
  for (int64_t where : {0, 1}) EXPECT_FALSE(host.Call(p, "InsertStage", {Int(where), four}).asBool());
  EXPECT_EQ(StageCount(p), 2u);
  // lcms2 takes a pipeline's input channels from its first stage, so a refused insertion at 0 that
  // was not fully undone would show up here as 4.
  EXPECT_EQ(host.Get(p, "InputChannels").asInt(), 3);
  ExpectSameEvaluation(p, direct);
  cmsPipelineFree(direct);

  th::Value zero = host.NewInstance("LCMS2StageZVK");
  // Covers a stage object without a handle and a plain nil, which must raise the same message. The
  // casts give the list one element type, and the null pointer stands for the nil argument.
  for (const th::Value* s : {static_cast<const th::Value*>(&zero), static_cast<const th::Value*>(nullptr)}) {
    th::Value r = host.Call(p, "InsertStage", {Int(1), s ? *s : Nil()});
    ASSERT_TRUE(r.raised());
    EXPECT_EQ(r.exception()->message, "stage is nil");
  }
}

TEST_F(PipelineTest, UnlinkStageHandsOverTheStageItself) {
  th::Value empty = PipelineOf({}, 3, 3);
  EXPECT_TRUE(host.Call(empty, "UnlinkStage", {Int(0)}).isNil());
  th::Value c = Curves(), m = Matrix(), t = Table();
  th::Value p = PipelineOf({&c, &m, &t}, 3, 3);
  // Both pointers are taken before anything is unlinked, because each removal changes which stage
  // is first or last.
  cmsStage* first = cmsPipelineGetPtrToFirstStage(PipelineHandle(p));
  cmsStage* last = cmsPipelineGetPtrToLastStage(PipelineHandle(p));
  // A place lcms2 does not know gives nil and removes nothing.
  EXPECT_TRUE(host.Call(p, "UnlinkStage", {Int(7)}).isNil());
  EXPECT_EQ(StageCount(p), 3u);
  th::Value a = host.Call(p, "UnlinkStage", {Int(0)});
  // Unlike the copies from Stages, this is the very stage the pipeline held, now owned by the
  // returned object. Taking the first and then the last of three leaves the matrix.
  EXPECT_EQ(Handle(a), first);
  th::Value b = host.Call(p, "UnlinkStage", {Int(1)});
  EXPECT_EQ(Handle(b), last);
  EXPECT_EQ(StageCount(p), 1u);
  EXPECT_EQ(host.Get(host.Get(p, "FirstStage"), "Type").asInt(), cmsSigMatrixElemType);
}

TEST_F(PipelineTest, CheckAndRetreiveStagesClearsThenFills) {
  th::Value c = Curves(), m = Matrix();
  th::Value p = PipelineOf({&c, &m}, 3, 3);
  // The variable starts with a stage in it, so finding nil afterwards proves that the call cleared
  // it. One type is asked for while the pipeline has two stages, and the count must match exactly.
  th::Value s1 = Curves(), s2, s3;
  EXPECT_FALSE(host.Call(p, "CheckAndRetreiveStages", {Int(cmsSigCurveSetElemType), th::ByRef(s1)}).asBool());
  EXPECT_TRUE(s1.isNil());
  s1 = Curves();
  // The count fits and the first type matches, but the second does not. A partial match must not
  // leave the first stage behind in s1.
  EXPECT_FALSE(host.Call(p, "CheckAndRetreiveStages",
                         {Int(cmsSigCurveSetElemType), Int(cmsSigCLutElemType), th::ByRef(s1), th::ByRef(s2)})
                   .asBool());
  EXPECT_TRUE(s1.isNil());
  ASSERT_TRUE(host.Call(p, "CheckAndRetreiveStages",
                        {Int(cmsSigCurveSetElemType), Int(cmsSigMatrixElemType), th::ByRef(s1), th::ByRef(s2)})
                  .asBool());
  EXPECT_EQ(host.Get(s1, "Type").asInt(), cmsSigCurveSetElemType);
  EXPECT_EQ(host.Get(s2, "Type").asInt(), cmsSigMatrixElemType);
  // A successful call fills the variables with copies, and the pipeline keeps its own stages.
  EXPECT_NE(Handle(s2), cmsPipelineGetPtrToLastStage(PipelineHandle(p)));
  s3 = Curves();
  // Three types against two stages. s1 and s2 still hold stages from the successful call and s3
  // was just filled, so all three have something to lose.
  EXPECT_FALSE(host.Call(p, "CheckAndRetreiveStages",
                         {Int(cmsSigCurveSetElemType), Int(cmsSigMatrixElemType), Int(cmsSigCLutElemType),
                          th::ByRef(s1), th::ByRef(s2), th::ByRef(s3)})
                   .asBool());
  EXPECT_TRUE(s1.isNil() && s2.isNil() && s3.isNil());
  // Cleared even when the pipeline has no handle.
  th::Value bare = host.NewInstance("LCMS2PipelineZVK");
  // The missing handle raises an exception, so the clearing has to come before the handle is
  // checked.
  s1 = Curves();
  EXPECT_TRUE(host.Call(bare, "CheckAndRetreiveStages", {Int(0), th::ByRef(s1)}).raised());
  EXPECT_TRUE(s1.isNil());
}

// Xojo lets one variable stand for several byref stages: each store
// releases what the variable held, so the last stage is left and no copy
// is lost.
TEST_F(PipelineTest, CheckAndRetreiveStagesIntoOneVariable) {
  th::Value c = Curves(), m = Matrix(), t = Table();
  th::Value two = PipelineOf({&c, &m}, 3, 3), three = PipelineOf({&c, &m, &t}, 3, 3);
  th::Value s = Curves();
  ASSERT_TRUE(host.Call(two, "CheckAndRetreiveStages",
                        {Int(cmsSigCurveSetElemType), Int(cmsSigMatrixElemType), th::ByRef(s), th::ByRef(s)})
                  .asBool());
  EXPECT_EQ(host.Get(s, "Type").asInt(), cmsSigMatrixElemType);
  ASSERT_TRUE(host.Call(three, "CheckAndRetreiveStages",
                        {Int(cmsSigCurveSetElemType), Int(cmsSigMatrixElemType), Int(cmsSigCLutElemType), th::ByRef(s),
                         th::ByRef(s), th::ByRef(s)})
                  .asBool());
  EXPECT_EQ(host.Get(s, "Type").asInt(), cmsSigCLutElemType);
  // With a separate variable for the first stage, the curves stay in it, while the shared one
  // passes from the matrix to the table.
  th::Value first;
  ASSERT_TRUE(host.Call(three, "CheckAndRetreiveStages",
                        {Int(cmsSigCurveSetElemType), Int(cmsSigMatrixElemType), Int(cmsSigCLutElemType),
                         th::ByRef(first), th::ByRef(s), th::ByRef(s)})
                  .asBool());
  EXPECT_EQ(host.Get(first, "Type").asInt(), cmsSigCurveSetElemType);
  EXPECT_EQ(host.Get(s, "Type").asInt(), cmsSigCLutElemType);
}

TEST_F(PipelineTest, EvaluationMatchesLcms) {
  th::Value c = Curves(), m = Matrix(), t = Table();
  th::Value p = PipelineOf({&c, &m, &t}, 3, 3);
  // The same three stages built with lcms2 alone, in the same order; null curves again mean
  // identity.
  cmsPipeline* direct = Direct({cmsStageAllocToneCurves(nullptr, 3, nullptr), DirectMatrix(), DirectTable()});
  ExpectSameEvaluation(p, direct);
  cmsPipelineFree(direct);
}

TEST_F(PipelineTest, AppendJoinsCopiesAndPreservesEvaluation) {
  th::Value m = Matrix(), t = Table();
  th::Value p = PipelineOf({&m}, 3, 3), q = PipelineOf({&t}, 3, 3);
  ASSERT_TRUE(host.Call(p, "Append", {q}).asBool());
  EXPECT_EQ(StageCount(p), 2u);
  // The appended pipeline keeps its stage, so what was joined on is a copy.
  EXPECT_EQ(StageCount(q), 1u);
  cmsPipeline* joined = Direct({DirectMatrix(), DirectTable()});
  ExpectSameEvaluation(p, joined);
  // Appended to an empty pipeline: a duplicate.
  th::Value copy = PipelineOf({}, 3, 3);
  ASSERT_TRUE(host.Call(copy, "Append", {p}).asBool());
  ExpectSameEvaluation(copy, joined);
  cmsPipelineFree(joined);
  // Appended to itself: the pipeline twice.
  ASSERT_TRUE(host.Call(p, "Append", {p}).asBool());
  // Two stages become four. The stages to add must be settled before the first one goes in, since
  // a walk along the growing list would keep meeting its own additions.
  EXPECT_EQ(StageCount(p), 4u);
  cmsPipeline* twice = Direct({DirectMatrix(), DirectTable(), DirectMatrix(), DirectTable()});
  ExpectSameEvaluation(p, twice);
  cmsPipelineFree(twice);
  // Channels that do not follow on: refused, nothing appended.
  th::Value four = Identity(4);
  // Its first stage wants four channels where the last stage of copy gives three. copy still has
  // two stages, because p was doubled only after being duplicated into it.
  th::Value wide = PipelineOf({&four}, 4, 4);
  EXPECT_FALSE(host.Call(copy, "Append", {wide}).asBool());
  EXPECT_EQ(StageCount(copy), 2u);
  for (const th::Value& bad : {Nil(), host.NewInstance("LCMS2PipelineZVK")}) {
    th::Value r = host.Call(copy, "Append", {bad});
    ASSERT_TRUE(r.raised());
    EXPECT_EQ(r.exception()->message, "pipeline is nil");
  }
}

TEST_F(PipelineTest, ReverseEvaluationReachesTheInput) {
  th::Value c = Curves(), m = Matrix();
  th::Value p = PipelineOf({&c, &m}, 3, 3);
  cmsPipeline* direct = Direct({cmsStageAllocToneCurves(nullptr, 3, nullptr), DirectMatrix()});
  const std::vector<float> x = {0.3f, 0.6f, 0.2f};
  // The curves change nothing, so the target is the matrix applied to x: about {0.40, 0.50,
  // 0.255}. The result starts at -1, which an untouched buffer would still show.
  std::vector<float> target = EvalFloat(p, x, 3), result(3, -1), hint = {0.5f, 0.5f, 0.5f};
  th::Value r =
      host.Call(p, "EvalReverseFloat", {th::Ptr(target.data()), th::Ptr(result.data()), th::Ptr(hint.data())});
  EXPECT_FALSE(r.raised());
  std::vector<float> expected(3);
  cmsPipelineEvalReverseFloat(target.data(), expected.data(), hint.data(), direct);
  // With the same hint the search takes the same steps as lcms2's own, so the results are equal
  // exactly. The original input is only approached by iteration, hence the tolerance on the next
  // line.
  EXPECT_EQ(result, expected);
  for (size_t i = 0; i < 3; i++) EXPECT_NEAR(result[i], x[i], 1e-3);
  // No hint: lcms2 starts from its own guess.
  std::vector<float> unhinted(3, -1);
  host.Call(p, "EvalReverseFloat", {th::Ptr(target.data()), th::Ptr(unhinted.data()), th::Ptr(nullptr)});
  for (size_t i = 0; i < 3; i++) EXPECT_NEAR(unhinted[i], x[i], 1e-3);
  cmsPipelineFree(direct);
}

TEST_F(PipelineTest, SaveAs8bitsFlagGivesThePreviousValue) {
  th::Value p = PipelineOf({}, 3, 3);
  // The answer is the flag's value before the call: false on a new pipeline, then true, then
  // false, which shows that the second call did store its value.
  EXPECT_FALSE(host.Call(p, "SetSaveAs8bitsFlag", {th::Bool(true)}).asBool());
  EXPECT_TRUE(host.Call(p, "SetSaveAs8bitsFlag", {th::Bool(false)}).asBool());
  EXPECT_FALSE(host.Call(p, "SetSaveAs8bitsFlag", {th::Bool(false)}).asBool());
}

TEST_F(PipelineTest, NilBuffersAreRefused) {
  th::Value m = Matrix();
  th::Value p = PipelineOf({&m}, 3, 3);
  std::vector<float> buffer(3, 0.5f);
  struct Case {
    const char* method;
    th::Args args;
    const char* message;
  };
  std::vector<Case> cases;
  // Each case passes one refused nil, and the message must name that argument. The refusal comes
  // before evaluation, so the float buffer given to Eval16 is not read as 16-bit values.
  cases.push_back({"Eval16", {th::Ptr(nullptr), th::Ptr(buffer.data())}, "In Ptr is nil"});
  cases.push_back({"EvalFloat", {th::Ptr(buffer.data()), th::Ptr(nullptr)}, "Out Ptr is nil"});
  cases.push_back(
      {"EvalReverseFloat", {th::Ptr(nullptr), th::Ptr(buffer.data()), th::Ptr(nullptr)}, "Target Ptr is nil"});
  // The hint is nil in both reverse cases but is not what the message reports, as a nil hint is
  // allowed.
  cases.push_back(
      {"EvalReverseFloat", {th::Ptr(buffer.data()), th::Ptr(nullptr), th::Ptr(nullptr)}, "Result Ptr is nil"});
  for (const Case& c : cases) {
    th::Value r = host.Call(p, c.method, c.args);
    ASSERT_TRUE(r.raised()) << c.message;
    EXPECT_EQ(r.exception()->className, "NilObjectException");
    EXPECT_EQ(r.exception()->message, c.message);
  }
}

// lcms2 2.14 read one sub-table past a float table of four or more inputs
// when one of the floored inputs lay just below 1.0 (ASan shows it); such an
// input gives what 1.0 gives, and what lcms2 itself gives.
TEST_F(PipelineTest, FloatTableOfFourInputsJustBelowOne) {
  // The largest float below 1, about 0.99999994. On an axis of two points it falls at the very end
  // of the only cell, and on one of three points it lands at about 1.9999999, just short of the
  // last node.
  const float below = std::nextafter(1.0f, 0.0f);
  struct Case {
    std::vector<uint32_t> grid;
    // at is what the pipeline is given, and same is that input with 1 in place of the values under
    // test. The second case keeps its last input just below 1 in both lists, so that axis adds no
    // difference.
    std::vector<float> at, same;
  };
  for (const Case& c : std::vector<Case>{{{2, 2, 2, 2}, {below, 0.5f, 0.5f, 0.5f}, {1, 0.5f, 0.5f, 0.5f}},
                                         {{3, 3, 3, 3}, {below, 0.2f, 0.3f, below}, {1, 0.2f, 0.3f, below}},
                                         {{2, 3, 2, 2, 2}, {below, below, 0, 1, 0.5f}, {1, 1, 0, 1, 0.5f}}}) {
    // Starts from the three outputs and multiplies by each axis: 2 * 2 * 2 * 2 * 3 = 48 values,
    // then 243 and 144 for the other grids.
    size_t n = 3;
    for (uint32_t g : c.grid) n *= g;
    const std::vector<float> table = RampFloat(n);
    th::Value s = Shared(kFloatGranular,
                         {Nil(), UInt32s(c.grid), Int(static_cast<int64_t>(c.grid.size())), Int(3), Singles(table)});
    th::Value p = PipelineOf({&s}, static_cast<uint32_t>(c.grid.size()), 3);
    cmsPipeline* direct = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(c.grid.size()), 3);
    cmsPipelineInsertStage(direct, cmsAT_END,
                           cmsStageAllocCLutFloatGranular(
                               nullptr, c.grid.data(), static_cast<cmsUInt32Number>(c.grid.size()), 3, table.data()));
    // Two references are used: lcms2 at exactly 1, which the result may miss by a tiny
    // interpolation step, and lcms2 at the same input, which it must equal exactly.
    std::vector<float> got = EvalFloat(p, c.at, 3), expected = EvalFloat(direct, c.same);
    const std::vector<float> oracle = EvalFloat(direct, c.at);
    for (size_t i = 0; i < 3; i++) {
      EXPECT_NEAR(got[i], expected[i], 1e-5);
      EXPECT_EQ(got[i], oracle[i]);
    }
    cmsPipelineFree(direct);
  }
}

// The same inputs reach such a table from the stage before it, in float and
// in 16-bit evaluation, and from lcms2's own search in reverse evaluation.
TEST_F(PipelineTest, FloatTableOfFourInputsAfterAnotherStage) {
  const float below = std::nextafter(1.0f, 0.0f);
  // A four by four matrix, row by row, that passes three channels through and scales the first by
  // the float just below 1. An input of exactly 1 therefore reaches the table as about 0.99999994,
  // which a caller's check of the input values could not notice.
  const std::vector<double> scale = {below, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::vector<uint32_t> grid = {2, 2, 2, 2};
  const std::vector<float> table = RampFloat(48);
  th::Value m = Shared("CreateStageWithMatrix", {Nil(), Int(4), Int(4), Block(scale), Nil()});
  th::Value t = Shared(kFloatGranular, {Nil(), UInt32s(grid), Int(4), Int(3), Singles(table)});
  th::Value p = PipelineOf({&m, &t}, 4, 3);
  // The pipeline's own stage pointers are noted before evaluating, so that the end of the test can
  // tell whether evaluation replaced or reordered them.
  cmsPipeline* own = PipelineHandle(p);
  cmsStage* first = cmsPipelineGetPtrToFirstStage(own);
  cmsStage* last = cmsPipelineGetPtrToLastStage(own);
  cmsPipeline* direct = cmsPipelineAlloc(nullptr, 4, 3);
  // Holds the table without the matrix, so feeding it exactly 1 gives the value the two-stage
  // pipeline should come close to.
  cmsPipelineInsertStage(direct, cmsAT_END, cmsStageAllocCLutFloatGranular(nullptr, grid.data(), 4, 3, table.data()));
  const std::vector<float> expected = EvalFloat(direct, {1, 0.5f, 0.5f, 0.5f});
  std::vector<float> got = EvalFloat(p, {1, 0.5f, 0.5f, 0.5f}, 3);
  std::vector<uint16_t> got16 = Eval16(p, {65535, 32768, 32768, 32768}, 3);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_NEAR(got[i], expected[i], 1e-5);
    // 32768 / 65535 is about 0.5000076, not 0.5, and the output is rounded to an integer, so the
    // comparison allows one 16-bit step.
    EXPECT_NEAR(got16[i], expected[i] * 65535, 1.0);
  }
  // Reverse evaluation starts where the hint says.
  th::Value alone = PipelineOf({&t}, 4, 3);
  // Going back from three outputs to four inputs has no single answer, so lcms2 takes the fourth
  // target value as the fixed fourth input. Target, result and hint therefore all need four
  // elements.
  std::vector<float> target = {expected[0], expected[1], expected[2], 0.5f}, result(4, 0);
  std::vector<float> hint = {below, 0.5f, 0.5f, 0.5f};
  host.Call(alone, "EvalReverseFloat", {th::Ptr(target.data()), th::Ptr(result.data()), th::Ptr(hint.data())});
  // Evaluation leaves the pipeline its own stages, in their order.
  EXPECT_EQ(StageCount(p), 2u);
  EXPECT_EQ(cmsPipelineGetPtrToFirstStage(own), first);
  EXPECT_EQ(cmsPipelineGetPtrToLastStage(own), last);
  EXPECT_EQ(cmsStageNext(first), last);
  EXPECT_EQ(host.Get(p, "InputChannels").asInt(), 4);
  EXPECT_EQ(host.Get(p, "OutputChannels").asInt(), 3);
  EXPECT_EQ(StageCount(alone), 1u);
  cmsPipelineFree(direct);
}

// A host that cannot make stage objects: no stage is leaked or lost.
TEST_F(PipelineTest, StagesSurviveAHostThatMakesNoStageObjects) {
  th::Value c = Curves(), m = Matrix();
  th::Value p = PipelineOf({&c, &m}, 3, 3);
  // Clears the refusals when the test ends, also when a failed ASSERT_EQ leaves it early. The
  // stages and the pipeline above must be made before the refusal is set, or they would be nil
  // too.
  struct Refusing {
    std::set<std::string>& refused;
    ~Refusing() { refused.clear(); }
  } refusing{host.settings().refused};
  host.settings().refused.insert("LCMS2StageZVK");
  EXPECT_TRUE(Identity(3).isNil());
  EXPECT_TRUE(Table().isNil());
  EXPECT_TRUE(host.Call(p, "UnlinkStage", {Int(0)}).isNil());
  EXPECT_EQ(StageCount(p), 2u);  // still in the pipeline
  th::Value list = host.Call(p, "Stages");
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(list)), 2u);
  // The array keeps one place per stage with nil in it, so its length still tells how many stages
  // there are.
  EXPECT_EQ(th::ArrayObjectAt(th::ArrayOf(list), 0), nullptr);
  EXPECT_TRUE(host.Get(p, "FirstStage").isNil());
  // The answer tells whether the types matched, which they do, so it is true even though no object
  // could be made to carry the copies.
  th::Value s1, s2;
  EXPECT_TRUE(host.Call(p, "CheckAndRetreiveStages",
                        {Int(cmsSigCurveSetElemType), Int(cmsSigMatrixElemType), th::ByRef(s1), th::ByRef(s2)})
                  .asBool());
  EXPECT_TRUE(s1.isNil());
  // Stage objects are possible again and only tone curves are refused. The list of curves then
  // behaves like the list of stages: three places for three channels, holding nil.
  host.settings().refused.erase("LCMS2StageZVK");
  host.settings().refused.insert("LCMS2ToneCurveZVK");
  th::Value curves = host.Call(c, "ToneCurves");
  EXPECT_EQ(th::ArrayCount(th::ArrayOf(curves)), 3u);
  EXPECT_EQ(th::ArrayObjectAt(th::ArrayOf(curves), 1), nullptr);
}

}  // namespace
}  // namespace stages
