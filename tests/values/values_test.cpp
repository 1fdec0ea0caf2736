// Colour values: conversions, white points, colour temperature,
// desaturation and colour differences, each against lcms2 called directly.
#include <cmath>
#include <string>

#include "values_fixture.h"
#include "zvk_declarations.h"

namespace {

using values_test::ExpectSame;
using values_test::Kind;
using values_test::kJCh;
using values_test::kLab;
using values_test::kLCh;
using values_test::kVec3;
using values_test::kxyY;
using values_test::kXYZ;
using values_test::Of;
using values_test::Triple;

// Adds nothing to ValuesTest; it only gives these tests a suite name. The tables below drive most
// of them, so a new conversion or formula needs a new row rather than a new test.
class Values : public values_test::ValuesTest {};

// ---------------------------------------------------------------- conversions

struct Conversion {
  const char* name;
  // The first kind builds and reads back the input. The second is the class both results must have
  // and names the fields they are read by.
  Kind from, to;
  const char* property;  // the conversion property of the source class
  const char* twin;      // the module function that does the same
  // Takes and returns plain triples, so one loop can serve four pairs of lcms2 structs. A plain
  // function pointer is enough because the lambdas in the table capture nothing.
  Triple (*lcms)(const Triple&);
};

// Each lambda fills the lcms2 struct in field order, the same order in which Kind lists the
// properties, so index i means the same field on both sides.
const Conversion kConversions[] = {
    {"XYZ to xyY", kXYZ, kxyY, "xyY", decl::LCMS2ZVK::XYZ2xyY,
     [](const Triple& t) {
       cmsCIEXYZ s{t[0], t[1], t[2]};
       cmsCIExyY d;
       // lcms2 takes the destination first and the source second, here and in the other three
       // conversions.
       cmsXYZ2xyY(&d, &s);
       return Of(d);
     }},
    {"xyY to XYZ", kxyY, kXYZ, "XYZ", decl::LCMS2ZVK::xyY2XYZ,
     [](const Triple& t) {
       cmsCIExyY s{t[0], t[1], t[2]};
       cmsCIEXYZ d;
       cmsxyY2XYZ(&d, &s);
       return Of(d);
     }},
    {"Lab to LCh", kLab, kLCh, "LCh", decl::LCMS2ZVK::Lab2LCh,
     [](const Triple& t) {
       cmsCIELab s{t[0], t[1], t[2]};
       cmsCIELCh d;
       cmsLab2LCh(&d, &s);
       return Of(d);
     }},
    {"LCh to Lab", kLCh, kLab, "Lab", decl::LCMS2ZVK::LCh2Lab,
     [](const Triple& t) {
       cmsCIELCh s{t[0], t[1], t[2]};
       cmsCIELab d;
       cmsLCh2Lab(&d, &s);
       return Of(d);
     }},
};

// Ordinary values, negative and out-of-range ones (stored unchanged), and
// zeros, for which lcms2 gives what it gives (NaN for XYZ to xyY).
const Triple kInputs[] = {
    {0.9642, 1.0, 0.8249}, {0.3127, 0.329, 0.5}, {50.0, -20.5, 64.25}, {-5.0, 30.0, 420.0}, {0.0, 0.0, 0.0},
};

TEST_F(Values, ConversionPropertiesAndTheirModuleTwinsAgreeWithLcms) {
  for (const Conversion& c : kConversions) {
    for (const Triple& input : kInputs) {
      SCOPED_TRACE(::testing::Message() << c.name << " of " << input[0] << ", " << input[1] << ", " << input[2]);
      th::Value source = Make(c.from, input);
      // Checked before converting, so that a constructor that clamped or wrapped its input, say a
      // hue of 420 to 60, is not mistaken for a wrong conversion.
      ExpectSame(input, Read(c.from, source), 0.0, "stored unchanged");
      const Triple expected = c.lcms(input);
      th::Value byProperty = host.Get(source, c.property);
      th::Value byTwin = host.CallModule(c.twin, {source});
      // Both results must be live objects of the target class before their fields are read. A nil
      // result ends the test here.
      ASSERT_TRUE(IsA(c.to, byProperty));
      ASSERT_TRUE(IsA(c.to, byTwin));
      // The property and the module function each make an object of their own; neither hands out
      // the other's.
      EXPECT_NE(byProperty.obj(), byTwin.obj());
      // ExpectSame lets NaN match NaN, which the all-zero input needs: x is X / (X + Y + Z), so 0
      // / 0.
      ExpectSame(expected, Read(c.to, byProperty), 1e-12, "property");
      ExpectSame(expected, Read(c.to, byTwin), 1e-12, "module twin");
    }
  }
}

struct WhitePointCase {
  const char* name;
  // Tells a missing white point from a real one. When it is false, the white field is ignored and
  // must not be passed on as 0, 0, 0.
  bool given;
  cmsCIEXYZ white;
};
const WhitePointCase kWhitePoints[] = {
    {"no white point", false, {}},
    {"D50", true, {0.9642, 1.0, 0.8249}},
    {"D65", true, {0.9505, 1.0, 1.089}},
};

TEST_F(Values, ConversionsWithAWhitePointAgreeWithLcms) {
  const cmsCIEXYZ xyzIn{0.41, 0.35, 0.12};
  const cmsCIELab labIn{62.5, 18.0, -33.0};
  for (const WhitePointCase& w : kWhitePoints) {
    SCOPED_TRACE(w.name);
    th::Value white = w.given ? XYZ(w.white) : th::Nil();
    // The missing white point has two forms that must stay in step: nil for the host and a null
    // pointer for lcms2.
    const cmsCIEXYZ* wp = w.given ? &w.white : nullptr;

    cmsCIELab lab;
    cmsXYZ2Lab(wp, &lab, &xyzIn);
    th::Value xyz = XYZ(xyzIn);
    // Without a white point the method is called with no argument at all, while the module
    // function gets an explicit nil. Between them they cover both ways of leaving it out.
    th::Value byMethod = w.given ? host.Call(xyz, decl::LCMS2CIEXYZZVK::Lab, {white}) : host.Call(xyz, "Lab");
    th::Value byModule = host.CallModule(decl::LCMS2ZVK::XYZ2Lab, {xyz, white});
    ASSERT_TRUE(IsA(kLab, byMethod));
    ASSERT_TRUE(IsA(kLab, byModule));
    ExpectSame(Of(lab), Read(kLab, byMethod), 1e-12, "Lab method");
    ExpectSame(Of(lab), Read(kLab, byModule), 1e-12, "XYZ2Lab");

    cmsCIEXYZ back;
    // The same checks the other way round, from Lab to XYZ, with the same white point. byMethod
    // and byModule are used again for the new results.
    cmsLab2XYZ(wp, &back, &labIn);
    th::Value labObject = Lab(labIn);
    byMethod = w.given ? host.Call(labObject, decl::LCMS2CIELabZVK::XYZ, {white}) : host.Call(labObject, "XYZ");
    byModule = host.CallModule(decl::LCMS2ZVK::Lab2XYZ, {labObject, white});
    ASSERT_TRUE(IsA(kXYZ, byMethod));
    ASSERT_TRUE(IsA(kXYZ, byModule));
    ExpectSame(Of(back), Read(kXYZ, byMethod), 1e-12, "XYZ method");
    ExpectSame(Of(back), Read(kXYZ, byModule), 1e-12, "Lab2XYZ");
  }
  // No white point is lcms2's D50.
  th::Value xyz = XYZ(xyzIn);
  // Here nil is passed to the method itself, which the loop above does not do. Both sides come
  // from the host and must be exactly equal, hence the tolerance of zero.
  th::Value d50 = XYZ(*cmsD50_XYZ());
  ExpectSame(Read(kLab, host.Call(xyz, "Lab", {d50})), Read(kLab, host.Call(xyz, "Lab", {th::Nil()})), 0.0,
             "nil white point");
}

TEST_F(Values, RoundTrips) {
  const cmsCIEXYZ xyzIn{0.2, 0.3, 0.4};
  // Going back needs a y other than zero. Here X + Y + Z is 0.9, so x is 0.2222, y is 0.3333 and Y
  // stays 0.3; then x / y * Y gives X = 0.2 again.
  Triple back = Read(kXYZ, host.Get(host.Get(XYZ(xyzIn), "xyY"), "XYZ"));
  ExpectSame(Of(xyzIn), back, 1e-12, "XYZ, xyY, XYZ");

  const cmsCIELab labIn{40.0, -25.0, 12.5};
  // A negative a with a positive b puts the hue in the second quadrant, at about 153.4 degrees
  // with a chroma of about 27.95. An angle found without regard to the signs would not lead back
  // to -25 and 12.5.
  back = Read(kLab, host.Get(host.Get(Lab(labIn), "LCh"), "Lab"));
  ExpectSame(Of(labIn), back, 1e-12, "Lab, LCh, Lab");

  for (const WhitePointCase& w : kWhitePoints) {
    SCOPED_TRACE(w.name);
    th::Value white = w.given ? XYZ(w.white) : th::Nil();
    // Both directions must use the same white point, or the Lab values would not come back.
    th::Value xyz = host.Call(Lab(labIn), "XYZ", {white});
    back = Read(kLab, host.Call(xyz, "Lab", {white}));
    // Looser than the 1e-12 above, because this path goes through cubes and cube roots and gathers
    // more rounding error.
    ExpectSame(Of(labIn), back, 1e-9, "Lab, XYZ, Lab");
  }
}

TEST_F(Values, NilArgumentsOfConversionsGiveNilWithoutAnException) {
  const char* const kTwins[] = {
      decl::LCMS2ZVK::XYZ2xyY,
      decl::LCMS2ZVK::xyY2XYZ,
      decl::LCMS2ZVK::Lab2LCh,
      decl::LCMS2ZVK::LCh2Lab,
  };
  // These functions take a single colour. Nil in gives nil out, unlike the colour differences
  // further down, which raise.
  for (const char* twin : kTwins) {
    th::Value r = host.CallModule(twin, {th::Nil()});
    EXPECT_TRUE(r.isNil()) << twin;
    EXPECT_FALSE(r.raised()) << twin;
  }
  // The missing colour alone decides the result: it is nil whether or not a white point is given.
  for (th::Value white : {th::Nil(), XYZ({0.95, 1.0, 1.09})}) {
    th::Value a = host.CallModule("XYZ2Lab", {th::Nil(), white});
    th::Value b = host.CallModule("Lab2XYZ", {th::Nil(), white});
    // Nil by itself is not enough to check, since a call that raised can also hand back nil.
    EXPECT_TRUE(a.isNil() && !a.raised());
    EXPECT_TRUE(b.isNil() && !b.raised());
  }
}

TEST_F(Values, CopyConstructorOfNilGivesZeros) {
  // A nil source is not an error for the copy constructor: it makes a real object with all fields
  // at zero, whereas a conversion of nil makes no object.
  for (const Kind* kind : {&kxyY, &kLab, &kLCh, &kJCh, &kVec3}) {
    SCOPED_TRACE(kind->className);
    th::Value v =
        host.NewWith(kind->className, std::string("Constructor(other as ") + kind->className + ")", {th::Nil()});
    ASSERT_FALSE(v.isNil());
    EXPECT_FALSE(v.raised());
    ExpectSame({0, 0, 0}, Read(*kind, v), 0.0, "copy of nil");
  }
}

// Clone and the copy constructor make objects of their own.
TEST_F(Values, CopiesAreIndependent) {
  const Triple original{11.0, -22.0, 33.0};
  for (const Kind* kind : {&kxyY, &kLab, &kLCh, &kJCh, &kVec3}) {
    SCOPED_TRACE(kind->className);
    th::Value source = Make(*kind, original);
    // Both copies are made before anything is changed, so each starts from the original values.
    th::Value copies[] = {
        host.Call(source, "Clone"),
        host.NewWith(kind->className, std::string("Constructor(other as ") + kind->className + ")", {source}),
    };
    for (th::Value& copy : copies) {
      ASSERT_TRUE(IsA(*kind, copy));
      EXPECT_NE(copy.obj(), source.obj());
      ExpectSame(original, Read(*kind, copy), 0.0, "copy");
      // Gives the copy 99, 100 and 101, which differ from each other and from the source, so a
      // field written to the wrong place shows.
      for (int i = 0; i < 3; i++) host.Set(copy, kind->fields[i], th::Dbl(99.0 + i));
      ExpectSame(original, Read(*kind, source), 0.0, "source after the copy changed");
      // Tests the other direction: the copy must not follow later changes of its source either.
      for (int i = 0; i < 3; i++) host.Set(source, kind->fields[i], th::Dbl(-1.0));
      ExpectSame({99.0, 100.0, 101.0}, Read(*kind, copy), 0.0, "copy after the source changed");
      // Restores the source for the next pass. Without this the second copy's check of the source
      // would find -1 in each field instead of the original values.
      for (int i = 0; i < 3; i++) host.Set(source, kind->fields[i], th::Dbl(original[i]));
    }
  }
}

// Only the setters of XYZ values (and of vectors) write the debug log.
TEST_F(Values, XYZSettersTraceTheirNewValue) {
  // This switch belongs to the module and outlives the objects of this test. The fixture's
  // TearDown sets it back to false.
  host.SetModule("Debugging", th::Bool(true));
  th::Value xyz = XYZ({0, 0, 0});
  th::Value lab = Lab({0, 0, 0});
  th::Value vec = Make(kVec3, {0, 0, 0});
  // The capture starts after the three values are made, so the expected lines are those of the
  // four Set calls alone.
  values_test::LogCapture log;
  host.Set(xyz, "x", th::Dbl(0.5));
  host.Set(xyz, "z", th::Dbl(-2.25));
  host.Set(lab, "L", th::Dbl(50.0));
  host.Set(vec, "Y", th::Dbl(3.0));
  // The whole list is compared, so order counts and an extra line fails. Setting L of the Lab
  // value leaves no line, and numbers have six decimals: -2.25 is logged as -2.250000.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"ZVK Debug: Setx 0.500000", "ZVK Debug: Setz -2.250000",
                                                   "ZVK Debug: SetY 3.000000"}));
}

