// Sampler events: Xojo-side handlers see the nodes lcms2 walks, in the token
// form of the host's control version, and a false answer stops the walk.
#include <lcms2_plugin.h>

#include "fixtures.h"
#include "zvk_declarations.h"

namespace stages {
namespace {

using th::Int;
using th::Nil;

// The nodes lcms2 itself visits when slicing a grid.
struct Sliced {
  size_t inputs;
  std::vector<std::vector<float>> nodes;
  template <typename Sample>
  static cmsInt32Number Collect(const Sample in[], Sample*, void* cargo) {
    auto* self = static_cast<Sliced*>(cargo);
    self->nodes.emplace_back(in, in + self->inputs);
    return 1;
  }
};

std::vector<std::vector<float>> SlicedNodes(bool floats, const std::vector<uint32_t>& points) {
  Sliced sliced{points.size(), {}};
  const auto n = static_cast<cmsUInt32Number>(points.size());
  if (floats) {
    cmsSliceSpaceFloat(n, points.data(), &Sliced::Collect<cmsFloat32Number>, &sliced);
  } else {
    cmsSliceSpace16(n, points.data(), &Sliced::Collect<cmsUInt16Number>, &sliced);
  }
  return sliced.nodes;
}

class SamplerTest : public StageTest {};

TEST_F(SamplerTest, TokenIsReadInTheFormOfTheControlVersion) {
  const th::ClassView* c = host.FindClass("LCMS2StageSamplerZVK");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->eventCount, 2u);
  EXPECT_EQ(c->events[0].declaration, decl::LCMS2StageSamplerZVK::SamplerInteger);
  EXPECT_EQ(c->events[1].declaration, decl::LCMS2StageSamplerZVK::SamplerFloat);
  const uint64_t word = c->definition->events[0].forSystemUse;
  if (host.controlVersion() == 9) {
    EXPECT_NE(word, host.EventToken("LCMS2StageSamplerZVK", "SamplerInteger"));  // a record, not the token
  } else {
    EXPECT_EQ(word, host.EventToken("LCMS2StageSamplerZVK", "SamplerInteger"));
  }
  // Whichever form, the handler is found (a wrong token is a host violation).
  th::Value s = host.New("BothSampler");
  EXPECT_TRUE(host.Call(s, "SliceSpaceInteger", {Int(1), UInt32s({2})}).asBool());
  EXPECT_TRUE(host.Call(s, "SliceSpaceFloat", {Int(1), UInt32s({2})}).asBool());
  EXPECT_EQ(Log().nodes.size(), 4u);
}

TEST_F(SamplerTest, SlicingCallsTheHandlerForEveryNodeLcmsWalks) {
  struct Case {
    const char* sampler;
    const char* method;
    bool floats;
    std::vector<uint32_t> points;
  };
  for (const Case& c : std::vector<Case>{{"IntegerSampler", "SliceSpaceInteger", false, {3, 3}},
                                         {"FloatSampler", "SliceSpaceFloat", true, {2, 3, 4}},
                                         {"BothSampler", "SliceSpaceInteger", false, {5}}}) {
    SCOPED_TRACE(c.method);
    Log().Reset();
    Log().readInputs = static_cast<int>(c.points.size());
    th::Value s = host.New(c.sampler);
    th::Value r = host.Call(s, c.method, {Int(static_cast<int64_t>(c.points.size())), UInt32s(c.points)});
    EXPECT_TRUE(r.asBool());
    const auto expected = SlicedNodes(c.floats, c.points);
    ASSERT_EQ(Log().nodes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
      const Node& n = Log().nodes[i];
      EXPECT_EQ(n.self, s.obj());
      EXPECT_EQ(n.in, expected[i]);
      EXPECT_TRUE(n.outNil);  // no table while slicing
      // The counts of the last sampling of a stage: none yet.
      EXPECT_EQ(n.inputChannels, 0);
      EXPECT_EQ(n.outputChannels, 0);
    }
  }
}

TEST_F(SamplerTest, AHandlerThatAnswersFalseStopsTheWalk) {
  for (int stopAt : {0, 4}) {
    Log().Reset();
    Log().stopAt = stopAt;
    th::Value s = host.New("IntegerSampler");
    EXPECT_FALSE(host.Call(s, "SliceSpaceInteger", {Int(2), UInt32s({3, 3})}).asBool());
    EXPECT_EQ(Log().nodes.size(), static_cast<size_t>(stopAt + 1));
  }
}

TEST_F(SamplerTest, BadGridsRaiseBeforeAnyEvent) {
  struct Case {
    const char* method;
    int64_t inputs;
    th::Value points;
    const char* exception;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"SliceSpaceInteger", 1, Nil(), "NilObjectException", "clutPoints array is nil"});
  cases.push_back({"SliceSpaceFloat", 3, UInt32s({2, 2}), "OutOfBoundsException",
                   "Number of input channels doesn't match count of clutPoints array."});
  cases.push_back(
      {"SliceSpaceInteger", 0, UInt32s({}), "OutOfMemoryException", "Failed to allocate memory for clut points."});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    th::Value s = host.New("BothSampler");
    th::Value r = host.Call(s, c.method, {Int(c.inputs), c.points});
    ASSERT_TRUE(r.raised());
    EXPECT_EQ(r.exception()->className, c.exception);
    EXPECT_EQ(r.exception()->message, c.message);
    EXPECT_FALSE(r.asBool());
  }
  EXPECT_TRUE(Log().nodes.empty());
  // lcms2 itself refuses a grid with a single node per input.
  th::Value s = host.New("BothSampler");
  EXPECT_FALSE(host.Call(s, "SliceSpaceInteger", {Int(1), UInt32s({1})}).asBool());
}

