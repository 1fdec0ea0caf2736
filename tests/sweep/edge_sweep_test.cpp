// Calls every registered member on real, working objects with hostile
// arguments, the way a Xojo app passes its users' input on: one parameter at
// a time takes each edge value of its type while the others stay ordinary.
// Nothing may crash or hang, whatever is raised must be a host exception
// with a message, and every object and string must be accounted for.
//
// EDGE_SWEEP_TRACE=1 prints every call before it is made (to find the one
// that crashes); EDGE_SWEEP_CLASS=Name limits the sweep to one class.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "declaration_params.h"
#include "host_arrays.h"
#include "host_folderitem.h"
#include "host_pictures.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace {

using sweep::IsFloatType;
using sweep::IsIntType;
using sweep::Lower;
using sweep::Param;
using sweep::Params;
using th::Value;

std::vector<int64_t> IntEdges() {
  return {0,
          1,
          -1,
          255,
          256,
          65535,
          65536,
          2147483647,
          2147483648LL,
          4294967295LL,
          4294967296LL,
          std::numeric_limits<int64_t>::min(),
          std::numeric_limits<int64_t>::max()};
}

// Tag signatures of every kind of value a profile holds, for the members
// that take one: a hostile Xojo app passes real tags as well as numbers.
std::vector<int64_t> TagSignatures() {
  const char* tags[] = {"wtpt", "rXYZ", "rTRC", "desc", "cprt", "A2B0", "B2A0", "D2B0", "gamt", "calt",
                        "ncl2", "clrt", "tech", "data", "psd0", "pseq", "meta", "scrn", "bfd ", "view",
                        "meas", "chad", "chrm", "clro", "targ", "vcgt", "bkpt", "resp"};
  std::vector<int64_t> out;
  for (const char* t : tags)
    out.push_back((int64_t(uint8_t(t[0])) << 24) | (uint8_t(t[1]) << 16) | (uint8_t(t[2]) << 8) | uint8_t(t[3]));
  return out;
}

bool IsTagParameter(const std::string& name) {
  return name == "tag" || name == "sig" || name == "tagsignature" || name == "dest";
}

std::vector<double> FloatEdges() {
  return {0.0,
          -0.0,
          1.0,
          -1.0,
          1e308,
          -1e308,
          std::numeric_limits<double>::denorm_min(),
          std::numeric_limits<double>::quiet_NaN(),
          HUGE_VAL,
          -HUGE_VAL};
}

std::vector<std::string> StringEdges() {
  return {std::string(), std::string(70000, 'x'), std::string("\xff\xfe\xc3(\x80", 5), std::string("ab\0cd", 5)};
}

const std::set<std::string> kExceptionClasses = {"NilObjectException", "OutOfBoundsException", "OutOfMemoryException",
                                                 "UnsupportedOperationException", "RuntimeException"};

class EdgeSweep : public th::HostTest {
 protected:
  using Factory = std::function<Value()>;

  void SetUp() override {
    th::HostTest::SetUp();
    trace_ = std::getenv("EDGE_SWEEP_TRACE") != nullptr;
    if (const char* only = std::getenv("EDGE_SWEEP_CLASS")) only_ = only;
    char tmpl[] = "/tmp/edge_sweep_XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    Factories();
  }

  void TearDown() override {
    factories_.clear();
    allocationFactories_.clear();
    if (!dir_.empty()) {
      std::string cmd = "rm -rf '" + dir_ + "'";
      if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
    }
    th::HostTest::TearDown();
  }

