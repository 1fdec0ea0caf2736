// Tone curves against lcms2 called directly: the builders, evaluation,
// reversal, joining, smoothing and the inspection members, and the inputs
// on which lcms2 itself would crash or report garbage as success.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "curves.h"
#include "zvk_declarations.h"

namespace {

using curves::CurveTest;
using curves::kToneCurve;
using curves::Oracle;

TEST_F(CurveTest, GammaMatchesLcms2InEveryMember) {
  Oracle oracle(cmsBuildGamma(nullptr, 2.2));
  th::Value curve = Gamma(2.2);
  ExpectSameCurve(curve, oracle.get(), "gamma 2.2");
  EXPECT_NEAR(host.Call(curve, "EstimateGamma", {th::Dbl(0.01)}).asDouble(), 2.2, 0.01);
  EXPECT_EQ(host.Call(curve, "EstimateGamma").asDouble(), cmsEstimateGamma(oracle.get(), 0.01)) << "default 0.01";
  EXPECT_FALSE(host.Call(curve, "IsLinear").asBool());
  EXPECT_TRUE(host.Call(curve, "IsMonotonic").asBool());
  EXPECT_FALSE(host.Call(curve, "IsDescending").asBool());
  EXPECT_FALSE(host.Call(curve, "IsMultisegment").asBool());
  EXPECT_TRUE(host.Call(Gamma(1.0), "IsLinear").asBool());

  // The estimated table, element by element, as long as lcms2 says it is.
  th::Value table = host.Call(curve, "EstimatedTable");
  ASSERT_FALSE(table.isNil());
  const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(oracle.get());
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(table)), n);
  const cmsUInt16Number* expected = cmsGetToneCurveEstimatedTable(oracle.get());
  for (cmsUInt32Number i = 0; i < n; i++) {
    ASSERT_EQ(th::ArrayAt<uint16_t>(th::ArrayOf(table), i), expected[i]) << "entry " << i;
  }
}

TEST_F(CurveTest, ReverseOfReverseIsTheCurveAgain) {
  Oracle gamma(cmsBuildGamma(nullptr, 2.2));
  Oracle reversed(cmsReverseToneCurve(gamma.get()));
  Oracle twice(cmsReverseToneCurve(reversed.get()));

  th::Value r = host.Call(Gamma(2.2), decl::LCMS2ToneCurveZVK::Reverse);
  ExpectSameCurve(r, reversed.get(), "reverse");
  // A reversed parametric curve has a negative type, widened with its sign.
  EXPECT_EQ(host.Call(r, "ParametricType").asInt(), -1);
  th::Value rr = host.Call(r, decl::LCMS2ToneCurveZVK::Reverse);
  ExpectSameCurve(rr, twice.get(), "reverse of reverse");
  EXPECT_NEAR(host.Call(rr, "EstimateGamma").asDouble(), 2.2, 0.01);

  // A tabulated curve is reversed into a table of the size asked for.
  std::vector<uint16_t> values;
  for (int i = 0; i < 256; i++) values.push_back(static_cast<uint16_t>(65535.0 * std::pow(i / 255.0, 1.8)));
  Oracle table(cmsBuildTabulatedToneCurve16(nullptr, 256, values.data()));
  Oracle tableReversed(cmsReverseToneCurveEx(1024, table.get()));
  th::Value t = host.Call(Tabulated16(values), decl::LCMS2ToneCurveZVK::Reverse_Samples, {th::Int(1024)});
  ExpectSameCurve(t, tableReversed.get(), "tabulated reverse");
  EXPECT_EQ(host.Call(t, "EstimatedTableEntries").asInt(), 1024);
  EXPECT_TRUE(host.Call(Tabulated16(values), decl::LCMS2ToneCurveZVK::Reverse_Samples, {th::Int(0)}).isNil())
      << "lcms2 refuses 0 samples";
}

