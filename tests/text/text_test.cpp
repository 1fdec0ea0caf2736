// Host text views: what each kind of host string reads as, which host calls
// and trace lines it takes, and that every string and string-data record
// goes back to the host.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "host_text.h"
#include "rb_text.h"

namespace {

using bridge_test::BridgeTest;
using bridge_test::LogCapture;
using Units16 = std::vector<uint16_t>;
using Units32 = std::vector<uint32_t>;

// Copies the units in machine byte order with an explicit byte count, so zero bytes inside
// survive: two units give four bytes even when a high byte is 0.
std::string Bytes16(const Units16& u) { return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2); }
std::string Bytes32(const Units32& u) { return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 4); }
// Writes the top byte first by shifting, so the result doesn't depend on the machine's own order:
// 0xE9 becomes 00 00 00 E9.
std::string BigEndian32(const Units32& u) {
  std::string out;
  for (uint32_t v : u) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  }
  return out;
}

// The trace lines of the text record itself (the byte views it makes on the
// way write lines of their own, with addresses).
std::vector<std::string> TextTrace(LogCapture& log) {
  // Lines without the debug prefix are dropped, and the rest are kept in order with the prefix cut
  // off, so a test can compare the whole list exactly. The `rfind(x, 0) == 0` tests below mean
  // "starts with x".
  std::vector<std::string> out;
  const std::string prefix = "ZVK Debug: ";
  for (const std::string& line : log.lines()) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = line.substr(prefix.size());
    if (rest.rfind("data ", 0) == 0 || rest.rfind("size ", 0) == 0 || rest.rfind("clear ", 0) == 0) continue;
    out.push_back(rest);
  }
  return out;
}

// Copies n units out of a view so that they outlive it and compare as a vector. A length of zero
// or less, such as the -1 of a view not made yet, gives an empty vector. T must be as wide as the
// view's own unit: the tests read `wchar_t` views as `uint32_t`, which needs a 4-byte `wchar_t`.
template <typename T>
std::vector<T> Units(const void* p, int64_t n) {
  const T* u = static_cast<const T*>(p);
  return std::vector<T>(u, u + (n > 0 ? n : 0));
}

// Fixture for the tests that need a host. It starts each test with normal string-data answers and,
// at the end, checks that no string-data record is still outstanding.
class Text : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    th::SetStringDataMode(th::StringDataMode::Normal);
  }
  void TearDown() override {
    // Texts local to the test body are destroyed by now, so a count above zero is a record that
    // was never given back. EXPECT rather than ASSERT lets the mode reset and the base teardown
    // still run.
    EXPECT_EQ(th::OutstandingStringData(), 0u) << "string-data records not disposed";
    // A test may end with another mode set: HostAnswersWithoutTerminatorOrData leaves it at Fail.
    th::SetStringDataMode(th::StringDataMode::Normal);
    BridgeTest::TearDown();
  }
  // A running total, so callers take the difference between two readings.
  int StringDataCalls() { return host.Calls("PluginGetStringData"); }
};

// One host string and what its views must hold. The 32-bit result has no "unset" form, so each row
// has to state it.
struct Row {
  const char* name;
  bool nil;
  std::string bytes;
  uint32_t encoding;
  std::optional<std::string> utf8;  // unset where the host's conversion decides
  // When unset, the UTF-16 block is skipped for the row, whereas an unset `utf8` skips just the
  // comparison and still checks the terminator.
  std::optional<Units16> utf16;
  Units32 utf32;
  bool inPlace;                        // ASCII and UTF-8 views alias the host's bytes
  std::vector<std::string> wideTrace;  // lines written by GetWChar alone
  // Counted from before the text is constructed, so calls made by the constructor are included.
  int wideHostConversions;             // PluginGetStringData calls GetWChar makes
};

