// The module's conversion, white-point and matrix functions against lcms2
// called directly.
#include <gtest/gtest.h>
#include <lcms2.h>
extern "C" {
#include <lcms2_internal.h>
}

#include <cmath>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace {

using th::Value;

// Expected values come from calling lcms2 directly; actual values come from the plug-in's module
// functions. The helpers bridge the two by treating a host object's record as the matching lcms2
// struct, both to build arguments and to read results.
class Conversions : public th::HostTest {
 protected:
  // The cast needs the record to begin with three doubles in cmsCIEXYZ's order. A class whose
  // fields were reordered would still compile here but feed the wrong numbers to each test.
  Value XYZ(double x, double y, double z) {
    Value v = host.NewInstance("LCMS2CIEXYZZVK");
    *static_cast<cmsCIEXYZ*>(host.Record(v)) = {x, y, z};
    return v;
  }
  Value Lab(double l, double a, double b) {
    Value v = host.NewInstance("LCMS2CIELabZVK");
    *static_cast<cmsCIELab*>(host.Record(v)) = {l, a, b};
    return v;
  }
  Value xyY(double x, double y, double Y) {
    Value v = host.NewInstance("LCMS2CIExyYZVK");
    *static_cast<cmsCIExyY*>(host.Record(v)) = {x, y, Y};
    return v;
  }
  // The constructor takes the primaries by position, so red, green, blue must match the order of
  // cmsCIExyYTRIPLE.
  Value Triple(const cmsCIExyYTRIPLE& t) {
    return host.New("LCMS2CIExyYTripleZVK", {xyY(t.Red.x, t.Red.y, t.Red.Y), xyY(t.Green.x, t.Green.y, t.Green.Y),
                                             xyY(t.Blue.x, t.Blue.y, t.Blue.Y)});
  }
  // Each row is fetched as an object of its own and its vector copied out, because the row value
  // goes out of scope at the end of its iteration.
  cmsMAT3 Matrix(const Value& m) {
    cmsMAT3 out{};
    const char* rows[] = {"V0", "V1", "V2"};
    for (int i = 0; i < 3; i++) {
      Value row = host.Get(m, rows[i]);
      out.v[i] = *static_cast<cmsVEC3*>(host.Record(row));
    }
    return out;
  }
  // Widening to int64_t lets encoded words be compared as unsigned numbers: a word of 0xFFFF must
  // arrive as 65535, not as -1.
  std::vector<int64_t> Ints(const Value& array) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < th::ArrayCount(th::ArrayOf(array)); i++)
      out.push_back(th::ArrayAt<RBInteger>(th::ArrayOf(array), i));
    return out;
  }
  // A tolerance of 0 demands equal doubles, and a NaN on either side fails. The message names the
  // row and column that differ.
  static void ExpectNear(const cmsMAT3& a, const cmsMAT3& b, double tolerance) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) EXPECT_NEAR(a.v[i].n[j], b.v[i].n[j], tolerance) << i << "," << j;
  }
  const char* kAdapt = decl::LCMS2ZVK::AdaptationMatrix;
  const char* kRGB2XYZ = decl::LCMS2ZVK::BuildRGB2XYZtransferMatrix;
};

