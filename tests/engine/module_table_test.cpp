// The module's function table is part of the interface Xojo code is
// compiled against: every function at its fixed position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost.h"

namespace {

// Lists the expected start of every module function's declaration in table order, then compares
// that list with the table the host received. The index in the list is the position in the table:
// 0 to 49 are written out, 50 to 63 are the shift functions, 64 to 77 the extract functions and 78
// to 82 the bitmap group. Inserting, removing or moving a name shifts everything after it, so the
// list and the table have to change together.
std::vector<std::string> Expected() {
  std::vector<std::string> names = {"EnableFastFloatExtensions",
                                    "EncodedCMMversion",
                                    "GetSupportedIntentCodes(context",
                                    "GetSupportedIntentCodes",
                                    "GetSupportedIntentDescriptions",
                                    "ColorSpaceLCMStoICC",
                                    "ColorSpaceICCtoLCMS",
                                    "GridPoints",
                                    "kcmsD50X",
                                    "kcmsD50Y",
                                    "kcmsD50Z",
                                    "kcmsPERCEPTUAL_BLACK_X",
                                    "kcmsPERCEPTUAL_BLACK_Y",
                                    "kcmsPERCEPTUAL_BLACK_Z",
                                    "AdaptToIlluminant",
                                    "AdaptationMatrix",
                                    "BuildRGB2XYZtransferMatrix",
                                    "SetLogErrorHandler(handler",
                                    "SetLogErrorHandler(Context",
                                    "TagString",
                                    "TagInteger",
                                    "Float2LabEncoded(",
                                    "Float2LabEncodedV2",
                                    "Float2XYZEncoded",
                                    "XYZEncoded2Float",
                                    "LabEncoded2FloatV2",
                                    "LabEncoded2Float(",
                                    "ChannelsOf",
                                    "Version",
                                    "SetAdaptationState(d",
                                    "SetAdaptationState(context",
                                    "GetAlarmCodes as",
                                    "SetAlarmCodes(values",
                                    "GetAlarmCodes(context",
                                    "SetAlarmCodes(context",
                                    "XYZ2xyY",
                                    "XYZ2Lab",
                                    "xyY2XYZ",
                                    "LCh2Lab",
                                    "Lab2LCh",
                                    "Lab2XYZ",
                                    "TempFromWhitePoint",
                                    "WhitePointFromTemp",
                                    "DeltaE",
                                    "CIE94DeltaE",
                                    "BFDdeltaE",
                                    "CMCdeltaE",
                                    "CIE2000DeltaE",
                                    "D50_XYZ",
                                    "D50_xyY"};
  // One order serves both loops, so FLOAT_SH is at 50 and T_FLOAT at 64, and any field's two
  // functions lie 14 apart.
  const char* fields[] = {"FLOAT",  "OPTIMIZED", "COLORSPACE", "SWAPFIRST", "FLAVOR", "PLANAR", "ENDIAN16",
                          "DOSWAP", "EXTRA",     "CHANNELS",   "BYTES",     "BIT15",  "DITHER", "PREMUL"};
  for (const char* f : fields) names.push_back(std::string(f) + "_SH");
  for (const char* f : fields) names.push_back(std::string("T_") + f);
  for (const char* n : {"PixelFormat", "CreateBitmapFromPicture", "NewBitmap", "NewBitmap", "NewBitmap"})
    names.push_back(n);
  return names;
}

class ModuleTable : public th::HostTest {};

TEST_F(ModuleTable, EveryFunctionAtItsPosition) {
  std::vector<th::ModuleView> modules = host.Modules();
  // The test stops here unless there is exactly one module, because the next line takes the first.
  ASSERT_EQ(modules.size(), 1u);
  const std::vector<th::MemberView>& methods = modules[0].methods;
  const std::vector<std::string> expected = Expected();
  // The fixed number guards the list itself, so adding the same function to both list and table
  // still fails until it is changed too. The size check after it keeps the indexing below within
  // range.
  ASSERT_EQ(expected.size(), 83u);
  ASSERT_EQ(methods.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    // Each entry is named by the start of its declaration: the name, and
    // for overloads the first parameter.
    const std::string& d = methods[i].declaration;
    const std::string& want = expected[i];
    // The declaration must begin with the expected text. A bare name must also end there or be
    // followed by '(' or a space, so "GetSupportedIntentCodes" does not accept a longer name that
    // merely starts the same way. Entries with their own '(' or space, such as
    // "SetAdaptationState(d", need no such check. The length comparison comes before the character
    // after the name is read.
    bool matches = d.compare(0, want.size(), want) == 0 &&
                   (want.back() == '(' || want.find(' ') != std::string::npos || want.find('(') != std::string::npos ||
                    d.size() == want.size() || d[want.size()] == '(' || d[want.size()] == ' ');
    EXPECT_TRUE(matches) << "entry " << i << " is \"" << d << "\", expected " << want;
    EXPECT_EQ(methods[i].flags, 0x44u) << d;
  }
  // Positions 80 to 82 all expect the bare name NewBitmap, so the loop accepts any overload there.
  // Comparing neighbours shows that one declaration was not entered twice in a row.
  EXPECT_NE(methods[80].declaration, methods[81].declaration);
  EXPECT_NE(methods[81].declaration, methods[82].declaration);
}

}  // namespace
