// Evaluation inside lcms2 2.14 that once read out of bounds or gave wrong
// values: a transform's pipeline copied out of it, float tables of four or
// more inputs, 16-bit tables and tone curves of more than 32,770 nodes.
#include <algorithm>
#include <array>
#include <cmath>

#include "damaged.h"
#include "host_arrays.h"
#include "zvk_declarations.h"

namespace damaged {
namespace {

class DamagedEvaluation : public DamagedTest {
 protected:
  th::Value Transform(const th::Value& in, uint32_t inFormat, const th::Value& out, uint32_t outFormat,
                      uint32_t flags = 0) {
    return host.CallShared("LCMS2TransformZVK", "CreateTransform",
                           {in, th::Int(inFormat), out, th::Int(outFormat), th::Int(0), th::Int(flags)});
  }
  th::Value Lab4() { return host.CallShared(kProfile, "CreateLab4Profile", {th::Nil(), th::Nil()}); }
  th::Value Linearization() {
    th::Value curves = th::NewArray(th::ArrayType::Object, 3);
    for (int i = 0; i < 3; i++) {
      th::Value c = host.CallShared("LCMS2ToneCurveZVK", "BuildGamma", {th::Nil(), th::Dbl(1.6 + 0.3 * i)});
      th::ArrayPutObject(th::ArrayOf(curves), i, c.obj());
    }
    return host.CallShared(kProfile, "CreateLinearizationDeviceLink", {th::Nil(), th::Int(cmsSigRgbData), curves});
  }
  // The pipeline's 16-bit results for each pixel of `in`.
  std::vector<uint16_t> Eval16(const th::Value& lut, const std::vector<uint16_t>& in, size_t inChannels,
                               size_t outChannels) {
    std::vector<uint16_t> out(in.size() / inChannels * outChannels, 0xDEAD);
    for (size_t i = 0; i < in.size() / inChannels; i++) {
      host.Call(lut, "Eval16", {th::Ptr(const_cast<uint16_t*>(&in[i * inChannels])), th::Ptr(&out[i * outChannels])});
    }
    return out;
  }
  template <typename T>
  std::vector<T> Run(const th::Value& t, const std::vector<T>& in, size_t inChannels, size_t outChannels) {
    std::vector<T> out(in.size() / inChannels * outChannels);
    host.Call(t, decl::LCMS2TransformZVK::Transform_Ptr,
              {th::Ptr(const_cast<T*>(in.data())), th::Ptr(out.data()), th::Int(int64_t(in.size() / inChannels))});
    return out;
  }
};

// Every combination of a few levels on each channel, 16-bit.
std::vector<uint16_t> Grid16(size_t channels) {
  static const uint16_t levels[] = {0, 257, 4660, 32768, 50000, 65278, 65535};
  std::vector<uint16_t> out;
  size_t n = 1;
  for (size_t c = 0; c < channels; c++) n *= std::size(levels);
  for (size_t i = 0; i < n; i++) {
    size_t k = i;
    for (size_t c = 0; c < channels; c++, k /= std::size(levels)) out.push_back(levels[k % std::size(levels)]);
  }
  return out;
}

// lcms2's reduction of a 16-bit value to 8 bits.
uint8_t To8(uint16_t v) { return static_cast<uint8_t>(((uint32_t(v) * 65281u + 8388608u) >> 24) & 0xFF); }

struct LutCase {
  const char* what;
  std::function<th::Value()> in, out;
  uint32_t inFormat, outFormat;
  size_t inChannels, outChannels;
  bool eightBit;
  uint32_t flags = 0;
};

class LutCopies : public DamagedEvaluation {
 protected:
  // Evaluates a transform's Lut while the transform lives and after it is
  // gone; with `compare`, also checks it against the transform's own results.
  void Check(const LutCase& c, bool compare) {
    SCOPED_TRACE(c.what);
    // The 8-bit evaluators are made for 16-bit inputs that are 8-bit values.
    std::vector<uint16_t> in = Grid16(c.inChannels);
    if (c.eightBit) {
      for (uint16_t& v : in) v = uint16_t(To8(v) * 257);
    }
    th::Value lut;
    std::vector<uint16_t> whileAlive, expected;
    {
      th::Value t = Transform(c.in(), c.inFormat, c.out(), c.outFormat, c.flags);
      ASSERT_FALSE(t.isNil());
      lut = host.Get(t, "Lut");
      ASSERT_FALSE(lut.isNil());
      whileAlive = Eval16(lut, in, c.inChannels, c.outChannels);
      if (compare && c.eightBit) {
        std::vector<uint8_t> in8;
        for (uint16_t v : in) in8.push_back(uint8_t(v >> 8));
        for (uint8_t v : Run(t, in8, c.inChannels, c.outChannels)) expected.push_back(v);
      } else if (compare && T_FLOAT(c.inFormat) == 0) {
        expected = Run(t, in, c.inChannels, c.outChannels);
      }
    }
    std::vector<uint16_t> after = Eval16(lut, in, c.inChannels, c.outChannels);
    EXPECT_EQ(after, whileAlive) << "the copy changed once the transform was gone";
    if (c.eightBit) {
      for (uint16_t& v : whileAlive) v = To8(v);
    }
    if (!expected.empty()) EXPECT_EQ(whileAlive, expected) << "the copy and the transform disagree";
  }
};

// A transform's Lut is a copy that needs nothing from the transform: for
// each optimisation lcms2 applies, it gives the transform's own results,
// while the transform lives and after it is gone.
TEST_F(LutCopies, StandOnTheirOwn) {
  const LutCase cases[] = {
      // lcms2 optimises each pipeline below in another way: a 16-bit table
      // with its own interpolation as the evaluator, curves and a table
      // (prelinearised, 16- and 8-bit), the 8-bit matrix-shaper, joined
      // curves, an identity, and none (float).
      {"table", [&] { return SRGB(); }, [&] { return Lab4(); }, TYPE_RGB_16, TYPE_Lab_16, 3, 3, false},
      {"prelinearised 16-bit", [&] { return SRGB(); }, [&] { return OpenTestbed("test3.icc"); }, TYPE_RGB_16,
       TYPE_RGB_16, 3, 3, false, cmsFLAGS_CLUT_PRE_LINEARIZATION},
      {"post-linearised 16-bit", [&] { return OpenTestbed("test1.icc"); }, [&] { return OpenTestbed("test1.icc"); },
       TYPE_CMYK_16, TYPE_CMYK_16, 4, 4, false, cmsFLAGS_CLUT_PRE_LINEARIZATION | cmsFLAGS_CLUT_POST_LINEARIZATION},
      {"prelinearised 8-bit", [&] { return SRGB(); }, [&] { return OpenTestbed("test3.icc"); }, TYPE_RGB_8, TYPE_RGB_8,
       3, 3, true},
      {"matrix-shaper 8-bit", [&] { return SRGB(); }, [&] { return OpenTestbed("ibm-t61.icc"); }, TYPE_RGB_8,
       TYPE_RGB_8, 3, 3, true},
      {"joined curves 16-bit", [&] { return Linearization(); }, [&] { return th::Nil(); }, TYPE_RGB_16, TYPE_RGB_16, 3,
       3, false},
      {"joined curves 8-bit", [&] { return Linearization(); }, [&] { return th::Nil(); }, TYPE_RGB_8, TYPE_RGB_8, 3, 3,
       true},
      {"identity", [&] { return SRGB(); }, [&] { return SRGB(); }, TYPE_RGB_16, TYPE_RGB_16, 3, 3, false},
      {"float", [&] { return SRGB(); }, [&] { return Lab4(); }, TYPE_RGB_FLT, TYPE_Lab_FLT, 3, 3, false},
  };
  for (const LutCase& c : cases) Check(c, true);
}

// The same with the fast-float plug-in's optimisations (switched on for the
// whole process, so in a process of its own).  Its kernels compute on
// another grid than the pipeline it keeps, so only the copy's standing on
// its own is compared.
TEST_F(LutCopies, FastFloatStandOnTheirOwn) {
  host.CallModule("EnableFastFloatExtensions");
  const LutCase cases[] = {
      {"8-bit table", [&] { return SRGB(); }, [&] { return OpenTestbed("test3.icc"); }, TYPE_RGB_8, TYPE_RGB_8, 3, 3,
       true},
      {"16-bit table", [&] { return SRGB(); }, [&] { return OpenTestbed("test3.icc"); }, TYPE_RGB_16, TYPE_RGB_16, 3, 3,
       false},
      {"8-bit matrix-shaper", [&] { return SRGB(); }, [&] { return OpenTestbed("ibm-t61.icc"); }, TYPE_RGB_8,
       TYPE_RGB_8, 3, 3, true},
      {"8-bit curves", [&] { return Linearization(); }, [&] { return th::Nil(); }, TYPE_RGB_8, TYPE_RGB_8, 3, 3, true},
      {"float curves", [&] { return Linearization(); }, [&] { return th::Nil(); }, TYPE_RGB_FLT, TYPE_RGB_FLT, 3, 3,
       false},
      {"float matrix-shaper", [&] { return SRGB(); }, [&] { return OpenTestbed("ibm-t61.icc"); }, TYPE_RGB_FLT,
       TYPE_RGB_FLT, 3, 3, false},
      {"float RGB table", [&] { return SRGB(); }, [&] { return OpenTestbed("test3.icc"); }, TYPE_RGB_FLT, TYPE_RGB_FLT,
       3, 3, false},
      {"float CMYK table", [&] { return OpenTestbed("test1.icc"); }, [&] { return SRGB(); }, TYPE_CMYK_FLT,
       TYPE_RGB_FLT, 4, 3, false},
      {"float Lab table", [&] { return Lab4(); }, [&] { return OpenTestbed("test3.icc"); }, TYPE_Lab_FLT, TYPE_RGB_FLT,
       3, 3, false},
  };
  for (const LutCase& c : cases) Check(c, false);
}

}  // namespace
}  // namespace damaged

