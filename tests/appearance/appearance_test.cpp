// The CIECAM02 model, its viewing conditions and gamut boundary
// descriptions, against lcms2 called directly.
#include <cmath>
#include <string>
#include <vector>

#include "values_fixture.h"
#include "zvk_declarations.h"

namespace {

using values_test::ExpectSame;
using values_test::kJCh;
using values_test::kLab;
using values_test::kXYZ;
using values_test::Of;
using values_test::Triple;

// Supplies the host objects the CIECAM02 tests need: viewing conditions taken from an lcms2
// struct, and a model built from them. As the direct lcms2 call starts from the same struct, both
// sides work on equal input and their results can be compared number by number. The gamut tests
// use only the inherited host and converters.
class Appearance : public values_test::ValuesTest {
 protected:
  // The surround is a separate argument because a test passes a value wider than the 32-bit field
  // of the struct. c.surround is ignored here, so a caller that changes it must pass the new value
  // as well.
  th::Value Conditions(const cmsViewingConditions& c, int64_t surround) {
    return host.NewWith("LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor,
                        {XYZ(c.whitePoint), th::Dbl(c.Yb), th::Dbl(c.La), th::Int(surround), th::Dbl(c.D_value)});
  }
  // Either argument may be nil. Nil conditions make the constructor raise, and the returned value
  // then carries the exception, so check raised() before calling the model where that can happen.
  th::Value Model(const th::Value& context, const th::Value& conditions) {
    return host.NewWith("LCMS2CIECAM02ZVK", decl::LCMS2CIECAM02ZVK::Constructor, {context, conditions});
  }
};

// The last sample is the white point the tests use. Y must stay above zero in new samples, because
// the round trip tolerance is 1e-4 times Y: 0.01 for Y = 100, but only 0.000656 for Y = 6.56.
const cmsCIEXYZ kSamples[] = {{19.31, 23.93, 10.14}, {57.06, 43.06, 31.96}, {3.53, 6.56, 2.14}, {95.05, 100.0, 108.88}};

TEST_F(Appearance, ForwardAndReverseAgreeWithLcmsForEverySurround) {
  const int64_t surrounds[] = {AVG_SURROUND, DIM_SURROUND, DARK_SURROUND, CUTSHEET_SURROUND};
  // D_CALCULATE leaves the degree of adaptation to lcms2, while 0.8 sets it directly, so both ways
  // of supplying D are covered. With four surrounds and two context settings this makes 16 models.
  const double degrees[] = {D_CALCULATE, 0.8};
  th::Value context = host.New("LCMS2ContextZVK");
  for (int64_t surround : surrounds) {
    for (double D : degrees) {
      for (bool withContext : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "surround " << surround << ", D " << D << (withContext ? ", context" : ""));
        // The cast is needed because brace initialization rejects narrowing from a non-constant
        // int64_t. It loses nothing here, as the surround constants are small.
        cmsViewingConditions vc{{95.05, 100.0, 108.88}, 20.0, 31.83, static_cast<cmsUInt32Number>(surround), D};
        // The direct model never gets a context, even when the host model has one: a context must
        // not change the numbers.
        cmsHANDLE oracle = cmsCIECAM02Init(nullptr, &vc);
        ASSERT_NE(oracle, nullptr);
        th::Value model = Model(withContext ? context : th::Nil(), Conditions(vc, surround));
        ASSERT_FALSE(model.raised());
        EXPECT_NE(host.Get(model, "Handle").asInt(), 0);
        for (const cmsCIEXYZ& xyz : kSamples) {
          cmsJCh jch;
          cmsCIECAM02Forward(oracle, &xyz, &jch);
          th::Value forward = host.Call(model, decl::LCMS2CIECAM02ZVK::Forward, {XYZ(xyz)});
          ASSERT_TRUE(IsA(kJCh, forward));
          ExpectSame(Of(jch), Read(kJCh, forward), 1e-12, "forward");

          cmsCIEXYZ back;
          cmsCIECAM02Reverse(oracle, &jch, &back);
          // The object returned by Forward goes straight back in, so this also shows that a result
          // is usable as an argument. The direct call gets its own jch, already found equal to
          // within 1e-12.
          th::Value reverse = host.Call(model, decl::LCMS2CIECAM02ZVK::Reverse, {forward});
          ASSERT_TRUE(IsA(kXYZ, reverse));
          ExpectSame(Of(back), Read(kXYZ, reverse), 1e-12, "reverse");
          // lcms2's model comes back to within about 2e-5 of Y.
          ExpectSame(Of(xyz), Read(kXYZ, reverse), 1e-4 * xyz.Y, "round trip");
        }
        cmsCIECAM02Done(oracle);
      }
    }
  }
}