  // Contents the readers must refuse: lcms2's broken test profiles and a
  // measurement sheet whose table sizes multiply past 32 bits.
  std::vector<std::string> Malformed() {
    std::vector<std::string> out;
    for (const char* name : {"bad.icc", "toosmall.icc", "bad_mpe.icc"}) {
      std::ifstream in(Testbed(name), std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    out.push_back(
        "CGATS.17\nNUMBER_OF_FIELDS\t32766\nNUMBER_OF_"
        "SETS\t16384\nBEGIN_DATA_FORMAT\nSAMPLE_ID\n"
        "END_DATA_FORMAT\nBEGIN_DATA\nA1\nA2\nA3\nEND_DATA\n");
    return out;
  }

  static std::string Testbed(const char* name) { return std::string(ZVK_LCMS_SRC) + "/testbed/" + name; }

  Value Shared(const char* cls, const char* decl, th::Args args) {
    Value v = host.CallShared(cls, decl, std::move(args));
    EXPECT_TRUE(v.kind() == Value::Kind::Object) << "factory " << cls << "." << decl << " gave " << th::Describe(v)
                                                 << (v.exception() ? " " + v.exception()->message : "");
    return v;
  }
  Value Make(const char* cls, const char* decl, th::Args args) {
    Value v = host.NewWith(cls, decl, std::move(args));
    EXPECT_TRUE(v.kind() == Value::Kind::Object) << "factory " << cls << "(" << decl << ") gave " << th::Describe(v)
                                                 << (v.exception() ? " " + v.exception()->message : "");
    return v;
  }
  Value Via(const Value& self, const char* decl, th::Args args = {}) {
    Value v = host.Call(self, decl, std::move(args));
    EXPECT_FALSE(v.raised() || v.failed()) << "factory step " << decl << ": " << v.error();
    return v;
  }

  Value SRGB() { return Shared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::CreateSRGBProfile, {Value()}); }
  // Profiles are opened from copies: members that write (the profile's
  // File set to a hostile value, then saved) must not reach the sources.
  std::string Copy(const char* name) {
    std::string to = dir_ + "/" + name;
    std::error_code ignored;
    std::filesystem::copy_file(Testbed(name), to, std::filesystem::copy_options::overwrite_existing, ignored);
    return to;
  }
  Value FileProfile(const char* name) {
    return Shared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromFile,
                  {th::NewFolderItem(Copy(name)), th::Bool(false)});
  }
  Value Gamma(double g) {
    return Shared("LCMS2ToneCurveZVK", decl::LCMS2ToneCurveZVK::BuildGamma, {Value(), th::Dbl(g)});
  }
  Value Transform(Value in, uint32_t inFormat, Value out, uint32_t outFormat, uint32_t flags) {
    return Shared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                  {in, th::Int(inFormat), out, th::Int(outFormat), th::Int(0), th::Int(flags)});
  }
  Value Triple(const char* cls, const char* part, const char* ctor, double base) {
    return Make(cls, ctor,
                {Make(part, decl::LCMS2CIEXYZZVK::Constructor, {th::Dbl(base), th::Dbl(0.3), th::Dbl(0.2)}),
                 Make(part, decl::LCMS2CIEXYZZVK::Constructor, {th::Dbl(0.3), th::Dbl(base), th::Dbl(0.4)}),
                 Make(part, decl::LCMS2CIEXYZZVK::Constructor, {th::Dbl(0.15), th::Dbl(0.06), th::Dbl(base)})});
  }

  static constexpr uint32_t kRGB8 = (4 << 16) | (3 << 3) | 1;
  static constexpr uint32_t kCMYK8 = (6 << 16) | (4 << 3) | 1;
  static constexpr uint32_t kLabDbl = (1 << 22) | (10 << 16) | (3 << 3);
  static constexpr uint32_t kRGB16 = (4 << 16) | (3 << 3) | 2;

  // Working objects of every class, made the way Xojo code makes them.
  void Factories() {
    auto& f = factories_;
    f["LCMS2ContextZVK"] = {[=] { return Make("LCMS2ContextZVK", decl::LCMS2ContextZVK::Constructor_Tag, {Value()}); }};
    f["LCMS2ProfileZVK"] = {
        [=] { return SRGB(); }, [=] { return FileProfile("test2.icc"); }, [=] { return FileProfile("test1.icc"); },
        [=] {
          return Shared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::CreateLab4Profile, {Value(), Value()});
        },
        [=] { return Shared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::CreateNULLProfile, {Value()}); },
        // Made in a context that Xojo code lets go of at once.
        [=] {
          return Shared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::CreateSRGBProfile,
                        {factories_["LCMS2ContextZVK"][0]()});
        }};
    f["LCMS2TransformZVK"] = {
        [=] { return Transform(SRGB(), kRGB8, FileProfile("test2.icc"), kCMYK8, 0); },
        [=] { return Transform(SRGB(), kRGB16, SRGB(), kRGB16, 0x0200 /* null transform */); },
        [=] {
          return Transform(SRGB(), kRGB8,
                           Shared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::CreateLab4Profile, {Value(), Value()}),
                           kLabDbl, 0);
        }};
    f["LCMS2TransformZVK"].push_back([=] {
      return Shared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransformTHR,
                    {factories_["LCMS2ContextZVK"][0](), factories_["LCMS2ProfileZVK"][5](), th::Int(kRGB8), SRGB(),
                     th::Int(kRGB16), th::Int(0), th::Int(0)});
    });
    f["LCMS2BitmapZVK"] = {[=] {
                             return Make("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Size,
                                         {th::Int(3), th::Int(2), th::Int(0x52474220)});
                           },
                           [=] {
                             return Make("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Size,
                                         {th::Int(2), th::Int(2), th::Int(0x434D594B)});
                           },
                           // Large enough for the threaded transforms to run in the background.
                           [=] {
                             return Make("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Size,
                                         {th::Int(128), th::Int(100), th::Int(0x52474220)});
                           }};
    f["LCMS2ToneCurveZVK"] = {[=] { return Gamma(2.2); },
                              [=] {
                                return Shared("LCMS2ToneCurveZVK", decl::LCMS2ToneCurveZVK::BuildGamma,
                                              {factories_["LCMS2ContextZVK"][0](), th::Dbl(1.8)});
                              },
                              [=] {
                                Value values = th::NewArray(th::ArrayType::UInt16, 4);
                                for (size_t i = 0; i < 4; i++)
                                  th::ArrayPut<uint16_t>(th::ArrayOf(values), i, uint16_t(i * 20000));
                                return Shared("LCMS2ToneCurveZVK",
                                              decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                                              {Value(), values});
                              }};
    f["LCMS2CurveSegmentZVK"] = {
        [=] { return Make("LCMS2CurveSegmentZVK", decl::LCMS2CurveSegmentZVK::Constructor, {th::Int(4)}); }};
    f["LCMS2StageZVK"] = {
        [=] {
          return Shared("LCMS2StageZVK", decl::LCMS2StageZVK::CreateStageWithIdentity, {Value(), th::Int(3)});
        },
        [=] {
          return Shared("LCMS2StageZVK", decl::LCMS2StageZVK::CreateStageWithCLut16bit_Empty,
                        {Value(), th::Int(3), th::Int(3), th::Int(3)});
        },
        [=] {
          return Shared("LCMS2StageZVK", decl::LCMS2StageZVK::CreateStageWithToneCurves_Count, {Value(), th::Int(3)});
        }};
    f["LCMS2PipelineZVK"] = {[=] {
      Value p = Make("LCMS2PipelineZVK", decl::LCMS2PipelineZVK::Constructor, {Value(), th::Int(3), th::Int(3)});
      Via(p, decl::LCMS2PipelineZVK::InsertStage,
          {th::Int(0), Shared("LCMS2StageZVK", decl::LCMS2StageZVK::CreateStageWithIdentity, {Value(), th::Int(3)})});
      return p;
    }};
    f["LCMS2MLUZVK"] = {[=] {
      Value m = Make("LCMS2MLUZVK", decl::LCMS2MLUZVK::Constructor, {Value(), th::Int(2)});
      Via(m, decl::LCMS2MLUZVK::setASCII, {th::Str("en"), th::Str("US"), th::Str("hello")});
      return m;
    }};
    f["LCMS2NamedColorListZVK"] = {[=] {
      Value l = Make("LCMS2NamedColorListZVK",
                     "Constructor(context as LCMS2ContextZVK, n as UInt32, ColorantCount "
                     "as UInt32, Prefix as string = \"\", "
                     "Suffix as string = \"\")",
                     {Value(), th::Int(2), th::Int(3), th::Str("pre"), th::Str("suf")});
      Via(l, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str("red")});
      Via(l, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str("green")});
      return l;
    }};
    f["LCMS2DictionaryZVK"] = {[=] {
      Value d = Make("LCMS2DictionaryZVK", decl::LCMS2DictionaryZVK::Constructor, {Value()});
      Via(d, decl::LCMS2DictionaryZVK::AddEntry,
          {th::Str("key"), th::Str("value"), factories_["LCMS2MLUZVK"][0](), Value()});
      return d;
    }};
    f["LCMS2DictionaryEntryZVK"] = {
        [=] { return Via(factories_["LCMS2DictionaryZVK"][0](), decl::LCMS2DictionaryZVK::EntryList); }};
    f["LCMS2IT8ZVK"] = {[=] {
      return Shared("LCMS2IT8ZVK", decl::LCMS2IT8ZVK::LoadFromString,
                    {Value(), th::Str("CGATS.17\nORIGINATOR\t\"edge\"\nNUMBER_OF_FIELDS\t4\nBEGIN_"
                                      "DATA_FORMAT\n"
                                      "SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B\nEND_DATA_FORMAT\nNUMBER_OF_"
                                      "SETS\t2\nBEGIN_DATA\n"
                                      "A1\t95.5\t-0.5\t2.25\nA2\t50\t10\t-20\nEND_DATA\n")});
    }};
    f["LCMS2SequenceZVK"] = {[=] {
      return Make("LCMS2SequenceZVK", decl::LCMS2SequenceZVK::Constructor, {Value(), th::Int(2)});
    }};
    f["LCMS2SequenceDescriptionZVK"] = {
        [=] { return Via(factories_["LCMS2SequenceZVK"][0](), decl::LCMS2SequenceZVK::Description, {th::Int(0)}); }};
    f["LCMS2CIEXYZZVK"] = {[=] {
      return Make("LCMS2CIEXYZZVK", decl::LCMS2CIEXYZZVK::Constructor,
                  {th::Dbl(0.9642), th::Dbl(1.0), th::Dbl(0.8249)});
    }};
    f["LCMS2CIELabZVK"] = {[=] {
      return Make("LCMS2CIELabZVK", decl::LCMS2CIELabZVK::Constructor, {th::Dbl(50), th::Dbl(10), th::Dbl(-20)});
    }};
    f["LCMS2CIELChZVK"] = {[=] {
      return Make("LCMS2CIELChZVK", decl::LCMS2CIELChZVK::Constructor, {th::Dbl(50), th::Dbl(20), th::Dbl(90)});
    }};
    f["LCMS2CIExyYZVK"] = {[=] {
      return Make("LCMS2CIExyYZVK", decl::LCMS2CIExyYZVK::Constructor, {th::Dbl(0.3127), th::Dbl(0.329), th::Dbl(1.0)});
    }};
    f["LCMS2JChZVK"] = {[=] {
      return Make("LCMS2JChZVK", decl::LCMS2JChZVK::Constructor, {th::Dbl(50), th::Dbl(20), th::Dbl(90)});
    }};
    f["LCMS2Vec3ZVK"] = {[=] {
      return Make("LCMS2Vec3ZVK", decl::LCMS2Vec3ZVK::Constructor, {th::Dbl(1), th::Dbl(2), th::Dbl(3)});
    }};
    f["LCMS2Mat3ZVK"] = {[=] {
      auto v = [=](double a, double b, double c) {
        return Make("LCMS2Vec3ZVK", decl::LCMS2Vec3ZVK::Constructor, {th::Dbl(a), th::Dbl(b), th::Dbl(c)});
      };
      return Make("LCMS2Mat3ZVK", decl::LCMS2Mat3ZVK::Constructor_Rows, {v(2, 0, 0), v(0, 3, 0), v(0, 1, 4)});
    }};
    f["LCMS2CIEXYZTripleZVK"] = {[=] {
      return Triple("LCMS2CIEXYZTripleZVK", "LCMS2CIEXYZZVK", decl::LCMS2CIEXYZTripleZVK::Constructor_Members, 0.6);
    }};
    f["LCMS2CIExyYTripleZVK"] = {[=] {
      auto p = [=](double x, double y) {
        return Make("LCMS2CIExyYZVK", decl::LCMS2CIExyYZVK::Constructor, {th::Dbl(x), th::Dbl(y), th::Dbl(1)});
      };
      return Make("LCMS2CIExyYTripleZVK", decl::LCMS2CIExyYTripleZVK::Constructor_Members,
                  {p(0.64, 0.33), p(0.3, 0.6), p(0.15, 0.06)});
    }};
    f["LCMS2ViewingConditionsZVK"] = {[=] {
      return Make("LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor,
                  {factories_["LCMS2CIEXYZZVK"][0](), th::Dbl(20), th::Dbl(64), th::Int(1), th::Dbl(-1)});
    }};
    f["LCMS2CIECAM02ZVK"] = {[=] {
      return Make("LCMS2CIECAM02ZVK", decl::LCMS2CIECAM02ZVK::Constructor,
                  {Value(), factories_["LCMS2ViewingConditionsZVK"][0]()});
    }};
    f["LCMS2UcrBgZVK"] = {[=] {
      return Make("LCMS2UcrBgZVK", decl::LCMS2UcrBgZVK::Constructor,
                  {Gamma(1.0), Gamma(2.2), factories_["LCMS2MLUZVK"][0]()});
    }};
    f["LCMS2ICCMeasurementConditionsZVK"] = {[=] {
      return Make("LCMS2ICCMeasurementConditionsZVK", decl::LCMS2ICCMeasurementConditionsZVK::Constructor,
                  {th::Int(1), factories_["LCMS2CIEXYZZVK"][0](), th::Int(1), th::Dbl(0.5), th::Int(1)});
    }};
    f["LCMS2ICCViewingConditionsZVK"] = {[=] {
      return Make("LCMS2ICCViewingConditionsZVK", decl::LCMS2ICCViewingConditionsZVK::Constructor,
                  {factories_["LCMS2CIEXYZZVK"][0](), factories_["LCMS2CIEXYZZVK"][0](), th::Int(1)});
    }};
    f["LCMS2ScreeningChannelZVK"] = {[=] {
      return Make("LCMS2ScreeningChannelZVK", decl::LCMS2ScreeningChannelZVK::Constructor,
                  {th::Dbl(60), th::Dbl(45), th::Int(1)});
    }};
    // Its bytes come only from a tag: written with a size, read back.
    f["LCMS2ICCDataZVK"] = {[=] {
      Value d = host.New("LCMS2ICCDataZVK");
      host.Set(d, "Size", th::Int(8));
      Value p = SRGB();
      const int64_t kData = 0x70736430;  // a PostScript resource: lcms2 has no writer for 'data'
      Via(p, decl::LCMS2ProfileZVK::WriteICCData, {th::Int(kData), d});
      return Via(p, decl::LCMS2ProfileZVK::ReadICCData, {th::Int(kData)});
    }};
    f["LCMS2ScreeningZVK"] = {[=] {
      Value s = host.New("LCMS2ScreeningZVK");
      host.Set(s, "Channels", th::Int(2));
      for (int i = 0; i < 2; i++)
        host.Assign(s, decl::LCMS2ScreeningZVK::Channel, {th::Int(i)}, factories_["LCMS2ScreeningChannelZVK"][0]());
      return s;
    }};
    f["LCMS2DateZVK"] = {[=] {
      Value d = host.Get(SRGB(), "HeaderCreationDateTime");
      EXPECT_EQ(d.kind(), Value::Kind::Object) << "factory HeaderCreationDateTime";
      return d;
    }};
    f["LCMS2GamutBoundaryDescriptionZVK"] = {[=] {
      Value g =
          Make("LCMS2GamutBoundaryDescriptionZVK", decl::LCMS2GamutBoundaryDescriptionZVK::Constructor, {Value()});
      for (double l : {10.0, 50.0, 90.0})
        Via(g, decl::LCMS2GamutBoundaryDescriptionZVK::AddPoint,
            {Make("LCMS2CIELabZVK", decl::LCMS2CIELabZVK::Constructor, {th::Dbl(l), th::Dbl(20), th::Dbl(-10)})});
      return g;
    }};
  }

  // A working object of a class: its first factory, or, for classes without
  // one, what the parameterless constructor makes.  Past the factories come
  // the objects only the allocation sweep uses.
  Value Valid(const std::string& cls, size_t which = 0) {
    auto it = factories_.find(cls);
    if (it != factories_.end() && which < it->second.size()) return it->second[which]();
    if (it != factories_.end() && which > 0) {
      auto extra = AllocationFactories().find(cls);
      if (extra != AllocationFactories().end() && which - it->second.size() < extra->second.size())
        return extra->second[which - it->second.size()]();
    }
    return host.New(cls);
  }
  // Working objects whose members reach allocations the others do not: a
  // bitmap with room for a fourth sample, from which a picture with alpha is
  // made.
  std::map<std::string, std::vector<Factory>>& AllocationFactories() {
    if (allocationFactories_.empty()) {
      allocationFactories_["LCMS2BitmapZVK"] = {[=] {
        return Make("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_RowBytes,
                    {th::Int(3), th::Int(2), th::Int(0x52474220), th::Int(12)});
      }};
    }
    return allocationFactories_;
  }
  size_t AllocationFactoryCount(const std::string& cls) {
    auto extra = AllocationFactories().find(cls);
    return FactoryCount(cls) + (extra == AllocationFactories().end() ? 0 : extra->second.size());
  }
  size_t FactoryCount(const std::string& cls) {
    auto it = factories_.find(cls);
    return it == factories_.end() ? 1 : it->second.size();
  }

  std::string PluginClass(const std::string& lowerType) {
    for (const th::ClassView& c : host.Classes())
      if (Lower(c.name) == lowerType) return c.name;
    return "";
  }

  Value Scalar(const std::string& t, int64_t i, double d) {
    if (IsIntType(t)) return th::Int(i);
    if (IsFloatType(t)) return th::Dbl(d);
    if (t == "boolean") return th::Bool(i != 0);
    if (t == "color") return th::Color(static_cast<uint32_t>(i));
    return Value();
  }

  Value ArrayOf(const std::string& t, const std::vector<Value>& elements) {
    th::ArrayType type;
    if (t == "integer" || t == "int64" || t == "int32")
      type = th::ArrayType::Integer;
    else if (t == "uint16")
      type = th::ArrayType::UInt16;
    else if (t == "uint32")
      type = th::ArrayType::UInt32;
    else if (t == "single")
      type = th::ArrayType::Single;
    else if (t == "double")
      type = th::ArrayType::Double;
    else if (t == "boolean")
      type = th::ArrayType::Boolean;
    else if (t == "string")
      type = th::ArrayType::String;
    else
      type = th::ArrayType::Object;
    Value a = th::NewArray(type, elements.size());
    REALarray h = th::ArrayOf(a);
    for (size_t i = 0; i < elements.size(); i++) {
      const Value& e = elements[i];
      switch (type) {
        case th::ArrayType::Integer:
          th::ArrayPut<int64_t>(h, i, e.asInt());
          break;
        case th::ArrayType::UInt16:
          th::ArrayPut<uint16_t>(h, i, static_cast<uint16_t>(e.asInt()));
          break;
        case th::ArrayType::UInt32:
          th::ArrayPut<uint32_t>(h, i, static_cast<uint32_t>(e.asInt()));
          break;
        case th::ArrayType::Single:
          th::ArrayPut<float>(h, i, static_cast<float>(e.asDouble()));
          break;
        case th::ArrayType::Double:
          th::ArrayPut<double>(h, i, e.asDouble());
          break;
        case th::ArrayType::Boolean:
          th::ArrayPut<bool>(h, i, e.asBool());
          break;
        case th::ArrayType::String:
          if (e.str()) th::ArrayPutString(h, i, e.str());
          break;
        case th::ArrayType::Object:
          if (e.obj()) th::ArrayPutObject(h, i, e.obj());
          break;
      }
    }
    return a;
  }

  Value OrdinaryElement(const std::string& t) {
    if (IsIntType(t) || t == "boolean" || t == "color") return Scalar(t, 1, 0);
    if (IsFloatType(t)) return th::Dbl(0.5);
    if (t == "string") return th::Str("abc");
    std::string cls = PluginClass(t);
    if (!cls.empty()) return Valid(cls);
    return Value();
  }

  Value Ordinary(const Param& p) {
    if (!p.array && IsIntType(p.type) && IsTagParameter(p.name)) return th::Int(0x77747074);  // the white point
    if (p.array) return ArrayOf(p.type, {OrdinaryElement(p.type), OrdinaryElement(p.type), OrdinaryElement(p.type)});
    if (p.type == "memoryblock") return host.NewMemoryBlock(64);
    if (p.type == "picture") return th::NewPicture(th::PictureSpec{});
    if (p.type == "folderitem") return th::NewFolderItem(dir_ + "/ordinary.icc");
    if (p.type == "ptr") return th::Ptr(nullptr);
    if (p.type == "variant") return Value();
    return OrdinaryElement(p.type);
  }

  std::vector<Value> Edges(const Param& p) {
    std::vector<Value> out;
    if (p.array) {
      out.push_back(Value());
      out.push_back(ArrayOf(p.type, {}));
      out.push_back(ArrayOf(p.type, {OrdinaryElement(p.type)}));
      std::vector<Value> many(IsIntType(p.type) || IsFloatType(p.type) ? 70000 : 300, OrdinaryElement(p.type));
      out.push_back(ArrayOf(p.type, many));
      if (IsIntType(p.type)) {
        std::vector<Value> edges;
        for (int64_t i : IntEdges()) edges.push_back(th::Int(i));
        out.push_back(ArrayOf(p.type, edges));
      } else if (IsFloatType(p.type)) {
        std::vector<Value> edges;
        for (double d : FloatEdges()) edges.push_back(th::Dbl(d));
        out.push_back(ArrayOf(p.type, edges));
      } else if (p.type != "boolean") {
        out.push_back(ArrayOf(p.type, {OrdinaryElement(p.type), Value(), OrdinaryElement(p.type)}));
        if (p.type == "string") {
          std::vector<Value> strings;
          for (const std::string& s : StringEdges()) strings.push_back(th::Str(s));
          out.push_back(ArrayOf(p.type, strings));
        } else {
          std::string cls = PluginClass(p.type);
          if (!cls.empty()) out.push_back(ArrayOf(p.type, {host.NewInstance(cls)}));
        }
      }
      return out;
    }
    if (IsIntType(p.type) || p.type == "color") {
      // Each distinct value the member can receive once: an unsigned
      // parameter gets the edge values as Xojo converts them.
      std::set<int64_t> seen;
      std::vector<int64_t> values = IntEdges();
      if (IsTagParameter(p.name))
        for (int64_t t : TagSignatures()) values.push_back(t);
      for (int64_t i : values) {
        int64_t v = i;
        if (p.type == "uint32" || p.type == "color") v = static_cast<uint32_t>(i);
        if (p.type == "uint16") v = static_cast<uint16_t>(i);
        if (p.type == "uint8") v = static_cast<uint8_t>(i);
        if (p.type == "int32") v = static_cast<int32_t>(i);
        // The grid-point byte of transform flags asks for up to 255 points
        // a side: lcms2 builds such tables as asked, which takes seconds,
        // so the sweep leaves that byte to the members' own suites.
        if (p.name == "flags") v &= ~int64_t(0xFF0000);
        // The same for the points a side of an abstract profile's table.
        if (p.name == "nlutpoints" && v > 64 && v < 65536) continue;
        if (seen.insert(v).second) out.push_back(Scalar(p.type, i == v ? i : v, 0));
      }
    } else if (IsFloatType(p.type)) {
      for (double d : FloatEdges()) out.push_back(th::Dbl(d));
    } else if (p.type == "boolean") {
      out = {th::Bool(false), th::Bool(true)};
    } else if (p.type == "string") {
      out.push_back(Value());
      for (const std::string& s : StringEdges()) out.push_back(th::Str(s));
      // Texts in other encodings: UTF-16 with half a unit at the end, bytes
      // of no known encoding, Latin-1 above ASCII.
      out.push_back(th::Str(std::string("a\0b\0c", 5), th::kUTF16LE));
      out.push_back(th::Str("\x80\xff\xfe", th::kNoEncoding));
      out.push_back(th::Str("caf\xe9", th::kISOLatin1));
      for (const std::string& bytes : Malformed()) out.push_back(th::Str(bytes, th::kNoEncoding));
    } else if (p.type == "ptr") {
      out.push_back(th::Ptr(nullptr));
    } else if (p.type == "memoryblock") {
      out = {Value(), host.NewMemoryBlock(0), host.NewMemoryBlock(1), host.NewMemoryBlock(3),
             host.NewMemoryBlock(100000)};
      Value junk = host.NewMemoryBlock(256);
      for (int i = 0; i < 256; i++)
        static_cast<unsigned char*>(host.MemoryBlockData(junk))[i] = static_cast<unsigned char>(i * 37);
      out.push_back(junk);
      out.push_back(host.NewMemoryBlockOver(junk, 5, 7));  // made from a Ptr: fixed size
      for (const std::string& bytes : Malformed()) {
        Value block = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
        std::memcpy(host.MemoryBlockData(block), bytes.data(), bytes.size());
        out.push_back(block);
      }
    } else if (p.type == "picture") {
      th::PictureSpec tiny;
      tiny.width = 1;
      tiny.height = 1;
      out = {Value(), th::NewPicture(th::PictureSpec{}), th::NewPicture(tiny)};
    } else if (p.type == "folderitem") {
      out = {Value(), th::NewFolderItem(dir_ + "/missing/none.icc"), th::NewFolderItem(dir_),
             th::NewFolderItem(Copy("test2.icc")), th::NewFolderItem(std::string(5000, 'a'))};
    } else if (p.type == "variant") {
      out = {Value(), th::Str("tag"), Valid("LCMS2ContextZVK")};
    } else {
      std::string cls = PluginClass(p.type);
      out.push_back(Value());
      if (!cls.empty()) {
        out.push_back(host.NewInstance(cls));
        for (size_t k = 0; k < FactoryCount(cls); k++) out.push_back(Valid(cls, k));
        for (Value& v : Tampered(cls)) out.push_back(std::move(v));
      }
    }
    return out;
  }

  // Working objects with one writable property set to an extreme value by
  // Xojo code before they are passed on (a bitmap whose Width was set to
  // -1, a tone curve member set to nil...).  Handles stay as they are.
  std::vector<Value> Tampered(const std::string& cls) {
    std::vector<Value> out;
    const th::ClassView* view = host.FindClass(cls);
    if (!view) return out;
    for (const th::MemberView& p : view->properties) {
      if (!p.hasSetter || Lower(p.name) == "handle") continue;
      std::string t = Lower(p.type);
      std::vector<Value> extremes;
      if (IsIntType(t))
        extremes = {th::Int(-1), th::Int(std::numeric_limits<int64_t>::max())};
      else if (IsFloatType(t))
        extremes = {th::Dbl(std::numeric_limits<double>::quiet_NaN())};
      else if (t != "boolean" && t != "color")
        extremes = {Value()};
      for (Value& e : extremes) {
        Value v = Valid(cls);
        Check(host.Set(v, p.name, std::move(e)), cls + "." + p.name + " set for a tampered argument");
        out.push_back(std::move(v));
      }
    }
    return out;
  }

  void Check(const Value& result, const std::string& what) {
    EXPECT_FALSE(result.failed()) << what << ": " << result.error();
    if (const th::Exception* e = result.exception()) {
      if (trace_) std::fprintf(stderr, "raised: %s %s: %s\n", e->className.c_str(), e->message.c_str(), what.c_str());
      EXPECT_TRUE(kExceptionClasses.count(e->className)) << what << " raised " << e->className;
      EXPECT_FALSE(e->message.empty()) << what << " raised " << e->className << " without a message";
    }
    calls_++;
  }

  std::string Show(const th::Args& args) {
    std::string s;
    for (const Value& a : args) {
      if (!s.empty()) s += ", ";
      std::string d = th::Describe(a.kind() == Value::Kind::Ref ? *a.refTarget() : a);
      if (a.kind() == Value::Kind::String && a.text().size() > 40)
        d = "<" + std::to_string(a.text().size()) + " bytes>";
      if (a.kind() == Value::Kind::Array) d = "array of " + std::to_string(th::ArrayCount(a.array()));
      if (a.kind() == Value::Kind::Object && th::IsArray(a.obj()))
        d = "array of " + std::to_string(th::ArrayCount(th::ArrayOf(a)));
      s += d;
    }
    return s;
  }

  // Calls call(args) with every parameter in turn taking each of its edge
  // values, the others ordinary; byref parameters start from those values.
  // Calls call(args) with every parameter in turn taking each of its edge
  // values, the others ordinary; byref parameters start from those values.
  // Then the aliases Xojo code can make: the object itself passed to a
  // parameter of its own class, and one object passed to two parameters.
  void Vary(const std::string& what, const std::vector<Param>& params, const std::function<Value(th::Args)>& call,
            bool edges = true, const Value* self = nullptr) {
    std::vector<Value> ordinary;
    for (const Param& p : params) ordinary.push_back(Ordinary(p));
    auto run = [&](const std::map<size_t, const Value*>& instead) {
      std::vector<Value> refs;
      refs.reserve(params.size());
      th::Args args;
      for (size_t i = 0; i < params.size(); i++) {
        auto it = instead.find(i);
        sweep::PushArgument(&args, &refs, params[i], it != instead.end() ? *it->second : ordinary[i]);
      }
      std::string label = what + " with (" + Show(args) + ")";
      if (trace_) std::fprintf(stderr, "edge: %s\n", label.c_str());
      auto start = std::chrono::steady_clock::now();
      Check(call(args), label);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (trace_ && ms > 20) std::fprintf(stderr, "slow: %.0f ms %s\n", ms, label.c_str());
    };
    run({});
    if (!edges) return;
    for (size_t i = 0; i < params.size(); i++) {
      for (const Value& e : Edges(params[i])) run({{i, &e}});
    }
    for (size_t i = 0; i < params.size(); i++) {
      if (params[i].array || ordinary[i].kind() != Value::Kind::Object) continue;
      if (self && host.ClassOf(self->obj()) == host.ClassOf(ordinary[i].obj())) run({{i, self}});
      for (size_t j = i + 1; j < params.size(); j++)
        if (!params[j].array && params[j].type == params[i].type) run({{j, &ordinary[i]}});
    }
  }

  // What one call is made with: working object `factory` of its class
  // (when `cls` is given), the ordinary arguments of `declaration`, with the
  // byref ones kept in refs, and an ordinary value of `valueType`.
  struct Prepared {
    Value self;
    std::vector<Value> refs;
    th::Args args;
    Value value;
  };
  // A call made ready to run, with what it is made with.
  struct Ready {
    std::function<Value()> call;
    std::shared_ptr<Prepared> in;
  };
  // `instead` (when given) makes argument `which` in place of its ordinary value.
  std::shared_ptr<Prepared> Prepare(const std::string& declaration, const th::ClassView* cls = nullptr,
                                    const std::string& valueType = "", size_t factory = 0, size_t which = SIZE_MAX,
                                    const std::function<Value()>& instead = nullptr) {
    auto in = std::make_shared<Prepared>();
    if (cls) in->self = Valid(cls->name, factory);
    std::vector<Param> params = Params(declaration);
    in->refs.reserve(params.size());
    for (size_t i = 0; i < params.size(); i++)
      sweep::PushArgument(&in->args, &in->refs, params[i], i == which && instead ? instead() : Ordinary(params[i]));
    if (!valueType.empty()) {
      Param value{Lower(valueType)};
      if (value.type.size() > 2 && value.type.compare(value.type.size() - 2, 2, "()") == 0) {
        value.type.resize(value.type.size() - 2);
        value.array = true;
      }
      in->value = Ordinary(value);
    }
    return in;
  }

  // Arguments that take a member down its working paths where the ordinary
  // one may not: each other working object of an argument's class, and each
  // real tag for a tag argument.  Pairs of the argument's index and a maker.
  std::vector<std::pair<size_t, std::function<Value()>>> WorkingArguments(const std::vector<Param>& params) {
    std::vector<std::pair<size_t, std::function<Value()>>> out;
    for (size_t i = 0; i < params.size(); i++) {
      const Param& p = params[i];
      if (p.byRef || p.array) continue;
      if (IsIntType(p.type) && IsTagParameter(p.name)) {
        for (int64_t tag : TagSignatures()) out.push_back({i, [tag] { return th::Int(tag); }});
        continue;
      }
      const std::string cls = PluginClass(p.type);
      if (cls.empty()) continue;
      for (size_t k = 1; k < AllocationFactoryCount(cls); k++) out.push_back({i, [=] { return Valid(cls, k); }});
    }
    return out;
  }

  // Whether a result is what a member gives when it fails: nil, 0, false.
  static bool IsFailureValue(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Nil:
        return true;
      case Value::Kind::Int:
      case Value::Kind::Bool:
      case Value::Kind::Color:
        return v.asInt() == 0;
      case Value::Kind::Double:
        return v.asDouble() == 0.0;
      case Value::Kind::Ptr:
        return v.asPtr() == nullptr;
      default:
        return false;
    }
  }

  // What Xojo code sees of a result, one level deep, in parts: first the
  // value itself (as it is; for an object its class, for an array or a
  // dictionary also its size), then an array's elements, a dictionary's
  // keys and values, which of a plug-in object's object and string
  // properties are set, and last each byref output.  A nil part is "nil".
  void ShapeInto(const Value& v, std::vector<std::string>* parts, bool head = true) {
    if (v.kind() == Value::Kind::Ref) return ShapeInto(*v.refTarget(), parts, head);
    if (v.isNil()) return parts->push_back("nil");
    if (v.kind() == Value::Kind::String) return parts->push_back("\"" + v.text() + "\"");
    if (v.kind() != Value::Kind::Object) return parts->push_back(th::Describe(v));
    REALobject o = v.obj();
    const std::string cls = host.ClassOf(o);
    if (!head) return parts->push_back(cls);
    if (th::IsArray(o)) {
      REALarray a = th::ArrayOf(v);
      parts->push_back(cls + " of " + std::to_string(th::ArrayCount(a)));
      for (size_t i = 0; i < th::ArrayCount(a); i++) {
        if (th::ArrayTypeOf(a) == th::ArrayType::String) {
          REALstring e = th::ArrayStringAt(a, i);
          parts->push_back(e ? "\"" + host.StringBytes(e) + "\"" : "nil");
        } else if (th::ArrayTypeOf(a) == th::ArrayType::Object) {
          REALobject e = th::ArrayObjectAt(a, i);
          parts->push_back(e ? host.ClassOf(e) : "nil");
        }
      }
      return;
    }
    if (cls == "Dictionary") {
      auto entries = th::DictionaryEntries(o);
      parts->push_back(cls + " of " + std::to_string(entries.size()));
      for (const auto& entry : entries) {  // a nil key or value shows as no text
        parts->push_back(entry.first.empty() ? "nil" : entry.first);
        parts->push_back(entry.second.empty() ? "nil" : entry.second);
      }
      return;
    }
    parts->push_back(cls);
    const th::ClassView* view = host.FindClass(cls);
    if (view == nullptr || view->origin != "plugin") return;
    for (const th::MemberView& p : view->properties) {
      std::string t = Lower(p.type);
      if (IsIntType(t) || IsFloatType(t) || t == "boolean" || t == "color" || t == "ptr") continue;
      parts->push_back(host.Get(v, p.name).isNil() ? "nil" : p.name);
    }
  }
  std::vector<std::string> Shape(const Value& result, const std::vector<Value>& refs) {
    std::vector<std::string> parts;
    ShapeInto(result, &parts);
    for (const Value& r : refs) ShapeInto(r, &parts, false);
    return parts;
  }
  static std::string Joined(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : " | ") + p;
    return s;
  }
  // Whether `got` is `expected` with some of its parts after the first nil:
  // an element, entry, member or output that could not be made leaves nil
  // in its place and the rest goes on, as the library's members document.
  static bool SameButForHoles(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    if (got.size() != expected.size() || got.empty() || got[0] != expected[0]) return false;
    for (size_t i = 1; i < got.size(); i++)
      if (got[i] != expected[i] && got[i] != "nil") return false;
    return true;
  }

  // Runs a call once to count the allocations it asks of the host, then
  // again for each of them, that one failing as for a host out of memory:
  // nothing may crash, everything made must be released, and the call
  // raises, gives its failure value (`result`: when it has one), or shows
  // what it shows when nothing fails (it found another way) but for nil
  // where a part could not be made.  Each run gets
  // a new object and new arguments from `prepare`.
  // With `onlyWhenItWorks`, a call that fails without losing an allocation
  // is not run again.  Gives whether the call worked.
  bool FailEachAllocation(const std::string& what, const std::function<Ready()>& prepare, bool result = true,
                          bool onlyWhenItWorks = false) {
    bool worked = false;
    uint64_t count = 0;
    std::vector<std::string> expected;
    for (uint64_t k = 0; k == 0 || k <= count; k++) {
      std::string failed;
      {
        Ready ready = prepare();
        if (trace_) std::fprintf(stderr, "allocation %llu: %s\n", static_cast<unsigned long long>(k), what.c_str());
        host.FailAllocation(k);
        Value r = ready.call();
        if (k == 0) count = host.Allocations();
        failed = host.FailedAllocation();
        host.FailAllocation(0);
        std::string label = what + (k == 0 ? "" : " with " + (failed.empty() ? "no allocation" : failed) + " failing");
        EXPECT_FALSE(r.failed()) << label << ": " << r.error();
        const std::vector<std::string> shape = Shape(r, ready.in ? ready.in->refs : std::vector<Value>{});
        if (k == 0) {
          expected = shape;
          worked = !r.raised() && !r.failed() && !IsFailureValue(r);
          if (onlyWhenItWorks && !worked) count = 0;
        }
        if (const th::Exception* e = r.exception()) {
          if (trace_) std::fprintf(stderr, "raised: %s %s\n", e->className.c_str(), e->message.c_str());
          EXPECT_TRUE(kExceptionClasses.count(e->className)) << label << " raised " << e->className;
          // The message itself may be what could not be made.
          EXPECT_TRUE(!e->message.empty() || failed.find("String") != std::string::npos)
              << label << " raised " << e->className << " without a message";
        } else if (k > 0 && !failed.empty() && result) {
          EXPECT_TRUE(IsFailureValue(r) || SameButForHoles(shape, expected))
              << label << " gave " << Joined(shape) << "\n  where it gives " << Joined(expected);
        }
        calls_++;
      }
      for (const std::string& finding : host.CheckLedger())
        ADD_FAILURE() << what << (failed.empty() ? "" : " with " + failed + " failing") << ": " << finding;
    }
    return worked;
  }

  // PostScript resources sample the whole profile (a tenth of a second
  // each under the sanitizers): the other working objects get the ordinary
  // call only.
  static bool Costly(const std::string& member) { return member == "PostScriptCSA" || member == "PostScriptCRD"; }

  void FailEachAllocationOfTheMethods(size_t first, size_t last);
  void FailEachAllocationWithOtherArguments(size_t first, size_t last, bool shared);

  bool Wanted(const std::string& cls) const { return only_.empty() || Lower(only_) == Lower(cls); }

  std::map<std::string, std::vector<Factory>> factories_, allocationFactories_;
  std::string dir_;
  std::string only_;
  bool trace_ = false;
  size_t calls_ = 0;
};

