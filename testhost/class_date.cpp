// The host's Date, DateTime and TimeZone classes, as far as a plug-in can
// reach them: the constructors Xojo offers for a given wall-clock time, the
// component properties, and the time zone each one ends up in.
//
// Date (the classic class) keeps its components and a GMTOffset in hours.
// Like Xojo's it never refuses a value: components out of range carry over
// (month 13 is January of the next year, day 0 the last day of the month
// before), also when a single property is set, which is why code setting
// the fields one by one sets a safe day first.  The constructors with six
// components take the current local offset, the one with a GMTOffset keeps
// the offset it is given, whatever its value.
//
// DateTime is immutable: made once by its constructor, whose nil time zone
// means the current one (a new TimeZone object holding the local offset at
// that date).  Using a DateTime whose constructor never ran, or running the
// constructor twice, is a violation.
//
// TESTHOST_DATE_CONSTRUCTORS=six  drops Date's GMTOffset constructor,
//                            none also the six-component one (older hosts).
#include <cstdlib>
#include <ctime>

#include "internal.h"

namespace th::detail {
namespace {

// ------------------------------------------------------------ calendar

// Days since 1970-01-01 of a proleptic Gregorian date whose month is 1-12.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Wall-clock components; a value beyond any calendar's reach is kept as it
// is rather than carried (the arithmetic would overflow).
struct Civil {
  int64_t year, month, day, hour, minute, second;
};
constexpr int64_t kReach = int64_t(1) << 40;

bool InReach(const Civil& c) {
  for (int64_t v : {c.year, c.month, c.day, c.hour, c.minute, c.second})
    if (v < -kReach || v > kReach) return false;
  return true;
}

// Seconds since 1970-01-01 00:00 of the wall-clock time, carrying every
// component that is out of range.
int64_t WallSeconds(const Civil& c) {
  const int64_t months = c.month - 1;
  const int64_t year = c.year + FloorDiv(months, 12);
  const int64_t month = months - FloorDiv(months, 12) * 12 + 1;
  const int64_t days = DaysFromCivil(year, month, 1) + c.day - 1;
  return days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

void Normalise(Civil* c) {
  if (!InReach(*c)) return;
  const int64_t seconds = WallSeconds(*c);
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  CivilFromDays(days, &c->year, &c->month, &c->day);
  c->hour = rest / 3600;
  c->minute = rest / 60 % 60;
  c->second = rest % 60;
}

// Xojo counts weekdays from Sunday = 1 and days of the year from 1.
int64_t DayOfWeek(const Civil& c) {
  if (!InReach(c)) return 0;
  const int64_t days = DaysFromCivil(c.year, c.month, c.day);
  return (days % 7 + 7 + 4) % 7 + 1;  // 1970-01-01 was a Thursday
}
int64_t DayOfYear(const Civil& c) {
  if (!InReach(c)) return 0;
  return DaysFromCivil(c.year, c.month, c.day) - DaysFromCivil(c.year, 1, 1) + 1;
}

// The local zone's offset from GMT in seconds at a wall-clock time.
int64_t LocalOffsetAt(const Civil& c) {
  struct tm t {};
  if (InReach(c) && c.year > -100000 && c.year < 100000) {
    t.tm_year = static_cast<int>(c.year - 1900);
    t.tm_mon = static_cast<int>(c.month - 1);
    t.tm_mday = static_cast<int>(c.day);
    t.tm_hour = static_cast<int>(c.hour);
    t.tm_min = static_cast<int>(c.minute);
    t.tm_sec = static_cast<int>(c.second);
  } else {
    time_t now = time(nullptr);
    localtime_r(&now, &t);
  }
  t.tm_isdst = -1;
  if (mktime(&t) == static_cast<time_t>(-1)) return 0;
  return t.tm_gmtoff;
}

Civil Now() {
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  return Civil{t.tm_year + 1900LL, t.tm_mon + 1LL, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// A live object of the named host class, or a violation.
template <typename Record>
Record* RecordFor(REALobject o, const char* cls, const char* service) {
  ObjHeader* h = CheckObject(o, service);
  if (!h) {
    if (!o) Violation(std::string(service) + ": nil " + cls + " " + S().Where());
    return nullptr;
  }
  if (!h->cls->IsA(FindClassInfo(cls))) {
    Violation(std::string(service) + ": object of class " + h->cls->name + " is not a " + cls + " " + S().Where());
    return nullptr;
  }
  return reinterpret_cast<Record*>(RecordOf(o));
}

REALproperty Property(const char* name, const char* type, void* getter, void* setter, uint64_t param) {
  REALproperty p{};
  p.name = name;
  p.type = type;
  p.flags = 0x6;
  p.getter = getter;
  p.setter = setter;
  p.param = param;
  return p;
}

// ------------------------------------------------------------ TimeZone

struct TimeZoneRecord {
  int64_t secondsFromGMT;
};

HostClassSpec MakeTimeZone() {
  HostClassSpec s;
  s.name = "TimeZone";
  s.dataSize = sizeof(TimeZoneRecord);
  s.properties.push_back(
      Property("SecondsFromGMT", "Integer", REAL_DIRECT_FIELD, nullptr, offsetof(TimeZoneRecord, secondsFromGMT)));
  return s;
}

// ------------------------------------------------------------ Date

struct DateRecord {
  Civil civil;
  double gmtOffset;  // hours
};

void DateInit(REALobject o) {
  auto* r = reinterpret_cast<DateRecord*>(RecordOf(o));
  r->civil = Now();
  r->gmtOffset = LocalOffsetAt(r->civil) / 3600.0;
}

void DateConstructor6(REALobject o, RBInteger year, RBInteger month, RBInteger day, RBInteger hour, RBInteger minute,
                      RBInteger second) {
  ServiceScope scope("Date.Constructor");
  auto* r = RecordFor<DateRecord>(o, "Date", scope.name());
  if (!r) return;
  r->civil = Civil{year, month, day, hour, minute, second};
  Normalise(&r->civil);
  r->gmtOffset = LocalOffsetAt(r->civil) / 3600.0;
}

void DateConstructor7(REALobject o, RBInteger year, RBInteger month, RBInteger day, RBInteger hour, RBInteger minute,
                      RBInteger second, double gmtOffset) {
  ServiceScope scope("Date.Constructor");
  auto* r = RecordFor<DateRecord>(o, "Date", scope.name());
  if (!r) return;
  r->civil = Civil{year, month, day, hour, minute, second};
  Normalise(&r->civil);
  r->gmtOffset = gmtOffset;
}

// Setting one component carries over like the constructors.
void SetDateComponent(REALobject o, uint64_t offset, RBInteger value) {
  ServiceScope scope("Date component");
  auto* r = RecordFor<DateRecord>(o, "Date", scope.name());
  if (!r) return;
  std::memcpy(reinterpret_cast<char*>(r) + offset, &value, sizeof value);
  Normalise(&r->civil);
}

RBInteger GetDateDayOfWeek(REALobject o, uint64_t) {
  auto* r = RecordFor<DateRecord>(o, "Date", "Date.DayOfWeek");
  return r ? DayOfWeek(r->civil) : 0;
}
RBInteger GetDateDayOfYear(REALobject o, uint64_t) {
  auto* r = RecordFor<DateRecord>(o, "Date", "Date.DayOfYear");
  return r ? DayOfYear(r->civil) : 0;
}

HostClassSpec MakeDate() {
  HostClassSpec s;
  s.name = "Date";
  s.dataSize = sizeof(DateRecord);
  s.init = &DateInit;
  const char* offered = std::getenv("TESTHOST_DATE_CONSTRUCTORS");
  const std::string constructors = offered ? Lower(offered) : "all";
  if (constructors == "all") {
    s.methods.push_back(REALmethodDefinition{
        reinterpret_cast<void*>(&DateConstructor7), nullptr,
        "Constructor(Year as Integer, Month as Integer, Day as Integer, Hour as Integer, Minute as Integer, "
        "Second as Integer, GMTOffset as Double)",
        0x4, 0, 0, 0});
  }
  if (constructors == "all" || constructors == "six") {
    s.methods.push_back(REALmethodDefinition{
        reinterpret_cast<void*>(&DateConstructor6), nullptr,
        "Constructor(Year as Integer, Month as Integer, Day as Integer, hour as Integer, minute as Integer, "
        "second as Integer)",
        0x4, 0, 0, 0});
  }
  void* set = reinterpret_cast<void*>(&SetDateComponent);
  s.properties = {
      Property("Year", "Integer", REAL_DIRECT_FIELD, set, offsetof(DateRecord, civil.year)),
      Property("Month", "Integer", REAL_DIRECT_FIELD, set, offsetof(DateRecord, civil.month)),
      Property("Day", "Integer", REAL_DIRECT_FIELD, set, offsetof(DateRecord, civil.day)),
      Property("Hour", "Integer", REAL_DIRECT_FIELD, set, offsetof(DateRecord, civil.hour)),
      Property("Minute", "Integer", REAL_DIRECT_FIELD, set, offsetof(DateRecord, civil.minute)),
      Property("Second", "Integer", REAL_DIRECT_FIELD, set, offsetof(DateRecord, civil.second)),
      Property("GMTOffset", "Double", REAL_DIRECT_FIELD, REAL_DIRECT_FIELD, offsetof(DateRecord, gmtOffset)),
      Property("DayOfWeek", "Integer", reinterpret_cast<void*>(&GetDateDayOfWeek), nullptr, 0),
      Property("DayOfYear", "Integer", reinterpret_cast<void*>(&GetDateDayOfYear), nullptr, 0),
  };
  return s;
}

// ------------------------------------------------------------ DateTime

struct DateTimeRecord {
  Civil civil;
  int64_t nanosecond;
  REALobject timezone;  // TimeZone, held
  int64_t constructed;
};

DateTimeRecord* ConstructedDateTime(REALobject o, const char* service) {
  auto* r = RecordFor<DateTimeRecord>(o, "DateTime", service);
  if (r && !r->constructed) {
    Violation(std::string(service) + ": DateTime used before its constructor ran " + S().Where());
    return nullptr;
  }
  return r;
}

void DateTimeConstructor(REALobject o, RBInteger year, RBInteger month, RBInteger day, RBInteger hour, RBInteger minute,
                         RBInteger second, RBInteger nanoseconds, REALobject timezone) {
  ServiceScope scope("DateTime.Constructor");
  auto* r = RecordFor<DateTimeRecord>(o, "DateTime", scope.name());
  if (!r) return;
  if (r->constructed) {
    Violation("DateTime.Constructor: called twice on one DateTime " + S().Where());
    return;
  }
  if (timezone && !RecordFor<TimeZoneRecord>(timezone, "TimeZone", scope.name())) return;
  r->civil = Civil{year, month, day, hour, minute, second};
  if (nanoseconds >= 0 && nanoseconds < 1000000000) {
    r->nanosecond = nanoseconds;
  } else if (nanoseconds > -kReach * 1000 && nanoseconds < kReach * 1000) {
    r->civil.second += FloorDiv(nanoseconds, 1000000000);
    r->nanosecond = nanoseconds - FloorDiv(nanoseconds, 1000000000) * 1000000000;
  }
  Normalise(&r->civil);
  if (timezone) {
    RetainObject(timezone);
  } else {
    timezone = AllocObject(FindClassInfo("TimeZone"), "TimeZone.Current for a DateTime");
    reinterpret_cast<TimeZoneRecord*>(RecordOf(timezone))->secondsFromGMT = LocalOffsetAt(r->civil);
  }
  r->timezone = timezone;
  r->constructed = 1;
}

void DateTimeDestructor(REALobject o) {
  auto* r = reinterpret_cast<DateTimeRecord*>(RecordOf(o));
  if (r->timezone) ReleaseObject(r->timezone);
  r->timezone = nullptr;
}

RBInteger GetDateTimeComponent(REALobject o, uint64_t offset) {
  ServiceScope scope("DateTime component");
  auto* r = ConstructedDateTime(o, scope.name());
  if (!r) return 0;
  RBInteger v;
  std::memcpy(&v, reinterpret_cast<char*>(r) + offset, sizeof v);
  return v;
}
RBInteger GetDateTimeDayOfWeek(REALobject o, uint64_t) {
  ServiceScope scope("DateTime.DayOfWeek");
  auto* r = ConstructedDateTime(o, scope.name());
  return r ? DayOfWeek(r->civil) : 0;
}
RBInteger GetDateTimeDayOfYear(REALobject o, uint64_t) {
  ServiceScope scope("DateTime.DayOfYear");
  auto* r = ConstructedDateTime(o, scope.name());
  return r ? DayOfYear(r->civil) : 0;
}
REALobject GetDateTimeTimezone(REALobject o, uint64_t) {
  ServiceScope scope("DateTime.Timezone");
  auto* r = ConstructedDateTime(o, scope.name());
  if (!r) return nullptr;
  RetainObject(r->timezone);  // the caller's reference
  return r->timezone;
}
// The moment itself: the wall-clock time less the zone's offset.
double GetSecondsFrom1970(REALobject o, uint64_t) {
  ServiceScope scope("DateTime.SecondsFrom1970");
  auto* r = ConstructedDateTime(o, scope.name());
  if (!r || !InReach(r->civil)) return 0;
  const int64_t offset = reinterpret_cast<TimeZoneRecord*>(RecordOf(r->timezone))->secondsFromGMT;
  return static_cast<double>(WallSeconds(r->civil) - offset) + r->nanosecond / 1e9;
}

HostClassSpec MakeDateTime() {
  HostClassSpec s;
  s.name = "DateTime";
  s.dataSize = sizeof(DateTimeRecord);
  s.destructor = &DateTimeDestructor;
  s.methods.push_back(REALmethodDefinition{
      reinterpret_cast<void*>(&DateTimeConstructor), nullptr,
      "Constructor(year As integer, month As integer, day As integer, hour As integer = 0, minute As integer = "
      "0, second As integer = 0, nanoseconds As Integer = 0, timezone As TimeZone = Nil)",
      0x4, 0, 0, 0});
  void* get = reinterpret_cast<void*>(&GetDateTimeComponent);
  s.properties = {
      Property("Year", "Integer", get, nullptr, offsetof(DateTimeRecord, civil.year)),
      Property("Month", "Integer", get, nullptr, offsetof(DateTimeRecord, civil.month)),
      Property("Day", "Integer", get, nullptr, offsetof(DateTimeRecord, civil.day)),
      Property("Hour", "Integer", get, nullptr, offsetof(DateTimeRecord, civil.hour)),
      Property("Minute", "Integer", get, nullptr, offsetof(DateTimeRecord, civil.minute)),
      Property("Second", "Integer", get, nullptr, offsetof(DateTimeRecord, civil.second)),
      Property("Nanosecond", "Integer", get, nullptr, offsetof(DateTimeRecord, nanosecond)),
      Property("DayOfWeek", "Integer", reinterpret_cast<void*>(&GetDateTimeDayOfWeek), nullptr, 0),
      Property("DayOfYear", "Integer", reinterpret_cast<void*>(&GetDateTimeDayOfYear), nullptr, 0),
      Property("Timezone", "TimeZone", reinterpret_cast<void*>(&GetDateTimeTimezone), nullptr, 0),
      Property("SecondsFrom1970", "Double", reinterpret_cast<void*>(&GetSecondsFrom1970), nullptr, 0),
  };
  return s;
}

HostClassRegistrar timeZoneClass(&MakeTimeZone);
HostClassRegistrar dateClass(&MakeDate);
HostClassRegistrar dateTimeClass(&MakeDateTime);

}  // namespace
}  // namespace th::detail