// Only the low 32 bits of Surround reach lcms2.
TEST_F(Appearance, SurroundIsTakenByItsLow32Bits) {
  cmsViewingConditions vc{{95.05, 100.0, 108.88}, 20.0, 64.0, DIM_SURROUND, D_CALCULATE};
  cmsHANDLE oracle = cmsCIECAM02Init(nullptr, &vc);
  cmsJCh expected;
  cmsCIECAM02Forward(oracle, &kSamples[0], &expected);
  cmsCIECAM02Done(oracle);
  // With DIM_SURROUND equal to 2 this passes 4294967298, whose low 32 bits are 2 again. A plugin
  // that clamped or rejected the wide value would not match the plain DIM_SURROUND result.
  th::Value model = Model(th::Nil(), Conditions(vc, (int64_t{1} << 32) + DIM_SURROUND));
  ExpectSame(Of(expected), Read(kJCh, host.Call(model, decl::LCMS2CIECAM02ZVK::Forward, {XYZ(kSamples[0])})), 1e-12,
             "forward");
}

TEST_F(Appearance, TheModelIsFixedAtConstruction) {
  cmsViewingConditions vc{{95.05, 100.0, 108.88}, 20.0, 31.83, AVG_SURROUND, D_CALCULATE};
  th::Value conditions = Conditions(vc, AVG_SURROUND);
  th::Value model = Model(th::Nil(), conditions);
  const Triple before = Read(kJCh, host.Call(model, decl::LCMS2CIECAM02ZVK::Forward, {XYZ(kSamples[1])}));
  // Both a plain field and a field of the nested white point are changed, since a model could copy
  // the one and still read the other through a shared object.
  host.Set(conditions, "La", th::Dbl(500.0));
  host.Set(host.Get(conditions, "whitePoint"), "x", th::Dbl(10.0));
  // The tolerance is zero because the same model and the same input must repeat the result
  // exactly, unlike the comparisons with a second model.
  ExpectSame(before, Read(kJCh, host.Call(model, decl::LCMS2CIECAM02ZVK::Forward, {XYZ(kSamples[1])})), 0.0,
             "after the conditions changed");
}

TEST_F(Appearance, NilConditionsAndNilValues) {
  th::Value failed = Model(th::Nil(), th::Nil());
  ASSERT_TRUE(failed.raised());
  EXPECT_EQ(failed.exception()->className, "NilObjectException");
  EXPECT_EQ(failed.exception()->message, "viewing conditions parameter is nil!");

  // A model whose constructor raised, and one that was never constructed.
  th::Value unmade[] = {host.NewInstance("LCMS2CIECAM02ZVK"), host.NewInstance("LCMS2CIECAM02ZVK")};
  // Allocation and constructor run as separate steps, so the object is still in hand after the
  // constructor raises. The second instance gets no constructor call at all.
  host.Call(unmade[0], decl::LCMS2CIECAM02ZVK::Constructor, {th::Nil(), th::Nil()});
  for (th::Value& model : unmade) {
    EXPECT_EQ(host.Get(model, "Handle").asInt(), 0);
    // Reverse gets nil to show that the handle is checked before the argument: on a working model
    // nil is accepted as 0, 0, 0, so the handle message must come first.
    for (const th::Value& r : {host.Call(model, decl::LCMS2CIECAM02ZVK::Forward, {XYZ(kSamples[0])}),
                               host.Call(model, decl::LCMS2CIECAM02ZVK::Reverse, {th::Nil()})}) {
      ASSERT_TRUE(r.raised());
      EXPECT_EQ(r.exception()->className, "NilObjectException");
      EXPECT_EQ(r.exception()->message, "Engine not initialized!");
      EXPECT_TRUE(r.isNil());
    }
  }

  // Nil values convert 0, 0, 0; nil conditions' white point is 0, 0, 0.
  cmsViewingConditions vc{{95.05, 100.0, 108.88}, 20.0, 31.83, AVG_SURROUND, D_CALCULATE};
  cmsHANDLE oracle = cmsCIECAM02Init(nullptr, &vc);
  const cmsCIEXYZ zeroXYZ{};
  const cmsJCh zeroJCh{};
  cmsJCh jch;
  cmsCIEXYZ xyz;
  cmsCIECAM02Forward(oracle, &zeroXYZ, &jch);
  cmsCIECAM02Reverse(oracle, &zeroJCh, &xyz);
  cmsCIECAM02Done(oracle);
  th::Value model = Model(th::Nil(), Conditions(vc, AVG_SURROUND));
  ExpectSame(Of(jch), Read(kJCh, host.Call(model, decl::LCMS2CIECAM02ZVK::Forward, {th::Nil()})), 1e-12,
             "Forward(nil)");
  ExpectSame(Of(xyz), Read(kXYZ, host.Call(model, decl::LCMS2CIECAM02ZVK::Reverse, {th::Nil()})), 1e-12,
             "Reverse(nil)");

  // Only the white point changes. Yb, La, surround and D keep their values, and the nil conditions
  // built below read them from the same struct.
  vc.whitePoint = cmsCIEXYZ{};
  oracle = cmsCIECAM02Init(nullptr, &vc);
  cmsCIECAM02Forward(oracle, &kSamples[0], &jch);
  cmsCIECAM02Done(oracle);
  // The Conditions helper can't be used here, because it would wrap the zero white point in an XYZ
  // object instead of passing nil.
  th::Value noWhite =
      host.NewWith("LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor,
                   {th::Nil(), th::Dbl(vc.Yb), th::Dbl(vc.La), th::Int(AVG_SURROUND), th::Dbl(vc.D_value)});
  model = Model(th::Nil(), noWhite);
  ExpectSame(Of(jch), Read(kJCh, host.Call(model, decl::LCMS2CIECAM02ZVK::Forward, {XYZ(kSamples[0])})), 1e-12,
             "no white point");
}

