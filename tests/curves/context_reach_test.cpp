// The context argument of the curve builders and of the profile creators is
// the context lcms2 works in: the object lcms2 makes belongs to it, and what
// lcms2 reports on the way reaches that context's error handler.  A builder
// that passed lcms2's global context instead would still make the same
// curve or profile, so this is seen only in what lcms2 recorded.
#include <lcms2_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "curves.h"
#include "zvk_declarations.h"

namespace {

using curves::CurveTest;
using curves::kToneCurve;

constexpr char kProfile[] = "LCMS2ProfileZVK";

// What the Xojo error handler was told: the context object and the text.
struct Report {
  REALobject context;
  std::string text;
};
std::vector<Report>& Reports() {
  static std::vector<Report> reports;
  return reports;
}
void HandlerError(REALobject, REALobject context, uint32_t, REALstring text) {
  Reports().push_back({context, text ? th::Host::Get().StringBytes(text) : std::string()});
}

class ContextReach : public CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    static bool defined = false;
    if (!defined) {
      defined = true;
      host.DefineClass({"ContextReachHandler",
                        {"LCMS2ErrorHandlerZVK"},
                        {{decl::LCMS2ErrorHandlerZVK::Error, reinterpret_cast<void*>(HandlerError)}}});
    }
    Reports().clear();
  }
  void TearDown() override {
    host.CallModule(decl::LCMS2ZVK::SetLogErrorHandlerTHR, {th::Nil(), th::Nil()});
    Reports().clear();
    CurveTest::TearDown();
  }
  cmsContext ContextHandle(const th::Value& context) {
    return reinterpret_cast<cmsContext>(static_cast<intptr_t>(host.Get(context, "Handle").asInt()));
  }
  void* HandleOf(const th::Value& object) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(host.Get(object, "Handle").asInt()));
  }
  // The context lcms2 made a curve in (kept with its interpolation).
  cmsContext CurveContext(const th::Value& curve) {
    const cmsToneCurve* c = static_cast<const cmsToneCurve*>(HandleOf(curve));
    return c != nullptr && c->InterpParams != nullptr ? c->InterpParams->ContextID : nullptr;
  }
  cmsContext ProfileContext(const th::Value& profile) { return cmsGetProfileContextID(HandleOf(profile)); }

  th::Value CurveArray(const std::vector<const th::Value*>& curves) { return ObjectArray(curves); }
  th::Value XyY(double x, double y, double Y) {
    return host.New("LCMS2CIExyYZVK", {th::Dbl(x), th::Dbl(y), th::Dbl(Y)});
  }
  th::Value Segment(int64_t type, double x0, double x1, const std::vector<double>& params) {
    th::Value s = host.New(curves::kSegment);
    host.Set(s, "Type", th::Int(type));
    host.Set(s, "x0", th::Dbl(x0));
    host.Set(s, "x1", th::Dbl(x1));
    for (size_t i = 0; i < params.size(); i++) host.Assign(s, "Params", {th::Int(int64_t(i))}, th::Dbl(params[i]));
    return s;
  }
};

