// Shared helpers of the tone-curve, curve-segment and creator tests: host
// arrays from native lists, the builders as Xojo code calls them, and
// oracle curves made by lcms2 directly.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "records.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace curves {

// The class names under which the host finds the shared builders and makes new objects.
constexpr char kToneCurve[] = "LCMS2ToneCurveZVK";
constexpr char kSegment[] = "LCMS2CurveSegmentZVK";

// Lets Oracle free its curve with cmsFreeToneCurve at the end of its scope. unique_ptr skips the
// deleter for a null pointer, so a builder that lcms2 refused just gives an Oracle equal to
// nullptr, which tests can check.
struct CurveFree {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Oracle = std::unique_ptr<cmsToneCurve, CurveFree>;

// Inputs where curves differ: both ends, near the ends, and inside.
inline const std::vector<uint16_t>& Points16() {
  // Both Eval16 overloads walk this one list in order, so their results can be compared as whole
  // vectors, position by position.
  static const std::vector<uint16_t> p = {0, 1, 255, 1000, 4096, 20000, 32768, 50000, 65280, 65534, 65535};
  return p;
}
inline const std::vector<float>& PointsFloat() {
  // -0.5 and 1.5 lie outside the 0 to 1 domain, so the treatment of inputs out of range is
  // compared as well.
  static const std::vector<float> p = {-0.5f, 0.0f, 0.001f, 0.1f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f, 1.5f};
  return p;
}

class CurveTest : public th::HostTest {
 protected:
  // The leading nil is the context, matching the nullptr context of the oracles. This holds for
  // the other builders below too.
  th::Value Gamma(double gamma) { return host.CallShared(kToneCurve, "BuildGamma", {th::Nil(), th::Dbl(gamma)}); }
  // The type stays a 64-bit integer up to the call, so that a test can pass one that does not fit
  // lcms2's 32-bit type.
  th::Value Parametric(int64_t type, const th::Value& params) {
    return host.CallShared(kToneCurve, "BuildParametricToneCurve", {th::Nil(), th::Int(type), params});
  }
  th::Value Tabulated16(const std::vector<uint16_t>& values) {
    return host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                           {th::Nil(), UInt16Array(values)});
  }
  th::Value TabulatedSingle(const std::vector<float>& values) {
    return host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_Single,
                           {th::Nil(), SingleArray(values)});
  }

  static th::Value UInt16Array(const std::vector<uint16_t>& v) { return Numbers(th::ArrayType::UInt16, v); }
  static th::Value SingleArray(const std::vector<float>& v) { return Numbers(th::ArrayType::Single, v); }
  static th::Value DoubleArray(const std::vector<double>& v) { return Numbers(th::ArrayType::Double, v); }
  // An object array of the given elements (nil elements allowed).
  static th::Value ObjectArray(const std::vector<const th::Value*>& elements) {
    // A nullptr element is skipped, not stored, so its slot keeps the nil it had in the new array.
    th::Value array = th::NewArray(th::ArrayType::Object, elements.size());
    for (size_t i = 0; i < elements.size(); i++) {
      if (elements[i] != nullptr) th::ArrayPutObject(th::ArrayOf(array), i, elements[i]->obj());
    }
    return array;
  }

  // The curve's values, read through its members.
  std::vector<uint16_t> Eval16(const th::Value& curve) {
    std::vector<uint16_t> out;
    for (uint16_t p : Points16())
      out.push_back(static_cast<uint16_t>(host.Call(curve, "EvalToneCurve16", {th::Int(p)}).asInt()));
    return out;
  }
  std::vector<float> EvalFloat(const th::Value& curve) {
    std::vector<float> out;
    for (float p : PointsFloat()) {
      // Widening a float to double and narrowing it again loses nothing, so ExpectSameCurve can
      // ask for exact equality.
      out.push_back(static_cast<float>(host.Call(curve, "EvalToneCurveFloat", {th::Dbl(p)}).asDouble()));
    }
    return out;
  }
  // The same values from an lcms2 curve.
  static std::vector<uint16_t> Eval16(const cmsToneCurve* curve) {
    std::vector<uint16_t> out;
    for (uint16_t p : Points16()) out.push_back(cmsEvalToneCurve16(curve, p));
    return out;
  }
  static std::vector<float> EvalFloat(const cmsToneCurve* curve) {
    std::vector<float> out;
    for (float p : PointsFloat()) out.push_back(cmsEvalToneCurveFloat(curve, p));
    return out;
  }
  // The curve's values and kind agree with an lcms2 curve's.
  void ExpectSameCurve(const th::Value& curve, const cmsToneCurve* oracle, const std::string& what) {
    // A failed ASSERT leaves this helper only; the calling test goes on with its next statement.
    ASSERT_FALSE(curve.isNil()) << what;
    ASSERT_NE(oracle, nullptr) << what;
    EXPECT_EQ(Eval16(curve), Eval16(oracle)) << what;
    const std::vector<float> got = EvalFloat(curve), expected = EvalFloat(oracle);
    for (size_t i = 0; i < got.size(); i++) {
      // NaN never equals itself, so a matching NaN has to be tested for apart or EXPECT_EQ would
      // fail on it.
      if (std::isnan(expected[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << what << " at " << PointsFloat()[i];
      } else {
        EXPECT_EQ(got[i], expected[i]) << what << " at " << PointsFloat()[i];
      }
    }
    // Equal values at the sample points do not prove an equal kind: a table can follow a
    // parametric curve closely. The type and the table size tell them apart.
    EXPECT_EQ(host.Call(curve, "ParametricType").asInt(), cmsGetToneCurveParametricType(oracle)) << what;
    EXPECT_EQ(host.Call(curve, "EstimatedTableEntries").asInt(),
              static_cast<int64_t>(cmsGetToneCurveEstimatedTableEntries(oracle)))
        << what;
  }

 private:
  // The array type and T are given separately and nothing here checks that they agree, so this
  // stays private behind the three wrappers above, which pair them.
  template <typename T>
  static th::Value Numbers(th::ArrayType type, const std::vector<T>& values) {
    th::Value array = th::NewArray(type, values.size());
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut(th::ArrayOf(array), i, values[i]);
    return array;
  }
};

}  // namespace curves
