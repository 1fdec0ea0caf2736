// What the plug-in registers, and how start-up adapts it to the host
// version.  Start-up runs once per process, so each host version is its own
// ctest entry of this binary (TESTHOST_VERSION); every entry runs every test
// and reads its expectations from the table by the version it runs under.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "testhost.h"
#include "zvk_declarations.h"

namespace {

// Expected values that change with the host version. The picture members' flags change too but are
// not held here: PictureMemberFlags computes them. A version the tests are run under needs a row
// in kVersions, or Row() reports a failure.
struct VersionRow {
  double version;           // 0 = the host cannot report one
  uint32_t control;         // control version registered
  uint64_t dateProperties;  // LCMS2DateZVK property count
  uint32_t dateFlags;       // flags of LCMS2DateZVK's "Date"
};

// The picture members of LCMS2BitmapZVK are registered with 0x4 from host
// 2010.029 on and with no flags before.
uint32_t PictureMemberFlags(double version) { return version >= 2010.029 ? 0x4 : 0x0; }
// MemberFlags looks a method up here by its declaration alone, without its class, so the text has
// to equal the registered declaration exactly.
const std::set<std::string> kPictureMembers = {decl::LCMS2BitmapZVK::CopyToPicture, decl::LCMS2BitmapZVK::Picture,
                                               decl::LCMS2BitmapZVK::Constructor_Picture,
                                               decl::LCMS2BitmapZVK::Constructor_PictureRect};

// Rows stand in pairs around the points where an expectation changes. 2010.028 and 2010.029 look
// alike here but straddle the picture members' flag change, 2013.0399 and 2013.04 part control
// versions 12 and 13, 2019.01 and 2019.02 part ten Date properties from eleven, and 2020.01 and
// 2020.02 part the flags 0x6 and 0x30A. A host without a version is expected to get what the
// oldest one gets.
const VersionRow kVersions[] = {
    {0.0, 9, 10, 0x6},        {2010.028, 9, 10, 0x6}, {2010.029, 9, 10, 0x6},   {2011.9, 9, 10, 0x6},
    {2012.0, 10, 10, 0x6},    {2013.0, 11, 10, 0x6},  {2013.0399, 12, 10, 0x6}, {2013.04, 13, 10, 0x6},
    {2019.01, 13, 10, 0x6},   {2019.02, 13, 11, 0x6}, {2020.01, 13, 11, 0x6},   {2020.02, 13, 11, 0x30A},
    {2021.03, 13, 11, 0x30A},  // the test host's default
    {2023.01, 13, 11, 0x30A},
};

// Gives the tests below the row for the running host. Checks that hold for all versions use host
// directly and need no row.
class Registration : public th::HostTest {
 protected:
  const VersionRow& Row() {
    double v = host.version();
    for (const VersionRow& row : kVersions) {
      // The versions are doubles, so they are compared with a tolerance. The closest two rows,
      // 2013.0399 and 2013.04, are 0.0001 apart, far more than 1e-9, so at most one row can match.
      if (std::fabs(row.version - v) < 1e-9) return row;
    }
    // A fatal ASSERT only works in a function returning void, so the failure is recorded here and
    // the first row is returned just to give the caller something valid. The test has failed by
    // then, whatever its later comparisons say.
    ADD_FAILURE() << "no expectations for host version " << v;
    return kVersions[0];
  }
};

// Compared with the registered classes index by index, so position matters as much as the name. A
// class added to the plug-in needs its entry at the same place here and a new count in the test
// that walks this list.
const char* const kClassOrder[] = {"LCMS2GamutBoundaryDescriptionZVK",
                                   "LCMS2UcrBgZVK",
                                   "LCMS2CurveSegmentZVK",
                                   "LCMS2CIELabZVK",
                                   "LCMS2CIELChZVK",
                                   "LCMS2CIExyYZVK",
                                   "LCMS2CIExyYTripleZVK",
                                   "LCMS2CIEXYZZVK",
                                   "LCMS2CIEXYZTripleZVK",
                                   "LCMS2ICCMeasurementConditionsZVK",
                                   "LCMS2ICCViewingConditionsZVK",
                                   "LCMS2JChZVK",
                                   "LCMS2ViewingConditionsZVK",
                                   "LCMS2DateZVK",
                                   "LCMS2ProfileZVK",
                                   "LCMS2TransformZVK",
                                   "LCMS2NamedColorListZVK",
                                   "LCMS2StageZVK",
                                   "LCMS2PipelineZVK",
                                   "LCMS2MLUZVK",
                                   "LCMS2SequenceZVK",
                                   "LCMS2SequenceDescriptionZVK",
                                   "LCMS2ICCDataZVK",
                                   "LCMS2ScreeningZVK",
                                   "LCMS2ScreeningChannelZVK",
                                   "LCMS2BitmapZVK",
                                   "LCMS2ToneCurveZVK",
                                   "LCMS2Vec3ZVK",
                                   "LCMS2Mat3ZVK",
                                   "LCMS2CIECAM02ZVK",
                                   "LCMS2StageSamplerZVK",
                                   "LCMS2DictionaryZVK",
                                   "LCMS2DictionaryEntryZVK",
                                   "LCMS2IT8ZVK",
                                   "LCMS2ContextZVK"};

// Classes whose records own nothing have no destructor.
const std::set<std::string> kWithoutDestructor = {"LCMS2CIELabZVK", "LCMS2CIELChZVK", "LCMS2CIExyYZVK",
                                                  "LCMS2CIEXYZZVK", "LCMS2Vec3ZVK",   "LCMS2DateZVK",
                                                  "LCMS2JChZVK"};

// One control version is expected throughout: a host of 2013.0, for example, must see 11 in the
// plug-in's own registration, in each class, in the interface and in the module. The counts of one
// are asserted before element 0 is read.
TEST_F(Registration, ControlVersionAndRecordVersions) {
  const VersionRow& row = Row();
  EXPECT_TRUE(host.pluginVersionRegistered());
  EXPECT_EQ(host.registeredControlVersion(), row.control);
  for (const th::ClassView& c : host.Classes()) EXPECT_EQ(c.version, row.control) << c.name;
  ASSERT_EQ(host.Interfaces().size(), 1u);
  EXPECT_EQ(host.Interfaces()[0].version, row.control);
  ASSERT_EQ(host.Modules().size(), 1u);
  EXPECT_EQ(host.Modules()[0].version, row.control);
}

TEST_F(Registration, ClassesInOrderWithRoundedSizesAndDestructors) {
  std::vector<th::ClassView> classes = host.Classes();
  // Has to be fatal: the loop indexes kClassOrder, which has 35 entries, by the registered
  // classes' positions, and a longer list would read past its end.
  ASSERT_EQ(classes.size(), 35u);
  for (size_t i = 0; i < classes.size(); i++) {
    const th::ClassView& c = classes[i];
    EXPECT_EQ(c.name, kClassOrder[i]);
    EXPECT_EQ(c.dataSize % 16, 0u) << c.name;
    EXPECT_EQ(c.flags, 0x4u) << c.name;
    // Checks both directions: a class in kWithoutDestructor must have no destructor, and a class
    // outside it must have one.
    EXPECT_EQ(c.hasDestructor, kWithoutDestructor.count(c.name) == 0) << c.name;
  }
  // 136 bytes of screening record are registered as 144.
  EXPECT_EQ(host.FindClass("LCMS2ScreeningZVK")->dataSize, 144u);
  // These sizes are already multiples of 16 (80 is 5 * 16), so a record that grows by even one
  // byte past them moves to the next step and fails here.
  EXPECT_EQ(host.FindClass("LCMS2DateZVK")->dataSize, 80u);
  EXPECT_EQ(host.FindClass("LCMS2BitmapZVK")->dataSize, 48u);
  EXPECT_EQ(host.FindClass("LCMS2ToneCurveZVK")->dataSize, 16u);
}

TEST_F(Registration, DateTimeAndDateFlagsFollowTheHostVersion) {
  const VersionRow& row = Row();
  const th::ClassView* date = host.FindClass("LCMS2DateZVK");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->propertyCount, row.dateProperties);
  // Guards the read of index 9. "Date" is expected at that index whether ten or eleven properties
  // are registered, so the extra property of newer hosts has to come after it.
  ASSERT_GE(date->properties.size(), 10u);
  EXPECT_EQ(date->properties[9].name, "Date");
  EXPECT_EQ(date->properties[9].flags, row.dateFlags);
  // The first property keeps 0x6 on all versions, which shows that the change of flags belongs to
  // "Date" and not to the class as a whole.
  EXPECT_EQ(date->properties[0].flags, 0x6u);
}