TEST_F(EdgeSweep, ConstructorsAndSharedMethods) {
  for (const th::ClassView& c : host.Classes()) {
    if (!Wanted(c.name)) continue;
    for (const th::MemberView& m : c.methods) {
      if (Lower(m.name) != "constructor") continue;
      Vary(c.name + "." + m.declaration, Params(m.declaration),
           [&](th::Args args) { return host.NewWith(c.name, m.declaration, std::move(args)); });
    }
    for (const th::MemberView& m : c.sharedMethods)
      Vary(c.name + "." + m.declaration, Params(m.declaration),
           [&](th::Args args) { return host.CallShared(c.name, m.declaration, std::move(args)); });
    for (const th::MemberView& p : c.sharedProperties) {
      Value before = host.GetShared(c.name, p.name);
      Check(before, c.name + "." + p.name);
      if (!p.hasSetter) continue;
      for (const Value& e : Edges(Param{Lower(p.type)}))
        Check(host.SetShared(c.name, p.name, e), c.name + "." + p.name + " = " + th::Describe(e));
      Check(host.SetShared(c.name, p.name, before), c.name + "." + p.name + " restored");
    }
  }
  EXPECT_GT(calls_, 0u);
}

TEST_F(EdgeSweep, ModuleFunctions) {
  if (!only_.empty()) GTEST_SKIP();
  for (const th::ModuleView& mod : host.Modules()) {
    for (const th::MemberView& f : mod.methods)
      Vary(mod.name + "." + f.declaration, Params(f.declaration),
           [&](th::Args args) { return host.CallModule(f.declaration, std::move(args)); });
    for (const th::MemberView& p : mod.properties) {
      Value before = host.GetModule(p.name);
      Check(before, mod.name + "." + p.name);
      if (!p.hasSetter) continue;
      for (const Value& e : Edges(Param{Lower(p.type)}))
        Check(host.SetModule(p.name, e), mod.name + "." + p.name + " = " + th::Describe(e));
      Check(host.SetModule(p.name, before), mod.name + "." + p.name + " restored");
    }
  }
}

