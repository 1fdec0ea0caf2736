// Opening, creating and saving profiles.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <cstring>

#include "fixtures.h"
#include "zvk_declarations.h"

namespace {

using fixtures::ProfileTest;
using fixtures::ReadFile;
using fixtures::Reports;
using fixtures::TempDir;
using fixtures::WriteFile;

// Runs ICC profiles through the opening, creating and saving methods of LCMS2ProfileZVK. Good
// bytes come from the testbed files, and malformed ones are made by patching or cutting them at
// known offsets with the big-endian helpers. The fixture's Open sends the same bytes in as a
// string, a memory block or a file, with or without a context, so one table of cases covers every
// route. The remaining tests compare saved bytes, watch files on disk, and count references to see
// what a profile holds on to.
uint32_t BigEndian(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint32_t(uint8_t(b[at + 3]));
}
// Stores v with its high byte first, so 0x7FFFFFFF becomes 7F FF FF FF. The string must already
// reach at + 3, since nothing is appended.
void PutBigEndian(std::string* b, size_t at, uint32_t v) {
  (*b)[at] = char(v >> 24);
  (*b)[at + 1] = char(v >> 16);
  (*b)[at + 2] = char(v >> 8);
  (*b)[at + 3] = char(v);
}

class Profiles : public ProfileTest {
 protected:
  enum Source { kString, kMemory, kFile };

  // A nil context selects the overload without a context parameter, any other value the THR
  // overload. The folder is used only by the file source.
  th::Value Open(Source source, const std::string& bytes, const th::Value& context, TempDir& dir) {
    bool withContext = !context.isNil();
    switch (source) {
      case kString:
        return withContext ? host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromStringTHR,
                                             {context, th::Str(bytes, th::kNoEncoding)})
                           : FromString(bytes);
      case kMemory: {
        th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
        // An empty string leaves nothing to copy, so the block's data pointer is not asked for.
        if (!bytes.empty()) std::memcpy(host.MemoryBlockData(mb), bytes.data(), bytes.size());
        return withContext
                   ? host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemoryTHR, {context, mb})
                   : host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {mb});
      }
      case kFile: {
        // Each call gets a new name, p1.icc, p2.icc and so on. The test keeps the good profile
        // open while it tries the bad ones, and writing to a shared name would change the file
        // beneath it.
        std::string path = dir.File("p" + std::to_string(++files_) + ".icc");
        WriteFile(path, bytes);
        th::Value file = th::NewFolderItem(path);
        return withContext
                   ? host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromFileTHR, {context, file})
                   : host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromFile, {file});
      }
    }
    // Not reached for the three sources; it gives the function a return value on every path.
    return th::Value();
  }
  int files_ = 0;
};

TEST_F(Profiles, OpenersOnValidAndMalformedBytes) {
  TempDir dir;
  const std::string good = ReadFile(fixtures::RGBProfilePath());
  // Makes the fixed offsets used below, 36 and 128 to 131, valid for indexing.
  ASSERT_GT(good.size(), 1000u);
  // An ICC profile starts with a 128-byte header, followed by the tag count as a big-endian
  // number. The tag directory begins at 132, with 12 bytes for each tag.
  const uint32_t tagCount = BigEndian(good, 128);

  std::string wrongMagic = good;
  // Offset 36 is the first byte of the "acsp" signature, so one changed byte is enough to spoil
  // it.
  wrongMagic[36] = 'x';
  std::string tooManyTags = good;
  PutBigEndian(&tooManyTags, 128, 0x7FFFFFFF);
  // Keeps the full count but only half of the directory. With 10 tags the cut falls at 132 + 12 *
  // 5 = 192, and reading the sixth entry runs off the end.
  std::string truncatedDirectory = good.substr(0, 132 + 12 * (tagCount / 2));
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t code;  // 0: any code
  } bad[] = {
      {"shorter than a header", good.substr(0, 100), 0},
      {"wrong magic", wrongMagic, cmsERROR_BAD_SIGNATURE},
      {"too many tags", tooManyTags, cmsERROR_RANGE},
      {"truncated directory", truncatedDirectory, 0},
  };

  th::Value handler = NewHandler();
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {handler});
  for (bool withContext : {false, true}) {
    th::Value context = withContext ? NewContext() : th::Nil();
    if (withContext) {
      // A new context starts with lcms2's default handler, not the one set just above without a
      // context. Without this call the second pass would record no reports.
      host.CallModule(decl::LCMS2ZVK::SetLogErrorHandlerTHR, {context, handler});
    }
    for (Source source : {kString, kMemory, kFile}) {
      SCOPED_TRACE(::testing::Message() << "source " << source << (withContext ? " with context" : ""));
      th::Value profile = Open(source, good, context, dir);
      ASSERT_FALSE(profile.isNil());
      EXPECT_NE(HandleOf(profile), 0);
      // In the pass without a context both sides are null, so the same check covers both passes.
      EXPECT_EQ(host.Get(profile, "Context").obj(), context.obj());
      // Only a profile opened from a file has a File; the other two sources must leave it nil.
      EXPECT_EQ(host.Get(profile, "File").isNil(), source != kFile);
      for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that Reports()[0] is the first report of this open and not of
        // an earlier one.
        Reports().clear();
        EXPECT_TRUE(Open(source, c.bytes, context, dir).isNil());
        ASSERT_FALSE(Reports().empty()) << "lcms2 reported nothing";
        EXPECT_FALSE(Reports()[0].text.empty());
        EXPECT_EQ(Reports()[0].context, context.obj());
        if (c.code != 0) EXPECT_EQ(Reports()[0].code, c.code) << Reports()[0].text;
      }
      // Empty input has to give nil, but whether lcms2 reports anything is left open, so it stands
      // outside the table.
      Reports().clear();
      EXPECT_TRUE(Open(source, "", context, dir).isNil());
    }
  }
  // Nil arguments give nil without lcms2 being asked.
  EXPECT_TRUE(host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromString, {th::Nil()}).isNil());
  EXPECT_TRUE(host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {th::Nil()}).isNil());
  EXPECT_TRUE(host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromFile, {th::Nil()}).isNil());
  EXPECT_TRUE(host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromFile,
                              {th::NewFolderItem(dir.File("missing.icc"))})
                  .isNil());
}

