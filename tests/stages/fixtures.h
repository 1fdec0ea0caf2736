// Shared pieces of the stage, sampler and pipeline tests: host arrays and
// memory blocks from native lists, the Xojo-side sampler subclasses and what
// their handlers were told, and lcms2 pipelines built directly as the oracle.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "host_events.h"
#include "testhost.h"

namespace stages {

// ---------------------------------------------------------------- host values

template <typename T>
th::Value Array(th::ArrayType type, const std::vector<T>& values) {
  th::Value a = th::NewArray(type, values.size());
  for (size_t i = 0; i < values.size(); i++) th::ArrayPut<T>(th::ArrayOf(a), i, values[i]);
  return a;
}
inline th::Value UInt16s(const std::vector<uint16_t>& v) { return Array(th::ArrayType::UInt16, v); }
inline th::Value UInt32s(const std::vector<uint32_t>& v) { return Array(th::ArrayType::UInt32, v); }
inline th::Value Singles(const std::vector<float>& v) { return Array(th::ArrayType::Single, v); }
inline th::Value Doubles(const std::vector<double>& v) { return Array(th::ArrayType::Double, v); }

template <typename T>
th::Value Block(const std::vector<T>& values, int64_t size = -1) {
  th::Host& host = th::Host::Get();
  const int64_t bytes = static_cast<int64_t>(values.size() * sizeof(T));
  th::Value mb = host.NewMemoryBlock(size < 0 ? bytes : size);
  std::memcpy(host.MemoryBlockData(mb), values.data(), static_cast<size_t>(std::min(bytes, host.MemoryBlockSize(mb))));
  return mb;
}

template <typename T>
std::vector<T> ArrayValues(const th::Value& array) {
  std::vector<T> out;
  if (array.isNil()) return out;
  for (size_t i = 0; i < th::ArrayCount(th::ArrayOf(array)); i++) out.push_back(th::ArrayAt<T>(th::ArrayOf(array), i));
  return out;
}

// A table of n values that differ from node to node.
inline std::vector<uint16_t> Ramp16(size_t n) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint16_t>((i * 7919u + 1234u) % 65536u);
  return v;
}
inline std::vector<float> RampFloat(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<float>((i * 37u) % 101u) / 100.0f;
  return v;
}

// ---------------------------------------------------------------- samplers

// One call of a sampler handler.
struct Node {
  REALobject self;
  std::vector<float> in;   // 16-bit values widened, or the floats
  std::vector<float> out;  // the node's values lcms2 handed in
  bool outNil;
  int64_t inputChannels, outputChannels;
};

struct SamplerLog {
  std::vector<Node> nodes;
  int stopAt = -1;    // the call (0-based) that answers false
  bool fill = false;  // write fillValue into every output
  float fillValue = 0;
  int readInputs = -1;  // input values the handler reads; -1: InputChannels of them
  void Reset() { *this = SamplerLog(); }
};
SamplerLog& Log();

// The sampler subclasses, defined once per process: "IntegerSampler" and
// "FloatSampler" implement one event each, "BothSampler" both, "QuietSampler"
// neither.
void DefineSamplers();

// The handler of "IntegerSampler": logs the node (and fills its outputs).
RBBoolean IntegerHandler(REALobject self, void* in, void* out, RBInteger inputs, RBInteger outputs);

// ---------------------------------------------------------------- oracle

// Evaluates an lcms2 pipeline directly (16-bit or float).
std::vector<uint16_t> Eval16(const cmsPipeline* p, const std::vector<uint16_t>& in);
std::vector<float> EvalFloat(const cmsPipeline* p, const std::vector<float>& in);

// Evaluates a pipeline object through the plug-in.
std::vector<uint16_t> Eval16(const th::Value& pipeline, const std::vector<uint16_t>& in, size_t outputs);
std::vector<float> EvalFloat(const th::Value& pipeline, const std::vector<float>& in, size_t outputs);

class StageTest : public th::HostTest {
 protected:
  void SetUp() override {
    th::HostTest::SetUp();
    DefineSamplers();
    Log().Reset();
    th::SetArrayStorageExposed(true);
  }
  void TearDown() override {
    th::SetArrayStorageExposed(true);
    th::HostTest::TearDown();
  }

  th::Value Shared(const std::string& method, th::Args args) { return host.CallShared("LCMS2StageZVK", method, args); }
  // A new pipeline object holding copies of the stages, in order.
  th::Value PipelineOf(const std::vector<const th::Value*>& stages, uint32_t in, uint32_t out);
  cmsStage* Handle(const th::Value& object) { return reinterpret_cast<cmsStage*>(host.Get(object, "Handle").asInt()); }
};

}  // namespace stages