// Every method of every working object, each on an object of its own.
TEST_F(EdgeSweep, MethodsOfWorkingObjects) {
  for (const th::ClassView& c : host.Classes()) {
    if (!Wanted(c.name)) continue;
    for (size_t k = 0; k < FactoryCount(c.name); k++) {
      for (const th::MemberView& m : c.methods) {
        if (Lower(m.name) == "constructor") continue;
        Value self = Valid(c.name, k);
        ASSERT_EQ(self.kind(), Value::Kind::Object) << c.name << " #" << k;
        std::string what = c.name + "#" + std::to_string(k) + "." + m.declaration;
        std::vector<Param> params = Params(m.declaration);
        Vary(
            what, params, [&](th::Args args) { return host.Call(self, m.declaration, std::move(args)); },
            k == 0 || !Costly(m.name), &self);
        if (!m.hasSetter) continue;
        Param value{Lower(m.type)};
        if (value.type.size() > 2 && value.type.compare(value.type.size() - 2, 2, "()") == 0) {
          value.type.resize(value.type.size() - 2);
          value.array = true;
        }
        std::vector<Param> withValue = params;
        withValue.push_back(value);
        Vary(what + " (assign)", withValue, [&](th::Args args) {
          Value assigned = args.back();
          args.pop_back();
          return host.Assign(self, m.declaration, std::move(args), assigned);
        });
      }
    }
  }
}

