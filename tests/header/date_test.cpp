// Dates read from a profile header, and the host's Date and DateTime made
// from them.  The same tests run under hosts that offer fewer constructors,
// no method lookup, no Date classes at all, or no DateTime (before 2019.02).
#include <atomic>
#include <ctime>

#include "header_fixtures.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class Dates : public header::HeaderTest {
 protected:
  // The creation date of a profile whose header says y-m-d h:m:s.
  th::Value HeaderDate(const std::vector<uint16_t>& ymdhms) {
    th::Value p = Open(header::WithHeaderDate(header::SRGBBytes(), ymdhms));
    return host.Get(p, "HeaderCreationDateTime");
  }
  bool refused() const { return Env("TESTHOST_REFUSE").find("Date") != std::string::npos; }
  bool noLookup() const { return Env("TESTHOST_HIDE") == "REALLoadObjectMethod"; }
  std::string constructors() const {
    return Env("TESTHOST_DATE_CONSTRUCTORS").empty() ? "all" : Env("TESTHOST_DATE_CONSTRUCTORS");
  }
  // The local zone's offset in seconds at a wall-clock time.
  static long LocalOffset(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    mktime(&t);
    return t.tm_gmtoff;
  }
};

TEST_F(Dates, HeaderDateFields) {
  const struct {
    std::vector<uint16_t> header;
    int64_t year;
  } cases[] = {{{2023, 3, 14, 12, 30, 5}, 2023},
               {{0, 3, 14, 12, 30, 5}, 0},
               {{1899, 3, 14, 12, 30, 5}, 1899},
               {{65535, 3, 14, 12, 30, 5}, 65535}};
  for (const auto& c : cases) {
    th::Value date = HeaderDate(c.header);
    ASSERT_FALSE(date.isNil());
    const struct {
      const char* field;
      int64_t value;
    } fields[] = {{"Year", c.year}, {"Month", 3},      {"Day", 14},       {"Hour", 12},   {"Minute", 30},
                  {"Second", 5},    {"DayOfWeek", -1}, {"DayOfYear", -1}, {"Daylight", 0}};
    for (const auto& f : fields) EXPECT_EQ(host.Get(date, f.field).asInt(), f.value) << f.field << c.year;
    EXPECT_TRUE(host.Set(date, "Year", th::Int(1)).failed());  // read-only
    host.TakeCallErrors();
  }
}

TEST_F(Dates, HostDateKeepsTheWallClockTime) {
  th::Value date = HeaderDate({2023, 3, 14, 12, 30, 5});
  th::Value d = host.Get(date, "Date");
  EXPECT_FALSE(d.raised());
  if (refused()) {
    EXPECT_TRUE(d.isNil());
    return;
  }
  ASSERT_FALSE(d.isNil());
  const struct {
    const char* field;
    int64_t value;
  } fields[] = {{"Year", 2023}, {"Month", 3}, {"Day", 14}, {"Hour", 12}, {"Minute", 30}, {"Second", 5}};
  for (const auto& f : fields) EXPECT_EQ(host.Get(d, f.field).asInt(), f.value) << f.field;
  EXPECT_EQ(host.Get(d, "DayOfWeek").asInt(), 3);  // a Tuesday
  // The GMT offset is what the richest constructor was given, else the
  // host's own.
  const double offset = host.Get(d, "GMTOffset").asDouble();
  if (noLookup() || constructors() == "none") {
    EXPECT_NE(offset, -10000.0);
  } else if (constructors() == "all") {
    EXPECT_EQ(offset, -10000.0);
  } else {
    EXPECT_EQ(offset, LocalOffset(2023, 3, 14, 12, 30, 5) / 3600.0);
  }
}

