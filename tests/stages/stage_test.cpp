// Stages: every factory against the same stage built by lcms2 directly,
// the grid and table checks, and reading a stage back.
#include <lcms2_plugin.h>

#include <cmath>
#include <functional>

#include "fixtures.h"
#include "zvk_declarations.h"

namespace stages {
namespace {

using th::Int;
using th::Nil;

// A method with several overloads is picked by its declaration constant, while methods such as
// CreateStageWithMatrix are reached below by plain name. The suffix tells how the table arrives:
// as an array, as a memory block, or not at all. The Granular forms take one node count per input
// instead of a single count for all inputs.
const char* const kClut16Array = decl::LCMS2StageZVK::CreateStageWithCLut16bit_Array;
const char* const kClut16Block = decl::LCMS2StageZVK::CreateStageWithCLut16bit_Block;
const char* const kClut16None = decl::LCMS2StageZVK::CreateStageWithCLut16bit_Empty;
const char* const kClutFloatDoubles = decl::LCMS2StageZVK::CreateStageWithCLutFloat_Doubles;
const char* const kClutFloatSingles = decl::LCMS2StageZVK::CreateStageWithCLutFloat_Singles;
const char* const kClutFloatBlock = decl::LCMS2StageZVK::CreateStageWithCLutFloat_Block;
const char* const kClutFloatNone = decl::LCMS2StageZVK::CreateStageWithCLutFloat_Empty;
const char* const kGranular16Array = decl::LCMS2StageZVK::CreateStageWithCLut16bitGranular_Array;
const char* const kGranular16Block = decl::LCMS2StageZVK::CreateStageWithCLut16bitGranular_Block;
const char* const kGranular16None = decl::LCMS2StageZVK::CreateStageWithCLut16bitGranular_Empty;
const char* const kGranularFloatArray = decl::LCMS2StageZVK::CreateStageWithCLutFloatGranular_Array;
const char* const kGranularFloatBlock = decl::LCMS2StageZVK::CreateStageWithCLutFloatGranular_Block;
const char* const kGranularFloatNone = decl::LCMS2StageZVK::CreateStageWithCLutFloatGranular_Empty;
const char* const kCubeSizePoints = decl::LCMS2StageZVK::CubeSize_Points;
const char* const kCubeSizeGrid = decl::LCMS2StageZVK::CubeSize_Grid;
const char* const kCurvesFromObjects = decl::LCMS2StageZVK::CreateStageWithToneCurves_Curves;

// Inputs that visit nodes, cell interiors and both ends.
const std::vector<std::vector<float>> kInputs = {{0, 0, 0},           {1, 1, 1},    {0.5f, 0.25f, 0.75f},
                                                 {0.1f, 0.9f, 0.33f}, {1, 0, 0.6f}, {0.999f, 0.001f, 0.5f}};

// Scales 0..1 to 0..65535 and rounds to nearest, halves away from zero: 0.5 becomes 32767.5 and
// then 32768, 0.25 becomes 16383.75 and then 16384. Nothing is clamped, so inputs have to stay
// within 0..1 or the cast to 16 bits would wrap.
std::vector<uint16_t> To16(const std::vector<float>& v) {
  std::vector<uint16_t> out;
  for (float x : v) out.push_back(static_cast<uint16_t>(std::lround(x * 65535.0)));
  return out;
}

// Matrices are stored row by row, with one row per output and one column per input. Nine doubles
// make the 72 bytes that the refusal cases count on.
const std::vector<double> kMatrix3x3 = {0.5, 0.25, 0.125, 0.1, 0.7, 0.2, -0.3, 0.4, 0.9};
// One offset per matrix row, hence three doubles or 24 bytes.
const std::vector<double> kOffsets = {0.01, -0.02, 0.03};
// Two rows of three columns, so the stage takes 3 channels and gives 2. Unequal counts reveal
// swapped rows and columns, which a square matrix would hide.
const std::vector<double> kMatrix2x3 = {0.2, 0.3, 0.5, 1.0, -0.5, 0.25};

// Adds a comparison against an oracle stage to the common fixture. Each stage given to it must
// take three inputs, because every sample in kInputs has three channels.
class StageFactoryTest : public StageTest {
 protected:
  // The plug-in's stage, inside a pipeline of its own, evaluates exactly as
  // lcms2's own stage.
  void ExpectSameAsLcms(const th::Value& stage, cmsStage* oracle, const std::string& what) {
    // Many cases go through this one helper, so the trace is what names the failing one. A failed
    // ASSERT below leaves only the helper; the calling test goes on with its next case.
    SCOPED_TRACE(what);
    ASSERT_FALSE(stage.isNil());
    ASSERT_NE(oracle, nullptr);
    // The expected channel counts are read from the oracle rather than passed in, so a case states
    // its shape only in the two factory calls.
    const uint32_t in = cmsStageInputChannels(oracle), out = cmsStageOutputChannels(oracle);
    EXPECT_EQ(host.Get(stage, "InputChannels").asInt(), in);
    EXPECT_EQ(host.Get(stage, "OutputChannels").asInt(), out);
    EXPECT_EQ(host.Get(stage, "Type").asInt(), cmsStageType(oracle));
    cmsPipeline* direct = cmsPipelineAlloc(nullptr, in, out);
    // Inserting hands the oracle over to the pipeline. From here on it must not be freed by itself
    // or put into another pipeline, so each call of this helper needs a newly allocated oracle.
    cmsPipelineInsertStage(direct, cmsAT_END, oracle);
    th::Value mine = PipelineOf({&stage}, in, out);
    for (const std::vector<float>& x : kInputs) {
      // The results are compared without tolerance. Both pipelines run lcms2's arithmetic on what
      // should be the same table, so even a difference in the last bit means that the plug-in
      // passed on other values.
      EXPECT_EQ(EvalFloat(mine, x, out), EvalFloat(direct, x));
      // The same samples again as 16-bit numbers, so that both ways of evaluating a pipeline are
      // compared.
      EXPECT_EQ(Eval16(mine, To16(x), out), Eval16(direct, To16(x)));
    }
    // Frees the oracle along with the pipeline that holds it.
    cmsPipelineFree(direct);
  }
};

TEST_F(StageFactoryTest, EveryKindEvaluatesAsLcmsBuildsIt) {
  // The sizes are nodes times outputs. A uniform grid of 3 nodes on 3 inputs with 3 outputs needs
  // 27 * 3 = 81 values; the granular 2x3x4 grid with 2 outputs needs 24 * 2 = 48.
  const std::vector<uint16_t> t16 = Ramp16(81), g16 = Ramp16(48);
  // The granular float grid of 3x2x2 nodes with 2 outputs needs 12 * 2 = 24 values.
  const std::vector<float> tf = RampFloat(81), gf = RampFloat(24);
  // The doubles are widened from the floats, so narrowing them again gives exactly tf. That is why
  // the doubles case can be compared with an oracle built from tf.
  const std::vector<double> td(tf.begin(), tf.end());
  // The node counts differ between inputs, so a factory that mixed up the order of the inputs or
  // used one count for all would evaluate differently.
  const std::vector<uint32_t> grid16 = {2, 3, 4}, gridF = {3, 2, 2};
  const std::vector<uint16_t> zeros16(81, 0);
  for (bool exposed : {true, false}) {
    // Arrays that keep their storage to themselves are copied.
    th::SetArrayStorageExposed(exposed);
    // Only the labels of array cases carry this suffix; blocks and missing tables don't depend on
    // how arrays expose their storage, yet they run in both rounds.
    const std::string how = exposed ? " (array storage)" : " (array copy)";
    ExpectSameAsLcms(Shared("CreateStageWithIdentity", {Nil(), Int(3)}), cmsStageAllocIdentity(nullptr, 3), "identity");
    ExpectSameAsLcms(Shared(decl::LCMS2StageZVK::CreateStageWithToneCurves_Count, {Nil(), Int(3)}),
                     cmsStageAllocToneCurves(nullptr, 3, nullptr), "linear curves");
    ExpectSameAsLcms(Shared("CreateStageWithMatrix", {Nil(), Int(3), Int(3), Block(kMatrix3x3), Block(kOffsets)}),
                     cmsStageAllocMatrix(nullptr, 3, 3, kMatrix3x3.data(), kOffsets.data()), "matrix with offsets");
    // Nil offsets are allowed and must match lcms2's stage without offsets, whereas a nil matrix
    // is refused in the refusal cases below.
    ExpectSameAsLcms(Shared("CreateStageWithMatrix", {Nil(), Int(2), Int(3), Block(kMatrix2x3), Nil()}),
                     cmsStageAllocMatrix(nullptr, 2, 3, kMatrix2x3.data(), nullptr), "2x3 matrix");
    ExpectSameAsLcms(Shared(kClut16Array, {Nil(), Int(3), Int(3), Int(3), UInt16s(t16)}),
                     cmsStageAllocCLut16bit(nullptr, 3, 3, 3, t16.data()), "16-bit array" + how);
    ExpectSameAsLcms(Shared(kClut16Block, {Nil(), Int(3), Int(3), Int(3), Block(t16)}),
                     cmsStageAllocCLut16bit(nullptr, 3, 3, 3, t16.data()), "16-bit block");
    ExpectSameAsLcms(Shared(kClut16None, {Nil(), Int(3), Int(3), Int(3)}),
                     cmsStageAllocCLut16bit(nullptr, 3, 3, 3, nullptr), "16-bit zeros");
    // The plug-in has to narrow the doubles to floats before lcms2 can use them, so this case
    // checks the conversion as well as the table.
    ExpectSameAsLcms(Shared(kClutFloatDoubles, {Nil(), Int(3), Int(3), Int(3), Doubles(td)}),
                     cmsStageAllocCLutFloat(nullptr, 3, 3, 3, tf.data()), "float from doubles" + how);
    ExpectSameAsLcms(Shared(kClutFloatSingles, {Nil(), Int(3), Int(3), Int(3), Singles(tf)}),
                     cmsStageAllocCLutFloat(nullptr, 3, 3, 3, tf.data()), "float from singles" + how);
    ExpectSameAsLcms(Shared(kClutFloatBlock, {Nil(), Int(3), Int(3), Int(3), Block(tf)}),
                     cmsStageAllocCLutFloat(nullptr, 3, 3, 3, tf.data()), "float block");
    ExpectSameAsLcms(Shared(kClutFloatNone, {Nil(), Int(3), Int(3), Int(3)}),
                     cmsStageAllocCLutFloat(nullptr, 3, 3, 3, nullptr), "float zeros");
    ExpectSameAsLcms(Shared(kGranular16Array, {Nil(), UInt32s(grid16), Int(3), Int(2), UInt16s(g16)}),
                     cmsStageAllocCLut16bitGranular(nullptr, grid16.data(), 3, 2, g16.data()), "granular 16-bit" + how);
    ExpectSameAsLcms(Shared(kGranular16Block, {Nil(), UInt32s(grid16), Int(3), Int(2), Block(g16)}),
                     cmsStageAllocCLut16bitGranular(nullptr, grid16.data(), 3, 2, g16.data()), "granular 16-bit block");
    ExpectSameAsLcms(Shared(kGranular16None, {Nil(), UInt32s(grid16), Int(3), Int(2)}),
                     cmsStageAllocCLut16bitGranular(nullptr, grid16.data(), 3, 2, nullptr), "granular 16-bit zeros");
    ExpectSameAsLcms(Shared(kGranularFloatArray, {Nil(), UInt32s(gridF), Int(3), Int(2), Singles(gf)}),
                     cmsStageAllocCLutFloatGranular(nullptr, gridF.data(), 3, 2, gf.data()), "granular float" + how);
    ExpectSameAsLcms(Shared(kGranularFloatBlock, {Nil(), UInt32s(gridF), Int(3), Int(2), Block(gf)}),
                     cmsStageAllocCLutFloatGranular(nullptr, gridF.data(), 3, 2, gf.data()), "granular float block");
    ExpectSameAsLcms(Shared(kGranularFloatNone, {Nil(), UInt32s(gridF), Int(3), Int(2)}),
                     cmsStageAllocCLutFloatGranular(nullptr, gridF.data(), 3, 2, nullptr), "granular float zeros");
    // Empty and nil tables give all-zero tables, as no table does.
    ExpectSameAsLcms(Shared(kClut16Array, {Nil(), Int(3), Int(3), Int(3), UInt16s({})}),
                     cmsStageAllocCLut16bit(nullptr, 3, 3, 3, zeros16.data()), "empty array");
    // For the optional table a nil block counts as "no table" and raises nothing, unlike the nil
    // matrix or nil clutPoints cases.
    ExpectSameAsLcms(Shared(kClutFloatBlock, {Nil(), Int(3), Int(3), Int(3), Nil()}),
                     cmsStageAllocCLutFloat(nullptr, 3, 3, 3, nullptr), "nil block");
  }
}

// A table may hold more than the grid needs. Two nodes on 3 inputs with 3 outputs take 8 * 3 = 24
// values, and the surplus of 40 or 50 is ignored without an exception.
TEST_F(StageFactoryTest, LongerTablesGiveTheirFirstValues) {
  std::vector<uint16_t> values = Ramp16(40);
  th::Value stage = Shared(kClut16Array, {Nil(), Int(2), Int(3), Int(3), UInt16s(values)});
  // Cuts the expected list to the 24 values that the stage keeps, now that the full 40 have been
  // passed.
  values.resize(24);
  EXPECT_EQ(ArrayValues<uint16_t>(host.Call(stage, "CLutUInt16Values")), values);
  std::vector<float> floats = RampFloat(50);
  th::Value block = Block(floats);
  th::Value f = Shared(kClutFloatBlock, {Nil(), Int(2), Int(3), Int(3), block});
  EXPECT_EQ(ArrayValues<double>(host.Call(f, "CLutFloatValues")).size(), 24u);
}

// A list of more than fifteen curve objects is shortened, not refused: twenty go in and a stage of
// fifteen channels comes out. The count overload has no such cut, which is how the list of twenty
// is made here.
TEST_F(StageFactoryTest, CurveObjectsAreCopiedUpToFifteen) {
  th::Value twenty = Shared(decl::LCMS2StageZVK::CreateStageWithToneCurves_Count, {Nil(), Int(20)});
  th::Value curves = host.Call(twenty, "ToneCurves");
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(curves)), 20u);
  th::Value fifteen = Shared(kCurvesFromObjects, {Nil(), curves});
  ASSERT_FALSE(fifteen.isNil());
  EXPECT_EQ(host.Get(fifteen, "InputChannels").asInt(), 15);
  EXPECT_EQ(th::ArrayCount(th::ArrayOf(host.Call(fifteen, "ToneCurves"))), 15u);
  th::Value three = Shared(decl::LCMS2StageZVK::CreateStageWithToneCurves_Count, {Nil(), Int(3)});
  // Curves read back from a linear stage and passed in again must act as the linear curves lcms2
  // makes when it gets none, so the round trip through objects loses nothing.
  ExpectSameAsLcms(Shared(kCurvesFromObjects, {Nil(), host.Call(three, "ToneCurves")}),
                   cmsStageAllocToneCurves(nullptr, 3, nullptr), "curves from objects");
  // A nil curve among them gives no stage.
  th::Value withNil = th::NewArray(th::ArrayType::Object, 3);
  // Only slots 0 and 2 are filled. Slot 1 stays nil, with valid curves on both sides, so checking
  // just the first or the last element would not notice it.
  th::ArrayPutObject(th::ArrayOf(withNil), 0, th::ArrayObjectAt(th::ArrayOf(curves), 0));
  th::ArrayPutObject(th::ArrayOf(withNil), 2, th::ArrayObjectAt(th::ArrayOf(curves), 2));
  EXPECT_TRUE(Shared(kCurvesFromObjects, {Nil(), withNil}).isNil());
}