namespace damaged {
namespace {

// Float tables of four or more inputs: lcms2 floors the inputs before the
// last three with a rounding trick, so one just below 1.0 landed on the last
// node and the interpolation read a sub-table past the end.  A CMYK profile
// whose D2B0 is such a table, pixels near 100%: the transforms and the
// pipeline give what they give at 100%.
class FloatTables : public DamagedEvaluation {
 protected:
  void Check(bool fastFloat) {
    th::Value cmyk = OpenRegression("cmyk_float_table_d2b0.icc");
    struct Out {
      const char* what;
      std::function<th::Value()> profile;
      uint32_t format;
    } outs[] = {
        {"Lab", [&] { return Lab4(); }, TYPE_Lab_FLT},
        {"RGB", [&] { return SRGB(); }, TYPE_RGB_FLT},
    };
    const std::vector<float> near = {99.99999f, 99.99999f, 99.99999f, 99.99999f, 0.0f,      99.99999f,
                                     0.0f,      99.99999f, 99.99999f, 0.0f,      99.99999f, 0.0f};
    std::vector<float> full = near;
    for (float& v : full) v = v > 50 ? 100.0f : 0.0f;
    for (const Out& o : outs) {
      SCOPED_TRACE(std::string(o.what) + (fastFloat ? " fast-float" : ""));
      th::Value t = Transform(cmyk, TYPE_CMYK_FLT, o.profile(), o.format);
      ASSERT_FALSE(t.isNil());
      const std::vector<float> got = Run(t, near, 4, 3), want = Run(t, full, 4, 3);
      for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-2) << i;
    }
    // The pipeline read from the profile, evaluated directly.
    th::Value lut = host.Call(cmyk, "ReadPipeline", {th::Int(Sig("D2B0"))});
    ASSERT_FALSE(lut.isNil());
    for (size_t i = 0; i < near.size() / 4; i++) {
      float in[4], out[3], at1[4], out1[3];
      for (int k = 0; k < 4; k++) {
        in[k] = near[i * 4 + k] / 100.0f;
        at1[k] = full[i * 4 + k] / 100.0f;
      }
      host.Call(lut, "EvalFloat", {th::Ptr(in), th::Ptr(out)});
      host.Call(lut, "EvalFloat", {th::Ptr(at1), th::Ptr(out1)});
      for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], out1[k], 1e-4);
    }
  }
};

