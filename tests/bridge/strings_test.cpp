// Building host strings and memory blocks, and reading them back.  Runs as
// one ctest entry per host version: old hosts build strings without an
// encoding and set it afterwards, and only hosts from 2013.0 on build UTF-32.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "rb_strings.h"

namespace {

using bridge_test::BridgeTest;
using bridge_test::LogCapture;

class Strings : public BridgeTest {
 protected:
  // Takes over the reference the builder returned.
  th::Value Adopt(REALstring s) { return th::Value::AdoptString(s); }
};

// Lays the code points out in the machine's own byte order, four bytes each. The length is given
// explicitly because the bytes contain zeros: 'a' alone has three of them.
std::string Utf32(const std::vector<uint32_t>& cps) {
  return std::string(reinterpret_cast<const char*>(cps.data()), cps.size() * 4);
}

// Text without an encoding or in MacRoman is marked ASCII when all its bytes are below 0x80, and
// otherwise keeps the encoding it came with. UTF-16 and UTF-32 input comes back as UTF-8. The
// table holds for each host version the test runs against, whichever way the string is built
// there.
TEST_F(Strings, BuildUnicodeStringTable) {
  const std::string smile = "\xF0\x9F\x98\x80";
  const std::u16string hello16 = u"h\u00e9";
  // Two UTF-16 units make four bytes, one of them zero, so this too needs the explicit length.
  const std::string hello16Bytes(reinterpret_cast<const char*>(hello16.data()), hello16.size() * 2);
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t encoding;
    std::string expectBytes;
    uint32_t expectEncoding;
  } cases[] = {
      {"MacRoman but ASCII", "ab", th::kMacRoman, "ab", th::kASCII},
      {"MacRoman", "a\xE9", th::kMacRoman, "a\xE9", th::kMacRoman},
      {"no encoding, ASCII", "AB", th::kNoEncoding, "AB", th::kASCII},
      {"no encoding", "A\x8E", th::kNoEncoding, "A\x8E", th::kNoEncoding},
      {"Latin 1", "\xE9t\xE9", th::kISOLatin1, "\xE9t\xE9", th::kISOLatin1},
      {"Windows Latin 1", "\x80", th::kWindowsLatin1, "\x80", th::kWindowsLatin1},
      {"ASCII", "plain", th::kASCII, "plain", th::kASCII},
      {"UTF-8", "gr\xC3\xBC\xC3\x9F", th::kUTF8, "gr\xC3\xBC\xC3\x9F", th::kUTF8},
      {"UTF-16 to UTF-8", hello16Bytes, th::kUTF16, "h\xC3\xA9", th::kUTF8},
      {"UTF-32 to UTF-8", Utf32({0x1F600}), th::kUTF32, smile, th::kUTF8},
      {"UTF-32 mixed", Utf32({'a', 0xE9, 0x10FFFF}), th::kUTF32, "a\xC3\xA9\xF4\x8F\xBF\xBF", th::kUTF8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The length counts bytes, not characters: the UTF-16 case passes 4 for two letters. Adopting
    // the result gives its reference back at the end of each pass.
    th::Value s = Adopt(REALBuildUnicodeString(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), c.encoding));
    ASSERT_FALSE(s.isNil());
    EXPECT_EQ(host.StringBytes(s), c.expectBytes);
    EXPECT_EQ(host.StringEncoding(s), c.expectEncoding);
  }
}

// A zero length, a negative length and a null pointer each give nil, whatever the encoding, so
// callers must expect nil for empty text and not an empty string.
TEST_F(Strings, NoBytesGiveNil) {
  for (uint32_t encoding : {th::kMacRoman, th::kUTF16, th::kASCII, th::kUTF8, th::kUTF32, th::kNoEncoding}) {
    EXPECT_EQ(REALBuildUnicodeString("abc", 0, encoding), nullptr);
    EXPECT_EQ(REALBuildUnicodeString("abc", -1, encoding), nullptr);
    EXPECT_EQ(REALBuildUnicodeString(nullptr, 3, encoding), nullptr);
  }
  // The length is refused before a byte is read.
  static const char one = 'a';
  // 0x80000000 is 2147483648, one more than a signed 32-bit length can hold. Only one byte lies
  // behind the pointer, so reading before the length check would run past it.
  EXPECT_EQ(REALBuildUnicodeString(&one, 0x80000000LL, th::kUTF8), nullptr);
}