TEST_F(Registration, MemberFlags) {
  for (const th::ClassView& c : host.Classes()) {
    for (const th::MemberView& m : c.methods) {
      uint32_t expected = kPictureMembers.count(m.declaration) ? PictureMemberFlags(host.version()) : 0x4;
      // Only the constructor declared without parameters is meant, since the whole declaration is
      // compared. Its 0x84 is 0x4 with bit 0x80 added.
      if (c.name == "LCMS2DictionaryEntryZVK" && m.declaration == "Constructor") expected = 0x84;
      EXPECT_EQ(m.flags, expected) << c.name << "." << m.declaration;
    }
    for (const th::MemberView& m : c.sharedMethods) EXPECT_EQ(m.flags, 0x4u) << c.name << "." << m.declaration;
    for (const th::MemberView& p : c.properties) {
      // Its flags depend on the host version and are checked against the row in
      // DateTimeAndDateFlagsFollowTheHostVersion.
      if (c.name == "LCMS2DateZVK" && p.name == "Date") continue;
      EXPECT_EQ(p.flags, 0x6u) << c.name << "." << p.name;
    }
  }
}

TEST_F(Registration, InterfaceAndDebuggingProperty) {
  const th::InterfaceView i = host.Interfaces()[0];
  EXPECT_EQ(i.name, "LCMS2ErrorHandlerZVK");
  ASSERT_EQ(i.methods.size(), 1u);
  EXPECT_EQ(i.methods[0].declaration, "Error(context as LCMS2ContextZVK, ErrorCode as UInt32, Text as string)");

  const th::ModuleView m = host.Modules()[0];
  EXPECT_EQ(m.name, "LCMS2ZVK");
  EXPECT_EQ(m.flags, 0x4u);
  ASSERT_EQ(m.properties.size(), 1u);
  EXPECT_EQ(m.properties[0].name, "Debugging");
  EXPECT_EQ(m.properties[0].flags, 0x26u);
  EXPECT_EQ(m.properties[0].attributeCount, 1u);
  // Module methods carry 0x44, that is the 0x4 of class methods with bit 0x40 added.
  for (const th::MemberView& f : m.methods) EXPECT_EQ(f.flags, 0x44u) << f.declaration;

  const th::ClassView* transform = host.FindClass("LCMS2TransformZVK");
  ASSERT_EQ(transform->sharedProperties.size(), 1u);
  EXPECT_EQ(transform->sharedProperties[0].name, "Debugging");
}

