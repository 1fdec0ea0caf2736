// DesaturateLab in each of lcms2's four hue zones, where each of the four
// limits decides the clipped colour, against lcms2 called directly.
#include <cmath>
#include <string>
#include <vector>

#include "values_fixture.h"
#include "zvk_declarations.h"

namespace {

using values_test::ExpectSame;
using values_test::kLab;
using values_test::Of;

class Desaturate : public values_test::ValuesTest {};

TEST_F(Desaturate, EachLimitClipsItsHueZone) {
  // Four different limits, so that a limit passed in the place of another shows.
  const double amax = 60.0, amin = -40.0, bmax = 50.0, bmin = -30.0;
  constexpr auto& kDesaturate = decl::LCMS2CIELabZVK::DesaturateLab;
  const double pi = std::acos(-1.0);
  struct Case {
    const char* what;
    cmsCIELab lab;
  };
  std::vector<Case> cases = {
      {"inside the limits", {50, 10, -5}},   {"on a limit", {50, amin, bmin}}, {"a = 0, b above bmax", {50, 0, 90}},
      {"a = 0, b below bmin", {50, 0, -90}}, {"L below 0", {-1, 200, 200}},    {"L above 100", {130, 200, 0}},
  };
  // Around the hue circle, outside the limits: each zone clips by one limit
  // (amax from 315 to 45 degrees, bmax to 135, amin to 225, bmin to 315).
  for (double hue :
       {0.0, 20.0, 44.9, 45.0, 90.5, 134.9, 135.0, 180.0, 224.9, 225.0, 250.0, 289.0, 314.9, 315.0, 350.0}) {
    const double r = 150.0;
    cases.push_back({"hue", {55, r * std::cos(hue * pi / 180.0), r * std::sin(hue * pi / 180.0)}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << " " << c.lab.L << ", " << c.lab.a << ", " << c.lab.b);
    cmsCIELab expected = c.lab;
    const bool ok = cmsDesaturateLab(&expected, amax, amin, bmax, bmin) != 0;
    th::Value lab = Lab(c.lab);
    th::Value r = host.Call(lab, kDesaturate, {th::Dbl(amax), th::Dbl(amin), th::Dbl(bmax), th::Dbl(bmin)});
    EXPECT_EQ(r.asBool(), ok);
    ExpectSame(Of(expected), Read(kLab, lab), 0.0, "desaturated in place");
  }
}

}  // namespace