// ---------------------------------------------------------------- temperature

TEST_F(Values, TempFromWhitePointAgreesWithLcms) {
  struct Case {
    const char* name;
    cmsCIExyY point;
  } cases[] = {
      {"D65", {0.3127, 0.3290, 1.0}},          {"D50", {0.3457, 0.3585, 1.0}}, {"illuminant A", {0.4476, 0.4074, 1.0}},
      {"far off the locus", {0.9, 0.05, 1.0}}, {"zeros", {0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double expected = 0.0;
    // The method returns only a number and has no way to report failure, so a refusal by lcms2 is
    // expected as 0.0, whatever it left in the output.
    if (!cmsTempFromWhitePoint(&expected, &c.point)) expected = 0.0;
    th::Value point = xyY(c.point);
    th::Value byMethod = host.Call(point, decl::LCMS2CIExyYZVK::TempFromWhitePoint);
    th::Value byModule = host.CallModule(decl::LCMS2ZVK::TempFromWhitePoint, {point});
    EXPECT_FALSE(byMethod.raised() || byModule.raised());
    // Compared without a fixed tolerance; EXPECT_DOUBLE_EQ allows only a few units in the last
    // place.
    EXPECT_DOUBLE_EQ(expected, byMethod.asDouble());
    EXPECT_DOUBLE_EQ(expected, byModule.asDouble());
  }
  double d65 = host.Call(xyY({0.3127, 0.3290, 1.0}), "TempFromWhitePoint").asDouble();
  // A check against a known figure, since the comparisons above show only that the host and lcms2
  // agree. D65 lies near 6504 K, and anything from 6499 to 6509 passes.
  EXPECT_NEAR(d65, 6504.0, 5.0);

  // A point lcms2 finds no temperature for gives 0.0; nil is the point 0, 0, 0.
  double none = -1.0;
  const cmsCIExyY offLocus{0.9, 0.05, 1.0};
  // Guards the test data: if lcms2 found a temperature here, the 0.0 expected below would no
  // longer stand for a refusal.
  ASSERT_FALSE(cmsTempFromWhitePoint(&none, &offLocus)) << "pick a point lcms2 refuses";
  EXPECT_EQ(host.Call(xyY(offLocus), "TempFromWhitePoint").asDouble(), 0.0);
  double zeros = 0.0;
  const cmsCIExyY zero{0, 0, 0};
  // The value for nil is worked out by asking lcms2 about 0, 0, 0 and treating a refusal as 0.0,
  // so the test does not assume which of the two happens.
  if (!cmsTempFromWhitePoint(&zeros, &zero)) zeros = 0.0;
  th::Value nilPoint = host.CallModule("TempFromWhitePoint", {th::Nil()});
  EXPECT_FALSE(nilPoint.raised());
  EXPECT_DOUBLE_EQ(nilPoint.asDouble(), zeros);
}

// ---------------------------------------------------------------- desaturation

TEST_F(Values, DesaturateLabChangesTheObjectAsLcmsDoes) {
  // In turn: a above 60 with b below -30, a colour inside the limits, L below 0, and L above 100
  // with a and b both too large.
  const cmsCIELab cases[] = {{50.0, 120.0, -90.0}, {50.0, 10.0, -5.0}, {-3.0, 0.0, 0.0}, {110.0, 200.0, 200.0}};
  for (const cmsCIELab& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.L << ", " << c.a << ", " << c.b);
    // lcms2 changes the colour it is given, so it works on a copy and c stays as the input for the
    // host object.
    cmsCIELab expected = c;
    const bool ok = cmsDesaturateLab(&expected, 60.0, -40.0, 50.0, -30.0) != 0;
    th::Value lab = Lab(c);
    // The limits go in the same order as for lcms2: largest a, smallest a, largest b, smallest b.
    th::Value r = host.Call(lab, decl::LCMS2CIELabZVK::DesaturateLab,
                            {th::Dbl(60.0), th::Dbl(-40.0), th::Dbl(50.0), th::Dbl(-30.0)});
    EXPECT_EQ(r.asBool(), ok);
    // The method returns only the success flag; the colour is changed in the object it was called
    // on. It must match lcms2 exactly, also when the flag is false.
    ExpectSame(Of(expected), Read(kLab, lab), 0.0, "desaturated in place");
  }
}

// ---------------------------------------------------------------- colour differences

struct Formula {
  const char* method;  // the Lab member, by its declaration
  const char* module;  // the module function, by its declaration
  Triple extra;        // the extra Double arguments (count below)
  // Needed because a Triple has three slots whatever the formula takes. CMC fills two of them, and
  // its third, 0, must not be passed.
  int extraCount;
  // One signature for all five formulas. Those without extra arguments ignore the triple.
  double (*lcms)(const cmsCIELab*, const cmsCIELab*, const Triple&);
};

// Within a row the extra arguments differ, 2.0 and 1.0 for CMC and 2.0, 1.5 and 0.5 for CIE2000,
// so arguments passed in the wrong order change the result.
const Formula kFormulas[] = {
    {decl::LCMS2CIELabZVK::DeltaE,
     decl::LCMS2ZVK::DeltaE,
     {},
     0,
     [](const cmsCIELab* a, const cmsCIELab* b, const Triple&) { return cmsDeltaE(a, b); }},
    {decl::LCMS2CIELabZVK::CIE94DeltaE,
     decl::LCMS2ZVK::CIE94DeltaE,
     {},
     0,
     [](const cmsCIELab* a, const cmsCIELab* b, const Triple&) { return cmsCIE94DeltaE(a, b); }},
    {decl::LCMS2CIELabZVK::BFDdeltaE,
     decl::LCMS2ZVK::BFDdeltaE,
     {},
     0,
     [](const cmsCIELab* a, const cmsCIELab* b, const Triple&) { return cmsBFDdeltaE(a, b); }},
    {decl::LCMS2CIELabZVK::CMCdeltaE,
     decl::LCMS2ZVK::CMCdeltaE,
     {2.0, 1.0, 0},
     2,
     [](const cmsCIELab* a, const cmsCIELab* b, const Triple& x) { return cmsCMCdeltaE(a, b, x[0], x[1]); }},
    {decl::LCMS2CIELabZVK::CIE2000DeltaE,
     decl::LCMS2ZVK::CIE2000DeltaE,
     {2.0, 1.5, 0.5},
     3,
     [](const cmsCIELab* a, const cmsCIELab* b, const Triple& x) { return cmsCIE2000DeltaE(a, b, x[0], x[1], x[2]); }},
};

// The last pair holds the same neutral colour twice: the difference is zero, and so is the chroma,
// which some formulas divide by or take a hue from.
const cmsCIELab kPairs[][2] = {
    {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}},
    {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}},
    {{22.7233, 20.0904, -46.694}, {23.0331, 14.973, -42.5619}},
    {{50.0, 0.0, 0.0}, {50.0, 0.0, 0.0}},
};