// The size is the product of the node counts times the outputs, and 0 stands for a grid that can't
// be sized. Callers must not take 0 to mean that no table is needed.
TEST_F(StageFactoryTest, CubeSizeCountsAsBefore) {
  struct Case {
    int64_t grid, inputs, outputs, size;
  };
  // The limits fit a 32-bit rule that leaves room for one more factor of the grid. 255^3 =
  // 16581375 passes, since 255^4 still fits in 32 bits; 256^3 would fit by itself, but 256^4 =
  // 2^32 does not, so the answer is 0. Likewise 65535 on one input passes and 65536 doesn't. With
  // no inputs the product is 1, leaving the 4 outputs; one node per input keeps it at 1 for any
  // number of inputs.
  for (const Case& c : std::vector<Case>{{17, 3, 3, 14739},
                                         {255, 3, 1, 16581375},
                                         {256, 3, 1, 0},
                                         {65535, 1, 1, 65535},
                                         {65536, 1, 1, 0},
                                         {5, 0, 4, 4},
                                         {0, 3, 1, 0},
                                         {1, 0xFFFFFFFF, 2, 2}}) {
    EXPECT_EQ(Shared(kCubeSizeGrid, {Int(c.grid), Int(c.inputs), Int(c.outputs)}).asInt(), c.size) << c.grid;
  }
  EXPECT_EQ(Shared(kCubeSizeGrid, {Int(17), Int(3)}).asInt(), 4913);  // one output by default
  struct Points {
    std::vector<uint32_t> points;
    int64_t inputs, outputs, size;
  };
  // 17 * 17 * 17 * 3 = 14739 agrees with the uniform overload, and 3 * 5 * 1 = 15 shows unequal
  // counts. A single zero among the counts makes the whole size 0.
  for (const Points& c : std::vector<Points>{{{17, 17, 17}, 3, 3, 14739}, {{3, 5}, 2, 1, 15}, {{2, 0, 2}, 3, 1, 0}}) {
    EXPECT_EQ(Shared(kCubeSizePoints, {UInt32s(c.points), Int(c.inputs), Int(c.outputs)}).asInt(), c.size);
  }
  struct Bad {
    th::Value points;
    int64_t inputs;
    const char* exception;
    const char* message;
  };
  std::vector<Bad> bad;
  bad.push_back({UInt32s({3, 5}), 3, "OutOfBoundsException",
                 "Number of input channels doesn't match count of clutPoints array."});
  // An empty array with 0 inputs passes the count check, as 0 equals 0, and so reaches the
  // allocation failure instead of the mismatch.
  bad.push_back({UInt32s({}), 0, "OutOfMemoryException", "Failed to allocate memory for clutPoints."});
  bad.push_back({Nil(), 2, "NilObjectException", "clutPoints array is nil"});
  for (const Bad& c : bad) {
    th::Value r = Shared(kCubeSizePoints, {c.points, Int(c.inputs), Int(1)});
    // Has to be an ASSERT, because the lines below read the exception.
    ASSERT_TRUE(r.raised()) << c.message;
    EXPECT_EQ(r.exception()->className, c.exception);
    EXPECT_EQ(r.exception()->message, c.message);
    EXPECT_EQ(r.asInt(), 0);
  }
}

