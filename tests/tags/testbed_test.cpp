// Tags of lcms2's own testbed profiles, read through the plug-in and
// compared with what lcms2 called directly reads from the same bytes.
#include <string>
#include <vector>

#include "tags_fixture.h"

namespace {

using tags::Sig;

// Opens each file twice from the same bytes: with lcms2 into oracles_ and through the plug-in into
// profiles_. Entry i of both vectors is the same file, so a test compares the two sides by index.
class Testbed : public tags::TagsTest {
 protected:
  void SetUp() override {
    tags::TagsTest::SetUp();
    // The order of these names must match the enum below, whose values index both vectors:
    // "crayons.icc" is third and kCrayons is 2.
    for (const char* name : {"ibm-t61.icc", "test5.icc", "crayons.icc", "test4.icc"}) {
      const std::string bytes = tags::ReadFile(tags::TestbedPath(name));
      ASSERT_FALSE(bytes.empty()) << name;
      // lcms2 copies the memory it opens for reading, so bytes may go out of scope at the end of
      // each pass.
      oracles_.push_back(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
      ASSERT_NE(oracles_.back(), nullptr) << name;
      profiles_.push_back(OpenBytes(bytes));
      ASSERT_FALSE(profiles_.back().isNil()) << name;
    }
  }
  void TearDown() override {
    for (cmsHPROFILE h : oracles_) cmsCloseProfile(h);
    // The plug-in objects are released before the base class tears down; left to the destructor,
    // they would go only after it.
    profiles_.clear();
    tags::TagsTest::TearDown();
  }
  // The pointer belongs to the oracle profile and is valid until TearDown closes that profile.
  template <typename T>
  const T* Direct(size_t profile, uint32_t sig) {
    return static_cast<const T*>(cmsReadTag(oracles_[profile], cmsTagSignature(sig)));
  }
  th::Value Read(size_t profile, const char* member, uint32_t sig) {
    return host.Call(profiles_[profile], member, {th::Int(sig)});
  }
  enum { kT61, kTest5, kCrayons, kTest4 };
  std::vector<cmsHPROFILE> oracles_;
  std::vector<th::Value> profiles_;
};

TEST_F(Testbed, Descriptions) {
  struct Case {
    size_t profile;
    const char* sig;
  };
  const Case cases[] = {{kT61, "desc"},   {kT61, "cprt"},   {kT61, "dmnd"},     {kT61, "dmdd"},  {kT61, "targ"},
                        {kTest5, "vued"}, {kTest5, "desc"}, {kCrayons, "desc"}, {kTest4, "cprt"}};
  for (const Case& c : cases) {
    const cmsMLU* direct = Direct<cmsMLU>(c.profile, Sig(c.sig));
    ASSERT_NE(direct, nullptr) << c.sig;
    // The call without a buffer returns the length including the terminator, so "abc" asks for 4
    // bytes. The second call fills them, and the resize drops the terminator to leave 3
    // characters.
    std::string expected(cmsMLUgetASCII(direct, "en", "US", nullptr, 0), '\0');
    cmsMLUgetASCII(direct, "en", "US", &expected[0], static_cast<cmsUInt32Number>(expected.size()));
    expected.resize(std::strlen(expected.c_str()));
    EXPECT_EQ(MLUText(Read(c.profile, "ReadMLU", Sig(c.sig))), expected) << c.sig;
    // ReadTag is not told what kind of value to expect, yet it must give the same text as ReadMLU.
    EXPECT_EQ(MLUText(Read(c.profile, "ReadTag", Sig(c.sig))), expected) << c.sig;
  }
}

TEST_F(Testbed, CurvesAndColorants) {
  for (size_t profile : {size_t(kT61), size_t(kCrayons), size_t(kTest5)}) {
    for (const char* sig : {"rTRC", "gTRC", "bTRC"}) {
      const cmsToneCurve* direct = Direct<cmsToneCurve>(profile, Sig(sig));
      ASSERT_NE(direct, nullptr) << sig;
      th::Value curve = Read(profile, "ReadToneCurve", Sig(sig));
      // lcms2 evaluates in float, so the double from the plug-in is narrowed before the
      // comparison, which allows four units in the last place.
      for (double x : {0.0, 0.1, 0.5, 0.9, 1.0})
        EXPECT_FLOAT_EQ(float(Eval(curve, x)), cmsEvalToneCurveFloat(direct, float(x))) << sig << " at " << x;
    }
    for (const char* sig : {"rXYZ", "gXYZ", "bXYZ", "wtpt"})
      ExpectXYZ(*Direct<cmsCIEXYZ>(profile, Sig(sig)), Read(profile, "ReadCIEXYZ", Sig(sig)), sig);
  }
  const cmsCIExyYTRIPLE* chrm = Direct<cmsCIExyYTRIPLE>(kCrayons, Sig("chrm"));
  ASSERT_NE(chrm, nullptr);
  th::Value triple = host.Call(profiles_[kCrayons], "ReadChromaticity");
  EXPECT_EQ(host.Get(host.Get(triple, "Red"), "x").asDouble(), chrm->Red.x);
  EXPECT_EQ(host.Get(host.Get(triple, "Blue"), "y").asDouble(), chrm->Blue.y);
  // lcms2 holds the matrix as nine doubles, row by row, while the plug-in returns three XYZ
  // objects. Row 1 is therefore compared with elements 3, 4 and 5.
  const double* chad = Direct<double>(kTest4, Sig("chad"));
  ASSERT_NE(chad, nullptr);
  th::Value rows = host.Call(profiles_[kTest4], "ReadChromaticAdaptation");
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(rows)), 3u);
  for (size_t i = 0; i < 3; i++)
    ExpectXYZ({chad[3 * i], chad[3 * i + 1], chad[3 * i + 2]}, th::Obj(th::ArrayObjectAt(th::ArrayOf(rows), i)),
              "chad");
}

