// Host exceptions, out-of-bounds messages, native exceptions and the debug log.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "bridge_fixture.h"
#include "rb_strings.h"

namespace {

using bridge_test::BridgeTest;
using bridge_test::LogCapture;

class Exceptions : public BridgeTest {};

// One expected exception. Nil and empty are kept apart here because the host records a nil message
// in a flag of its own.
struct Raised {
  const char* className;
  const char* message;  // nullptr: Message is nil
};

// Takes the pending exception off the host, so one call accounts for one raise and the next case
// starts with nothing pending.
void ExpectRaised(th::Host& host, const Raised& expected) {
  std::unique_ptr<th::Exception> e = host.TakeException();
  // A failed ASSERT returns from this helper only, which keeps the null pointer from being read
  // below; the calling loop still goes on to its next case.
  ASSERT_NE(e, nullptr) << "nothing was raised";
  EXPECT_EQ(e->className, expected.className);
  if (expected.message == nullptr) {
    EXPECT_TRUE(e->messageNil) << e->message;
  } else {
    EXPECT_FALSE(e->messageNil);
    EXPECT_EQ(e->message, expected.message);
  }
  EXPECT_EQ(e->errorNumber, 0);
}

// Class and text must arrive unchanged, non-ASCII letters included, with two exceptions in the
// table: an empty message arrives as nil, and an unknown class keeps its text but changes its
// class.
TEST_F(Exceptions, RaiseException) {
  struct Case {
    const char* className;
    const char* message;
    Raised expected;
  } cases[] = {
      {"NilObjectException", "Handle is nil", {"NilObjectException", "Handle is nil"}},
      {"OutOfMemoryException", "Fehler: Größe", {"OutOfMemoryException", "Fehler: Größe"}},
      {"UnsupportedOperationException", nullptr, {"UnsupportedOperationException", nullptr}},
      {"OutOfBoundsException", "", {"OutOfBoundsException", nullptr}},
      // A class the host does not know is raised as RuntimeException.
      {"NoSuchExceptionClass", "kept", {"RuntimeException", "kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    RaiseException(c.className, c.message);
    ExpectRaised(host, c.expected);
  }
}

// The max argument is exclusive, so the text prints max - 1: with min 1 and max 16 the value 16 is
// too big and the range reads 1 to 15. An empty or null method drops the "to method" part and
// leaves two spaces, and a null parameter name prints as "?". The last case holds both ends of the
// 64-bit range, where a difference of value and limit would overflow.
TEST_F(Exceptions, OutOfBoundsMessages) {
  struct Case {
    int64_t value, min, max;
    const char* param;
    const char* method;
    const char* text;
  } cases[] = {
      {5, 0, 3, "index", "", "The parameter index  is too big. Range is 0 to 2, but value is 5."},
      {16, 1, 16, "channelCount", "Constructor",
       "The parameter channelCount to method Constructor is too big. Range is 1 to 15, but value is 16."},
      {-1, 0, 3, "index", "", "The parameter index  is too small. Range is 0 to 2, but value is -1."},
      {7, 0, 3, nullptr, nullptr, "The parameter ?  is too big. Range is 0 to 2, but value is 7."},
      {INT64_MIN, 0, INT64_MAX, "n", "M",
       "The parameter n to method M is too small. Range is 0 to 9223372036854775806, but value is "
       "-9223372036854775808."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RaiseOutOfBoundsException(c.value, c.min, c.max, c.param, c.method);
    ExpectRaised(host, {"OutOfBoundsException", c.text});
  }
}

// Runs in a process of its own that starts with "PluginNewInstance" hidden:
// once a wrapper has found its service it keeps it.
TEST_F(Exceptions, WithoutNewInstanceNothingIsRaised) {
  // Hiding the service here would come too late if an earlier test had already raised something,
  // so the setting has to be there when the process starts.
  if (!host.settings().hidden.count("PluginNewInstance")) GTEST_SKIP() << "needs TESTHOST_HIDE=PluginNewInstance";
  RaiseException("NilObjectException", "Handle is nil");
  // Unhidden before the check, which also shows that the first raise was not stored up for later
  // delivery.
  host.Unhide("PluginNewInstance");
  EXPECT_EQ(host.TakeException(), nullptr);
  // Asked again once the service is there.
  RaiseException("NilObjectException", "Handle is nil");
  ExpectRaised(host, {"NilObjectException", "Handle is nil"});
}

// The more specific class has to win: out_of_range is itself a logic_error, yet it must give
// OutOfBoundsException and not the general RuntimeException. An empty what() ends the text with a
// full stop where the colon would be, and a thrown int has no text to pass on.
TEST_F(Exceptions, NativeExceptionsBecomeHostExceptions) {
  struct Thrower {
    void (*fn)();
    Raised expected;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, {"OutOfMemoryException", "Failed to allocate memory: std::bad_alloc"}},
      {[] { throw std::range_error("r"); }, {"OutOfBoundsException", "C++ reports range error: r"}},
      {[] { throw std::out_of_range("idx"); }, {"OutOfBoundsException", "C++ reports range error: idx"}},
      {[] { throw std::overflow_error(""); }, {"OutOfBoundsException", "C++ reports overflow error."}},
      {[] { throw std::underflow_error("u"); }, {"OutOfBoundsException", "C++ reports underflow error: u"}},
      {[] { throw std::logic_error("bad"); }, {"RuntimeException", "C++ Exception: bad"}},
      {[] { throw 42; }, {"RuntimeException", "Sorry, but there was an unnamed C++ Exception."}},
  };
  for (const Thrower& c : cases) {
    SCOPED_TRACE(c.expected.message);
    EXPECT_FALSE(RunMappingNativeExceptions(c.fn));
    ExpectRaised(host, c.expected);
  }
  // The return value tells whether the function ran to its end: true here, with nothing left
  // pending on the host.
  EXPECT_TRUE(RunMappingNativeExceptions([] {}));
  EXPECT_EQ(host.TakeException(), nullptr);
}

TEST_F(Exceptions, DebugLogLines) {
  LogCapture log;
  std::string longText(5000, 'x');
  // Of these 5000 characters 4095 are written; the rest is cut off.
  LogMessageX("%s", longText.c_str());
  // The formatted text is never taken as a format itself.
  LogMessageX("%s%s", ZVK_DEBUG_PREFIX, "100% %s %n");
  ZVK_TRACE("%s%s %lld", "not written", 1LL);
  DebuggingEnabled = 1;
  // The macro supplies the prefix for the first %s, so the arguments here start at the second. The
  // same call above, made with DebuggingEnabled at 0, adds no line, which leaves three in all.
  ZVK_TRACE("%s%s %lld", "written", 7LL);
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(4095, 'x'));
  EXPECT_EQ(lines[1], "ZVK Debug: 100% %s %n");
  EXPECT_EQ(lines[2], "ZVK Debug: written 7");
}

}  // namespace