// Every builder and creator, given a context: what it makes belongs to that
// context.
TEST_F(ContextReach, WhatLcms2MakesBelongsToTheContextGiven) {
  th::Value g = Gamma(2.2), h = Gamma(1.8);
  struct Case {
    const char* what;
    bool curve;  // a tone curve, else a profile
    std::function<th::Value(const th::Value& context)> make;
  };
  const std::vector<Case> cases = {
      {"JoinToneCurve", true,
       [&](const th::Value& c) {
         return host.CallShared(kToneCurve, "JoinToneCurve", {c, g, h, th::Int(256)});
       }},
      {"BuildTabulatedToneCurve (Single)", true,
       [&](const th::Value& c) {
         return host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_Single,
                                {c, SingleArray({0.0f, 0.25f, 1.0f})});
       }},
      {"BuildTabulatedToneCurve (UInt16)", true,
       [&](const th::Value& c) {
         return host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                                {c, UInt16Array({0, 20000, 65535})});
       }},
      {"BuildGamma", true,
       [&](const th::Value& c) {
         return host.CallShared(kToneCurve, "BuildGamma", {c, th::Dbl(2.2)});
       }},
      {"BuildSegmentedToneCurve", true,
       [&](const th::Value& c) {
         th::Value s = Segment(1, -1e22, 1e22, {2.2});
         return host.CallShared(kToneCurve, "BuildSegmentedToneCurve", {c, CurveArray({&s})});
       }},
      {"BuildParametricToneCurve", true,
       [&](const th::Value& c) {
         return host.CallShared(kToneCurve, "BuildParametricToneCurve", {c, th::Int(2), DoubleArray({2.0, 1.0, 0.0})});
       }},
      {"CreateLinearizationDeviceLink", false,
       [&](const th::Value& c) {
         return host.CallShared(kProfile, "CreateLinearizationDeviceLink",
                                {c, th::Int(cmsSigRgbData), CurveArray({&g, &g, &g})});
       }},
      {"CreateGrayProfile", false,
       [&](const th::Value& c) {
         return host.CallShared(kProfile, "CreateGrayProfile", {c, XyY(0.3457, 0.3585, 1.0), g});
       }},
      {"CreateRGBProfile", false,
       [&](const th::Value& c) {
         th::Value primaries =
             host.New("LCMS2CIExyYTripleZVK", {XyY(0.64, 0.33, 1.0), XyY(0.30, 0.60, 1.0), XyY(0.15, 0.06, 1.0)});
         return host.CallShared(kProfile, "CreateRGBProfile",
                                {c, XyY(0.3127, 0.3290, 1.0), primaries, CurveArray({&g})});
       }},
      {"CreateLab2Profile", false,
       [&](const th::Value& c) {
         return host.CallShared(kProfile, "CreateLab2Profile", {c, th::Nil()});
       }},
      {"CreateLab4Profile", false,
       [&](const th::Value& c) {
         return host.CallShared(kProfile, "CreateLab4Profile", {c, th::Nil()});
       }},
  };
  th::Value context = host.New("LCMS2ContextZVK");
  const cmsContext expected = ContextHandle(context);
  ASSERT_NE(expected, nullptr);
  for (const Case& c : cases) {
    th::Value made = c.make(context);
    ASSERT_FALSE(made.isNil()) << c.what;
    EXPECT_EQ(c.curve ? CurveContext(made) : ProfileContext(made), expected) << c.what;
    // Without a context, lcms2's global one.
    th::Value global = c.make(th::Nil());
    ASSERT_FALSE(global.isNil()) << c.what;
    EXPECT_EQ(c.curve ? CurveContext(global) : ProfileContext(global), nullptr) << c.what;
  }
}

// What lcms2 refuses while a builder runs is told to the handler of the
// context given, with that context object, and to nobody else.
TEST_F(ContextReach, RefusalsReachTheHandlerOfTheContextGiven) {
  th::Value context = host.New("LCMS2ContextZVK");
  th::Value handler = host.NewInstance("ContextReachHandler");
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandlerTHR, {context, handler});
  struct Case {
    const char* what;
    std::function<th::Value(const th::Value& context)> make;
  };
  const std::vector<Case> cases = {
      {"an unknown parametric type",
       [&](const th::Value& c) {
         return host.CallShared(kToneCurve, "BuildParametricToneCurve", {c, th::Int(77), DoubleArray({1.0})});
       }},
      {"an empty 16-bit table",
       [&](const th::Value& c) {
         return host.CallShared(kToneCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                                {c, UInt16Array({})});
       }},
      // The segment's type is tried out in the context given before the curve is built.
      {"a segment of an unknown type",
       [&](const th::Value& c) {
         th::Value s = Segment(77, -1e22, 1e22, {1.0});
         return host.CallShared(kToneCurve, "BuildSegmentedToneCurve", {c, CurveArray({&s})});
       }},
  };
  th::Value other = host.New("LCMS2ContextZVK");
  for (const Case& c : cases) {
    Reports().clear();
    EXPECT_TRUE(c.make(context).isNil()) << c.what;
    ASSERT_EQ(Reports().size(), 1u) << c.what;
    EXPECT_EQ(Reports()[0].context, context.obj()) << c.what;
    EXPECT_FALSE(Reports()[0].text.empty()) << c.what;
    // A context without a handler of its own keeps lcms2's silence.
    Reports().clear();
    EXPECT_TRUE(c.make(other).isNil()) << c.what;
    EXPECT_TRUE(Reports().empty()) << c.what;
  }
}

}  // namespace