TEST_F(Dates, HostDateTimeIsInTheCurrentTimeZone) {
  th::Value date = HeaderDate({2023, 7, 1, 23, 59, 59});
  const bool registered = host.version() >= 2019.02;
  th::Value dt = host.Get(date, "DateTime");
  if (!registered) {
    EXPECT_TRUE(dt.failed());
    host.TakeCallErrors();
    return;
  }
  EXPECT_FALSE(dt.raised());
  if (refused() || noLookup()) {
    EXPECT_TRUE(dt.isNil());
    return;
  }
  ASSERT_FALSE(dt.isNil());
  const struct {
    const char* field;
    int64_t value;
  } fields[] = {{"Year", 2023}, {"Month", 7},   {"Day", 1},       {"Hour", 23},
                {"Minute", 59}, {"Second", 59}, {"Nanosecond", 0}};
  for (const auto& f : fields) EXPECT_EQ(host.Get(dt, f.field).asInt(), f.value) << f.field;
  const long offset = LocalOffset(2023, 7, 1, 23, 59, 59);
  th::Value zone = host.Get(dt, "Timezone");
  ASSERT_FALSE(zone.isNil());
  EXPECT_EQ(host.Get(zone, "SecondsFromGMT").asInt(), offset);
  struct tm utc {};
  utc.tm_year = 123;
  utc.tm_mon = 6;
  utc.tm_mday = 1;
  utc.tm_hour = 23;
  utc.tm_min = 59;
  utc.tm_sec = 59;
  EXPECT_EQ(host.Get(dt, "SecondsFrom1970").asDouble(), double(timegm(&utc) - offset));
}

// A profile date the host's classes cannot hold as such (month 0, hour 25)
// is handed over unchanged; the host carries it over.
TEST_F(Dates, OutOfRangeFieldsGoToTheHostUnchanged) {
  th::Value date = HeaderDate({2023, 0, 31, 25, 0, 0});
  ASSERT_FALSE(date.isNil());
  EXPECT_EQ(host.Get(date, "Month").asInt(), 0);
  EXPECT_EQ(host.Get(date, "Hour").asInt(), 25);
  th::Value d = host.Get(date, "Date");
  if (refused()) return;
  ASSERT_FALSE(d.isNil());
  // December 31 2022, 25:00 is January 1 2023, 01:00.
  EXPECT_EQ(host.Get(d, "Year").asInt(), 2023);
  EXPECT_EQ(host.Get(d, "Month").asInt(), 1);
  EXPECT_EQ(host.Get(d, "Day").asInt(), 1);
  EXPECT_EQ(host.Get(d, "Hour").asInt(), 1);
}

}  // namespace

// The host's clock, as the test sets it: a new host Date starts at "now",
// and the date the library hands over is set into it field by field when
// the host offers no constructor that takes the fields.
std::atomic<time_t> gClock{0};
extern "C" time_t time(time_t* out) {
  time_t now = gClock.load();
  if (now == 0) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  if (out != nullptr) *out = now;
  return now;
}

namespace {

// Set one by one into a Date that starts on the 31st, a February date would
// roll over into March when the month came before the day; the day is set
// to 3 first, which every month has.
TEST_F(Dates, FieldsSetOneByOneDoNotRollOver) {
  struct Case {
    std::vector<int> now;  // y, m, d of the host's clock
    std::vector<uint16_t> header;
  };
  const Case cases[] = {
      {{2023, 1, 31}, {2023, 2, 14, 10, 20, 30}},
      {{2024, 3, 31}, {2023, 2, 28, 23, 59, 59}},
      {{2024, 1, 30}, {2021, 4, 30, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    struct tm t {};
    t.tm_year = c.now[0] - 1900;
    t.tm_mon = c.now[1] - 1;
    t.tm_mday = c.now[2];
    t.tm_hour = 12;
    t.tm_isdst = -1;
    gClock = mktime(&t);
    th::Value date = HeaderDate(c.header);
    ASSERT_FALSE(date.isNil());
    th::Value d = host.Get(date, "Date");
    gClock = 0;
    if (refused()) continue;
    ASSERT_FALSE(d.isNil());
    const char* fields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
    for (int i = 0; i < 6; i++) EXPECT_EQ(host.Get(d, fields[i]).asInt(), c.header[i]) << fields[i] << " " << c.now[2];
  }
}

}  // namespace