// From 2012.0 on, one call passes bytes and encoding together. Older hosts need two, and the
// encoding call must be counted too, or the string would keep whatever encoding the host gave it.
TEST_F(Strings, OldAndNewBuildServices) {
  host.ResetCounters();
  th::Value s = Adopt(REALBuildUnicodeString("abc", 3, th::kUTF8));
  ASSERT_FALSE(s.isNil());
  if (host.version() >= 2012.0) {
    EXPECT_EQ(host.Calls("REALBuildStringWithEncoding"), 1);
    EXPECT_EQ(host.Calls("REALBuildString"), 0);
  } else {
    EXPECT_EQ(host.Calls("REALBuildStringWithEncoding"), 0);
    EXPECT_EQ(host.Calls("REALBuildString"), 1);
    EXPECT_EQ(host.Calls("REALSetStringEncoding"), 1);
  }
}

// 300 code points are 1200 bytes of UTF-32, 600 UTF-16 units on the way, and 1200 bytes again as
// UTF-8. A buffer sized by code points instead of units would hold only half of the middle step.
TEST_F(Strings, ManyCodePointsAboveTheBasicPlane) {
  // More than fit the small buffer, each a surrogate pair on the way.
  std::vector<uint32_t> cps(300, 0x1F600);
  std::string bytes = Utf32(cps);
  th::Value s = Adopt(REALBuildUnicodeString(bytes.data(), static_cast<int64_t>(bytes.size()), th::kUTF32));
  ASSERT_FALSE(s.isNil());
  std::string expected;
  for (int i = 0; i < 300; i++) expected += "\xF0\x9F\x98\x80";
  EXPECT_EQ(host.StringBytes(s), expected);
}

TEST_F(Strings, OwnUTF32ConversionOnOldHosts) {
  if (host.version() >= 2013.0) GTEST_SKIP() << "the host converts UTF-32 itself";
  // Bytes that do not fill a last code point are left out.
  std::string partial = Utf32({0x1F600}) + "AB";
  // Six bytes hold one whole code point, 6 / 4 = 1, and the two bytes of "AB" are dropped.
  th::Value p = Adopt(REALBuildUnicodeString(partial.data(), 6, th::kUTF32));
  EXPECT_EQ(host.StringBytes(p), "\xF0\x9F\x98\x80");
  // The two invalid values are treated differently: the lone surrogate 0xD800 vanishes, while
  // 0x110000, one past the last code point, becomes U+FFFD, the three bytes EF BF BD.
  std::string bytes = Utf32({'a', 0xD800, 'b', 0x110000});
  th::Value s = Adopt(REALBuildUnicodeString(bytes.data(), static_cast<int64_t>(bytes.size()), th::kUTF32));
  EXPECT_EQ(host.StringBytes(s), "ab\xEF\xBF\xBD");
}

TEST_F(Strings, UnknownEncodingIsLoggedAndPassedOn) {
  LogCapture log;
  DebuggingEnabled = 1;
  th::Value s = Adopt(REALBuildUnicodeString("abc", 3, 0x7777));
  // 30583 is 0x7777 in decimal. The line is written only because debugging was switched on above;
  // the fixture's TearDown switches it off again.
  EXPECT_TRUE(log.Contains("ZVK Debug: Unknown encoding in REALBuildUnicodeString 30583"));
  // The host may refuse the encoding and give nil; if it does build a string, the number must come
  // through unchanged.
  if (!s.isNil()) EXPECT_EQ(host.StringEncoding(s), 0x7777u);
}

// A view of a string holds a reference of its own while it lives: the count goes from 1 to 2 and
// back. The inner scopes end the views before the count is read again.
TEST_F(Strings, DataViews) {
  th::Value s = host.NewString("h\xC3\xA9llo", th::kUTF8);
  {
    rbData view(s.str());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data), view.size), "h\xC3\xA9llo");
    EXPECT_EQ(host.RefCount(s.str()), 2);
  }
  EXPECT_EQ(host.RefCount(s.str()), 1);

  th::Value mb = host.NewMemoryBlock(16);
  {
    // The 3 and 4 do not narrow the view: it starts at the block's first byte and spans all 16.
    rbData view(reinterpret_cast<REALmemoryBlock>(mb.obj()), 3, 4);
    EXPECT_EQ(view.data, host.MemoryBlockData(mb));
    EXPECT_EQ(view.size, 16u);
  }
  // The casts choose between the string and the memory block constructor, as a bare nullptr would
  // fit both. Nil gives an empty view either way.
  rbData none(static_cast<REALstring>(nullptr));
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.size, 0u);
  rbData noBlock(static_cast<REALmemoryBlock>(nullptr));
  EXPECT_EQ(noBlock.data, nullptr);
  EXPECT_EQ(noBlock.size, 0u);
}