// The saved bytes are compared with a second save, not with the original file, because lcms2 may
// lay out a profile differently from the program that wrote it.
TEST_F(Profiles, SaveAndReopenGiveTheSameBytes) {
  for (const std::string& path : {fixtures::RGBProfilePath(), fixtures::CMYKProfilePath()}) {
    th::Value profile = FromString(ReadFile(path));
    ASSERT_FALSE(profile.isNil()) << path;
    std::string saved = SavedBytes(profile);
    ASSERT_FALSE(saved.empty());
    th::Value reopened = FromString(saved);
    EXPECT_EQ(SavedBytes(reopened), saved) << path;
    th::Value mb = host.Call(profile, "SaveProfileToMemory");
    // Has to stop the test on a mismatch, because the memcmp below reads saved.size() bytes from
    // the block.
    ASSERT_EQ(host.MemoryBlockSize(mb), static_cast<int64_t>(saved.size()));
    EXPECT_EQ(std::memcmp(host.MemoryBlockData(mb), saved.data(), saved.size()), 0);
  }
  th::Value s = host.Call(SRGB(), "SaveProfileToString");
  // Profile bytes are binary data, so the string must carry no text encoding.
  EXPECT_EQ(host.StringEncoding(s), th::kNoEncoding);
}

// The same FolderItem is both the source of the open profile and the target of the save. The
// expected bytes are taken before the save, so the file and the still open profile can both be
// held against them.
TEST_F(Profiles, SaveToFileReplacesTheFileSafely) {
  TempDir dir;
  std::string path = dir.File("rgb.icc");
  WriteFile(path, ReadFile(fixtures::RGBProfilePath()));
  th::Value file = th::NewFolderItem(path);
  th::Value profile = host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromFile, {file});
  ASSERT_FALSE(profile.isNil());
  std::string expected = SavedBytes(profile);
  // Over the very file the profile is read from.
  EXPECT_TRUE(host.Call(profile, "SaveProfileToFile", {file}).asBool());
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(SavedBytes(profile), expected) << "the open profile still reads";

  // A save that cannot work leaves the target alone.
  EXPECT_FALSE(host.Call(profile, "SaveProfileToFile", {th::NewFolderItem(dir.File("no/such/dir.icc"))}).asBool());
  EXPECT_FALSE(host.Call(profile, "SaveProfileToFile", {th::Nil()}).asBool());
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(Profiles, WriteModeEmptiesTheFileAndWritesItOnClose) {
  TempDir dir;
  std::string path = dir.File("new.icc");
  // Old contents are needed to see that opening in write mode empties the file.
  WriteFile(path, "old contents");
  {
    // The second argument turns on write mode. The inner block holds the only reference, so its
    // closing brace closes the profile, and lcms2 writes the file then.
    th::Value profile = host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromFile,
                                        {th::NewFolderItem(path), th::Bool(true)});
    ASSERT_FALSE(profile.isNil());
    EXPECT_EQ(ReadFile(path), "");
  }
  std::string written = ReadFile(path);
  // At least a whole header must be there before the signature at offset 36 is read.
  ASSERT_GE(written.size(), 128u);
  EXPECT_EQ(written.substr(36, 4), "acsp");
  EXPECT_FALSE(FromString(written).isNil());
}