// Writes through one place and reads through the other, then the reverse, so two separate flags
// could not pass. The test expects the switch to be off at the start and leaves it off at the end.
TEST_F(Registration, DebuggingIsOneSwitchInBothPlaces) {
  EXPECT_FALSE(host.GetModule("Debugging").asBool());
  host.SetModule("Debugging", th::Bool(true));
  EXPECT_TRUE(host.GetShared("LCMS2TransformZVK", "Debugging").asBool());
  host.SetShared("LCMS2TransformZVK", "Debugging", th::Bool(false));
  EXPECT_FALSE(host.GetModule("Debugging").asBool());
}

// Reports each error as a failure of its own, so one run shows them all; an empty list passes.
TEST_F(Registration, EveryDeclarationParses) {
  for (const std::string& e : host.DeclarationErrors()) ADD_FAILURE() << e;
}

// ------------------------------------------------------------ constants

// A spot check of values as lcms2 2.14 and the fast-float plug-in publish
// them, one or more from every group of the table.
const std::map<std::string, std::string> kKnown = {
    {"kD_CALCULATE", "-1"},
    {"kcmsMagicNumber", "&h61637370"},
    {"klcmsSignature", "&h6C636D73"},
    {"kcmsSigXYZType", "&h58595A20"},
    {"kcmsSigCurveType", "&h63757276"},
    {"kcmsSigAToB0Tag", "&h41324230"},
    {"kcmsSigArgyllArtsTag", "&h61727473"},
    {"kcmsSigDigitalCamera", "&h6463616D"},
    {"kcmsSigRgbData", "&h52474220"},
    {"kcmsSigLuvKData", "&h4C75764B"},
    {"kcmsSigDisplayClass", "&h6D6E7472"},
    {"kcmsSigMacintosh", "&h4150504C"},
    {"kcmsSigClipNegativesElemType", "&h636C7020"},
    {"kcmsSigSegmentedCurve", "&h63757266"},
    {"kcmsSigStatusA", "&h53746141"},
    {"kcmsReflective", "0"},
    {"kcmsTransparency", "1"},
    {"kcmsMatte", "2"},
    {"kPT_RGB", "4"},
    {"kPT_LabV2", "30"},
    {"kTYPE_GRAY_8", "&h00030009"},
    {"kTYPE_RGB_8", "&h00040019"},
    {"kTYPE_RGB_16", "&h0004001A"},
    {"kTYPE_RGBA_8", "&h00040099"},
    {"kTYPE_CMYK_8", "&h00060021"},
    {"kTYPE_RGB_FLT", "&h0044001C"},
    {"kTYPE_Lab_DBL", "&h004A0018"},
    {"kTYPE_GRAYA_FLT", "&h0043008C"},
    {"kTYPE_AGRAY_DBL_PLANAR", "&h00435088"},
    {"kcmsILLUMINANT_TYPE_F8", "8"},
    {"kcmsERROR_NOT_SUITABLE", "13"},
    {"kDARK_SURROUND", "3"},
    {"kcmsSPOT_CROSS", "7"},
    {"kLCMS_USED_AS_PROOF", "2"},
    {"kINTENT_PERCEPTUAL", "0"},
    {"kINTENT_PRESERVE_K_PLANE_SATURATION", "15"},
    {"kcmsFLAGS_NOCACHE", "64"},
    {"kcmsFLAGS_NOOPTIMIZE", "&h00000100"},
    {"kcmsFLAGS_NODEFAULTRESOURCEDEF", "&h01000000"},
    {"kcmsMAXCHANNELS", "16"},
    {"kcmsUseWithEmbeddedDataOnly", "2"},
    {"kTYPE_RGBA_8_PREMUL", "&h00840099"},
    {"kTYPE_ABGR_FLT_PREMUL", "&h00C4049C"},
};