TEST_F(Testbed, NamedColoursSignaturesAndConditions) {
  const cmsNAMEDCOLORLIST* direct = Direct<cmsNAMEDCOLORLIST>(kT61, Sig("clrt"));
  ASSERT_NE(direct, nullptr);
  th::Value list = Read(kT61, "ReadNamedColorList", Sig("clrt"));
  // A wrong count ends the test here, before the loop asks the plug-in for names its list may not
  // have.
  ASSERT_EQ(host.Get(list, "Count").asInt(), int64_t(cmsNamedColorCount(direct)));
  for (cmsUInt32Number i = 0; i < cmsNamedColorCount(direct); i++) {
    char name[cmsMAX_PATH] = {0};
    cmsNamedColorInfo(direct, i, name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(host.StringUTF8(host.Call(list, "Name", {th::Int(i)}).str()), name) << i;
  }
  EXPECT_TRUE(Read(kT61, "ReadTag", Sig("vcgt")).isNil()) << "kind 0";
  EXPECT_TRUE(Read(kT61, "ReadTag", Sig("meta")).isNil()) << "dictionaries are not read as Variants";
  // The same tag opens through ReadDict, so the nil from ReadTag does not mean that the tag is
  // missing.
  EXPECT_FALSE(Read(kT61, "ReadDict", Sig("meta")).isNil());

  EXPECT_EQ(Read(kTest5, "ReadSignature", Sig("tech")).asInt(), *Direct<cmsSignature>(kTest5, Sig("tech")));
  EXPECT_EQ(Read(kTest4, "ReadSignature", Sig("rig0")).asInt(), *Direct<cmsSignature>(kTest4, Sig("rig0")));

  const cmsICCViewingConditions* view = Direct<cmsICCViewingConditions>(kTest5, Sig("view"));
  ASSERT_NE(view, nullptr);
  // This reader takes no signature; its result is checked against the 'view' tag that lcms2 read.
  th::Value v = host.Call(profiles_[kTest5], "ReadICCViewingConditions");
  EXPECT_EQ(host.Get(v, "IlluminantType").asInt(), view->IlluminantType);
  ExpectXYZ(view->IlluminantXYZ, host.Get(v, "IlluminantXYZ"), "illuminant");
  ExpectXYZ(view->SurroundXYZ, host.Get(v, "SurroundXYZ"), "surround");
  const cmsICCMeasurementConditions* meas = Direct<cmsICCMeasurementConditions>(kTest5, Sig("meas"));
  ASSERT_NE(meas, nullptr);
  th::Value m = host.Call(profiles_[kTest5], "ReadICCMeasurementConditions");
  EXPECT_EQ(host.Get(m, "Observer").asInt(), meas->Observer);
  EXPECT_EQ(host.Get(m, "Geometry").asInt(), meas->Geometry);
  EXPECT_EQ(host.Get(m, "Flare").asDouble(), meas->Flare);
  ExpectXYZ(meas->Backing, host.Get(m, "Backing"), "backing");
}

}  // namespace