// Each row is read through up to three separate texts, one per kind of view, so that a view made
// for one check can't spare another its conversion or change its trace.
TEST_F(Text, ViewsOfEveryKindOfHostString) {
  // The number in an "Illegal" trace line is the offset of the bad sequence, and decoding stops
  // there: "ab" C0 80 "cd" gives a, b and offset 2. Byte order marks are dropped and a reversed
  // one swaps what follows, so FFFE 6100 reads as 61. A pair joins as 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600. Some literals are split because a hex escape would otherwise swallow
  // following letters such as "cd".
  const Row rows[] = {
      {"nil", true, "", 0, "", Units16{}, {}, false, {}, 0},
      {"empty UTF-8", false, "", th::kUTF8, "", Units16{}, {}, true, {}, 0},
      {"ASCII in UTF-8", false, "abc", th::kUTF8, "abc", Units16{'a', 'b', 'c'}, {'a', 'b', 'c'}, true, {}, 0},
      {"ASCII with a zero byte",
       false,
       std::string("a\0b", 3),
       th::kASCII,
       std::string("a\0b", 3),
       Units16{'a', 0, 'b'},
       {'a', 0, 'b'},
       true,
       {},
       0},
      {"UTF-8 two-byte",
       false,
       "a\xC3\xA9",
       th::kUTF8,
       "a\xC3\xA9",
       Units16{0x61, 0xE9},
       {0x61, 0xE9},
       false,
       {"Try UTF8 to UTF32 conversion..."},
       1},
      {"UTF-8 three-byte",
       false,
       "\xE2\x82\xAC",
       th::kUTF8,
       "\xE2\x82\xAC",
       Units16{0x20AC},
       {0x20AC},
       false,
       {"Try UTF8 to UTF32 conversion..."},
       1},
      {"UTF-8 four-byte",
       false,
       "\xF0\x9F\x98\x80",
       th::kUTF8,
       "\xF0\x9F\x98\x80",
       Units16{0xD83D, 0xDE00},
       {0x1F600},
       false,
       {"Try UTF8 to UTF32 conversion..."},
       1},
      {"UTF-8 illegal",
       false,
       "ab\xC0\x80"
       "cd",
       th::kUTF8,
       "ab\xC0\x80"
       "cd",
       Units16{'a', 'b'},
       {'a', 'b'},
       false,
       {"Try UTF8 to UTF32 conversion...", "Illegal UTF-8 sequence! 2"},
       1},
      {"UTF-8 cut short",
       false,
       "a\xE2\x82",
       th::kUTF8,
       "a\xE2\x82",
       Units16{'a'},
       {'a'},
       false,
       {"Try UTF8 to UTF32 conversion...", "Illegal UTF-8 sequence! 1"},
       1},
      {"UTF-8 stray trailing byte",
       false,
       "a\x80",
       th::kUTF8,
       "a\x80",
       Units16{'a'},
       {'a'},
       false,
       {"Try UTF8 to UTF32 conversion...", "Illegal UTF-8 sequence! 1"},
       1},
      {"UTF-8 encoded surrogate",
       false,
       "a\xED\xA0\x80",
       th::kUTF8,
       "a\xED\xA0\x80",
       Units16{'a'},
       {'a'},
       false,
       {"Try UTF8 to UTF32 conversion...", "Illegal UTF-8 sequence! 1"},
       1},
      {"UTF-8 marks inside",
       false,
       "a\xEF\xBB\xBF"
       "b\xEF\xBF\xBE",
       th::kUTF8,
       "a\xEF\xBB\xBF"
       "b\xEF\xBF\xBE",
       Units16{'a', 'b'},
       {'a', 'b'},
       false,
       {"Try UTF8 to UTF32 conversion..."},
       1},
      {"UTF-16 no mark",
       false,
       Bytes16({0x61, 0xE9}),
       th::kUTF16,
       "a\xC3\xA9",
       Units16{0x61, 0xE9},
       {0x61, 0xE9},
       false,
       {"Try UTF16 to UTF32 conversion..."},
       1},
      {"UTF-16 machine-order mark",
       false,
       Bytes16({0xFEFF, 0x61, 0x62}),
       th::kUTF16,
       std::nullopt,
       Units16{0x61, 0x62},
       {0x61, 0x62},
       false,
       {"Try UTF16 to UTF32 conversion..."},
       1},
      {"UTF-16 reversed mark",
       false,
       Bytes16({0xFFFE, 0x6100, 0x6200}),
       th::kUTF16,
       std::nullopt,
       Units16{0x61, 0x62},
       {0x61, 0x62},
       false,
       {"Try UTF16 to UTF32 conversion...", "String is Little Endian. Swap."},
       1},
      {"UTF-16 surrogate pair",
       false,
       Bytes16({0xD83D, 0xDE00}),
       th::kUTF16,
       "\xF0\x9F\x98\x80",
       Units16{0xD83D, 0xDE00},
       {0x1F600},
       false,
       {"Try UTF16 to UTF32 conversion..."},
       1},
      {"UTF-16 lone high surrogate inside",
       false,
       Bytes16({0xD800, 0x41, 0x42}),
       th::kUTF16,
       std::nullopt,
       Units16{0xD800, 0x41, 0x42},
       {0x41, 0x42},
       false,
       {"Try UTF16 to UTF32 conversion..."},
       1},
      {"UTF-16 lone low surrogate last",
       false,
       Bytes16({0x41, 0xDC00}),
       th::kUTF16,
       std::nullopt,
       Units16{0x41, 0xDC00},
       {0x41, 0xDC00},
       false,
       {"Try UTF16 to UTF32 conversion..."},
       1},
      {"UTF-32",
       false,
       Bytes32({0x1F600, 0x61}),
       th::kUTF32,
       "\xF0\x9F\x98\x80"
       "a",
       Units16{0xD83D, 0xDE00, 0x61},
       {0x1F600, 0x61},
       false,
       {},
       1},
      {"UTF-32 reversed mark",
       false,
       Bytes32({0xFFFE0000u, 0x61000000u}),
       th::kUTF32,
       std::nullopt,
       std::nullopt,
       {0x61},
       false,
       {"String is Little Endian. Swap."},
       1},
      {"UTF-32 big-endian",
       false,
       BigEndian32({0x61, 0xE9}),
       th::kUTF32BE,
       "a\xC3\xA9",
       Units16{0x61, 0xE9},
       {0x61, 0xE9},
       false,
       {},
       1},
      {"MacRoman", false, "\x8E", th::kMacRoman, "\xC3\xA9", Units16{0xE9}, {0xE9}, false, {}, 1},
      {"ISO Latin 1", false, "\xE9", th::kISOLatin1, "\xC3\xA9", Units16{0xE9}, {0xE9}, false, {}, 1},
      {"Windows Latin 1", false, "\x80", th::kWindowsLatin1, "\xE2\x82\xAC", Units16{0x20AC}, {0x20AC}, false, {}, 1},
      // Rebuilt as MacRoman; the 32-bit view then comes the UTF-16 way.
      {"raw bytes",
       false,
       "A\x8E",
       th::kNoEncoding,
       "A\xC3\xA9",
       Units16{0x41, 0xE9},
       {0x41, 0xE9},
       false,
       {"Try UTF16 to UTF32 conversion..."},
       2},
      {"raw ASCII bytes", false, "AB", th::kNoEncoding, "AB", Units16{'A', 'B'}, {'A', 'B'}, true, {}, 0},
      {"unknown encoding",
       false,
       "ab",
       0x7777,
       "",
       Units16{},
       {},
       false,
       {"REALGetStringData failed.", "Try UTF16 to UTF32 conversion...", "REALGetStringData failed."},
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    th::Value s = row.nil ? th::Value() : host.NewString(row.bytes, row.encoding);
    {
      rbText t(s.str());
      const char* utf8 = t.UTF8();
      // ASSERT, because the lines below dereference the pointer; a failure ends the whole test,
      // not just this row.
      ASSERT_NE(utf8, nullptr);
      const int64_t n = t.UTF8Length();
      // The length is passed explicitly, since the row with a zero byte would otherwise be cut to
      // "a".
      if (row.utf8) EXPECT_EQ(std::string(utf8, static_cast<size_t>(n)), *row.utf8);
      EXPECT_EQ(utf8[n], 0) << "UTF-8 view not terminated";
      if (row.inPlace) {
        // A view that aliases the host's bytes has no record to give back, so both its owner and
        // its dispose entry stay empty.
        EXPECT_EQ(t.owned[rbText::kUTF8], nullptr);
        EXPECT_EQ(t.dispose[rbText::kUTF8], 0);
        EXPECT_EQ(std::string(t.ASCII(), static_cast<size_t>(t.ASCIILength())), row.bytes);
      }
    }
    if (row.utf16) {
      rbText t(s.str());
      const uint16_t* u = t.UTF16();
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(Units<uint16_t>(u, t.length[rbText::kUTF16]), *row.utf16);
      EXPECT_EQ(u[t.length[rbText::kUTF16]], 0);
    }
    {
      // Read before the text exists, so the constructor's calls count towards the row's total.
      const int before = StringDataCalls();
      LogCapture log;
      DebuggingEnabled = 1;
      rbText t(s.str());
      const wchar_t* w = t.GetWChar();
      // Switched off before the assertions, so the calls they make add no lines to the captured
      // trace and a failed ASSERT can't leave tracing on.
      DebuggingEnabled = 0;
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(Units<uint32_t>(w, t.WCharLength()), row.utf32);
      EXPECT_EQ(w[t.WCharLength()], 0) << "32-bit view not terminated";
      // This repeat comes before the call count is compared, so a second conversion would show up
      // there as well.
      EXPECT_EQ(t.GetWChar(), w) << "a view is made once";
      EXPECT_EQ(StringDataCalls() - before, row.wideHostConversions);
      // A nil string gets the shared empty buffer itself, checked by address and not just by its
      // zero length.
      if (row.nil) EXPECT_EQ(static_cast<const void*>(w), static_cast<const void*>(EmptyBufferUInt32));
      std::vector<std::string> trace = TextTrace(log);
      // The raw-bytes row's constructor writes nothing of its own either.
      EXPECT_EQ(trace, row.wideTrace);
    }
  }
}

// 0x8E is outside ASCII, so the raw string can't be taken as pure ASCII. The text swaps its source
// for a new host string that carries the same bytes under the MacRoman label: nothing is
// transcoded at this point.
TEST_F(Text, RawBytesAreRebuiltAsMacRoman) {
  th::Value s = host.NewString("A\x8E", th::kNoEncoding);
  rbText t(s.str());
  EXPECT_EQ(t.state, uint32_t(rbText::kStateUnicode));
  EXPECT_EQ(t.encoding, th::kMacRoman);
  EXPECT_EQ(t.error, 1);
  EXPECT_NE(t.source, s.str());
  EXPECT_EQ(host.StringBytes(t.source), "A\x8E");
}

// The state is set on construction, before a view is asked for. That is why "abc" marked UTF-8 is
// merely unchecked, while the same kind of content without an encoding is already known to be
// ASCII.
TEST_F(Text, StateFollowsTheEncoding) {
  struct Case {
    uint32_t encoding;
    std::string bytes;
    uint32_t state;
  } cases[] = {
      {th::kUTF8, "abc", rbText::kStateUnchecked},         {th::kMacRoman, "\x8E", rbText::kStateUnchecked},
      {th::kUTF16, Bytes16({'a'}), rbText::kStateUnicode}, {th::kUTF32LE, Bytes32({'a'}), rbText::kStateUnicode},
      {0x7777, "ab", rbText::kStateUnknownEncoding},       {th::kNoEncoding, "ab", rbText::kStatePureASCII},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    th::Value s = host.NewString(c.bytes, c.encoding);
    rbText t(s.str());
    EXPECT_EQ(t.state, c.state);
    // Only a text checked at once (raw bytes) has its in-place views already.
    EXPECT_EQ(t.length[rbText::kUTF8], c.state == rbText::kStatePureASCII ? 2 : -1);
    // Even for pure ASCII the 32-bit view waits for a request, since it needs widening and can't
    // alias the bytes.
    EXPECT_EQ(t.length[rbText::kUTF32], -1);
  }
  rbText nil(nullptr);
  EXPECT_EQ(nil.encoding, th::kASCII);
  EXPECT_EQ(nil.state, uint32_t(rbText::kStatePureASCII));
  // Lengths of 0 instead of -1 mean that the views of a nil text count as made from the start.
  for (int v = 0; v < rbText::kViewCount; v++) EXPECT_EQ(nil.length[v], 0);
}

// However the host answers, a view never reaches past the length the host
// reported, and every record handed out goes back.
TEST_F(Text, HostAnswersWithoutTerminatorOrData) {
  th::Value utf8 = host.NewString("a\xC3\xA9", th::kUTF8);
  th::Value roman = host.NewString("\x8E\x8F", th::kMacRoman);
  {
    th::SetStringDataMode(th::StringDataMode::Unterminated);
    rbText a(utf8.str());
    // Built without a length on purpose: this constructor scans for the terminator, so the view
    // must supply one even though the host did not.
    EXPECT_EQ(std::string(a.UTF8()), "a\xC3\xA9");
    rbText b(roman.str());
    EXPECT_EQ(Units<uint32_t>(b.GetWChar(), b.WCharLength()), (Units32{0xE9, 0xE8}));
    // Index 2 is just past the two converted units, 0xE9 and 0xE8, where the terminator belongs.
    EXPECT_EQ(b.GetWChar()[2], 0);
    rbText c(roman.str());
    EXPECT_EQ(Units<uint16_t>(c.UTF16(), c.UTF16Length()), (Units16{0xE9, 0xE8}));
  }
  // NoData and Fail both lead to empty, terminated views, but they differ in what is reported:
  // Fail alone sets the error and writes the trace line.
  for (th::StringDataMode mode : {th::StringDataMode::NoData, th::StringDataMode::Fail}) {
    th::SetStringDataMode(mode);
    DebuggingEnabled = 1;
    // Declared inside the loop so that each mode is judged by its own lines.
    LogCapture log;
    rbText a(utf8.str());
    EXPECT_EQ(a.UTF8Length(), 0);
    EXPECT_STREQ(a.UTF8(), "");
    rbText b(roman.str());
    EXPECT_EQ(b.WCharLength(), 0);
    EXPECT_EQ(b.GetWChar()[0], 0);
    const bool failed = mode == th::StringDataMode::Fail;
    EXPECT_EQ(a.error, failed ? 1 : 0);
    EXPECT_EQ(log.Contains("ZVK Debug: REALGetStringData failed."), failed);
    DebuggingEnabled = 0;
  }
}

// UTF-8, 32-bit and UTF-16 views are all requested, some of them twice, and together they may cost
// one host call. The two-byte sequences decode as C3 BC to 0xFC and C3 9F to 0xDF.
TEST_F(Text, EachViewIsConvertedOnce) {
  th::Value s = host.NewString("gr\xC3\xBC\xC3\x9F", th::kUTF8);
  rbText t(s.str());
  // Read after construction here, so the count covers the view calls alone.
  const int before = StringDataCalls();
  const char* first = t.UTF8();
  t.ConvertUTF8();
  t.GetWChar();
  t.UTF16();
  t.ConvertUTF32_viaUTF16();  // reads the UTF-16 view it already has
  EXPECT_EQ(t.UTF8(), first);
  EXPECT_EQ(StringDataCalls() - before, 1);
  EXPECT_EQ(Units<uint32_t>(t.GetWChar(), t.WCharLength()), (Units32{'g', 'r', 0xFC, 0xDF}));
}

TEST_F(Text, DamagedGuardStillReleasesEverything) {
  th::Value s = host.NewString("\x8E", th::kMacRoman);
  DebuggingEnabled = 1;
  LogCapture log;
  {
    rbText t(s.str());
    // Makes a view first, so that the destructor has a string-data record to give back as well as
    // the string; the fixture's teardown checks that record.
    t.GetWChar();
    t.guard1 = 7;
    t.guard2 = 9;
  }
  EXPECT_TRUE(log.Contains("ZVK Debug: Check1 in rbText invalid 7"));
  EXPECT_TRUE(log.Contains("ZVK Debug: Check2 in rbText invalid 9"));
  // One reference is left, the one held by `s`, so the text released its own despite both guards
  // being overwritten.
  EXPECT_EQ(host.RefCount(s.str()), 1);
}

TEST_F(Text, DestroyedRecordReadsAsEmpty) {
  th::Value s = host.NewString("a\xC3\xA9", th::kUTF8);
  // Placement new into a local buffer lets the destructor be called by hand, with no delete to
  // follow.
  alignas(rbText) unsigned char storage[sizeof(rbText)];
  rbText* t = new (storage) rbText(s.str());
  t->GetWChar();
  t->~rbText();
  EXPECT_EQ(t->source, nullptr);
  for (int v = 0; v < rbText::kViewCount; v++) {
    // Cleared to 0 and not to -1, the mark of a view still to be made.
    EXPECT_EQ(t->length[v], 0);
    EXPECT_EQ(t->owned[v], nullptr);
  }
  EXPECT_EQ(t->guard1, rbText::kGuard);
  EXPECT_EQ(host.RefCount(s.str()), 1);
}

// Cases sit on both sides of each limit. C2 80 is U+0080, the smallest two-byte value, while C1 BF
// would be an overlong 0x7F. E0 A0 80 is U+0800, ED 9F BF is U+D7FF, just below the surrogates,
// and F4 8F BF BF is U+10FFFF, the last code point. Five-byte forms and a length of zero are
// refused.
TEST(IsLegalUTF8, ReferenceRule) {
  struct Case {
    std::string bytes;
    bool legal;
  } cases[] = {
      {"a", true},
      {"\x7F", true},
      {"\x80", false},
      {"\xC1\xBF", false},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xC2\x7F", false},
      {"\xE0\x9F\x80", false},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Prints the bytes in escaped form, so a failing case can be recognised even when it isn't
    // printable.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(IsLegalUTF8(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<unsigned>(c.bytes.size())),
              c.legal);
  }
}