// Every property of every working object read, and every writable one
// written with each edge value of its type and read back.  Handles are the
// caller's business (Xojo code may store any number there), so they stay.
TEST_F(EdgeSweep, PropertiesOfWorkingObjects) {
  for (const th::ClassView& c : host.Classes()) {
    if (!Wanted(c.name)) continue;
    for (size_t k = 0; k < FactoryCount(c.name); k++) {
      Value self = Valid(c.name, k);
      for (const th::MemberView& p : c.properties) Check(host.Get(self, p.name), c.name + "." + p.name);
      for (const th::MemberView& p : c.properties) {
        if (!p.hasSetter || Lower(p.name) == "handle") continue;
        for (const Value& e : Edges(Param{Lower(p.type)})) {
          Value target = Valid(c.name, k);
          std::string what = c.name + "#" + std::to_string(k) + "." + p.name + " = " + Show({e});
          if (trace_) std::fprintf(stderr, "edge: %s\n", what.c_str());
          Check(host.Set(target, p.name, e), what);
          // What the properties make of the value now stored,
          for (const th::MemberView& q : c.properties) Check(host.Get(target, q.name), what + ", then " + q.name);
          // and the members without parameters, on the first working object.
          if (k > 0) continue;
          for (const th::MemberView& m : c.methods) {
            if (Lower(m.name) == "constructor" || Costly(m.name) || !Params(m.declaration).empty()) continue;
            th::Args args;
            if (trace_) std::fprintf(stderr, "edge: %s, then %s\n", what.c_str(), m.declaration.c_str());
            Check(host.Call(target, m.declaration, std::move(args)), what + ", then " + m.declaration);
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// Every member called in turn on one working object, forward and then
// backward, each argument object kept for the whole run: what one member
// leaves behind (a stage unlinked, a curve handed to a profile, an object
// passed twice to the same owner) must not break the next.
TEST_F(EdgeSweep, EveryMemberInTurnOnOneObject) {
  for (const th::ClassView& c : host.Classes()) {
    if (!Wanted(c.name)) continue;
    for (size_t k = 0; k < FactoryCount(c.name); k++) {
      Value self = Valid(c.name, k);
      std::map<std::string, Value> kept;
      auto argsFor = [&](const std::string& declaration, std::vector<Value>* refs) {
        th::Args args;
        for (const Param& p : Params(declaration)) {
          Value v;
          if (!p.array && !PluginClass(p.type).empty()) {
            auto it = kept.find(p.type);
            if (it == kept.end()) it = kept.emplace(p.type, Ordinary(p)).first;
            v = it->second;
          } else {
            v = Ordinary(p);
          }
          sweep::PushArgument(&args, refs, p, v);
        }
        return args;
      };
      std::vector<const th::MemberView*> order;
      for (const th::MemberView& m : c.methods)
        if (Lower(m.name) != "constructor" && !(k > 0 && Costly(m.name))) order.push_back(&m);
      for (int pass = 0; pass < 2; pass++) {
        for (const th::MemberView* m : order) {
          std::vector<Value> refs;
          refs.reserve(16);
          std::string what =
              c.name + "#" + std::to_string(k) + " in turn (" + std::to_string(pass) + ")." + m->declaration;
          if (trace_) std::fprintf(stderr, "edge: %s\n", what.c_str());
          Check(host.Call(self, m->declaration, argsFor(m->declaration, &refs)), what);
          if (m->hasSetter) {
            Param value{Lower(m->type)};
            Check(host.Assign(self, m->declaration, argsFor(m->declaration, &refs), Ordinary(value)),
                  what + " (assign)");
          }
        }
        for (const th::MemberView& p : c.properties) Check(host.Get(self, p.name), c.name + " in turn." + p.name);
        std::reverse(order.begin(), order.end());
      }
    }
  }
}

}  // namespace

namespace {

// An error handler written in Xojo that raises from its Error method.
void RaisingHandlerError(REALobject, REALobject, uint32_t, REALstring) {
  th::Host& host = th::Host::Get();
  if (host.HasPendingException()) return;  // the first one is on its way
  Value e = host.New("RuntimeException");
  host.Set(e, "Message", th::Str("raised by the handler"));
  reinterpret_cast<RuntimeRaiseException_t>(host.Resolve("RuntimeRaiseException"))(e.obj());
}

// lcms2's reports go to a handler that raises: the members that report must
// still leave one exception at most, and nothing behind.
TEST_F(EdgeSweep, CreatorsWithARaisingErrorHandler) {
  static bool defined = false;
  if (!defined) {
    host.DefineClass({"RaisingErrorHandler",
                      {"LCMS2ErrorHandlerZVK"},
                      {{decl::LCMS2ErrorHandlerZVK::Error, reinterpret_cast<void*>(&RaisingHandlerError)}}});
    defined = true;
  }
  const char* kSet = decl::LCMS2ZVK::SetLogErrorHandler;
  Check(host.CallModule(kSet, {host.NewInstance("RaisingErrorHandler")}), kSet);
  for (const th::ClassView& c : host.Classes()) {
    if (!Wanted(c.name)) continue;
    for (const th::MemberView& m : c.sharedMethods)
      Vary(c.name + "." + m.declaration + " (raising handler)", Params(m.declaration),
           [&](th::Args args) { return host.CallShared(c.name, m.declaration, std::move(args)); });
    for (const th::MemberView& m : c.methods) {
      if (Lower(m.name) != "constructor") continue;
      Vary(c.name + "." + m.declaration + " (raising handler)", Params(m.declaration),
           [&](th::Args args) { return host.NewWith(c.name, m.declaration, std::move(args)); });
    }
  }
  Check(host.CallModule(kSet, {Value()}), kSet);
}

}  // namespace

namespace {

// Threaded transforms of bitmaps large enough to go to background workers,
// with every edge value as the thread count.
TEST_F(EdgeSweep, ThreadedTransformsWithHostileThreadCounts) {
  if (!Wanted("LCMS2TransformZVK")) GTEST_SKIP();
  const char* kOne = decl::LCMS2TransformZVK::TransformMT_Bitmap;
  const char* kTwo = decl::LCMS2TransformZVK::TransformMT_Bitmaps;
  auto bitmap = [&](int64_t colorspace) {
    return Make("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Size,
                {th::Int(128), th::Int(100), th::Int(colorspace)});
  };
  const int64_t kRGB = 0x52474220, kCMYK = 0x434D594B;
  Value rgbToRgb = Transform(SRGB(), kRGB8, SRGB(), kRGB8, 0);
  Value rgbToCmyk = Valid("LCMS2TransformZVK", 0);
  for (int64_t threads : IntEdges()) {
    std::string what = "TransformMT with " + std::to_string(threads) + " threads";
    // Any count is a request the library shapes to what it can run.
    auto done = [&](Value r, const std::string& label) {
      Check(r, label);
      EXPECT_TRUE(r.asBool()) << label;
    };
    done(host.Call(rgbToRgb, kOne, {bitmap(kRGB), th::Int(threads)}), what);
    done(host.Call(rgbToCmyk, kTwo, {bitmap(kRGB), bitmap(kCMYK), th::Int(threads)}), what);
    Value same = bitmap(kRGB);
    done(host.Call(rgbToRgb, kTwo, {same, same, th::Int(threads)}), what + " in place");
  }
}

}  // namespace

namespace {

// Every member's ordinary call, once for each allocation it makes with that
// one failing: constructors and shared methods, then the methods and the
// properties of each working object (small ones, so that a call makes few
// allocations and all of them are stepped through).
TEST_F(EdgeSweep, EveryAllocationOfAConstructorOrSharedMethodFails) {
  for (const th::ClassView& c : host.Classes()) {
    if (!Wanted(c.name)) continue;
    for (const th::MemberView& m : c.methods) {
      if (Lower(m.name) != "constructor") continue;
      FailEachAllocation(
          c.name + "." + m.declaration,
          [&]() -> Ready {
            auto in = Prepare(m.declaration);
            return {[=] { return host.NewWith(c.name, m.declaration, in->args); }, in};
          },
          false);
    }
    for (const th::MemberView& m : c.sharedMethods) {
      FailEachAllocation(c.name + "." + m.declaration, [&]() -> Ready {
        auto in = Prepare(m.declaration);
        return {[=] { return host.CallShared(c.name, m.declaration, in->args); }, in};
      });
    }
  }
  EXPECT_GT(calls_, 0u);
}

// The methods of working objects `first` to `last` of every class.
void EdgeSweep::FailEachAllocationOfTheMethods(size_t first, size_t last) {
  for (const th::ClassView& c : host.Classes()) {
    if (!Wanted(c.name)) continue;
    for (size_t k = first; k < AllocationFactoryCount(c.name) && k <= last; k++) {
      const std::string of = c.name + "#" + std::to_string(k) + ".";
      for (const th::MemberView& m : c.methods) {
        if (Lower(m.name) == "constructor" || (k > 0 && Costly(m.name))) continue;
        FailEachAllocation(of + m.declaration, [&]() -> Ready {
          auto in = Prepare(m.declaration, &c, "", k);
          return {[=] { return host.Call(in->self, m.declaration, in->args); }, in};
        });
        if (!m.hasSetter) continue;
        FailEachAllocation(
            of + m.declaration + " (assign)",
            [&]() -> Ready {
              auto in = Prepare(m.declaration, &c, m.type, k);
              return {[=] { return host.Assign(in->self, m.declaration, in->args, in->value); }, in};
            },
            false);
      }
    }
  }
}

// Split in two to run side by side: most classes have one working object,
// profiles and transforms several.
TEST_F(EdgeSweep, EveryAllocationOfAMethodFails) {
  FailEachAllocationOfTheMethods(0, 0);
  EXPECT_GT(calls_, 0u);
}

TEST_F(EdgeSweep, EveryAllocationOfAMethodOfTheOtherWorkingObjectsFails) {
  FailEachAllocationOfTheMethods(1, SIZE_MAX);
  EXPECT_GT(calls_, 0u);
}

TEST_F(EdgeSweep, EveryAllocationOfAPropertyFails) {
  for (const th::ClassView& c : host.Classes()) {
    if (!Wanted(c.name)) continue;
    for (size_t k = 0; k < FactoryCount(c.name); k++) {
      const std::string of = c.name + "#" + std::to_string(k) + ".";
      for (const th::MemberView& p : c.properties) {
        FailEachAllocation(of + p.name, [&]() -> Ready {
          auto in = Prepare("", &c, "", k);
          return {[=] { return host.Get(in->self, p.name); }, in};
        });
        if (!p.hasSetter || Lower(p.name) == "handle") continue;
        FailEachAllocation(
            of + p.name + " =",
            [&]() -> Ready {
              auto in = Prepare("", &c, p.type, k);
              return {[=] { return host.Set(in->self, p.name, in->value); }, in};
            },
            false);
      }
    }
  }
  EXPECT_GT(calls_, 0u);
}

// Threaded transforms that do go to background workers, with each of
// their allocations failing in turn.
TEST_F(EdgeSweep, EveryAllocationOfAThreadedTransformFails) {
  if (!Wanted("LCMS2TransformZVK")) GTEST_SKIP();
  const char* kOne = decl::LCMS2TransformZVK::TransformMT_Bitmap;
  const char* kTwo = decl::LCMS2TransformZVK::TransformMT_Bitmaps;
  auto bitmap = [&] {
    return Make("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Size,
                {th::Int(128), th::Int(100), th::Int(0x52474220)});
  };
  for (int64_t threads : {1, 4}) {
    FailEachAllocation("TransformMT with " + std::to_string(threads) + " threads", [&]() -> Ready {
      auto in = std::make_shared<Prepared>();
      in->self = Transform(SRGB(), kRGB8, SRGB(), kRGB8, 0);
      in->args = {bitmap(), th::Int(threads)};
      return {[=] { return host.Call(in->self, kOne, in->args); }, in};
    });
    FailEachAllocation("TransformMT into another bitmap with " + std::to_string(threads) + " threads", [&]() -> Ready {
      auto in = std::make_shared<Prepared>();
      in->self = Transform(SRGB(), kRGB8, SRGB(), kRGB8, 0);
      in->args = {bitmap(), bitmap(), th::Int(threads)};
      return {[=] { return host.Call(in->self, kTwo, in->args); }, in};
    });
  }
}

// The same for the calls that work with another working object or a real
// tag as one argument, on working objects `first` to `last` (the first
// three at most: the other profiles hold no tags those lack), then, with
// `shared`, shared methods and module functions.  Calls that fail as they
// are are not run again.
void EdgeSweep::FailEachAllocationWithOtherArguments(size_t first, size_t last, bool shared) {
  size_t worked = 0;
  auto each = [&](const std::string& what, const std::string& declaration, const th::ClassView* cls,
                  const std::function<Value(const Prepared&)>& call, size_t factory = 0) {
    const std::vector<Param> params = Params(declaration);
    for (const auto& [which, make] : WorkingArguments(params)) {
      bool ok = FailEachAllocation(
          what + " with argument " + std::to_string(which + 1) + " changed",
          [&, which = which, make = make]() -> Ready {
            auto in = Prepare(declaration, cls, "", factory, which, make);
            return {[=] { return call(*in); }, in};
          },
          true, true);
      worked += ok ? 1 : 0;
    }
  };
  for (const th::ClassView& c : host.Classes()) {
    if (!Wanted(c.name)) continue;
    for (size_t k = first; k < FactoryCount(c.name) && k <= last && k < 3; k++) {
      for (const th::MemberView& m : c.methods) {
        if (Lower(m.name) == "constructor" || Costly(m.name)) continue;
        each(
            c.name + "#" + std::to_string(k) + "." + m.declaration, m.declaration, &c,
            [&](const Prepared& in) { return host.Call(in.self, m.declaration, in.args); }, k);
      }
    }
    if (!shared) continue;
    for (const th::MemberView& m : c.sharedMethods)
      each(c.name + "." + m.declaration, m.declaration, nullptr,
           [&](const Prepared& in) { return host.CallShared(c.name, m.declaration, in.args); });
  }
  if (shared && only_.empty()) {
    for (const th::ModuleView& mod : host.Modules())
      for (const th::MemberView& f : mod.methods)
        each(mod.name + "." + f.declaration, f.declaration, nullptr,
             [&](const Prepared& in) { return host.CallModule(f.declaration, in.args); });
  }
  EXPECT_GT(worked, 0u);
}

TEST_F(EdgeSweep, EveryAllocationOfACallWithOtherArgumentsFails) { FailEachAllocationWithOtherArguments(0, 0, true); }

TEST_F(EdgeSweep, EveryAllocationOfACallOfTheOtherWorkingObjectsWithOtherArgumentsFails) {
  FailEachAllocationWithOtherArguments(1, SIZE_MAX, false);
}

TEST_F(EdgeSweep, EveryAllocationOfAModuleFunctionFails) {
  if (!only_.empty()) GTEST_SKIP();
  for (const th::ModuleView& mod : host.Modules()) {
    for (const th::MemberView& f : mod.methods) {
      FailEachAllocation(mod.name + "." + f.declaration, [&]() -> Ready {
        auto in = Prepare(f.declaration);
        return {[=] { return host.CallModule(f.declaration, in->args); }, in};
      });
    }
    for (const th::MemberView& p : mod.properties)
      FailEachAllocation(mod.name + "." + p.name, [&]() -> Ready { return {[=] { return host.GetModule(p.name); }}; });
  }
  EXPECT_GT(calls_, 0u);
}

}  // namespace