TEST_F(Conversions, EncodingsAgreeWithLcms2) {
  // The last two colours lie outside the encodable range (L of 120 and -5, a and b of ±300), so
  // clamping is compared as well as scaling.
  const cmsCIELab labs[] = {{0, 0, 0}, {50, 10, -10}, {100, 127, -128}, {120, 300, -300}, {-5, 0, 0}};
  for (const cmsCIELab& l : labs) {
    cmsUInt16Number v4[3], v2[3];
    cmsFloat2LabEncoded(v4, &l);
    cmsFloat2LabEncodedV2(v2, &l);
    EXPECT_EQ(Ints(host.CallModule("Float2LabEncoded", {Lab(l.L, l.a, l.b)})),
              (std::vector<int64_t>{v4[0], v4[1], v4[2]}));
    EXPECT_EQ(Ints(host.CallModule("Float2LabEncodedV2", {Lab(l.L, l.a, l.b)})),
              (std::vector<int64_t>{v2[0], v2[1], v2[2]}));
  }
  // XYZ words hold value * 32768, so 1.0 becomes 0x8000 and the largest encodable value is just
  // under 2. The 2s therefore saturate at 0xFFFF, and the negative X is clamped to 0.
  const cmsCIEXYZ xyzs[] = {{0, 0, 0}, {0.9642, 1, 0.8249}, {2, 2, 2}, {-1, 0.5, 0.25}};
  for (const cmsCIEXYZ& x : xyzs) {
    cmsUInt16Number w[3];
    cmsFloat2XYZEncoded(w, &x);
    EXPECT_EQ(Ints(host.CallModule("Float2XYZEncoded", {XYZ(x.X, x.Y, x.Z)})),
              (std::vector<int64_t>{w[0], w[1], w[2]}));
  }
  // A nil value encodes zeros; the words are never negative.
  cmsCIELab zero = {0, 0, 0};
  cmsUInt16Number w[3];
  // Zero Lab is not three zero words: in the version 4 encoding a and b of 0 are (0 + 128) * 257 =
  // 0x8080, so the expected words are taken from lcms2.
  cmsFloat2LabEncoded(w, &zero);
  EXPECT_EQ(Ints(host.CallModule("Float2LabEncoded", {th::Nil()})), (std::vector<int64_t>{w[0], w[1], w[2]}));
  EXPECT_EQ(Ints(host.CallModule("Float2LabEncoded", {Lab(100, 127, 127)}))[0], 0xFFFF);

  struct Words {
    uint16_t a, b, c;
  } words[] = {{0, 0, 0}, {0x8000, 0x8000, 0x8000}, {0xFFFF, 0x8080, 0x8080}, {0x1234, 0xFFFF, 0}};
  for (const Words& ws : words) {
    const cmsUInt16Number in[3] = {ws.a, ws.b, ws.c};
    cmsCIELab l4, l2;
    cmsCIEXYZ x;
    cmsLabEncoded2Float(&l4, in);
    cmsLabEncoded2FloatV2(&l2, in);
    cmsXYZEncoded2Float(&x, in);
    // All three decoders get the same words, so a mix-up between the version 2, version 4 and XYZ
    // scales shows as a different value.
    th::Args args = {th::Int(ws.a), th::Int(ws.b), th::Int(ws.c)};
    Value o4 = host.CallModule("LabEncoded2Float", args), o2 = host.CallModule("LabEncoded2FloatV2", args),
          ox = host.CallModule("XYZEncoded2Float", args);
    const auto* g4 = static_cast<cmsCIELab*>(host.Record(o4));
    const auto* g2 = static_cast<cmsCIELab*>(host.Record(o2));
    const auto* gx = static_cast<cmsCIEXYZ*>(host.Record(ox));
    EXPECT_EQ(g4->L, l4.L);
    EXPECT_EQ(g4->a, l4.a);
    EXPECT_EQ(g2->b, l2.b);
    EXPECT_EQ(g2->L, l2.L);
    EXPECT_EQ(gx->X, x.X);
    EXPECT_EQ(gx->Z, x.Z);
  }
  // Version 2 and 4 put the neutral a and b at different words.
  Value n4 = host.CallModule("LabEncoded2Float", {th::Int(0x8000), th::Int(0x8080), th::Int(0x8080)});
  // Version 4 decodes 0x8080 as 32896 / 257 - 128 = 0; version 2 decodes 0x8000 as 32768 / 256 -
  // 128 = 0.
  Value n2 = host.CallModule("LabEncoded2FloatV2", {th::Int(0x8000), th::Int(0x8000), th::Int(0x8000)});
  const auto* v4 = static_cast<cmsCIELab*>(host.Record(n4));
  const auto* v2 = static_cast<cmsCIELab*>(host.Record(n2));
  EXPECT_NEAR(v4->a, 0.0, 1e-9);
  EXPECT_NEAR(v2->a, 0.0, 1e-9);
}

TEST_F(Conversions, MatricesAgreeWithLcms2) {
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  const cmsCIExyYTRIPLE srgb = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsMAT3 want;
  ASSERT_TRUE(_cmsBuildRGB2XYZtransferMatrix(&want, &d65, &srgb));
  Value got = host.CallModule(kRGB2XYZ, {xyY(d65.x, d65.y, d65.Y), Triple(srgb)});
  ASSERT_FALSE(got.isNil());
  // Both sides run the same lcms2 code on the same doubles, so no rounding difference is allowed.
  // A row's sum is what RGB (1, 1, 1) maps to, which makes the first row add up to the white
  // point's X.
  ExpectNear(Matrix(got), want, 0);
  // The adaptation lcms2 applies towards D50 is part of the result.
  EXPECT_NEAR(Matrix(got).v[0].n[0] + Matrix(got).v[0].n[1] + Matrix(got).v[0].n[2], cmsD50X, 1e-3);
  EXPECT_TRUE(host.CallModule(kRGB2XYZ, {xyY(d65.x, d65.y, d65.Y), th::Nil()}).isNil());

  // D65 to D50 through the default cone matrix is lcms2's Bradford matrix.
  cmsCIEXYZ d65XYZ;
  cmsxyY2XYZ(&d65XYZ, &d65);
  cmsMAT3 bradford;
  // A null cone matrix makes lcms2 use its built-in Bradford one; the nil passed to the module
  // below has to select the same.
  ASSERT_TRUE(_cmsAdaptationMatrix(&bradford, nullptr, &d65XYZ, cmsD50_XYZ()));
  Value adapt = host.CallModule(kAdapt, {th::Nil(), XYZ(d65XYZ.X, d65XYZ.Y, d65XYZ.Z), XYZ(cmsD50X, cmsD50Y, cmsD50Z)});
  ASSERT_FALSE(adapt.isNil());
  ExpectNear(Matrix(adapt), bradford, 0);
  cmsMAT3 identity;
  _cmsMAT3identity(&identity);
  Value same = host.CallModule(kAdapt, {th::Nil(), XYZ(cmsD50X, cmsD50Y, cmsD50Z), XYZ(cmsD50X, cmsD50Y, cmsD50Z)});
  // Equal white points scale the cones by 1, but multiplying the cone matrix by its computed
  // inverse leaves rounding errors, hence the small tolerance.
  ExpectNear(Matrix(same), identity, 1e-9);

  // A cone matrix of its own, then a singular one.
  Value cone = host.New("LCMS2Mat3ZVK");
  // The cone matrix is passed just as constructed, with no row filled in. Adaptation needs its
  // inverse, and nil is expected where there is none.
  Value ownCone = host.CallModule(kAdapt, {cone, XYZ(d65XYZ.X, d65XYZ.Y, d65XYZ.Z), XYZ(cmsD50X, cmsD50Y, cmsD50Z)});
  EXPECT_TRUE(ownCone.isNil());
}