// Every refusal: nil, with the exception named, and nothing read past a
// caller's table (the ASan build checks that).
TEST_F(StageFactoryTest, RefusalsComeBeforeLcmsReadsATable) {
  // There are two kinds of refusal. Missing or too small data from the caller raises an exception
  // with an exact message; a shape that can't be built gives plain nil, as a null exception field
  // states.
  struct Case {
    std::string what;
    std::function<th::Value()> call;
    const char* exception;  // nullptr: nil without an exception
    const char* message;
  };
  // Defers the call: the arguments are copied into the closure, and the factory runs only in the
  // loop below, under the trace of its own case.
  auto shared = [this](const char* d, std::vector<th::Value> a) { return [this, d, a] { return Shared(d, a); }; };
  // 24 is the exact need of 2 nodes on 3 inputs with 3 outputs, so t23 is one value short and
  // tests the boundary itself.
  const std::vector<uint16_t> t23 = Ramp16(23), t24 = Ramp16(24);
  // Messages count values for arrays, and bytes plus values for blocks. A 3x3 grid with 3 outputs
  // needs 27 values, or 54 bytes at 2 each, and 23 values give 46. For 256 nodes on 3 inputs the
  // need is 16777216 values although CubeSize answers 0, so the check can't rely on that answer.
  // The 16-input case would have only 65536 values; it is the number of inputs that is refused,
  // not the size.
  std::vector<Case> cases = {
      {"23 values for 24", shared(kClut16Array, {Nil(), Int(2), Int(3), Int(3), UInt16s(t23)}), "OutOfBoundsException",
       "Array passed is too small. Need 24 values, but only got 23 values."},
      {"granular singles",
       shared(kGranularFloatArray, {Nil(), UInt32s({2, 3}), Int(2), Int(2), Singles(RampFloat(11))}),
       "OutOfBoundsException", "Array passed is too small. Need 12 values, but only got 11 values."},
      {"doubles", shared(kClutFloatDoubles, {Nil(), Int(2), Int(3), Int(3), Doubles({1, 2, 3})}),
       "OutOfBoundsException", "Array passed is too small. Need 24 values, but only got 3 values."},
      // Grids the 32-bit count rule sizes as 0 still need their whole table.
      {"256 nodes on 3 inputs", shared(kClut16Array, {Nil(), Int(256), Int(3), Int(1), UInt16s(t24)}),
       "OutOfBoundsException", "Array passed is too small. Need 16777216 values, but only got 24 values."},
      {"65536 nodes on 1 input", shared(kClutFloatSingles, {Nil(), Int(65536), Int(1), Int(1), Singles(RampFloat(24))}),
       "OutOfBoundsException", "Array passed is too small. Need 65536 values, but only got 24 values."},
      {"256 nodes, block", shared(kClut16Block, {Nil(), Int(256), Int(3), Int(1), Block(t24)}), "OutOfBoundsException",
       "Memoryblock passed is too small. Need 33554432 bytes for 16777216 values, but only got 48 bytes."},
      {"95 bytes for 96", shared(kClutFloatBlock, {Nil(), Int(2), Int(3), Int(3), Block(RampFloat(24), 95)}),
       "OutOfBoundsException", "Memoryblock passed is too small. Need 96 bytes for 24 values, but only got 95 bytes."},
      {"granular block", shared(kGranular16Block, {Nil(), UInt32s({3, 3}), Int(2), Int(3), Block(t23)}),
       "OutOfBoundsException", "Memoryblock passed is too small. Need 54 bytes for 27 values, but only got 46 bytes."},
      {"matrix nil", shared("CreateStageWithMatrix", {Nil(), Int(3), Int(3), Nil(), Nil()}), "NilObjectException",
       "Matrix Memoryblock is nil"},
      {"matrix short", shared("CreateStageWithMatrix", {Nil(), Int(3), Int(3), Block(kMatrix3x3, 64), Nil()}),
       "OutOfBoundsException", "Memoryblock passed is too small. Need 72 bytes for 9 values, but only got 64 bytes."},
      {"offsets short",
       shared("CreateStageWithMatrix", {Nil(), Int(3), Int(3), Block(kMatrix3x3), Block(kOffsets, 16)}),
       "OutOfBoundsException", "Memoryblock passed is too small. Need 24 bytes for 3 values, but only got 16 bytes."},
      {"granular mismatch first", shared(kGranularFloatArray, {Nil(), UInt32s({3, 5}), Int(3), Int(1), Nil()}),
       "OutOfBoundsException", "Number of input channels doesn't match count of clutPoints array."},
      {"granular nil points", shared(kGranular16None, {Nil(), Nil(), Int(3), Int(1)}), "NilObjectException",
       "clutPoints array is nil"},
      {"granular no points", shared(kGranular16None, {Nil(), UInt32s({}), Int(0), Int(1)}), "OutOfMemoryException",
       "Failed to allocate memory for clutPoints."},
      // lcms2 evaluates through 128-channel buffers.
      {"129 identity channels", shared("CreateStageWithIdentity", {Nil(), Int(129)}), nullptr, nullptr},
      {"129 curves", shared(decl::LCMS2StageZVK::CreateStageWithToneCurves_Count, {Nil(), Int(129)}), nullptr, nullptr},
      {"negative curve count", shared(decl::LCMS2StageZVK::CreateStageWithToneCurves_Count, {Nil(), Int(-1)}), nullptr,
       nullptr},
      {"129 matrix rows",
       shared("CreateStageWithMatrix", {Nil(), Int(129), Int(1), Block(std::vector<double>(129, 1.0)), Nil()}), nullptr,
       nullptr},
      {"129 table outputs", shared(kClut16None, {Nil(), Int(2), Int(1), Int(129)}), nullptr, nullptr},
      // 2^28 nodes of 17 outputs: more values than lcms2 counts in 32 bits.
      {"table size past 32 bits", shared(kGranular16None, {Nil(), UInt32s({256, 256, 256, 16}), Int(4), Int(17)}),
       nullptr, nullptr},
      // lcms2's own refusals.
      {"one node", shared(kClut16None, {Nil(), Int(1), Int(3), Int(3)}), nullptr, nullptr},
      {"16 inputs", shared(kClutFloatNone, {Nil(), Int(2), Int(16), Int(1)}), nullptr, nullptr},
      {"no inputs", shared(kClut16None, {Nil(), Int(2), Int(0), Int(3)}), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each closure is called once, and its result is kept so that the nil check and the exception
    // checks look at the same call.
    th::Value r = c.call();
    EXPECT_TRUE(r.isNil());
    // A silent refusal has no exception to compare, so the case ends after making sure that none
    // was raised.
    if (c.exception == nullptr) {
      EXPECT_FALSE(r.raised());
      continue;
    }
    ASSERT_TRUE(r.raised());
    EXPECT_EQ(r.exception()->className, c.exception);
    EXPECT_EQ(r.exception()->message, c.message);
  }
  // The limits themselves are fine.
  th::Value widest = Shared("CreateStageWithIdentity", {Nil(), Int(128)});
  EXPECT_EQ(host.Get(widest, "OutputChannels").asInt(), 128);
}

// ---------------------------------------------------------------- reading back

TEST_F(StageFactoryTest, ALookupTableTellsItsGridAndValues) {
  // 17 nodes on 3 inputs make 4913 nodes, and 3 outputs each make 14739 values.
  const std::vector<uint16_t> values = Ramp16(14739);
  th::Value s = Shared(kClut16Array, {Nil(), Int(17), Int(3), Int(3), UInt16s(values)});
  // CLutEntries counts stored values, not nodes: 14739 rather than 4913.
  EXPECT_EQ(host.Get(s, "CLutEntries").asInt(), 14739);
  EXPECT_EQ(host.Get(s, "CLutParamsInputs").asInt(), 3);
  EXPECT_EQ(host.Get(s, "CLutParamsOutputs").asInt(), 3);
  // A uniform grid reads back as one count per input, though the factory was given a single 17.
  EXPECT_EQ(ArrayValues<uint32_t>(host.Call(s, "CLutParamsSamples")), (std::vector<uint32_t>{17, 17, 17}));
  EXPECT_FALSE(host.Get(s, "CLutHasFloatValues").asBool());
  EXPECT_EQ(host.Get(s, "Type").asInt(), 0x636C7574);
  EXPECT_EQ(ArrayValues<uint16_t>(host.Call(s, "CLutUInt16Values")), values);
  // Data is the very pointer that lcms2 returns for the stage, not a copy, so it can't be used
  // after the stage has been freed.
  EXPECT_EQ(host.Get(s, "Data").asPtr(), cmsStageData(Handle(s)));
  // The stage has not been put into a pipeline, so nothing follows it.
  EXPECT_TRUE(host.Get(s, "NextItem").isNil());
  // Another kind of table is not read as this one.
  EXPECT_TRUE(host.Call(s, "CLutFloatValues").isNil());

  const std::vector<uint32_t> grid = {2, 3, 4, 5};
  // 2 * 3 * 4 * 5 = 120 nodes with 2 outputs each need 240 values.
  const std::vector<float> floats = RampFloat(240);
  th::Value f = Shared(kGranularFloatArray, {Nil(), UInt32s(grid), Int(4), Int(2), Singles(floats)});
  EXPECT_TRUE(host.Get(f, "CLutHasFloatValues").asBool());
  EXPECT_EQ(ArrayValues<uint32_t>(host.Call(f, "CLutParamsSamples")), grid);
  // Float tables come back as doubles. Widening a float is exact, so the values can be compared
  // for equality.
  EXPECT_EQ(ArrayValues<double>(host.Call(f, "CLutFloatValues")), std::vector<double>(floats.begin(), floats.end()));
  EXPECT_TRUE(host.Call(f, "CLutUInt16Values").isNil());
  // Asking a table stage for matrix data gives nil instead of reading the table's data as a
  // matrix, whose layout differs.
  EXPECT_TRUE(host.Call(f, "MatrixValues").isNil());
  EXPECT_TRUE(host.Call(f, "MatrixOffsets").isNil());
  EXPECT_EQ(th::ArrayCount(th::ArrayOf(host.Call(f, "ToneCurves"))), 0u);  // empty, not nil
  // Checked separately from the count because a stage without curves answers with an empty array,
  // while the other getters answer nil for the wrong kind.
  EXPECT_FALSE(host.Call(f, "ToneCurves").isNil());
}

// Values must come back in the order in which they were passed, row by row, and questions meant
// for lookup tables must get 0 or nil from a matrix stage.
TEST_F(StageFactoryTest, MatrixAndCurveStagesTellWhatTheyHold) {
  th::Value m = Shared("CreateStageWithMatrix", {Nil(), Int(3), Int(3), Block(kMatrix3x3), Block(kOffsets)});
  EXPECT_EQ(ArrayValues<double>(host.Call(m, "MatrixValues")), kMatrix3x3);
  EXPECT_EQ(ArrayValues<double>(host.Call(m, "MatrixOffsets")), kOffsets);
  EXPECT_EQ(host.Get(m, "CLutEntries").asInt(), 0);
  EXPECT_TRUE(host.Call(m, "CLutParamsSamples").isNil());
  th::Value plain = Shared("CreateStageWithMatrix", {Nil(), Int(2), Int(3), Block(kMatrix2x3), Nil()});
  EXPECT_EQ(ArrayValues<double>(host.Call(plain, "MatrixValues")), kMatrix2x3);
  // Missing offsets read back as nil, not as zeros, so a caller can tell a matrix without offsets
  // from one whose offsets are zero.
  EXPECT_TRUE(host.Call(plain, "MatrixOffsets").isNil());

  th::Value curves = Shared(decl::LCMS2StageZVK::CreateStageWithToneCurves_Count, {Nil(), Int(3)});
  th::Value list = host.Call(curves, "ToneCurves");
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(list)), 3u);
  // lcms2 returns untyped data whose layout depends on the kind of stage, so this cast holds only
  // for a stage made of tone curves.
  const auto* set = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(Handle(curves)));
  for (size_t i = 0; i < 3; i++) {
    REALobject curve = th::ArrayObjectAt(th::ArrayOf(list), i);
    // The class is asserted first because the next check reads the object's record as starting
    // with a cmsToneCurve pointer, which holds only for this class.
    ASSERT_EQ(host.ClassOf(curve), "LCMS2ToneCurveZVK");
    // A copy of its own: not the stage's curve.
    EXPECT_NE(*static_cast<cmsToneCurve**>(host.Record(curve)), set->TheCurves[i]);
  }
}

}  // namespace
}  // namespace stages