TEST_F(CurveTest, TabulatedCurvesAtTheirSizeLimits) {
  struct Case {
    size_t size;
    bool made;
  };
  // Tables of 32770 to 65530 entries: LargeTablesAreEvaluatedWithinTheTable.
  for (const Case& c : {Case{1, true}, Case{2, true}, Case{4096, true}, Case{32769, true}, Case{65531, false}}) {
    std::vector<uint16_t> values(c.size);
    for (size_t i = 0; i < c.size; i++) values[i] = static_cast<uint16_t>(i * 7919 % 65536);
    th::Value curve = Tabulated16(values);
    ASSERT_EQ(!curve.isNil(), c.made) << c.size << " entries";
    if (!c.made) continue;
    Oracle oracle(cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(c.size), values.data()));
    ExpectSameCurve(curve, oracle.get(), std::to_string(c.size) + " entries");
  }
  EXPECT_TRUE(Tabulated16({}).isNil()) << "lcms2 refuses an empty table";
  EXPECT_TRUE(
      host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16, {th::Nil(), th::Nil()})
          .isNil());

  for (size_t size : {1, 2, 3, 1000, 70000}) {
    std::vector<float> values(size);
    for (size_t i = 0; i < size; i++)
      values[i] = size == 1 ? 0.5f : std::pow(static_cast<float>(i) / (size - 1), 0.45f);
    Oracle oracle(cmsBuildTabulatedToneCurveFloat(nullptr, static_cast<cmsUInt32Number>(size), values.data()));
    ExpectSameCurve(TabulatedSingle(values), oracle.get(), std::to_string(size) + " floats");
  }
  EXPECT_TRUE(TabulatedSingle({}).isNil());
  EXPECT_TRUE(
      host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_Single, {th::Nil(), th::Nil()})
          .isNil());
}

// lcms2 2.14's own interpolation of a 16-bit table of more than 32769 entries
// indexed before the table for inputs in its upper part; every member that
// evaluates such a table now gives what lcms2 itself gives, within the table.
TEST_F(CurveTest, LargeTablesAreEvaluatedWithinTheTable) {
  for (size_t size : {32770, 40000, 65530}) {
    std::vector<uint16_t> ramp(size);
    for (size_t i = 0; i < size; i++) ramp[i] = static_cast<uint16_t>(std::lround(i * 65535.0 / (size - 1)));
    Oracle oracle(cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(size), ramp.data()));
    th::Value curve = Tabulated16(ramp);
    ASSERT_FALSE(curve.isNil()) << size;
    EXPECT_EQ(host.Call(curve, "EstimatedTableEntries").asInt(), static_cast<int64_t>(size));
    for (int v = 0; v <= 0xFFFF; v += 97) {
      const int64_t got = host.Call(curve, "EvalToneCurve16", {th::Int(v)}).asInt();
      ASSERT_EQ(got, cmsEvalToneCurve16(oracle.get(), static_cast<uint16_t>(v))) << size << " at " << v;
      ASSERT_NEAR(got, v, 1) << size << " at " << v;
    }
    EXPECT_EQ(host.Call(curve, "EvalToneCurve16", {th::Int(0xFFFF)}).asInt(), 0xFFFF);
    for (float x : {0.1f, 0.49f, 0.51f, 0.9f, 0.99999f, 1.0f, 2.0f}) {
      const double got = host.Call(curve, "EvalToneCurveFloat", {th::Dbl(x)}).asDouble();
      EXPECT_EQ(got, cmsEvalToneCurveFloat(oracle.get(), x)) << size << " at " << x;
      EXPECT_NEAR(got, std::min(x, 1.0f), 2 / 65535.0) << size << " at " << x;
    }
    // The estimate and a join evaluate it through lcms2's interpolation too.
    const double gamma = host.Call(curve, "EstimateGamma").asDouble();
    EXPECT_EQ(gamma, cmsEstimateGamma(oracle.get(), 0.01)) << size;
    EXPECT_NEAR(gamma, 1.0, 0.01) << size;
    Oracle gamma18(cmsBuildGamma(nullptr, 1.8));
    Oracle joinedLarge(cmsJoinToneCurve(nullptr, oracle.get(), gamma18.get(), 256));
    ExpectSameCurve(host.CallShared(kToneCurve, "JoinToneCurve", {th::Nil(), curve, Gamma(1.8), th::Int(256)}),
                    joinedLarge.get(), "join of " + std::to_string(size));
    // Reversing reads the table without interpolating it.
    Oracle reversed(cmsReverseToneCurve(oracle.get()));
    ExpectSameCurve(host.Call(curve, decl::LCMS2ToneCurveZVK::Reverse), reversed.get(),
                    "reverse of " + std::to_string(size));
  }
  // A join samples the reverse of Y in nPoints, analytically only for a
  // parametric Y; a tabulated Y's reverse is a table of nPoints entries.
  Oracle x(cmsBuildGamma(nullptr, 2.2)), y(cmsBuildGamma(nullptr, 1.8));
  Oracle joined(cmsJoinToneCurve(nullptr, x.get(), y.get(), 40000));
  ExpectSameCurve(host.CallShared(kToneCurve, "JoinToneCurve", {th::Nil(), Gamma(2.2), Gamma(1.8), th::Int(40000)}),
                  joined.get(), "join in 40000 points");
  const std::vector<uint16_t> steps = {0, 20000, 65535};
  th::Value tabulated = Tabulated16(steps);
  Oracle y16(cmsBuildTabulatedToneCurve16(nullptr, 3, steps.data()));
  for (uint32_t n : {32769u, 40000u}) {
    Oracle joinedTable(cmsJoinToneCurve(nullptr, x.get(), y16.get(), n));
    ExpectSameCurve(host.CallShared(kToneCurve, "JoinToneCurve", {th::Nil(), Gamma(2.2), tabulated, th::Int(n)}),
                    joinedTable.get(), "join with a table in " + std::to_string(n) + " points");
  }
}

