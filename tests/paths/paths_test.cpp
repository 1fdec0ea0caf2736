// Folder items as paths and files, host dictionaries, and the URL functions
// of the CoreFoundation stand-in that the paths go through.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "host_folderitem.h"
#include "rb_paths.h"
#include "rb_strings.h"

namespace {

using bridge_test::BridgeTest;
using bridge_test::LogCapture;

// Gives each test a fresh temporary directory. Tests that change the global host version or leave
// files behind rely on TearDown to undo both.
class Paths : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array, and
    // the directory's real name is read from it after the call.
    char pattern[] = "/tmp/zvk-paths-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Files go first because rmdir removes only an empty directory. The result of unlink is
    // ignored, so a registered name that was never written does no harm.
    for (const std::string& f : created_) unlink(f.c_str());
    rmdir(dir_.c_str());
    // The version is a global that tests overwrite to choose between native path and URL; left
    // changed, it would steer the next test.
    rbversion_rbversion = host.version();
    BridgeTest::TearDown();
  }
  // Only registers the name for removal and returns its full path; the file itself is made by the
  // test. Registering before the open means that a test left early by a failed assertion is still
  // cleaned up.
  std::string Created(const std::string& name) {
    created_.push_back(dir_ + "/" + name);
    return created_.back();
  }
  std::string dir_;
  std::vector<std::string> created_;
};

std::string PathOf(REALobject item) {
  rbPath p(item);
  const char* s = p.GetUnixPath();
  return s ? s : "<none>";
}

// The version decides which source is read: rows from 2013.0 up expect the native path, those at
// 2012.5 and 0.0 the URL. Several rows put a usable value in the other source, so reading the
// wrong one, or falling back to it, gives a different result.
TEST_F(Paths, PathTableOverHostVersions) {
  struct Row {
    const char* name;
    double version;
    std::string nativePath;
    std::string urlPath;
    std::string expected;
  } rows[] = {
      {"native, ASCII", 2019.01, "/tmp/a.icc", "file:///nowhere", "/tmp/a.icc"},
      // Passed through as the host gave it: a decomposed form would name
      // another file on a Linux file system.
      {"native, precomposed", 2013.0, "/tmp/caf\xC3\xA9 1.icc", "", "/tmp/caf\xC3\xA9 1.icc"},
      {"native, decomposed", 2020.0, "/tmp/cafe\xCC\x81.icc", "", "/tmp/cafe\xCC\x81.icc"},
      {"native, directory", 2019.01, "/tmp/dir/", "", "/tmp/dir"},
      {"native, root", 2019.01, "/", "", "/"},
      {"native, none", 2019.01, "", "file:///tmp/a.icc", "<none>"},
      {"URL", 2012.5, "/nowhere", "file:///tmp/caf%C3%A9%201.icc", "/tmp/caf\xC3\xA9 1.icc"},
      {"URL with host", 2012.5, "", "file://localhost/tmp/x", "/tmp/x"},
      {"URL, unknown version", 0.0, "", "file:///tmp/y%25z", "/tmp/y%z"},
      {"URL, raw space", 2012.5, "", "file:///tmp/a b", "<none>"},
      {"URL, bad escape", 2012.5, "", "file:///tmp/a%G0", "<none>"},
      {"URL, not UTF-8", 2012.5, "", "file:///tmp/%FF", "<none>"},
      {"URL, escaped NUL", 2012.5, "", "file:///tmp/a%00b", "<none>"},
      {"URL, none", 2012.5, "/tmp/a", "", "<none>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rbversion_rbversion = row.version;
    th::Value item = th::NewFolderItem(row.nativePath, row.urlPath);
    EXPECT_EQ(PathOf(item.obj()), row.expected);
    // The one reference left is the test's own, so reading the path kept no lock on the item,
    // including in the rows that yield no path.
    EXPECT_EQ(host.RefCount(item.obj()), 1);
  }
}

TEST_F(Paths, PathIsComputedOnceAndTraced) {
  th::Value item = th::NewFolderItem("/tmp/once");
  DebuggingEnabled = 1;
  LogCapture log;
  rbPath p(item.obj());
  const char* first = p.GetUnixPath();
  // Counted after the first call, so the comparison below sees only reads made by the second one.
  const int reads = host.Calls("REALGetPropValueString");
  EXPECT_EQ(p.GetUnixPath(), first);
  EXPECT_EQ(host.Calls("REALGetPropValueString"), reads);
  EXPECT_TRUE(log.Contains("native path: /tmp/once"));

  rbversion_rbversion = 2012.0;
  // A new rbPath is needed here, since p already holds its path and would not consult the changed
  // version.
  rbPath old(item.obj());
  EXPECT_STREQ(old.GetUnixPath(), "/tmp/once");
  EXPECT_TRUE(log.Contains("url path: file:///tmp/once"));

  rbPath none(nullptr);
  EXPECT_EQ(none.GetUnixPath(), nullptr);
}

TEST_F(Paths, OpenCFILEWritesAndReadsUnderTheNameGiven) {
  const std::string path = Created("profil\xC3\xA9.icc");
  th::Value item = th::NewFolderItem(path);
  FILE* out = OpenCFILE(item.obj(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("icc", out);
  std::fclose(out);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0) << "written under the precomposed name";
  EXPECT_EQ(st.st_size, 3);

  FILE* in = OpenCFILE(item.obj(), "rb");
  ASSERT_NE(in, nullptr);
  // Zero-filled and larger than the three bytes read, so the text is still terminated for the
  // string comparison.
  char buffer[8] = {0};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in), 3u);
  EXPECT_STREQ(buffer, "icc");
  std::fclose(in);
  EXPECT_EQ(host.RefCount(item.obj()), 1);
}

