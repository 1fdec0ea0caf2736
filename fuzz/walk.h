// Walks whatever plug-in object a call gave back the way a Xojo program uses
// it: every property, and then what the object holds -- a sequence's
// descriptions, a dictionary's entries and their texts, a named-colour
// list's names and values, a text's translations, a pipeline's stages and its
// evaluation, a tone curve's evaluation, reversal and estimation.  Shared by
// the targets that get such objects from hostile input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "host_arrays.h"
#include "zvk_declarations.h"

namespace fuzzhost {

// Bounds on what one object's walk reads: an input may state far more
// (lists of 65,535 colours, texts of thousands of translations), and
// reading every one would only make the input slow.
constexpr int64_t kMaxItems = 64;

// What a walk may do besides reading; the reading target keeps it cheap.
struct WalkOptions {
  // Inputs handed to pipeline and tone-curve evaluation besides 0 and the
  // ends; taken from the fuzz input so that the fuzzer can steer them.
  uint16_t probe16 = 0x8000;
  float probeFloat = 0.5f;
  // Result samples asked of a tone curve's reversal (the parameterless
  // reversal asks for 4,096, and costs as much for each table entry).
  int64_t reverseSamples = 16;
  bool fullReverse = false;
  // Reversals and gamma estimates left for this input: a reversal costs as
  // much as the curve has entries times the samples asked, an estimate
  // evaluates the curve 4,096 times, and a profile's curves are read by
  // several readers, so a few are all that add coverage.
  int reversals = 3;
  // Items read of each list, text or sequence.
  int64_t items = kMaxItems;
  // How many of the tone curves, stages and pipelines met are walked in
  // depth (evaluated, copied out, inspected), and which: every `stride`-th
  // one from `phase`, while `deep` lasts.  A profile holds dozens of curves
  // and stages of a few kinds, and walking each in depth made reading
  // several times slower without reaching more code; which ones are walked
  // moves with the input, so that across inputs each is.  The others have
  // their properties read.
  int deep = 1 << 30;
  int stride = 1, phase = 0;
  int met = 0;
  bool Deep() {
    if (deep <= 0 || (met++ + phase) % stride != 0) return false;
    deep--;
    return true;
  }
};

void Walk(const th::Value& value, WalkOptions& o, int depth = 0);

// The objects of an object array, each walked.
inline void WalkArray(const th::Value& array, WalkOptions& o, int depth) {
  if (array.kind() != th::Value::Kind::Array && array.kind() != th::Value::Kind::Object) return;
  REALarray a = th::ArrayOf(array);
  if (a == nullptr || !th::IsArray(a) || th::ArrayTypeOf(a) != th::ArrayType::Object) return;
  const size_t n = std::min<size_t>(th::ArrayCount(a), static_cast<size_t>(o.items));
  for (size_t i = 0; i < n; i++) {
    REALobject element = th::ArrayObjectAt(a, i);
    if (element != nullptr) Walk(th::Obj(element), o, depth + 1);
  }
}

inline void WalkMLU(th::Host& host, const th::Value& mlu, const WalkOptions& o) {
  static const char* const kGet = decl::LCMS2MLUZVK::getUnicode;
  static const char* const kGetASCII = decl::LCMS2MLUZVK::getASCII;
  static const char* const kTranslation = decl::LCMS2MLUZVK::getTranslation;
  auto readIn = [&](const th::Value& language, const th::Value& country) {
    host.Call(mlu, kGet, {language, country});
    host.Call(mlu, kGetASCII, {language, country});
    th::Value gotLanguage, gotCountry;
    host.Call(mlu, kTranslation, {language, country, th::ByRef(gotLanguage), th::ByRef(gotCountry)});
  };
  const int64_t count = host.Get(mlu, "TranslationsCount").asInt();
  for (int64_t i = -1; i <= std::min(count, o.items); i++) {
    th::Value language, country;
    th::Value found =
        host.Call(mlu, decl::LCMS2MLUZVK::translationsCodes, {th::Int(i), th::ByRef(language), th::ByRef(country)});
    if (found.kind() == th::Value::Kind::Bool && found.asBool() && language.kind() == th::Value::Kind::String &&
        country.kind() == th::Value::Kind::String)
      readIn(language, country);
  }
  readIn(th::Str("en"), th::Str("US"));
  readIn(th::Str(""), th::Str(""));
}

// The test host grows an array by one element at a time, as the plug-in
// inserts them, so reading a table of thousands of entries as an array costs a
// quadratic time there that a real host does not spend; larger tables are
// left to the members that do not copy them.
constexpr int64_t kMaxArrayRead = 512;

inline void WalkToneCurve(th::Host& host, const th::Value& curve, WalkOptions& o, int depth) {
  if (!o.Deep()) return;
  if (host.Call(curve, decl::LCMS2ToneCurveZVK::EstimatedTableEntries).asInt() <= kMaxArrayRead)
    host.Call(curve, decl::LCMS2ToneCurveZVK::EstimatedTable);
  for (int64_t v : {int64_t{0}, int64_t{o.probe16}, int64_t{0xFFFF}})
    host.Call(curve, decl::LCMS2ToneCurveZVK::EvalToneCurve16, {th::Int(v)});
  for (double v : {0.0, double(o.probeFloat), 1.0, -0.5, 2.0, 0.99999994})
    host.Call(curve, decl::LCMS2ToneCurveZVK::EvalToneCurveFloat, {th::Dbl(v)});
  for (const char* q : {decl::LCMS2ToneCurveZVK::IsMultisegment, decl::LCMS2ToneCurveZVK::IsLinear,
                        decl::LCMS2ToneCurveZVK::IsMonotonic, decl::LCMS2ToneCurveZVK::IsDescending,
                        decl::LCMS2ToneCurveZVK::ParametricType})
    host.Call(curve, q);
  if (depth > 3 || o.reversals <= 0) return;  // a reversal of a reversal of ... adds nothing
  o.reversals--;
  host.Call(curve, decl::LCMS2ToneCurveZVK::EstimateGamma, {th::Dbl(0.01)});
  Walk(host.Call(curve, decl::LCMS2ToneCurveZVK::Reverse_Samples, {th::Int(o.reverseSamples)}), o, depth + 1);
  if (o.fullReverse) {
    o.fullReverse = false;
    Walk(host.Call(curve, decl::LCMS2ToneCurveZVK::Reverse), o, depth + 1);
  }
}

inline void WalkStage(th::Host& host, const th::Value& stage, WalkOptions& o, int depth) {
  if (o.Deep()) {
    const th::Value entries = host.Get(stage, "CLutEntries");
    if (entries.kind() == th::Value::Kind::Int && entries.asInt() <= kMaxArrayRead) {
      host.Call(stage, decl::LCMS2StageZVK::CLutUInt16Values);
      host.Call(stage, decl::LCMS2StageZVK::CLutFloatValues);
    }
    host.Call(stage, decl::LCMS2StageZVK::MatrixOffsets);
    host.Call(stage, decl::LCMS2StageZVK::MatrixValues);
    host.Call(stage, decl::LCMS2StageZVK::CLutParamsSamples);
  }
  WalkArray(host.Call(stage, decl::LCMS2StageZVK::ToneCurves), o, depth);
}

// Pipelines are evaluated at the corners and at the probe; the buffers hold
// as many channels as any stage may have.
inline void WalkPipeline(th::Host& host, const th::Value& pipeline, WalkOptions& o, int depth) {
  WalkArray(host.Call(pipeline, decl::LCMS2PipelineZVK::Stages), o, depth);
  if (!o.Deep()) return;
  uint16_t in16[256], out16[256];
  float inF[256], outF[256], hint[256];
  for (int corner = 0; corner < 4; corner++) {
    const uint16_t v16 = corner == 0 ? 0 : corner == 1 ? 0xFFFF : corner == 2 ? o.probe16 : 0xFFFE;
    const float vF = corner == 0 ? 0.0f : corner == 1 ? 1.0f : corner == 2 ? o.probeFloat : 0.99999994f;
    std::fill(std::begin(in16), std::end(in16), v16);
    std::fill(std::begin(inF), std::end(inF), vF);
    std::fill(std::begin(hint), std::end(hint), 0.5f);
    host.Call(pipeline, decl::LCMS2PipelineZVK::Eval16, {th::Ptr(in16), th::Ptr(out16)});
    host.Call(pipeline, decl::LCMS2PipelineZVK::EvalFloat, {th::Ptr(inF), th::Ptr(outF)});
    if (corner == 2)
      host.Call(pipeline, decl::LCMS2PipelineZVK::EvalReverseFloat, {th::Ptr(inF), th::Ptr(outF), th::Ptr(hint)});
  }
  // The inspection a Xojo program does to find a matrix-shaper.
  th::Value s1, s2, s3;
  host.Call(pipeline, decl::LCMS2PipelineZVK::CheckAndRetreiveStages_1, {th::Int(0x63767374), th::ByRef(s1)});
  host.Call(
      pipeline, decl::LCMS2PipelineZVK::CheckAndRetreiveStages_3,
      {th::Int(0x63767374), th::Int(0x6D617466), th::Int(0x63767374), th::ByRef(s1), th::ByRef(s2), th::ByRef(s3)});
}

inline void WalkSequence(th::Host& host, const th::Value& seq, WalkOptions& o, int depth) {
  const int64_t count = host.Get(seq, "Count").asInt();
  for (int64_t i = -1; i <= std::min(count, o.items); i++)
    Walk(host.Call(seq, decl::LCMS2SequenceZVK::Description, {th::Int(i)}), o, depth + 1);
}

inline void WalkDictionary(th::Host& host, const th::Value& dict, WalkOptions& o, int depth) {
  th::Value entry = host.Call(dict, decl::LCMS2DictionaryZVK::EntryList);
  for (int64_t i = 0; i < o.items && entry.kind() == th::Value::Kind::Object && !entry.isNil(); i++) {
    Walk(entry, o, depth + 1);
    entry = host.Call(entry, decl::LCMS2DictionaryEntryZVK::NextEntry);
  }
}

inline void WalkNamedColors(th::Host& host, const th::Value& list, const WalkOptions& o) {
  const int64_t count = host.Get(list, "Count").asInt();
  for (int64_t i = -1; i <= std::min(count, o.items); i++) {
    th::Value name = host.Call(list, decl::LCMS2NamedColorListZVK::Name, {th::Int(i)});
    host.Call(list, decl::LCMS2NamedColorListZVK::Prefix, {th::Int(i)});
    host.Call(list, decl::LCMS2NamedColorListZVK::Suffix, {th::Int(i)});
    host.Call(list, decl::LCMS2NamedColorListZVK::PCS, {th::Int(i)});
    host.Call(list, decl::LCMS2NamedColorListZVK::Colorant, {th::Int(i)});
    if (name.kind() == th::Value::Kind::String) host.Call(list, decl::LCMS2NamedColorListZVK::ColorIndex, {name});
  }
}

inline void WalkScreening(th::Host& host, const th::Value& screening, WalkOptions& o, int depth) {
  const int64_t count = host.Get(screening, "Channels").asInt();
  for (int64_t i = -1; i <= std::min(count, o.items); i++)
    Walk(host.Call(screening, decl::LCMS2ScreeningZVK::Channel, {th::Int(i)}), o, depth + 1);
}

// Properties that give objects are walked too (a description's texts, an
// entry's display texts, a UcrBg's curves), but not the ones that lead back
// up or along a chain walked elsewhere.
inline bool FollowProperty(const std::string& className, const std::string& name) {
  if (name == "Context" || name == "Parent" || name == "NextItem" || name == "FirstStage" || name == "LastStage")
    return false;
  (void)className;
  return true;
}

inline void Walk(const th::Value& value, WalkOptions& o, int depth) {
  if (depth > 6 || value.isNil()) return;
  if (value.kind() == th::Value::Kind::Array) {
    WalkArray(value, o, depth);
    return;
  }
  if (value.kind() != th::Value::Kind::Object) return;
  th::Host& host = Host();
  if (th::IsArray(value.obj())) {
    WalkArray(value, o, depth);
    return;
  }
  const std::string cls = host.ClassOf(value.obj());
  static std::map<std::string, std::vector<std::string>> propertiesOf;
  auto known = propertiesOf.find(cls);
  if (known == propertiesOf.end()) {
    std::vector<std::string> names;
    if (const th::ClassView* view = host.FindClass(cls))
      for (const th::MemberView& p : view->properties) names.push_back(p.name);
    known = propertiesOf.emplace(cls, std::move(names)).first;
  }
  for (const std::string& name : known->second) {
    th::Value v = host.Get(value, name);
    if (v.kind() == th::Value::Kind::Object && FollowProperty(cls, name)) Walk(v, o, depth + 1);
  }
  if (cls == "LCMS2MLUZVK") {
    WalkMLU(host, value, o);
  } else if (cls == "LCMS2ToneCurveZVK") {
    WalkToneCurve(host, value, o, depth);
  } else if (cls == "LCMS2StageZVK") {
    WalkStage(host, value, o, depth);
  } else if (cls == "LCMS2PipelineZVK") {
    WalkPipeline(host, value, o, depth);
  } else if (cls == "LCMS2SequenceZVK") {
    WalkSequence(host, value, o, depth);
  } else if (cls == "LCMS2DictionaryZVK") {
    WalkDictionary(host, value, o, depth);
  } else if (cls == "LCMS2NamedColorListZVK") {
    WalkNamedColors(host, value, o);
  } else if (cls == "LCMS2ScreeningZVK") {
    WalkScreening(host, value, o, depth);
  } else if (cls == "LCMS2Mat3ZVK") {
    for (int64_t i : {0, 1, 2, 3}) host.Call(value, decl::LCMS2Mat3ZVK::value, {th::Int(i)});
  }
}

}  // namespace fuzzhost