// lcms2 reads as many parameters as the type needs: a short or missing host
// array must reach it as ten values padded with zeros.
TEST_F(CurveTest, ParametricCurvesGetTenParameters) {
  struct Case {
    const char* what;
    int64_t type;
    std::vector<double> given;
    bool nilArray;
    cmsInt32Number lcmsType;
    std::vector<double> passed;
  };
  const std::vector<double> twelve = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0.1, 0.2, 0.3, 0.4, 0.5, 9, 9};
  const Case cases[] = {
      {"sRGB type 4", 4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}, false, 4, {}},
      {"type 4 from one value", 4, {2.4}, false, 4, {2.4}},
      {"type 5 from nothing", 5, {}, false, 5, {}},
      {"type 1 with nil params", 1, {}, true, 1, {}},
      {"twelve values, ten used", 5, twelve, false, 5, {}},
      {"inverse type", -4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}, false, -4, {}},
      {"type from the low 32 bits", (int64_t{1} << 32) + 3, {2.0, 1.5, -0.5}, false, 3, {}},
      {"sigmoidal type 108", 108, {3.0}, false, 108, {}},
  };
  for (const Case& c : cases) {
    cmsFloat64Number params[10] = {};
    const std::vector<double>& source = c.passed.empty() ? c.given : c.passed;
    for (size_t i = 0; i < source.size() && i < 10; i++) params[i] = source[i];
    Oracle oracle(cmsBuildParametricToneCurve(nullptr, c.lcmsType, params));
    th::Value curve = Parametric(c.type, c.nilArray ? th::Nil() : DoubleArray(c.given));
    ExpectSameCurve(curve, oracle.get(), c.what);
  }
  EXPECT_TRUE(Parametric(77, DoubleArray({1.0})).isNil()) << "unknown type";
  EXPECT_TRUE(Parametric(0, DoubleArray({1.0})).isNil()) << "type 0 is not parametric";
}

TEST_F(CurveTest, JoinNeedsTwoCurves) {
  constexpr auto& join = decl::LCMS2ToneCurveZVK::JoinToneCurve;
  Oracle x(cmsBuildGamma(nullptr, 2.2));
  Oracle y(cmsBuildGamma(nullptr, 1.8));
  Oracle joined(cmsJoinToneCurve(nullptr, x.get(), y.get(), 256));
  th::Value a = Gamma(2.2), b = Gamma(1.8);
  ExpectSameCurve(host.CallShared(kToneCurve, join, {th::Nil(), a, b, th::Int(256)}), joined.get(), "join");

  th::Value empty = host.New(kToneCurve);  // a zero Handle
  EXPECT_TRUE(host.CallShared(kToneCurve, join, {th::Nil(), th::Nil(), b, th::Int(256)}).isNil());
  EXPECT_TRUE(host.CallShared(kToneCurve, join, {th::Nil(), a, empty, th::Int(256)}).isNil());
  EXPECT_TRUE(host.CallShared(kToneCurve, join, {th::Nil(), a, b, th::Int(0)}).isNil());
}

TEST_F(CurveTest, SmoothChangesTheCurveItself) {
  std::vector<uint16_t> noisy;
  for (int i = 0; i < 256; i++) {
    noisy.push_back(static_cast<uint16_t>(std::min(65535, std::max(0, i * 257 + (i % 3 - 1) * 160))));
  }
  Oracle oracle(cmsBuildTabulatedToneCurve16(nullptr, 256, noisy.data()));
  ASSERT_TRUE(cmsSmoothToneCurve(oracle.get(), 10.0));
  th::Value curve = Tabulated16(noisy);
  const std::vector<uint16_t> before = Eval16(curve);
  EXPECT_TRUE(host.Call(curve, "Smooth", {th::Dbl(10.0)}).asBool());
  EXPECT_NE(Eval16(curve), before);
  ExpectSameCurve(curve, oracle.get(), "smoothed");
}

