// LCMS2DateZVK: a date read from a profile, with its fields as integers and
// as the host's Date and DateTime.
#include "date.h"

#include "member_kit.h"

// The year is always moved by 1900 in both directions, so that every year a
// profile can hold (0 included) survives a round trip unchanged.
REALobject NewLCMS2DateZVK(const struct tm& time) {
  DateData* d = nullptr;
  REALobject date = NewObject<DateData>(LCMS2DateClass, &d);
  if (date == nullptr) return nullptr;
  d->Second = time.tm_sec;
  d->Minute = time.tm_min;
  d->Hour = time.tm_hour;
  d->Day = time.tm_mday;
  d->Month = static_cast<int64_t>(time.tm_mon) + 1;
  d->Year = static_cast<int64_t>(time.tm_year) + 1900;
  d->DayOfWeek = time.tm_wday;
  d->DayOfYear = time.tm_yday;
  d->Daylight = time.tm_isdst;
  return date;
}

namespace {

// The low 32 bits of a record field, computed without overflow.
int LowBits(int64_t value, int64_t minus = 0) {
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value) - static_cast<uint64_t>(minus)));
}

}  // namespace

struct tm GetLCMS2Date(REALobject date) {
  struct tm time {};
  const DateData* d = DateRecord(date);
  if (d == nullptr) return time;
  time.tm_sec = LowBits(d->Second);
  time.tm_min = LowBits(d->Minute);
  time.tm_hour = LowBits(d->Hour);
  time.tm_mday = LowBits(d->Day);
  time.tm_mon = LowBits(d->Month, 1);
  time.tm_year = LowBits(d->Year, 1900);
  time.tm_wday = LowBits(d->DayOfWeek);
  time.tm_yday = LowBits(d->DayOfYear);
  time.tm_isdst = LowBits(d->Daylight);
  return time;
}

namespace {

// The Date property carries flags of its own; start-up gives it the usual
// property flags on hosts that predate them.
constexpr uint32_t kDatePropertyFlags = 0x30A;

void TraceFields(const char* what, const DateData* d) {
  ZVK_TRACE("%s%s %lld, %lld, %lld, %lld, %lld, %lld", what, static_cast<long long>(d->Year),
            static_cast<long long>(d->Month), static_cast<long long>(d->Day), static_cast<long long>(d->Hour),
            static_cast<long long>(d->Minute), static_cast<long long>(d->Second));
}

// "Date" getter.  The host's Date class has had different constructors over
// the years; use the richest one it offers.
REALobject GetDate(REALobject instance, RBInteger) {
  const DateData* d = DateRecord(instance);
  if (d == nullptr) return nullptr;
  TraceFields("NewDate", d);
  HostRef date = HostRef::Adopt(REALnewInstance("Date"));
  if (!date) return nullptr;
  typedef void (*Ctor7)(REALobject, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, double);
  typedef void (*Ctor6)(REALobject, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger);
  if (auto c7 = reinterpret_cast<Ctor7>(REALLoadObjectMethod(
          date.get(),
          "Constructor(Year as Integer, Month as Integer, Day as Integer, Hour as Integer, Minute as "
          "Integer, Second as Integer, GMTOffset as Double)"))) {
    c7(date.get(), d->Year, d->Month, d->Day, d->Hour, d->Minute, d->Second, -10000.0);
    return date.Release();
  }
  if (auto c6 = reinterpret_cast<Ctor6>(REALLoadObjectMethod(
          date.get(),
          "Constructor(Year as Integer, Month as Integer, Day as Integer, hour as Integer, minute as "
          "Integer, second as Integer)"))) {
    c6(date.get(), d->Year, d->Month, d->Day, d->Hour, d->Minute, d->Second);
    return date.Release();
  }
  ZVK_TRACE("%s%s", "Date Constructor 3 missing!?");
  // A day that exists in every month, so that setting the month cannot roll
  // the date over.
  REALSetPropValueInteger(date.get(), "Day", 3);
  REALSetPropValueInteger(date.get(), "Year", d->Year);
  REALSetPropValueInteger(date.get(), "Month", d->Month);
  REALSetPropValueInteger(date.get(), "Day", d->Day);
  REALSetPropValueInteger(date.get(), "Hour", d->Hour);
  REALSetPropValueInteger(date.get(), "Minute", d->Minute);
  REALSetPropValueInteger(date.get(), "Second", d->Second);
  return date.Release();
}

// "DateTime" getter, for hosts from 2019.02 on.  A nil time zone gives the
// host's current one.
REALobject GetDateTime(REALobject instance, RBInteger) {
  const DateData* d = DateRecord(instance);
  if (d == nullptr) return nullptr;
  TraceFields("NewDateTime", d);
  ZVK_TRACE("%s%s %lld, %lld, %lld, %lld, %lld, %lld, %lld", "NewDateTime", static_cast<long long>(d->Year),
            static_cast<long long>(d->Month), static_cast<long long>(d->Day), static_cast<long long>(d->Hour),
            static_cast<long long>(d->Minute), static_cast<long long>(d->Second), 0LL);
  ZVK_TRACE("%s%s %p", "timezone", static_cast<void*>(nullptr));
  HostRef date = HostRef::Adopt(REALnewInstance("DateTime"));
  if (!date) return nullptr;
  typedef void (*Ctor)(REALobject, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger,
                       REALobject);
  if (auto c = reinterpret_cast<Ctor>(REALLoadObjectMethod(
          date.get(),
          "Constructor(year As integer, month As integer, day As integer, hour As integer = 0, minute "
          "As integer = 0, second As integer = 0, nanoseconds As Integer = 0, timezone As TimeZone = "
          "Nil)"))) {
    c(date.get(), d->Year, d->Month, d->Day, d->Hour, d->Minute, d->Second, 0, nullptr);
    return date.Release();
  }
  ZVK_TRACE("%s%s", "Failed to get constructor for DateTime.");
  return nullptr;
}

REALproperty DateClassProperties[] = {
    ZVK_FIELD_READONLY(DateData, Second, "Integer"),
    ZVK_FIELD_READONLY(DateData, Minute, "Integer"),
    ZVK_FIELD_READONLY(DateData, Hour, "Integer"),
    ZVK_FIELD_READONLY(DateData, Day, "Integer"),
    ZVK_FIELD_READONLY(DateData, Month, "Integer"),
    ZVK_FIELD_READONLY(DateData, Year, "Integer"),
    ZVK_FIELD_READONLY(DateData, DayOfWeek, "Integer"),
    ZVK_FIELD_READONLY(DateData, DayOfYear, "Integer"),
    ZVK_FIELD_READONLY(DateData, Daylight, "Integer"),
    ZVK_PROPERTY_READONLY_FLAGS(Date, "Date", kDatePropertyFlags),
    // Last: the class list registers it only on hosts that have DateTime.
    ZVK_PROPERTY_READONLY(DateTime, "DateTime"),
};

}  // namespace

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2DateClass =
    ClassBuilder::For<DateData>(nullptr).Properties(DateClassProperties);