// Degenerate input for which lcms2 reports success with a result that is
// not a number: nil, not a matrix of NaN.
TEST_F(Conversions, ResultsThatAreNotFiniteGiveNil) {
  const cmsCIExyYTRIPLE srgb = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  // A white point with y of 0 makes x / y infinite, and that spreads through the matrix.
  EXPECT_TRUE(host.CallModule(kRGB2XYZ, {xyY(0.3127, 0.0, 1.0), Triple(srgb)}).isNil());
  // A black source white gives cone responses of 0, and the adaptation divides by them.
  EXPECT_TRUE(host.CallModule(kAdapt, {th::Nil(), XYZ(0, 0, 0), XYZ(cmsD50X, cmsD50Y, cmsD50Z)}).isNil());
  EXPECT_TRUE(
      host.CallModule("AdaptToIlluminant", {XYZ(0, 0, 0), XYZ(cmsD50X, cmsD50Y, cmsD50Z), XYZ(0.5, 0.5, 0.5)}).isNil());
}

TEST_F(Conversions, IlluminantsAndWhitePoints) {
  cmsCIEXYZ d65 = {0.9505, 1.0, 1.089}, value = {0.4, 0.3, 0.2}, want;
  ASSERT_TRUE(cmsAdaptToIlluminant(&want, &d65, cmsD50_XYZ(), &value));
  Value got = host.CallModule(
      "AdaptToIlluminant", {XYZ(d65.X, d65.Y, d65.Z), XYZ(cmsD50X, cmsD50Y, cmsD50Z), XYZ(value.X, value.Y, value.Z)});
  ASSERT_FALSE(got.isNil());
  const auto* r = static_cast<cmsCIEXYZ*>(host.Record(got));
  // Exact equality holds because the module is given the same doubles as the direct call.
  EXPECT_EQ(r->X, want.X);
  EXPECT_EQ(r->Y, want.Y);
  EXPECT_EQ(r->Z, want.Z);

  // lcms2 computes daylight white points only from 4000 K to 25000 K; one temperature on each side
  // of that range must give nil.
  EXPECT_TRUE(host.CallModule("WhitePointFromTemp", {th::Dbl(3000.0)}).isNil());
  EXPECT_TRUE(host.CallModule("WhitePointFromTemp", {th::Dbl(30000.0)}).isNil());
  Value white = host.CallModule("WhitePointFromTemp", {th::Dbl(6504.0)});
  const auto* wp = static_cast<cmsCIExyY*>(host.Record(white));
  ASSERT_NE(wp, nullptr);
  // The daylight formula is a polynomial fit, so 6504 K lands near the nominal D65 chromaticity
  // and not exactly on it.
  EXPECT_NEAR(wp->x, 0.3127, 1e-3);
  EXPECT_NEAR(wp->y, 0.329, 1e-3);
  EXPECT_EQ(wp->Y, 1.0);

  Value a = host.CallModule("D50_XYZ"), b = host.CallModule("D50_XYZ");
  ASSERT_NE(a.obj(), b.obj());
  // Writing into one result must reach neither the other result nor the constant inside lcms2 that
  // cmsD50_XYZ points to, which would shift later conversions in the whole process.
  static_cast<cmsCIEXYZ*>(host.Record(a))->X = 5;
  EXPECT_EQ(static_cast<cmsCIEXYZ*>(host.Record(b))->X, cmsD50X);
  EXPECT_EQ(cmsD50_XYZ()->X, cmsD50X);
  Value d50 = host.CallModule("D50_xyY");
  const auto* xy = static_cast<cmsCIExyY*>(host.Record(d50));
  EXPECT_EQ(xy->x, cmsD50_xyY()->x);
  EXPECT_EQ(xy->Y, 1.0);
}

}  // namespace