// What lcms2 hands a sampler of a 3-input, 3-output table for each node.
cmsInt32Number CollectNode(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  Node node{nullptr, {}, {}, false, 3, 3};
  for (int i = 0; i < 3; i++) {
    node.in.push_back(in[i]);
    node.out.push_back(out[i]);
  }
  static_cast<std::vector<Node>*>(cargo)->push_back(node);
  return 1;
}

// A 16-bit CLUT of 2 nodes on 3 inputs and 3 outputs, against the same stage
// built by lcms2 directly.
TEST_F(SamplerTest, SamplingAStageHandsEveryNodeAndStoresTheAnswers) {
  const std::vector<uint16_t> values = Ramp16(24);
  for (bool inspect : {false, true}) {
    SCOPED_TRACE(inspect ? "inspect" : "store");
    Log().Reset();
    Log().fill = true;
    Log().fillValue = 65535;
    th::Value stage =
        Shared(decl::LCMS2StageZVK::CreateStageWithCLut16bit_Array, {Nil(), Int(2), Int(3), Int(3), UInt16s(values)});
    th::Value s = host.New("IntegerSampler");
    const int64_t flags = inspect ? 0x01000000 : 0;
    EXPECT_TRUE(host.Call(stage, "SampleCLut16bit", {s, Int(flags)}).asBool());
    // lcms2 hands the same nodes when it samples its own copy of the table.
    cmsStage* oracle = cmsStageAllocCLut16bit(nullptr, 2, 3, 3, values.data());
    std::vector<Node> expected;
    cmsStageSampleCLut16bit(oracle, &CollectNode, &expected, SAMPLER_INSPECT);
    cmsStageFree(oracle);
    ASSERT_EQ(Log().nodes.size(), 8u);
    for (size_t i = 0; i < 8; i++) {
      EXPECT_EQ(Log().nodes[i].in, expected[i].in);
      EXPECT_EQ(Log().nodes[i].out, expected[i].out);
      EXPECT_EQ(Log().nodes[i].inputChannels, 3);
      EXPECT_EQ(Log().nodes[i].outputChannels, 3);
    }
    std::vector<uint16_t> now = ArrayValues<uint16_t>(host.Call(stage, "CLutUInt16Values"));
    EXPECT_EQ(now, inspect ? values : std::vector<uint16_t>(24, 65535));
  }
}

