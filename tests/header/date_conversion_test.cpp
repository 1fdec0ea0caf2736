// Date records to and from lcms2's broken-down time, with the library's
// objects linked in and the date objects made through the host.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "bridge_fixture.h"
#include "date.h"
#include "member_kit.h"
#include "testhost.h"

namespace {

class DateConversion : public bridge_test::BridgeTest {
 protected:
  void SetUp() override {
    bridge_test::BridgeTest::SetUp();
    RememberHostThread();
    // The linked copy of the class has not been registered; its records lie
    // where the host puts every record.
    LCMS2DateClass.forSystemUse = th::kInstanceDataOffset;
  }
};

struct tm Broken(int year, int mon, int mday, int hour, int min, int sec, int wday, int yday, int isdst) {
  struct tm t {};
  t.tm_year = year;
  t.tm_mon = mon;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_wday = wday;
  t.tm_yday = yday;
  t.tm_isdst = isdst;
  return t;
}

TEST_F(DateConversion, RoundTripsMoveTheYearBy1900BothWays) {
  const struct {
    int tmYear;
    int tmMon;
    int64_t year;
    int64_t month;
  } cases[] = {
      {123, 2, 2023, 3},     // 14 March 2023
      {-1900, 0, 0, 1},      // year 0 stays 0
      {1899, 11, 3799, 12},  // a broken-down year of 1899
      {2100, 5, 4000, 6},    // and of 2100
      {-1, -1, 1899, 0},     // month 0
      {INT_MAX, INT_MIN, int64_t{INT_MAX} + 1900, int64_t{INT_MIN} + 1},
  };
  for (const auto& c : cases) {
    const struct tm in = Broken(c.tmYear, c.tmMon, 14, 12, 30, 5, -1, -1, 0);
    th::Value date = th::Value::AdoptObject(NewLCMS2DateZVK(in));
    ASSERT_FALSE(date.isNil());
    EXPECT_EQ(host.Get(date, "Year").asInt(), c.year);
    EXPECT_EQ(host.Get(date, "Month").asInt(), c.month);
    EXPECT_EQ(host.Get(date, "DayOfWeek").asInt(), -1);
    const struct tm out = GetLCMS2Date(date.obj());
    EXPECT_EQ(out.tm_year, c.tmYear);
    EXPECT_EQ(out.tm_mon, c.tmMon);
    EXPECT_EQ(out.tm_mday, 14);
    EXPECT_EQ(out.tm_hour, 12);
    EXPECT_EQ(out.tm_min, 30);
    EXPECT_EQ(out.tm_sec, 5);
    EXPECT_EQ(out.tm_wday, -1);
    EXPECT_EQ(out.tm_yday, -1);
  }
}

TEST_F(DateConversion, NilAndExtremeRecords) {
  struct tm zero {};
  struct tm nil = GetLCMS2Date(nullptr);
  EXPECT_EQ(std::memcmp(&nil, &zero, sizeof zero), 0);

  // Every field keeps its low 32 bits, without overflowing on the way.
  th::Value date = th::Value::AdoptObject(NewLCMS2DateZVK(zero));
  auto* record = static_cast<DateData*>(host.Record(date));
  record->Year = INT64_MIN;
  record->Month = INT64_MIN;
  record->Day = int64_t{1} << 32 | 7;
  const struct tm out = GetLCMS2Date(date.obj());
  EXPECT_EQ(out.tm_year, static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(INT64_MIN) - 1900)));
  EXPECT_EQ(out.tm_mon, -1);
  EXPECT_EQ(out.tm_mday, 7);
  EXPECT_EQ(out.tm_gmtoff, 0);
  EXPECT_EQ(out.tm_zone, nullptr);
}

}  // namespace