TEST_F(FloatTables, OfFourInputsNearTheirEnd) { Check(false); }

TEST_F(FloatTables, FastFloatOfFourInputsNearTheirEnd) {
  host.CallModule("EnableFastFloatExtensions");
  Check(true);
}

// The fast-float plug-in's Lab tables floor all three inputs that way.
TEST_F(DamagedEvaluation, FastFloatLabTablesNearTheirEnd) {
  host.CallModule("EnableFastFloatExtensions");
  th::Value t = Transform(Lab4(), TYPE_Lab_FLT, OpenTestbed("test3.icc"), TYPE_RGB_FLT);
  ASSERT_FALSE(t.isNil());
  const std::vector<float> near = {99.99999f, 127.99999f, 127.99999f, 99.99999f, -127.99999f, 0.0f};
  const std::vector<float> full = {100.0f, 128.0f, 128.0f, 100.0f, -128.0f, 0.0f};
  const std::vector<float> got = Run(t, near, 3, 3), want = Run(t, full, 3, 3);
  for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-2) << i;
}

}  // namespace
}  // namespace damaged

namespace damaged {
namespace {

// 16-bit tables with more than 32,770 nodes on one input: lcms2 2.14's
// Input * (nodes - 1) overflowed 32 bits, so the interpolation indexed
// before the table (or gave 8192 where 32769 was due).  Every 16-bit
// evaluator, for one, three and four inputs, as pipelines and stages take
// them from the factories.
class LongTables : public DamagedEvaluation {
 protected:
  static constexpr const char* kTabulated16 = decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16;
  th::Value UInt16s(const std::vector<uint16_t>& values) {
    th::Value a = th::NewArray(th::ArrayType::UInt16, values.size());
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut<uint16_t>(th::ArrayOf(a), i, values[i]);
    return a;
  }
  th::Value UInt32s(const std::vector<uint32_t>& values) {
    th::Value a = th::NewArray(th::ArrayType::UInt32, values.size());
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut<uint32_t>(th::ArrayOf(a), i, values[i]);
    return a;
  }
  th::Value Pipeline(const th::Value& stage, uint32_t in, uint32_t out) {
    th::Value p = host.New("LCMS2PipelineZVK", {th::Nil(), th::Int(in), th::Int(out)});
    EXPECT_TRUE(host.Call(p, "InsertStage", {th::Int(cmsAT_END), stage}).asBool());
    return p;
  }
};

// A table whose values rise steeply and unevenly, so that a wrong node
// shows.
uint16_t Node(size_t i) { return static_cast<uint16_t>((i * 7919u + (i * i) % 977u) & 0xFFFF); }

TEST_F(LongTables, InterpolateBetweenTheRightNodes) {
  struct Case {
    std::vector<uint32_t> grid;
  } cases[] = {{{65535}}, {{32771}}, {{40000, 2, 2}}, {{40000, 2, 2, 2}}, {{32769}}};
  for (const Case& c : cases) {
    const size_t inputs = c.grid.size();
    SCOPED_TRACE(std::to_string(c.grid[0]) + " nodes, " + std::to_string(inputs) + " inputs");
    size_t nodes = 1;
    for (uint32_t g : c.grid) nodes *= g;
    // Along the first input only the first node of every other input
    // counts: the table holds Node(k) there (and anything elsewhere).
    std::vector<uint16_t> table(nodes);
    const size_t stride = nodes / c.grid[0];
    for (size_t i = 0; i < nodes; i++) table[i] = i % stride == 0 ? Node(i / stride) : uint16_t(i * 31);
    th::Value stage =
        host.CallShared("LCMS2StageZVK", "CreateStageWithCLut16bitGranular",
                        {th::Nil(), UInt32s(c.grid), th::Int(int64_t(inputs)), th::Int(1), UInt16s(table)});
    ASSERT_FALSE(stage.isNil());
    th::Value p = Pipeline(stage, uint32_t(inputs), 1);
    const double domain = c.grid[0] - 1;
    for (uint32_t v : {0u, 1u, 16384u, 32768u, 32769u, 40000u, 65000u, 65533u, 65534u, 65535u}) {
      uint16_t in[4] = {uint16_t(v), 0, 0, 0}, out[1] = {0};
      host.Call(p, "Eval16", {th::Ptr(in), th::Ptr(out)});
      const double x = v * domain / 65535.0;
      const size_t k = std::min(size_t(x), size_t(domain) - 1);
      const double want = Node(k) + (double(Node(k + 1)) - Node(k)) * (x - k);
      EXPECT_NEAR(out[0], want, 1.0) << "input " << v;
      float fin[4] = {v / 65535.0f, 0, 0, 0}, fout[1] = {0};
      host.Call(p, "EvalFloat", {th::Ptr(fin), th::Ptr(fout)});
      EXPECT_NEAR(fout[0] * 65535.0, want, 1.5) << "input " << v;
    }
  }
}

// Tone curves of more than 32,769 entries, which lcms2 makes and reads from
// profiles, inside a stage and in a transform built from a profile that
// holds one: they evaluate as the curve itself does.
TEST_F(LongTables, ToneCurvesInStagesAndTransforms) {
  std::vector<uint16_t> values(40000);
  for (size_t i = 0; i < values.size(); i++) values[i] = Node(i);
  th::Value curve = host.CallShared("LCMS2ToneCurveZVK", decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                                    {th::Nil(), UInt16s(values)});
  ASSERT_FALSE(curve.isNil());
  th::Value curves = th::NewArray(th::ArrayType::Object, 1);
  th::ArrayPutObject(th::ArrayOf(curves), 0, curve.obj());
  th::Value stage =
      host.CallShared("LCMS2StageZVK", decl::LCMS2StageZVK::CreateStageWithToneCurves_Curves, {th::Nil(), curves});
  ASSERT_FALSE(stage.isNil());
  th::Value p = Pipeline(stage, 1, 1);
  for (uint32_t v : {0u, 1u, 32768u, 32769u, 50000u, 65534u, 65535u}) {
    uint16_t in[1] = {uint16_t(v)}, out[1] = {0};
    host.Call(p, "Eval16", {th::Ptr(in), th::Ptr(out)});
    EXPECT_EQ(out[0], host.Call(curve, "EvalToneCurve16", {th::Int(v)}).asInt()) << "input " << v;
  }

  // Gray profiles made with such a curve (lcms2 reads no such curve from a
  // file, but makes profiles with it), to themselves: they give what the
  // same gamma sampled in 32,769 entries gives.
  auto grayOf = [&](size_t entries) {
    std::vector<uint16_t> v(entries);
    for (size_t i = 0; i < entries; i++) v[i] = uint16_t(65535.0 * std::pow(i / double(entries - 1), 2.2) + 0.5);
    th::Value c = host.CallShared("LCMS2ToneCurveZVK", kTabulated16, {th::Nil(), UInt16s(v)});
    return host.CallShared(kProfile, "CreateGrayProfile", {th::Nil(), host.CallModule("D50_xyY"), c});
  };
  th::Value longGray = grayOf(40000), shortGray = grayOf(32769);
  ASSERT_FALSE(longGray.isNil());
  ASSERT_FALSE(shortGray.isNil());
  for (uint32_t format : {uint32_t(TYPE_GRAY_16), uint32_t(TYPE_GRAY_8), uint32_t(TYPE_GRAY_FLT)}) {
    SCOPED_TRACE(format);
    th::Value t = Transform(longGray, format, longGray, format), u = Transform(shortGray, format, shortGray, format);
    ASSERT_FALSE(t.isNil());
    ASSERT_FALSE(u.isNil());
    if (format == TYPE_GRAY_FLT) {
      const std::vector<float> in = {0.0f, 0.25f, 0.5f, 0.75f, 0.99999f, 1.0f};
      const std::vector<float> got = Run(t, in, 1, 1), want = Run(u, in, 1, 1);
      for (size_t i = 0; i < in.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-3) << in[i];
    } else if (format == TYPE_GRAY_8) {
      const std::vector<uint8_t> in = {0, 64, 128, 200, 255};
      const std::vector<uint8_t> got = Run(t, in, 1, 1), want = Run(u, in, 1, 1);
      for (size_t i = 0; i < in.size(); i++) EXPECT_NEAR(got[i], want[i], 1) << int(in[i]);
    } else {
      const std::vector<uint16_t> in = {0, 1000, 32768, 40000, 65534, 65535};
      const std::vector<uint16_t> got = Run(t, in, 1, 1), want = Run(u, in, 1, 1);
      for (size_t i = 0; i < in.size(); i++) EXPECT_NEAR(got[i], want[i], 16) << in[i];
    }
  }
}

}  // namespace
}  // namespace damaged