TEST_F(SamplerTest, FloatSamplingOfAFloatTable) {
  std::vector<float> values = RampFloat(12);
  th::Value stage =
      Shared(decl::LCMS2StageZVK::CreateStageWithCLutFloat_Singles, {Nil(), Int(2), Int(2), Int(3), Singles(values)});
  Log().fill = true;
  Log().fillValue = 0.25f;
  th::Value s = host.New("FloatSampler");
  EXPECT_TRUE(host.Call(stage, "SampleCLutFloat", {s, Int(0)}).asBool());
  ASSERT_EQ(Log().nodes.size(), 4u);
  EXPECT_EQ(Log().nodes[3].in, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(Log().nodes[1].out, (std::vector<float>{values[3], values[4], values[5]}));
  EXPECT_EQ(ArrayValues<double>(host.Call(stage, "CLutFloatValues")), std::vector<double>(12, 0.25));
}

TEST_F(SamplerTest, SamplingRefusesWhatItCannotWalk) {
  std::vector<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  th::Value matrix = Shared("CreateStageWithMatrix", {Nil(), Int(3), Int(3), Block(identity)});
  th::Value table16 = Shared(decl::LCMS2StageZVK::CreateStageWithCLut16bit_Empty, {Nil(), Int(2), Int(3), Int(3)});
  th::Value tableFloat = Shared(decl::LCMS2StageZVK::CreateStageWithCLutFloat_Empty, {Nil(), Int(2), Int(3), Int(3)});
  th::Value s = host.New("BothSampler");
  struct Case {
    const th::Value* stage;
    const char* method;
    bool nilSampler;
  };
  for (const Case& c : std::vector<Case>{{&matrix, "SampleCLut16bit", false},
                                         {&table16, "SampleCLut16bit", true},
                                         {&table16, "SampleCLutFloat", false},  // the table is 16-bit
                                         {&tableFloat, "SampleCLut16bit", false}}) {
    th::Value r = host.Call(*c.stage, c.method, {c.nilSampler ? Nil() : s, Int(0)});
    EXPECT_FALSE(r.raised());
    EXPECT_FALSE(r.asBool()) << c.method;
  }
  EXPECT_TRUE(Log().nodes.empty());
}

// Slicing tells the handler the counts that the last sampling of a stage
// stored, not the grid's.
TEST_F(SamplerTest, SlicingAfterSamplingTellsTheStagesCounts) {
  th::Value stage = Shared(decl::LCMS2StageZVK::CreateStageWithCLut16bit_Empty, {Nil(), Int(2), Int(3), Int(4)});
  th::Value s = host.New("IntegerSampler");
  ASSERT_TRUE(host.Call(stage, "SampleCLut16bit", {s, Int(0x01000000)}).asBool());
  for (int stopAt : {-1, 0}) {
    Log().Reset();
    Log().readInputs = 2;
    Log().stopAt = stopAt;
    EXPECT_EQ(host.Call(s, "SliceSpaceInteger", {Int(2), UInt32s({3, 3})}).asBool(), stopAt < 0);
    const auto expected = SlicedNodes(false, {3, 3});
    ASSERT_EQ(Log().nodes.size(), stopAt < 0 ? 9u : 1u);
    for (size_t i = 0; i < Log().nodes.size(); i++) {
      const Node& n = Log().nodes[i];
      EXPECT_EQ(n.in, expected[i]);
      EXPECT_EQ(n.inputChannels, 3);
      EXPECT_EQ(n.outputChannels, 4);
      EXPECT_TRUE(n.outNil);
    }
  }
  // A grid lcms2 refuses leaves the counts too.
  EXPECT_FALSE(host.Call(s, "SliceSpaceInteger", {Int(40), UInt32s(std::vector<uint32_t>(40, 2))}).asBool());
  Log().Reset();
  EXPECT_TRUE(host.Call(s, "SliceSpaceInteger", {Int(1), UInt32s({2})}).asBool());
  ASSERT_EQ(Log().nodes.size(), 2u);
  EXPECT_EQ(Log().nodes[0].inputChannels, 3);
}

// A handler that slices on its own sampler, or samples a table lcms2 does
// not walk, while lcms2 samples a table through it: the walk goes on with
// the table's counts, and the handler reads and writes no more values than
// lcms2's node holds.
std::vector<bool>& NestedResults() {
  static std::vector<bool> results;
  return results;
}
th::Value& WideStage() {
  static th::Value stage;
  return stage;
}

RBBoolean NestingHandler(REALobject self, void* in, void* out, RBInteger inputs, RBInteger outputs) {
  if (NestedResults().empty()) {
    th::Host& host = th::Host::Get();
    th::Value me = th::Obj(self);
    NestedResults().push_back(
        host.Call(me, "SliceSpaceInteger", {Int(40), UInt32s(std::vector<uint32_t>(40, 2))}).asBool());
    NestedResults().push_back(host.Call(me, "SliceSpaceInteger", {Int(2), UInt32s({2, 2})}).asBool());
    NestedResults().push_back(host.Call(WideStage(), "SampleCLut16bit", {me, Int(0)}).asBool());
  }
  return IntegerHandler(self, in, out, inputs, outputs);
}

TEST_F(SamplerTest, SlicingInsideASamplingKeepsTheTablesCounts) {
  if (!host.FindClass("NestingSampler")) {
    th::DefineSubclass(
        {"NestingSampler", "LCMS2StageSamplerZVK", {{"SamplerInteger", reinterpret_cast<void*>(&NestingHandler)}}});
  }
  NestedResults().clear();
  // 128 outputs: lcms2 makes the table, but walks none of more than 127.
  WideStage() = Shared(decl::LCMS2StageZVK::CreateStageWithCLut16bit_Empty, {Nil(), Int(2), Int(1), Int(128)});
  ASSERT_FALSE(WideStage().isNil());
  Log().fill = true;
  th::Value stage = Shared(decl::LCMS2StageZVK::CreateStageWithCLut16bit_Empty, {Nil(), Int(2), Int(3), Int(4)});
  th::Value s = host.New("NestingSampler");
  EXPECT_TRUE(host.Call(stage, "SampleCLut16bit", {s, Int(0)}).asBool());
  WideStage() = th::Value();
  EXPECT_EQ(NestedResults(), (std::vector<bool>{false, true, false}));
  // 4 nodes of the nested grid, then the table's 8.
  ASSERT_EQ(Log().nodes.size(), 12u);
  for (const Node& n : Log().nodes) {
    EXPECT_EQ(n.inputChannels, 3);
    EXPECT_EQ(n.outputChannels, 4);
  }
  EXPECT_TRUE(Log().nodes[0].outNil);
  EXPECT_FALSE(Log().nodes[4].outNil);
}

// Run also in a process whose host has no "GetEventInstance".
class SamplerWithoutEvents : public StageTest {};

TEST_F(SamplerWithoutEvents, AMissingHandlerStopsTheWalkAtOnce) {
  const bool serviceHidden = host.settings().hidden.count("GetEventInstance") != 0;
  struct Case {
    const char* sampler;
    const char* method;
    bool implemented;
  };
  for (const Case& c : std::vector<Case>{{"QuietSampler", "SliceSpaceInteger", false},
                                         {"IntegerSampler", "SliceSpaceFloat", false},
                                         {"FloatSampler", "SliceSpaceFloat", true},
                                         {"LCMS2StageSamplerZVK", "SliceSpaceFloat", false}}) {
    SCOPED_TRACE(std::string(c.sampler) + "." + c.method);
    Log().Reset();
    th::Value s = host.NewInstance(c.sampler);
    const bool runs = c.implemented && !serviceHidden;
    EXPECT_EQ(host.Call(s, c.method, {Int(1), UInt32s({3})}).asBool(), runs);
    EXPECT_EQ(Log().nodes.size(), runs ? 3u : 0u);
  }
}

// The test host refuses a token that no event carries: the check the
// plug-in's token reading relies on.
TEST_F(SamplerWithoutEvents, HostRefusesAnUnknownToken) {
  if (host.settings().hidden.count("GetEventInstance")) GTEST_SKIP() << "no event service in this process";
  auto get = reinterpret_cast<GetEventInstance_t>(host.Resolve("GetEventInstance"));
  ASSERT_NE(get, nullptr);
  th::Value s = host.New("IntegerSampler");
  EXPECT_EQ(get(s.obj(), 0x1234), nullptr);
  th::Value other = host.New("LCMS2StageZVK");
  EXPECT_EQ(get(other.obj(), host.EventToken("LCMS2StageSamplerZVK", "SamplerInteger")), nullptr);
  std::vector<std::string> violations = host.TakeViolations();
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_NE(violations[0].find("not the token of any registered event"), std::string::npos);
  EXPECT_NE(violations[1].find("does not inherit"), std::string::npos);
  // Subclasses must name a class and events it declares.
  th::DefineSubclass({"OrphanSampler", "NoSuchClassZVK", {}});
  th::DefineSubclass({"WrongEventSampler", "LCMS2StageSamplerZVK", {{"SamplerDouble", reinterpret_cast<void*>(&get)}}});
  violations = host.TakeViolations();
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_NE(violations[0].find("no class NoSuchClassZVK"), std::string::npos);
  EXPECT_NE(violations[1].find("declares no event SamplerDouble"), std::string::npos);
}

}  // namespace
}  // namespace stages