// ---------------------------------------------------------------- viewing conditions

TEST_F(Appearance, ConditionsShareTheirWhitePointAndCopiesOwnOne) {
  th::Value white = XYZ({95.05, 100.0, 108.88});
  th::Value conditions = host.NewWith("LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor,
                                      {white, th::Dbl(20.0), th::Dbl(31.83), th::Int(DARK_SURROUND), th::Dbl(0.7)});
  // Object identity is compared, not the numbers: the conditions must keep the very object they
  // were given, so the later write to white shows through them.
  EXPECT_EQ(host.Get(conditions, "whitePoint").obj(), white.obj());
  host.Set(white, "x", th::Dbl(90.0));
  EXPECT_EQ(Read(kXYZ, host.Get(conditions, "whitePoint"))[0], 90.0);

  // Both ways to copy, the Clone method and the copying constructor, must give the same result, so
  // they go through the same checks.
  th::Value copies[] = {
      host.Call(conditions, "Clone"),
      host.NewWith("LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor_Other, {conditions})};
  for (th::Value& copy : copies) {
    ASSERT_FALSE(copy.isNil());
    th::Value copyWhite = host.Get(copy, "whitePoint");
    ASSERT_TRUE(IsA(kXYZ, copyWhite));
    EXPECT_NE(copyWhite.obj(), white.obj());
    // x is 90 and not 95.05, since the copies were made after the write to white.
    EXPECT_EQ(Read(kXYZ, copyWhite), (Triple{90.0, 100.0, 108.88}));
    EXPECT_EQ(host.Get(copy, "Yb").asDouble(), 20.0);
    EXPECT_EQ(host.Get(copy, "La").asDouble(), 31.83);
    EXPECT_EQ(host.Get(copy, "Surround").asInt(), DARK_SURROUND);
    EXPECT_EQ(host.Get(copy, "D_value").asDouble(), 0.7);
    // Writing to the copy's white point must leave the original at 90, which proves the separation
    // in the other direction too.
    host.Set(copyWhite, "x", th::Dbl(1.0));
    EXPECT_EQ(Read(kXYZ, white)[0], 90.0);
  }

  // Copies of conditions without a white point have none; a copy of nil is
  // all zero.
  th::Value bare = host.NewWith("LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor,
                                {th::Nil(), th::Dbl(1.0), th::Dbl(2.0), th::Int(3), th::Dbl(4.0)});
  // The missing white point must stay nil in the copy and not turn into an object holding 0, 0, 0.
  EXPECT_TRUE(host.Get(host.Call(bare, "Clone"), "whitePoint").isNil());
  th::Value ofNil =
      host.NewWith("LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor_Other, {th::Nil()});
  EXPECT_TRUE(host.Get(ofNil, "whitePoint").isNil());
  for (const char* field : {"Yb", "La", "D_value"}) EXPECT_EQ(host.Get(ofNil, field).asDouble(), 0.0) << field;
  EXPECT_EQ(host.Get(ofNil, "Surround").asInt(), 0);
}

// ---------------------------------------------------------------- gamut boundaries

// Points on a sphere of radius 30 around L = 50, a = b = 0.
std::vector<cmsCIELab> Sphere() {
  std::vector<cmsCIELab> points;
  // Both angles advance by 5 degrees. i runs to 36 inclusive so that the lower pole is reached,
  // but j stops at 71 because 72 would repeat angle 0. That gives 37 * 72 = 2664 points, with each
  // pole added 72 times.
  for (int i = 0; i <= 36; i++) {
    const double theta = M_PI * i / 36;
    for (int j = 0; j < 72; j++) {
      const double phi = 2 * M_PI * j / 72;
      points.push_back(
          {50 + 30 * std::cos(theta), 30 * std::sin(theta) * std::cos(phi), 30 * std::sin(theta) * std::sin(phi)});
    }
  }
  return points;
}

TEST_F(Appearance, GamutBoundaryOfASphere) {
  th::Value context = host.New("LCMS2ContextZVK");
  for (bool withContext : {false, true}) {
    SCOPED_TRACE(withContext ? "with a context" : "without a context");
    th::Value gbd = withContext ? host.New("LCMS2GamutBoundaryDescriptionZVK", {context})
                                : host.New("LCMS2GamutBoundaryDescriptionZVK");
    EXPECT_NE(host.Get(gbd, "Handle").asInt(), 0);
    // The property must return the same context object that was passed in, and nil when there was
    // none.
    EXPECT_EQ(host.Get(gbd, "Context").obj(), withContext ? context.obj() : nullptr);
    cmsHANDLE oracle = cmsGBDAlloc(nullptr);
    for (const cmsCIELab& p : Sphere()) {
      // Each point goes to both descriptions in the same order. All points must be in before
      // Compute, and Compute must run before CheckPoint.
      EXPECT_TRUE(host.Call(gbd, decl::LCMS2GamutBoundaryDescriptionZVK::AddPoint, {Lab(p)}).asBool());
      cmsGDBAddPoint(oracle, &p);
    }
    EXPECT_TRUE(host.Call(gbd, decl::LCMS2GamutBoundaryDescriptionZVK::Compute).asBool());
    ASSERT_TRUE(cmsGDBCompute(oracle, 0));

    // The probes keep well away from the surface at distance 30, so the coarseness of the computed
    // boundary can't flip an answer. The farthest inside, (65, 0, 15), lies about 21.2 from the
    // center; the nearest outside, such as (5, 0, 0), lies 45 away.
    struct Probe {
      cmsCIELab point;
      bool inside;
    } probes[] = {
        {{50, 0, 0}, true},   {{50, 10, -10}, true}, {{65, 0, 15}, true}, {{35, -12, 5}, true},
        {{50, 70, 0}, false}, {{5, 0, 0}, false},    {{95, 0, 0}, false}, {{50, -50, -50}, false},
    };
    for (const Probe& p : probes) {
      SCOPED_TRACE(::testing::Message() << p.point.L << ", " << p.point.a << ", " << p.point.b);
      const bool expected = cmsGDBCheckPoint(oracle, &p.point) != 0;
      // Checking lcms2 against the table first separates a wrong table entry from a plugin that
      // disagrees with lcms2.
      EXPECT_EQ(expected, p.inside) << "lcms2 itself";
      EXPECT_EQ(host.Call(gbd, decl::LCMS2GamutBoundaryDescriptionZVK::CheckPoint, {Lab(p.point)}).asBool(), expected);
    }
    cmsGBDFree(oracle);
  }
}

TEST_F(Appearance, GamutBoundaryNilPointsAndNilHandle) {
  // A nil point is L = a = b = 0.
  th::Value gbd = host.New("LCMS2GamutBoundaryDescriptionZVK");
  cmsHANDLE oracle = cmsGBDAlloc(nullptr);
  const cmsCIELab zero{};
  EXPECT_EQ(host.Call(gbd, "AddPoint", {th::Nil()}).asBool(), cmsGDBAddPoint(oracle, &zero) != 0);
  cmsGBDFree(oracle);

  // No constructor runs, so there is no handle. CheckPoint is given nil as well, to show that the
  // missing handle is reported before the point is looked at.
  th::Value unmade = host.NewInstance("LCMS2GamutBoundaryDescriptionZVK");
  th::Value results[] = {
      host.Call(unmade, "Compute", {th::Int(0)}),
      host.Call(unmade, "AddPoint", {Lab({50, 0, 0})}),
      host.Call(unmade, "CheckPoint", {th::Nil()}),
  };
  for (const th::Value& r : results) {
    ASSERT_TRUE(r.raised());
    EXPECT_EQ(r.exception()->className, "NilObjectException");
    EXPECT_EQ(r.exception()->message, "Handle is nil");
    // A raised Boolean call must still read as false.
    EXPECT_FALSE(r.asBool());
  }
}

}  // namespace