TEST_F(Values, ColourDifferencesAgreeWithLcmsInBothForms) {
  for (const Formula& f : kFormulas) {
    for (const auto& pair : kPairs) {
      SCOPED_TRACE(::testing::Message() << f.module << " of " << pair[0].L << ", " << pair[1].L);
      const double expected = f.lcms(&pair[0], &pair[1], f.extra);
      th::Value a = Lab(pair[0]), b = Lab(pair[1]);
      // The method has its first colour in the object it is called on and takes only the second;
      // the module function takes both. Extra arguments follow the colours in both forms.
      th::Args methodArgs{b}, moduleArgs{a, b};
      for (int i = 0; i < f.extraCount; i++) {
        methodArgs.push_back(th::Dbl(f.extra[i]));
        moduleArgs.push_back(th::Dbl(f.extra[i]));
      }
      // The colours keep the order a, b in all three calls. This matters because CMC weighs the
      // difference by its first colour and gives another result when they are swapped.
      EXPECT_DOUBLE_EQ(expected, host.Call(a, f.method, methodArgs).asDouble());
      EXPECT_DOUBLE_EQ(expected, host.CallModule(f.module, moduleArgs).asDouble());
    }
  }
}

// Published CIEDE2000 test pairs (Sharma, Wu and Dalal, 2005).
TEST_F(Values, CIE2000DeltaEMatchesPublishedPairs) {
  struct Pair {
    cmsCIELab a, b;
    double dE;
  } pairs[] = {
      {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
      {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
      {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
      {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
      {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.dE);
    th::Value a = Lab(p.a), b = Lab(p.b);
    // The factors left out are 1.0.
    th::Value byDefault = host.Call(a, "CIE2000DeltaE", {b});
    // The same call with the three factors written out. It must equal the short form exactly,
    // since both run the same calculation.
    th::Value explicitOnes = host.Call(a, "CIE2000DeltaE", {b, th::Dbl(1.0), th::Dbl(1.0), th::Dbl(1.0)});
    // Half a unit of the fourth decimal, the precision of the table: for 2.0425 a result between
    // 2.04245 and 2.04255 passes.
    EXPECT_NEAR(byDefault.asDouble(), p.dE, 5e-5);
    EXPECT_EQ(byDefault.asDouble(), explicitOnes.asDouble());
    // The module function must have the same defaults for its factors as the method.
    EXPECT_EQ(host.CallModule("CIE2000DeltaE", {a, b}).asDouble(), byDefault.asDouble());
  }
  // CIE76 is the plain distance.
  EXPECT_DOUBLE_EQ(host.CallModule("DeltaE", {Lab({50, 0, 0}), Lab({50, 3, 4})}).asDouble(), 5.0);
}

TEST_F(Values, ColourDifferencesOfNilRaise) {
  th::Value lab = Lab({50, 1, 2});
  for (const Formula& f : kFormulas) {
    th::Args extra;
    // The factors are supplied so that nil is the only thing wrong with each call; their value
    // does not matter here.
    for (int i = 0; i < f.extraCount; i++) extra.push_back(th::Dbl(1.0));
    // Takes its list by value and adds the factors after the colours, so each call below can state
    // just its colours.
    auto with = [&](th::Args args) {
      args.insert(args.end(), extra.begin(), extra.end());
      return args;
    };
    // Nil as the second colour, as the first, and as both, then as the method's argument. Each
    // must raise the same exception.
    th::Value results[] = {
        host.CallModule(f.module, with({lab, th::Nil()})),
        host.CallModule(f.module, with({th::Nil(), lab})),
        host.CallModule(f.module, with({th::Nil(), th::Nil()})),
        host.Call(lab, f.method, with({th::Nil()})),
    };
    for (const th::Value& r : results) {
      SCOPED_TRACE(f.method);
      // Stops the test before exception() is used on a result that has none.
      ASSERT_TRUE(r.raised());
      EXPECT_EQ(r.exception()->className, "NilObjectException");
      EXPECT_EQ(r.exception()->message, "no delta for nil objects.");
      // Along with the exception the call still returns a number, 0.0. That is also the difference
      // of two equal colours, so only the exception tells them apart.
      EXPECT_EQ(r.asDouble(), 0.0);
    }
  }
}

}  // namespace