TEST_F(Registration, ConstantDeclarations) {
  const th::ModuleView m = host.Modules()[0];
  ASSERT_EQ(m.constants.size(), 571u);
  EXPECT_EQ(m.constants[0].declaration, "kD_CALCULATE = -1");

  // Accepts -1, a decimal from 0 to 99 without a leading zero, or &h with exactly eight upper-case
  // hex digits. So "64" matches, while "064", "100" and "&h64" do not.
  const std::regex form("^(k[A-Za-z0-9_]+) = (-1|[1-9]?[0-9]|&h[0-9A-F]{8})$");
  std::map<std::string, std::string> seen;
  int small = 0, large = 0;
  for (size_t i = 0; i < m.constants.size(); i++) {
    const th::MemberView& c = m.constants[i];
    EXPECT_EQ(c.flags, 0u) << c.declaration;
    std::smatch match;
    // Fatal because the captures are read next. They point into c.declaration, which m keeps
    // alive, and are copied into strings because seen needs them after this pass.
    ASSERT_TRUE(std::regex_match(c.declaration, match, form)) << i << ": " << c.declaration;
    std::string name = match[1], value = match[2];
    // The first constant, checked above to be kD_CALCULATE = -1, is left out of both counts: 97
    // decimal and 473 hex values plus this one make 571.
    if (i > 0) {
      if (value.rfind("&h", 0) == 0) {
        large++;
        // Values below 100 are always written in decimal.
        EXPECT_GE(std::strtoul(value.c_str() + 2, nullptr, 16), 100u) << c.declaration;
      } else {
        small++;
      }
    }
    auto it = seen.find(name);
    if (it != seen.end()) {
      // The one name that stands twice, with one value.
      EXPECT_EQ(name, "kTYPE_GRAYA_FLT");
      EXPECT_EQ(it->second, value);
    }
    seen[name] = value;
  }
  EXPECT_EQ(small, 97);
  EXPECT_EQ(large, 473);
  // 571 declarations with one repeated name leave 570 distinct ones. The loop alone would also
  // accept no repeat at all, or the same name standing three times.
  EXPECT_EQ(seen.size(), 570u);
  for (const auto& known : kKnown) {
    auto it = seen.find(known.first);
    ASSERT_NE(it, seen.end()) << known.first;
    // Compares text, not numbers, so the notation is checked as well: kcmsFLAGS_NOCACHE has to
    // read 64 and not &h00000040.
    EXPECT_EQ(it->second, known.second) << known.first;
  }
}

// ------------------------------------------------------------ exports

TEST(Exports, OnlyTheEntryPoint) {
  // Lists the dynamic symbols the built library defines; symbols it merely imports are left out.
  // The quotes keep a path with spaces together in the shell.
  std::string command = std::string("nm -D --defined-only '") + ZVK_PLUGIN_PATH + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> symbols;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    size_t space = s.rfind(' ');
    // On a 64-bit target nm prints 16 address digits, a space, the type letter, a space and the
    // name, so the letter is at index 17. In "0000000000001139 T REALPluginMain" that is T, and
    // the name starts after the last space, at 19.
    std::string type = s.size() > 17 ? s.substr(17, 1) : "";
    // Version-script nodes are absolute symbols, not code or data.
    if (type == "A") continue;
    // Without a space in the line, space is npos and npos + 1 wraps to 0, so the whole line is
    // kept and shows up in the failure message.
    symbols.push_back(s.substr(space + 1));
  }
  // Checked before the symbols, so that an nm that is not installed or cannot read the plug-in is
  // reported as that and not as a wrong export list.
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(symbols.size(), 1u) << ::testing::PrintToString(symbols);
  EXPECT_EQ(symbols[0], "REALPluginMain");
}

}  // namespace