// ---- run as separate ctest entries, each with one service hidden

using MissingServices = Text;

// Without the host's byte count there is nothing to read in place: the
// views are empty rather than running to some terminator.
TEST_F(MissingServices, WithoutLenBInPlaceViewsAreEmpty) {
  // One pure ASCII string and one that isn't, since the two take different routes when the byte
  // count is available.
  for (const char* text : {"abc", "a\xC3\xA9"}) {
    th::Value s = host.NewString(text, th::kUTF8);
    rbText t(s.str());
    EXPECT_EQ(t.UTF8Length(), 0);
    EXPECT_STREQ(t.UTF8(), "");
    EXPECT_EQ(t.WCharLength(), 0);
  }
}

TEST_F(MissingServices, WithoutStringDataConversionsAreEmpty) {
  DebuggingEnabled = 1;
  LogCapture log;
  // UTF-16 input can't be read in place as UTF-8, so both views asked for below depend on the
  // hidden service.
  th::Value s = host.NewString(Bytes16({0x61, 0xE9}), th::kUTF16);
  rbText t(s.str());
  EXPECT_EQ(t.UTF8Length(), 0);
  EXPECT_EQ(t.WCharLength(), 0);
  EXPECT_EQ(t.error, 1);
  EXPECT_TRUE(log.Contains("ZVK Debug: REALGetStringData failed."));
  // Pure ASCII still needs nothing converted.
  th::Value ascii = host.NewString("ok", th::kUTF8);
  rbText a(ascii.str());
  // The ASCII bytes are widened one by one without the host's conversion, so this works while the
  // service is hidden.
  EXPECT_EQ(Units<uint32_t>(a.GetWChar(), a.WCharLength()), (Units32{'o', 'k'}));
}

}  // namespace