namespace damaged {
namespace {

// Segmented curves of 'mpet' curve sets: lcms2 2.14 tried every segment for
// each input, so reading and sampling a curve of tens of thousands of
// segments cost minutes.  Curves from profiles have their break-points in
// order (others are refused), and an input is found in its own segment.
TEST_F(DamagedEvaluation, SegmentedCurvesFromProfiles) {
  th::Value down = OpenRegression("mpet_breakpoints_go_down.icc");
  EXPECT_TRUE(host.Call(down, "ReadPipeline", {th::Int(Sig("D2B0"))}).isNil());

  // 20,000 segments, each the identity plus an offset of its own, made
  // with lcms2 into a profile's D2B0.
  constexpr int n = 20000;
  std::vector<cmsCurveSegment> segments(n);
  for (int i = 0; i < n; i++) {
    cmsCurveSegment& s = segments[i];
    std::memset(&s, 0, sizeof s);
    s.x0 = i == 0 ? -1e22f : float(i) / n;
    s.x1 = i == n - 1 ? 1e22f : float(i + 1) / n;
    s.Type = 6;
    s.Params[0] = 1;
    s.Params[1] = 1;
    s.Params[2] = 0;
    s.Params[3] = (i % 7) * 0.01;
  }
  cmsToneCurve* curve = cmsBuildSegmentedToneCurve(nullptr, n, segments.data());
  ASSERT_NE(curve, nullptr);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsHPROFILE h = cmsCreateLab4Profile(nullptr);
  cmsWriteTag(h, cmsSigDToB0Tag, lut);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(h, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(h, bytes.data(), &size);
  cmsCloseProfile(h);
  cmsPipelineFree(lut);
  cmsFreeToneCurve(curve);

  th::Value p = OpenBytes(bytes);
  ASSERT_FALSE(p.isNil());
  th::Value read = host.Call(p, "ReadPipeline", {th::Int(Sig("D2B0"))});
  ASSERT_FALSE(read.isNil());
  for (float x : {0.0f, 0.00001f, 0.30004f, 0.50003f, 0.77777f, 0.99999f, 1.0f}) {
    float in[3] = {x, x, x}, out[3] = {0, 0, 0};
    host.Call(read, "EvalFloat", {th::Ptr(in), th::Ptr(out)});
    const int segment = x <= 0 ? 0 : std::min(n - 1, int(std::ceil(double(x) * n)) - 1);
    EXPECT_NEAR(out[0], x + (segment % 7) * 0.01, 1e-5) << x;
  }
  th::Value t = Transform(p, TYPE_Lab_16, Lab4(), TYPE_Lab_16);
  EXPECT_FALSE(t.isNil());
}

}  // namespace
}  // namespace damaged
