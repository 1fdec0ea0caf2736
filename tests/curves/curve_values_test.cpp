// Tone-curve members whose arguments and results lcms2 makes depend on more
// than one value: the precision of EstimateGamma, the lambda of Smooth, the
// estimated table of curves of every size, and the evaluation of tables too
// long for lcms2's own interpolation, each compared exactly.
#include <lcms2_internal.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "curves.h"
#include "zvk_declarations.h"

namespace {

using curves::CurveTest;
using curves::kToneCurve;
using curves::Oracle;

// A table with steep steps between neighbours, so that each interpolated
// value shows where between two entries the input fell.
std::vector<uint16_t> Jagged(size_t size) {
  std::vector<uint16_t> t(size);
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    t[i] = static_cast<uint16_t>(x);
  }
  return t;
}

std::vector<uint16_t> GammaTable(size_t size, double gamma) {
  std::vector<uint16_t> t(size);
  for (size_t i = 0; i < size; i++)
    t[i] = static_cast<uint16_t>(std::lround(65535.0 * std::pow(i / (size - 1.0), gamma)));
  return t;
}

// lcms2's linear interpolation of a one-dimensional 16-bit table (LinLerp1D
// in cmsintrp.c: the input onto the table's domain in 16.16 fixed point,
// then a rounded step between the two neighbours), with the product of
// domain and input in 64 bits, where lcms2 computes it in a signed 32-bit
// number that overflows above 2^31.
uint16_t Interpolated(const std::vector<uint16_t>& table, uint16_t v) {
  const uint64_t domain = table.size() - 1;
  if (v == 0xFFFF || domain == 0) return table[domain];
  const uint64_t a = domain * v;
  const uint64_t fixed = a + (a + 0x7FFF) / 0xFFFF;
  const uint64_t cell = fixed >> 16;
  const uint32_t rest = static_cast<uint32_t>(fixed & 0xFFFF);
  const uint32_t low = table[cell], high = table[cell + 1];
  const uint32_t step = (high - low) * rest + 0x8000;
  return static_cast<uint16_t>((step >> 16) + low);
}

// Where the product fits lcms2's arithmetic, the oracle is lcms2 itself.
TEST(Interpolation, OracleIsLcms2WhereLcms2CanInterpolate) {
  for (size_t size : {2, 3, 255, 4096, 32769, 40000, 65530}) {
    const std::vector<uint16_t> table = Jagged(size);
    Oracle curve(cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(size), table.data()));
    ASSERT_NE(curve, nullptr);
    for (uint32_t v = 0; v <= 0xFFFF; v++) {
      if (uint64_t(size - 1) * v >= 0x7FFF0000u && v != 0xFFFF) break;
      ASSERT_EQ(Interpolated(table, static_cast<uint16_t>(v)),
                cmsEvalToneCurve16(curve.get(), static_cast<uint16_t>(v)))
          << size << " entries at " << v;
    }
  }
}

// Tables lcms2 makes but cannot interpolate over their whole range are
// evaluated as lcms2 would without the overflow: exactly, in 16 bits and
// in float (which lcms2 evaluates through the 16-bit table).
TEST_F(CurveTest, LongTablesAreInterpolatedExactly) {
  for (size_t size : {32770, 49153, 65530}) {
    const std::vector<uint16_t> table = Jagged(size);
    th::Value curve = Tabulated16(table);
    ASSERT_FALSE(curve.isNil()) << size;
    for (uint32_t v = 0; v <= 0xFFFF; v += size == 65530 ? 1 : 13) {
      ASSERT_EQ(host.Call(curve, "EvalToneCurve16", {th::Int(v)}).asInt(),
                Interpolated(table, static_cast<uint16_t>(v)))
          << size << " entries at " << v;
    }
    ASSERT_EQ(host.Call(curve, "EvalToneCurve16", {th::Int(0xFFFF)}).asInt(), table.back());
    for (uint32_t i = 0; i <= 4000; i++) {
      const float x = i == 4000 ? 1.5f : i / 3999.0f - (i % 7 == 0 ? 0.3f / 65535 : 0.0f);
      const float expected = static_cast<float>(Interpolated(table, _cmsQuickSaturateWord(x * 65535.0)) / 65535.0);
      ASSERT_EQ(host.Call(curve, "EvalToneCurveFloat", {th::Dbl(x)}).asDouble(), expected) << size << " at " << x;
    }
  }
}