TEST_F(Strings, BuildMemoryBlock) {
  const char bytes[] = "0123456789";
  th::Value mb = th::Value::AdoptObject(REALBuildMemoryblock(bytes, 10));
  ASSERT_FALSE(mb.isNil());
  EXPECT_EQ(host.MemoryBlockSize(mb), 10);
  EXPECT_EQ(std::memcmp(host.MemoryBlockData(mb), bytes, 10), 0);

  // Nothing to copy gives nil quietly, unlike a failed allocation, which also raises.
  EXPECT_EQ(REALBuildMemoryblock(bytes, 0), nullptr);
  EXPECT_EQ(REALBuildMemoryblock(nullptr, 10), nullptr);
  EXPECT_EQ(host.TakeException(), nullptr);
}

// Both failure modes must look alike to the caller: nil is returned and an OutOfMemoryException
// names the size asked for.
TEST_F(Strings, MemoryBlockThatCannotBeMade) {
  static std::vector<char> big(1048576, 'x');
  for (th::MemoryBlockMode mode : {th::MemoryBlockMode::Fail, th::MemoryBlockMode::Short}) {
    host.SetMemoryBlockMode(mode);
    EXPECT_EQ(REALBuildMemoryblock(big.data(), 1048576), nullptr);
    // Set back before the assertions, because a failed ASSERT leaves the test at once and would
    // leave the mode behind.
    host.SetMemoryBlockMode(th::MemoryBlockMode::Normal);
    std::unique_ptr<th::Exception> e = host.TakeException();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->className, "OutOfMemoryException");
    EXPECT_EQ(e->message, "Failed to allocate a memoryblock with 1048576 bytes in size.");
  }
  // Without the exception-handler service the same steps run inline.
  host.Hide("PluginCallFunctionWithExceptionHandler");
  th::Value mb = th::Value::AdoptObject(REALBuildMemoryblock("ab", 2));
  host.Unhide("PluginCallFunctionWithExceptionHandler");
  EXPECT_EQ(host.MemoryBlockSize(mb), 2);
}

TEST_F(Strings, CFStringOfHostStrings) {
  struct Case {
    std::string bytes;
    uint32_t encoding;
    bool hideHostCF;
    std::u16string expected;
  } cases[] = {
      {"\x8E", th::kNoEncoding, false, u"\u00e9"},  // raw bytes read as MacRoman
      {"caf\xC3\xA9", th::kUTF8, false, u"caf\u00e9"},     {"caf\xC3\xA9", th::kUTF8, true, u"caf\u00e9"},
      {"\xE9", th::kISOLatin1, true, u"\u00e9"},           {Utf32({0x1F600, 'a'}), th::kUTF32, true, u"\U0001F600a"},
      {std::string("h\0i\0", 4), th::kUTF16, true, u"hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    th::Value s = host.NewString(c.bytes, c.encoding);
    if (c.hideHostCF) host.Hide("REALGetStringCFString");
    CFStringRef cf = RBString2CFString(s.str());
    if (c.hideHostCF) host.Unhide("REALGetStringCFString");
    ASSERT_NE(cf, nullptr);
    // CFString lengths count UTF-16 units, so U+1F600 followed by 'a' needs room for three.
    std::u16string units(static_cast<size_t>(CFStringGetLength(cf)), u'\0');
    CFStringGetCharacters(cf, CFRangeMake(0, CFStringGetLength(cf)), reinterpret_cast<UniChar*>(&units[0]));
    // The caller owns the string that RBString2CFString returns and has to release it.
    CFRelease(cf);
    EXPECT_TRUE(units == c.expected);
  }
  EXPECT_EQ(RBString2CFString(nullptr), nullptr);
}

}  // namespace