TEST_F(Profiles, Constructors) {
  TempDir dir;
  std::string path = dir.File("not.icc");
  WriteFile(path, "this is not a profile");
  // Unlike the shared openers, which return nil for bad bytes, the constructor yields an object
  // whose Handle is 0. The failure shows up as an exception at the first call that needs the
  // handle.
  th::Value broken = host.New("LCMS2ProfileZVK", {th::NewFolderItem(path)});
  ASSERT_FALSE(broken.raised());
  EXPECT_EQ(HandleOf(broken), 0);
  th::Value s = host.Call(broken, "SaveProfileToString");
  ASSERT_TRUE(s.raised());
  EXPECT_EQ(s.exception()->className, "NilObjectException");
  EXPECT_EQ(s.exception()->message, "Handle is nil");

  // A nil argument has no class to pick an overload by, so the file constructor is named
  // explicitly.
  th::Value noFile = host.NewWith("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::Constructor_File, {th::Nil()});
  ASSERT_TRUE(noFile.raised());
  EXPECT_EQ(noFile.exception()->message, "file is nil.");

  std::string rgb = dir.File("rgb.icc");
  WriteFile(rgb, ReadFile(fixtures::RGBProfilePath()));
  th::Value file = th::NewFolderItem(rgb);
  th::Value good = host.New("LCMS2ProfileZVK", {file});
  EXPECT_NE(HandleOf(good), 0);
  EXPECT_EQ(host.Get(good, "File").obj(), file.obj());

  // With no arguments the constructor makes an empty placeholder profile, which has a handle but
  // no context.
  th::Value placeholder = host.New("LCMS2ProfileZVK");
  EXPECT_NE(HandleOf(placeholder), 0);
  EXPECT_TRUE(host.Get(placeholder, "Context").isNil());
}

TEST_F(Profiles, Creators) {
  const char* creators[] = {"CreateProfilePlaceholder", "CreateNULLProfile", "CreateXYZProfile", "CreateSRGBProfile"};
  for (const char* name : creators) {
    th::Value p = host.CallShared("LCMS2ProfileZVK", name, {th::Nil()});
    ASSERT_FALSE(p.isNil()) << name;
    EXPECT_NE(HandleOf(p), 0) << name;
  }
  // The numbers are 17 grid points, brightness 10, contrast 1.2, hue 0, saturation 1, and a white
  // point moved from 5000 K to 6500 K.
  th::Value abstract = host.CallShared(
      "LCMS2ProfileZVK", "CreateBCHSWabstractProfile",
      {th::Nil(), th::Int(17), th::Dbl(10), th::Dbl(1.2), th::Dbl(0), th::Dbl(1), th::Int(5000), th::Int(6500)});
  EXPECT_FALSE(abstract.isNil());
  // The limit is a percentage summed over the inks: 250 of the 400 that four full CMYK inks would
  // give.
  th::Value inkLimit = host.CallShared("LCMS2ProfileZVK", "CreateInkLimitingDeviceLink",
                                       {th::Nil(), th::Int(cmsSigCmykData), th::Dbl(250)});
  EXPECT_FALSE(inkLimit.isNil());
  // lcms2 refuses an ink limit for RGB.
  EXPECT_TRUE(host.CallShared("LCMS2ProfileZVK", "CreateInkLimitingDeviceLink",
                              {th::Nil(), th::Int(cmsSigRgbData), th::Dbl(250)})
                  .isNil());
}

TEST_F(Profiles, MemoryProfileKeepsItsBlock) {
  std::string bytes = ReadFile(fixtures::RGBProfilePath());
  th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
  std::memcpy(host.MemoryBlockData(mb), bytes.data(), bytes.size());
  th::Value profile = host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {mb});
  ASSERT_FALSE(profile.isNil());
  // One reference is the local variable's and the other the profile's. Releasing the profile
  // brings the count back to 1.
  EXPECT_EQ(host.RefCount(mb.obj()), 2);
  profile = th::Value();
  EXPECT_EQ(host.RefCount(mb.obj()), 1);
  // A string that is not a profile is not kept.
  th::Value junk = th::Str("random bytes, no profile", th::kNoEncoding);
  EXPECT_TRUE(host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromString, {junk}).isNil());
  // A count of 1 shows that the failed open gave back any reference it took.
  EXPECT_EQ(host.RefCount(junk.str()), 1);
}

}  // namespace