// The estimated table, whole, for curves of every kind and size.
TEST_F(CurveTest, EstimatedTableIsLcms2sWholeTable) {
  struct Case {
    std::string what;
    th::Value curve;
    Oracle oracle;
  };
  std::vector<Case> cases;
  for (size_t size : {1, 2, 257, 4095, 4097, 32769, 65530}) {
    const std::vector<uint16_t> table = Jagged(size);
    cases.push_back({std::to_string(size) + " entries", Tabulated16(table),
                     Oracle(cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(size), table.data()))});
  }
  const std::vector<float> floats = {0.0f, 0.1f, 0.5f, 0.9f, 1.0f};
  cases.push_back(
      {"five floats", TabulatedSingle(floats), Oracle(cmsBuildTabulatedToneCurveFloat(nullptr, 5, floats.data()))});
  cases.push_back({"gamma 1.8", Gamma(1.8), Oracle(cmsBuildGamma(nullptr, 1.8))});
  const std::vector<uint16_t> g = GammaTable(300, 2.2);
  Oracle g300(cmsBuildTabulatedToneCurve16(nullptr, 300, g.data()));
  cases.push_back({"reversed into 1000",
                   host.Call(Tabulated16(g), decl::LCMS2ToneCurveZVK::Reverse_Samples, {th::Int(1000)}),
                   Oracle(cmsReverseToneCurveEx(1000, g300.get()))});
  Oracle x(cmsBuildGamma(nullptr, 2.2)), y(cmsBuildGamma(nullptr, 1.8));
  cases.push_back({"joined in 300",
                   host.CallShared(kToneCurve, "JoinToneCurve", {th::Nil(), Gamma(2.2), Gamma(1.8), th::Int(300)}),
                   Oracle(cmsJoinToneCurve(nullptr, x.get(), y.get(), 300))});
  for (const Case& c : cases) {
    ASSERT_FALSE(c.curve.isNil()) << c.what;
    ASSERT_NE(c.oracle, nullptr) << c.what;
    th::Value array = host.Call(c.curve, "EstimatedTable");
    ASSERT_FALSE(array.isNil()) << c.what;
    const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(c.oracle.get());
    const cmsUInt16Number* expected = cmsGetToneCurveEstimatedTable(c.oracle.get());
    ASSERT_EQ(th::ArrayCount(th::ArrayOf(array)), n) << c.what;
    EXPECT_EQ(host.Call(c.curve, "EstimatedTableEntries").asInt(), int64_t(n)) << c.what;
    for (cmsUInt32Number i = 0; i < n; i++) {
      ASSERT_EQ(th::ArrayAt<uint16_t>(th::ArrayOf(array), i), expected[i]) << c.what << " entry " << i;
    }
  }
}

// lcms2 gives the mean exponent only when the exponents it finds along the
// curve spread less than Precision; the same curve gives -1 below that.
TEST_F(CurveTest, EstimateGammaUsesThePrecisionGiven) {
  const std::vector<double> srgb = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsFloat64Number params[10] = {};
  for (size_t i = 0; i < srgb.size(); i++) params[i] = srgb[i];
  const std::vector<uint16_t> table = GammaTable(1024, 1.7);
  struct Case {
    const char* what;
    th::Value curve;
    Oracle oracle;
  };
  Case cases[] = {
      {"sRGB", Parametric(4, DoubleArray(srgb)), Oracle(cmsBuildParametricToneCurve(nullptr, 4, params))},
      {"gamma 1.7 in 1024 entries", Tabulated16(table),
       Oracle(cmsBuildTabulatedToneCurve16(nullptr, 1024, table.data()))},
  };
  const double precisions[] = {1e-6, 1e-4, 0.001, 0.01, 0.05, 0.1, 0.2, 0.5, 1.0, 10.0};
  for (const Case& c : cases) {
    ASSERT_FALSE(c.curve.isNil()) << c.what;
    std::set<double> results;
    for (double precision : precisions) {
      const double expected = cmsEstimateGamma(c.oracle.get(), precision);
      EXPECT_EQ(host.Call(c.curve, "EstimateGamma", {th::Dbl(precision)}).asDouble(), expected)
          << c.what << " within " << precision;
      results.insert(expected);
    }
    EXPECT_EQ(results.size(), 2u) << c.what << ": the precisions must reach both answers";
    EXPECT_TRUE(results.count(-1.0)) << c.what;
  }
}

// The smoothed curve is the one lcms2 makes with the same lambda, and
// lambdas give different curves.
TEST_F(CurveTest, SmoothUsesTheLambdaGiven) {
  std::vector<uint16_t> noisy = GammaTable(512, 2.0);
  // Ripples smaller than the steps they sit on: the curve stays monotonic.
  for (size_t i = 128; i + 1 < noisy.size(); i++) noisy[i] = static_cast<uint16_t>(noisy[i] + int(i % 3) * 15 - 15);
  std::set<std::vector<uint16_t>> tables;
  for (double lambda : {0.01, 0.5, 3.0, 25.0, 400.0, -2.0}) {
    Oracle oracle(cmsBuildTabulatedToneCurve16(nullptr, 512, noisy.data()));
    ASSERT_TRUE(cmsSmoothToneCurve(oracle.get(), lambda)) << lambda;
    th::Value curve = Tabulated16(noisy);
    ASSERT_TRUE(host.Call(curve, "Smooth", {th::Dbl(lambda)}).asBool()) << lambda;
    th::Value array = host.Call(curve, "EstimatedTable");
    std::vector<uint16_t> got(th::ArrayCount(th::ArrayOf(array)));
    for (size_t i = 0; i < got.size(); i++) got[i] = th::ArrayAt<uint16_t>(th::ArrayOf(array), i);
    const cmsUInt16Number* expected = cmsGetToneCurveEstimatedTable(oracle.get());
    EXPECT_EQ(got, std::vector<uint16_t>(expected, expected + cmsGetToneCurveEstimatedTableEntries(oracle.get())))
        << "lambda " << lambda;
    tables.insert(got);
  }
  EXPECT_EQ(tables.size(), 6u) << "each lambda smooths differently";
}

}  // namespace

namespace {

// lcms2 copies a float table with one allocation, which it refuses above
// 512 MiB, and then reads the table through the copy it did not make: 2^27
// floats is the most it can take.  One more is refused before lcms2 sees
// it (the array's elements are never read, so nothing is touched).
TEST_F(CurveTest, FloatTablesBeyondWhatLcms2CanCopyAreRefused) {
  th::Value values = th::NewArray(th::ArrayType::Single, (size_t{1} << 27) + 1);
  EXPECT_TRUE(host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_Single, {th::Nil(), values})
                  .isNil());
}

}  // namespace
