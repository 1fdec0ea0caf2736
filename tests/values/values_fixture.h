// Shared helpers of the colour value and matrix tests: making value objects
// and reading their three fields through the host, as Xojo code does.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "testhost.h"

namespace values_test {

using Triple = std::array<double, 3>;

// A value class as the tests see it: its host name and its three Double
// properties in record order.
struct Kind {
  const char* className;
  const char* fields[3];
};

const Kind kXYZ = {"LCMS2CIEXYZZVK", {"x", "y", "z"}};
const Kind kxyY = {"LCMS2CIExyYZVK", {"x", "y", "YY"}};
const Kind kLab = {"LCMS2CIELabZVK", {"L", "A", "B"}};
const Kind kLCh = {"LCMS2CIELChZVK", {"L", "C", "h"}};
const Kind kJCh = {"LCMS2JChZVK", {"J", "C", "h"}};
const Kind kVec3 = {"LCMS2Vec3ZVK", {"X", "Y", "Z"}};

// NaN (lcms2's answer for degenerate inputs) equals NaN here.
inline void ExpectSame(const Triple& expected, const Triple& actual, double tolerance, const std::string& what) {
  for (int i = 0; i < 3; i++) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << what << " field " << i << ": " << actual[i];
    } else {
      EXPECT_NEAR(expected[i], actual[i], tolerance) << what << " field " << i;
    }
  }
}

inline Triple Of(const cmsCIEXYZ& v) { return {v.X, v.Y, v.Z}; }
inline Triple Of(const cmsCIExyY& v) { return {v.x, v.y, v.Y}; }
inline Triple Of(const cmsCIELab& v) { return {v.L, v.a, v.b}; }
inline Triple Of(const cmsCIELCh& v) { return {v.L, v.C, v.h}; }
inline Triple Of(const cmsJCh& v) { return {v.J, v.C, v.h}; }

using bridge_test::LogCapture;

class ValuesTest : public th::HostTest {
 protected:
  void TearDown() override {
    host.SetModule("Debugging", th::Bool(false));
    th::HostTest::TearDown();
  }

  th::Value Make(const Kind& kind, const Triple& v) {
    return host.New(kind.className, {th::Dbl(v[0]), th::Dbl(v[1]), th::Dbl(v[2])});
  }
  th::Value XYZ(const cmsCIEXYZ& v) { return Make(kXYZ, Of(v)); }
  th::Value xyY(const cmsCIExyY& v) { return Make(kxyY, Of(v)); }
  th::Value Lab(const cmsCIELab& v) { return Make(kLab, Of(v)); }
  th::Value LCh(const cmsCIELCh& v) { return Make(kLCh, Of(v)); }

  // The three fields of a value object, read through its properties.
  Triple Read(const Kind& kind, const th::Value& object) {
    Triple t{};
    for (int i = 0; i < 3; i++) {
      th::Value v = host.Get(object, kind.fields[i]);
      EXPECT_FALSE(v.failed()) << kind.className << "." << kind.fields[i] << ": " << v.error();
      t[i] = v.asDouble();
    }
    return t;
  }
  // True when `object` is a live object of `kind`'s class.
  bool IsA(const Kind& kind, const th::Value& object) {
    return !object.isNil() && host.ClassOf(object.obj()) == kind.className;
  }
};

}  // namespace values_test