// lcms2 smooths one- and two-entry tables outside its buffers, and lets a
// lambda that is not a finite single, or one large enough to make its
// single-precision equations singular, turn the whole curve into garbage it
// reports as smoothed.  Such calls fail and leave the curve as it was.
TEST_F(CurveTest, SmoothRefusesWhatLcms2CannotSmooth) {
  struct Case {
    const char* what;
    std::vector<uint16_t> table;
    double lambda;
  };
  std::vector<uint16_t> gamma;
  for (int i = 0; i < 256; i++) gamma.push_back(static_cast<uint16_t>(65535.0 * std::pow(i / 255.0, 2.2)));
  const Case cases[] = {
      {"one entry", {30000}, 1.0},
      {"two falling entries", {65535, 0}, 1.0},
      {"NaN lambda", gamma, std::numeric_limits<double>::quiet_NaN()},
      {"infinite lambda", gamma, std::numeric_limits<double>::infinity()},
      {"lambda beyond single precision", gamma, -1e39},
      {"lambda that makes the equations singular", gamma, 1e20},
      {"the same without lcms2's checks", gamma, -1e20},
  };
  // What lcms2 does with the last ones: garbage, reported as smoothed.
  Oracle garbage(cmsBuildTabulatedToneCurve16(nullptr, 256, gamma.data()));
  ASSERT_TRUE(cmsSmoothToneCurve(garbage.get(), 1e20));
  EXPECT_EQ(cmsEvalToneCurve16(garbage.get(), 1000), 0x7FFF);
  for (const Case& c : cases) {
    th::Value curve = Tabulated16(c.table);
    ASSERT_FALSE(curve.isNil()) << c.what;
    const std::vector<uint16_t> before = Eval16(curve);
    EXPECT_FALSE(host.Call(curve, "Smooth", {th::Dbl(c.lambda)}).asBool()) << c.what;
    EXPECT_EQ(Eval16(curve), before) << c.what;
  }
  // Linear curves are left as they are, which lcms2 counts as success.
  EXPECT_TRUE(host.Call(Tabulated16({0, 65535}), "Smooth", {th::Dbl(1.0)}).asBool());
}

// What a Xojo error handler is told, in order.
std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}
void HandlerError(REALobject, REALobject, uint32_t, REALstring text) {
  Reports().push_back(text ? th::Host::Get().StringBytes(text) : std::string());
}

// lcms2's reports reach the context's handler once: the refusals made here,
// and the trial smoothing, report nothing of their own.
TEST_F(CurveTest, Lcms2ReportsReachTheHandlerOnce) {
  static bool defined = false;
  if (!defined) {
    defined = true;
    host.DefineClass({"CurveErrorHandler",
                      {"LCMS2ErrorHandlerZVK"},
                      {{decl::LCMS2ErrorHandlerZVK::Error, reinterpret_cast<void*>(HandlerError)}}});
  }
  th::Value context = host.New("LCMS2ContextZVK");
  th::Value handler = host.NewInstance("CurveErrorHandler");
  constexpr auto& setHandler = decl::LCMS2ZVK::SetLogErrorHandlerTHR;
  host.CallModule(setHandler, {context, handler});
  Reports().clear();

  EXPECT_TRUE(
      host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_Single, {context, SingleArray({})})
          .isNil());
  EXPECT_EQ(Reports().size(), 0u) << "the Single form does not call lcms2 without values";
  EXPECT_TRUE(
      host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16, {context, UInt16Array({})})
          .isNil());
  EXPECT_EQ(Reports().size(), 1u) << "the UInt16 form leaves the refusal to lcms2";

  // A falling curve cannot pass lcms2's monotonicity check.
  std::vector<uint16_t> falling;
  for (int i = 0; i < 64; i++) falling.push_back(static_cast<uint16_t>(65535 - i * i * 16));
  th::Value curve = host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                                    {context, UInt16Array(falling)});
  Reports().clear();
  EXPECT_FALSE(host.Call(curve, "Smooth", {th::Dbl(1.0)}).asBool());
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "cmsSmoothToneCurve: Non-Monotonic.");

  Reports().clear();
  EXPECT_FALSE(host.Call(curve, "Smooth", {th::Dbl(std::numeric_limits<double>::quiet_NaN())}).asBool());
  EXPECT_EQ(Reports().size(), 0u);
  host.CallModule(setHandler, {context, th::Nil()});
}

TEST_F(CurveTest, MembersOfAnEmptyObjectRaise) {
  th::Value empty = host.New(kToneCurve);
  for (const char* member : {"EstimatedTable", "EstimatedTableEntries", decl::LCMS2ToneCurveZVK::Reverse, "IsLinear",
                             "ParametricType", "EstimateGamma"}) {
    th::Value r = host.Call(empty, member);
    ASSERT_TRUE(r.raised()) << member;
    EXPECT_EQ(r.exception()->className, "NilObjectException") << member;
    EXPECT_EQ(r.exception()->message, "Handle is nil") << member;
  }
}

}  // namespace