// Streams are fully buffered with 1 MiB: half a megabyte written byte by
// byte has not reached the file before it is closed.
TEST_F(Paths, OpenCFILEBuffersOneMebibyte) {
  const std::string path = Created("buffered.bin");
  th::Value item = th::NewFolderItem(path);
  FILE* out = OpenCFILE(item.obj(), "wb");
  ASSERT_NE(out, nullptr);
  // 500000 bytes stay below the 1048576 of the buffer, so nothing is flushed on the way. The
  // repeating alphabet makes the byte at any offset predictable for the read below.
  for (int i = 0; i < 500000; i++) ASSERT_NE(std::fputc('a' + i % 26, out), EOF);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Opening with "wb" has already created the file, so stat succeeds but finds it empty; ftell
  // counts the buffered bytes as well.
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(std::ftell(out), 500000);
  ASSERT_EQ(std::fclose(out), 0);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 500000);

  // What lcms2 does with a stream: size by seeking to the end, then reads
  // at offsets.
  FILE* in = OpenCFILE(item.obj(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(std::ftell(in), 0);
  ASSERT_EQ(std::fseek(in, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(in), 500000);
  // Offset 27 holds 'a' + 27 % 26, which is 'b', and the next byte is 'c'.
  ASSERT_EQ(std::fseek(in, 27, SEEK_SET), 0);
  char two[2];
  ASSERT_EQ(std::fread(two, 1, 2, in), 2u);
  EXPECT_EQ(std::string(two, 2), "bc");
  ASSERT_EQ(std::fclose(in), 0);
}

TEST_F(Paths, Lcms2SavesAndOpensProfilesThroughOpenCFILE) {
  const std::string path = Created("srgb.icc");
  th::Value item = th::NewFolderItem(path);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  ASSERT_NE(srgb, nullptr);
  FILE* out = OpenCFILE(item.obj(), "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(cmsSaveProfileToStream(srgb, out));  // closes the stream
  cmsCloseProfile(srgb);

  // The profile takes over the stream, which must stay open until the profile is closed: lcms2
  // reads the header and tag directory on opening and fetches the tag's data only at cmsReadTag.
  cmsHPROFILE back = cmsOpenProfileFromStream(OpenCFILE(item.obj(), "rb"), "r");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(cmsGetColorSpace(back), cmsSigRgbData);
  EXPECT_TRUE(cmsIsTag(back, cmsSigRedColorantTag));
  EXPECT_NE(cmsReadTag(back, cmsSigRedColorantTag), nullptr);
  EXPECT_TRUE(cmsCloseProfile(back));  // closes the stream
}

TEST_F(Paths, OpenCFILEFailures) {
  DebuggingEnabled = 1;
  LogCapture log;
  EXPECT_EQ(OpenCFILE(nullptr, "rb"), nullptr);
  EXPECT_TRUE(log.Contains("ZVK Debug: folderitem is nil"));
  th::Value missing = th::NewFolderItem(dir_ + "/missing.icc");
  EXPECT_EQ(OpenCFILE(missing.obj(), "rb"), nullptr);
  // Both sources are empty, so there is no path whichever one the version selects.
  th::Value pathless = th::NewFolderItem("", "");
  EXPECT_EQ(OpenCFILE(pathless.obj(), "rb"), nullptr);
  EXPECT_EQ(host.TakeViolations().size(), 0u);
}

// ---- dictionaries

class Dictionaries : public BridgeTest {
 protected:
  // The setter cache lives in globals that outlast a test. Clearing it makes each test start
  // without a setter, so the lookup counts do not depend on the order of tests.
  void SetUp() override {
    BridgeTest::SetUp();
    LastDictionary = nullptr;
    LastDictionarySetter = nullptr;
    LastVTablePointer = nullptr;
    LastClassDefinition = nullptr;
  }
  th::Value Text(const std::string& s) { return host.NewString(s, th::kUTF8); }
  // A running total, so tests compare it with a value taken beforehand.
  int Lookups() { return host.Calls("REALLoadObjectMethod"); }
};

TEST_F(Dictionaries, SetterIsLookedUpOncePerClass) {
  th::Value first = th::NewDictionary();
  const int before = Lookups();
  for (int i = 0; i < 100; i++) {
    th::Value key = Text("k" + std::to_string(i));
    th::Value value = Text("v" + std::to_string(i));
    // The key and value strings are let go at the end of each pass, yet the entries are read back
    // after the loop, so the dictionary has to keep them itself.
    SetDictionaryValue(first.obj(), key.str(), value.str());
  }
  EXPECT_EQ(Lookups() - before, 1);
  auto entries = th::DictionaryEntries(first.obj());
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries[99], std::make_pair(std::string("k99"), std::string("v99")));

  // Another dictionary of the same class reuses the setter, also after the
  // caller let go of the last one.
  LastDictionary = nullptr;
  th::Value second = th::NewDictionary();
  SetDictionaryValue(second.obj(), Text("a").str(), Text("1").str());
  EXPECT_EQ(Lookups() - before, 1);

  // A dictionary of another class looks its own setter up, and so does the
  // first class again afterwards.
  th::Value other = th::NewDictionary("TestDictionary");
  SetDictionaryValue(other.obj(), Text("b").str(), Text("2").str());
  EXPECT_EQ(Lookups() - before, 2);
  SetDictionaryValue(first.obj(), Text("k0").str(), Text("again").str());
  EXPECT_EQ(Lookups() - before, 3);
  // Storing under a key already present replaces its value in place: k0 is still entry 0.
  EXPECT_EQ(th::DictionaryEntries(first.obj())[0].second, "again");
  EXPECT_EQ(th::DictionaryEntries(other.obj()).size(), 1u);
}

// The same address may come back as an object of another class once the
// first is gone: the cached setter must not be used for it.
TEST_F(Dictionaries, AddressAloneDoesNotReuseTheSetter) {
  th::Value d = th::NewDictionary();
  SetDictionaryValue(d.obj(), Text("a").str(), Text("1").str());
  // Makes the address match for certain, leaving the class word as the only difference the cache
  // can notice.
  LastDictionary = d.obj();
  auto* words = reinterpret_cast<void**>(d.obj());
  void* classWord = words[0];
  // The address of a local cannot equal the class word stored in d, so the comparison must fail.
  LastVTablePointer = &classWord;  // as if d were now of another class
  const int before = Lookups();
  SetDictionaryValue(d.obj(), Text("b").str(), Text("2").str());
  EXPECT_EQ(Lookups() - before, 1);
  // The lookup also refreshes the cached class word, so no pointer to the local stays behind after
  // the test.
  EXPECT_EQ(LastVTablePointer, classWord);
}

TEST_F(Dictionaries, NothingIsStoredWithoutDictionaryOrSetter) {
  SetDictionaryValue(nullptr, Text("a").str(), Text("1").str());
  DebuggingEnabled = 1;
  LogCapture log;
  // A MemoryBlock has no such setter.
  th::Value notADictionary = host.NewMemoryBlock(1);
  SetDictionaryValue(notADictionary.obj(), Text("a").str(), Text("1").str());
  EXPECT_TRUE(log.Contains("ZVK Debug: Failed to find dictionary setter"));
  EXPECT_TRUE(log.Contains("ZVK Debug: DictionarySetter is nil!"));
  EXPECT_EQ(LastDictionarySetter, nullptr);
}

// ---- the CoreFoundation URL stand-in

TEST(CFURL, FileSystemPathRoundTrip) {
  // Characters with a meaning in URLs are escaped, '%' itself as %25, so that decoding restores
  // the exact path. A directory gains a trailing slash in the URL and loses it again on the way
  // back.
  struct Row {
    const char* path;
    Boolean directory;
    const char* url;
    const char* back;
  } rows[] = {
      {"/tmp/a.icc", false, "file:///tmp/a.icc", "/tmp/a.icc"},
      {"/tmp/a b#c?d%e", false, "file:///tmp/a%20b%23c%3Fd%25e", "/tmp/a b#c?d%e"},
      {"/tmp/caf\xC3\xA9", false, "file:///tmp/caf%C3%A9", "/tmp/caf\xC3\xA9"},
      {"/tmp/dir", true, "file:///tmp/dir/", "/tmp/dir"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    CFStringRef path = CFStringCreateWithCString(nullptr, row.path, kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, row.directory);
    ASSERT_NE(url, nullptr);
    char text[256];
    // CFURLGetString follows the Get rule and its string is not released here; the results of the
    // Create and Copy calls are owned and released at the end of each pass.
    ASSERT_TRUE(CFStringGetCString(CFURLGetString(url), text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, row.url);
    CFStringRef back = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(CFStringGetCString(back, text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, row.back);
    CFRelease(back);
    CFRelease(url);
    CFRelease(path);
  }
  CFStringRef empty = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
  EXPECT_EQ(CFURLCreateWithFileSystemPath(kCFAllocatorDefault, empty, kCFURLPOSIXPathStyle, false), nullptr);
  EXPECT_EQ(CFURLCreateWithFileSystemPath(kCFAllocatorDefault, empty, kCFURLHFSPathStyle, false), nullptr);
  CFRelease(empty);
}

}  // namespace
