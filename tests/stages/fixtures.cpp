/*
 * Runs sampler events and pipeline evaluations for the tests and hands back what they saw. Both
 * event handlers share one template, which appends a Node to the single log that Log returns and
 * answers according to that log's settings, so a test sets those before it samples and reads the
 * nodes afterwards. A pipeline is evaluated either through its host object or straight through
 * lcms2, and both ways give a vector cut to the output count, so the two results compare with ==.
 */
#include "fixtures.h"

namespace stages {

SamplerLog& Log() {
  static SamplerLog log;
  return log;
}

namespace {

template <typename Sample>
RBBoolean Handle(REALobject self, void* in, void* out, RBInteger inputChannels, RBInteger outputChannels) {
  SamplerLog& log = Log();
  Node node{self, {}, {}, out == nullptr, inputChannels, outputChannels};
  const auto* values = static_cast<const Sample*>(in);
  const RBInteger reads = log.readInputs >= 0 ? log.readInputs : inputChannels;
  for (RBInteger i = 0; i < reads; i++) node.in.push_back(static_cast<float>(values[i]));
  auto* outs = static_cast<Sample*>(out);
  // A null out skips the loop and leaves the node's out list empty. The value handed in is logged
  // before fill overwrites it.
  for (RBInteger i = 0; outs != nullptr && i < outputChannels; i++) {
    node.out.push_back(static_cast<float>(outs[i]));
    if (log.fill) outs[i] = static_cast<Sample>(log.fillValue);
  }
  // Compared before the push, so stopAt 0 refuses the first call. The refused call is logged too,
  // and -1 matches no count.
  const bool more = static_cast<int>(log.nodes.size()) != log.stopAt;
  log.nodes.push_back(node);
  return more ? 1 : 0;
}

RBBoolean FloatHandler(REALobject self, void* in, void* out, RBInteger inputs, RBInteger outputs) {
  return Handle<float>(self, in, out, inputs, outputs);
}

template <typename T>
std::vector<T> Eval(const th::Value& pipeline, const std::vector<T>& in, size_t outputs, const char* method) {
  // Four marker elements follow the outputs and must come back unchanged. 0x5A5A is 23130, which a
  // float holds exactly.
  std::vector<T> input = in, out(outputs + 4, T(0x5A5A));
  th::Value r = th::Host::Get().Call(pipeline, method, {th::Ptr(input.data()), th::Ptr(out.data())});
  EXPECT_FALSE(r.failed()) << r.error();
  EXPECT_FALSE(r.raised());
  for (size_t i = outputs; i < out.size(); i++) EXPECT_EQ(out[i], T(0x5A5A)) << "written past the outputs";
  out.resize(outputs);
  return out;
}

}  // namespace

RBBoolean IntegerHandler(REALobject self, void* in, void* out, RBInteger inputs, RBInteger outputs) {
  return Handle<uint16_t>(self, in, out, inputs, outputs);
}

void DefineSamplers() {
  // Definitions last for the whole process while SetUp runs per test, so the first class found
  // stands for all four.
  if (th::Host::Get().FindClass("IntegerSampler")) return;
  auto integer = reinterpret_cast<void*>(&IntegerHandler);
  auto flt = reinterpret_cast<void*>(&FloatHandler);
  th::DefineSubclass({"IntegerSampler", "LCMS2StageSamplerZVK", {{"SamplerInteger", integer}}});
  th::DefineSubclass({"FloatSampler", "LCMS2StageSamplerZVK", {{"SamplerFloat", flt}}});
  th::DefineSubclass({"BothSampler", "LCMS2StageSamplerZVK", {{"SamplerInteger", integer}, {"SamplerFloat", flt}}});
  th::DefineSubclass({"QuietSampler", "LCMS2StageSamplerZVK", {}});
}

std::vector<uint16_t> Eval16(const cmsPipeline* p, const std::vector<uint16_t>& in) {
  std::vector<uint16_t> out(cmsPipelineOutputChannels(p));
  cmsPipelineEval16(in.data(), out.data(), p);
  return out;
}

std::vector<float> EvalFloat(const cmsPipeline* p, const std::vector<float>& in) {
  std::vector<float> out(cmsPipelineOutputChannels(p));
  cmsPipelineEvalFloat(in.data(), out.data(), p);
  return out;
}

std::vector<uint16_t> Eval16(const th::Value& pipeline, const std::vector<uint16_t>& in, size_t outputs) {
  return Eval(pipeline, in, outputs, "Eval16");
}

std::vector<float> EvalFloat(const th::Value& pipeline, const std::vector<float>& in, size_t outputs) {
  return Eval(pipeline, in, outputs, "EvalFloat");
}

th::Value StageTest::PipelineOf(const std::vector<const th::Value*>& stages, uint32_t in, uint32_t out) {
  th::Value p = host.New("LCMS2PipelineZVK", {th::Nil(), th::Int(in), th::Int(out)});
  // Place 1 is cmsAT_END, which keeps the list's order.
  for (const th::Value* s : stages) EXPECT_TRUE(host.Call(p, "InsertStage", {th::Int(1), *s}).asBool());
  return p;
}

}  // namespace stages
