// LCMS2DateZVK: a date read from a profile, with its fields as integers and
// as the host's Date and DateTime.
#include <cstddef>

#include "classes.h"

namespace {

// "Date" getter.  The host's Date class has had different constructors over
// the years; use the richest one it offers.
REALobject GetAsDate(REALobject instance, RBInteger) {
  DateData* d = ClassData<DateData>(LCMS2DateClass, instance);
  if (d == nullptr) return nullptr;
  ZVK_TRACE("%s%s %lld, %lld, %lld, %lld, %lld, %lld", "NewDate", static_cast<long long>(d->Year),
            static_cast<long long>(d->Month), static_cast<long long>(d->Day), static_cast<long long>(d->Hour),
            static_cast<long long>(d->Minute), static_cast<long long>(d->Second));
  // A new Date is built on each read of the property, and its reference passes to the caller.
  // Changing the returned object leaves the record as it was.
  REALobject date = REALnewInstance("Date");
  if (date == nullptr) return nullptr;
  typedef void (*Ctor7)(REALobject, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, double);
  typedef void (*Ctor6)(REALobject, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger);
  // The lookup goes by the full declaration and yields null when the host lacks that constructor,
  // which leads on to the next form. The function type has to list the same parameters in the same
  // order, because the cast hides a mismatch from the compiler.
  if (auto c7 = reinterpret_cast<Ctor7>(REALLoadObjectMethod(
          date, "Constructor(Year as Integer, Month as Integer, Day as Integer, Hour as Integer, Minute as "
                "Integer, Second as Integer, GMTOffset as Double)"))) {
    c7(date, d->Year, d->Month, d->Day, d->Hour, d->Minute, d->Second, -10000.0);
    return date;
  }
  if (auto c6 = reinterpret_cast<Ctor6>(REALLoadObjectMethod(
          date, "Constructor(Year as Integer, Month as Integer, Day as Integer, hour as Integer, minute as "
                "Integer, second as Integer)"))) {
    c6(date, d->Year, d->Month, d->Day, d->Hour, d->Minute, d->Second);
    return date;
  }
  ZVK_TRACE("%s%s", "Date Constructor 3 missing!?");
  // A day that exists in every month, so that setting the month cannot roll
  // the date over.
  REALSetPropValueInteger(date, "Day", 3);
  // Suppose the new object starts on the 31st and the record says 15 February: setting Month to 2
  // straight away would give 31 February and roll into March. With the day at 3 it becomes 3
  // February, and then the 15th.
  REALSetPropValueInteger(date, "Year", d->Year);
  REALSetPropValueInteger(date, "Month", d->Month);
  // The real day goes in only after Year and Month, since they decide whether it exists: 29
  // February 2024 needs both 2024 and February in place first.
  REALSetPropValueInteger(date, "Day", d->Day);
  REALSetPropValueInteger(date, "Hour", d->Hour);
  REALSetPropValueInteger(date, "Minute", d->Minute);
  REALSetPropValueInteger(date, "Second", d->Second);
  return date;
}

// "DateTime" getter, for hosts from 2019.02 on.
REALobject GetAsDateTime(REALobject instance, RBInteger) {
  DateData* d = ClassData<DateData>(LCMS2DateClass, instance);
  if (d == nullptr) return nullptr;
  ZVK_TRACE("%s%s %lld, %lld, %lld, %lld, %lld, %lld", "NewDateTime", static_cast<long long>(d->Year),
            static_cast<long long>(d->Month), static_cast<long long>(d->Day), static_cast<long long>(d->Hour),
            static_cast<long long>(d->Minute), static_cast<long long>(d->Second));
  ZVK_TRACE("%s%s %lld, %lld, %lld, %lld, %lld, %lld, %lld", "NewDateTime", static_cast<long long>(d->Year),
            static_cast<long long>(d->Month), static_cast<long long>(d->Day), static_cast<long long>(d->Hour),
            static_cast<long long>(d->Minute), static_cast<long long>(d->Second), 0LL);
  ZVK_TRACE("%s%s %p", "timezone", static_cast<void*>(nullptr));
  REALobject date = REALnewInstance("DateTime");
  if (date == nullptr) return nullptr;
  typedef void (*Ctor)(REALobject, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger, RBInteger,
                       REALobject);
  if (auto c = reinterpret_cast<Ctor>(REALLoadObjectMethod(
          date, "Constructor(year As integer, month As integer, day As integer, hour As integer = 0, minute As "
                "integer = 0, second As integer = 0, nanoseconds As Integer = 0, timezone As TimeZone = Nil)"))) {
    // The record has no fraction of a second and no time zone, so this passes 0 nanoseconds and a
    // nil zone, the same values the declaration gives as defaults.
    c(date, d->Year, d->Month, d->Day, d->Hour, d->Minute, d->Second, 0, nullptr);
    return date;
  }
  ZVK_TRACE("%s%s", "Failed to get constructor for DateTime.");
  // Unlike GetAsDate there is no fallback through properties, so the instance whose constructor
  // was not run is released and the caller gets nil.
  REALUnlockObject(date);
  return nullptr;
}

// The name serves as both the property's name and the DateData member, so renaming a member also
// renames what Xojo code sees. The setter slot is null, unlike in the context's table, so the host
// is given no way to write the field.
#define DATE_FIELD(name)                                                                        \
  {nullptr, #name, "Integer", 0x6, 0, REAL_DIRECT_FIELD, nullptr, offsetof(DateData, name), {0, 0, 0}, \
   0, nullptr}

// The plain fields are read straight from the record, while Date and DateTime call their getters.
// DayOfWeek, DayOfYear and Daylight are only exposed here; neither getter uses them.
REALproperty DateClassProperties[] = {
    DATE_FIELD(Second),
    DATE_FIELD(Minute),
    DATE_FIELD(Hour),
    DATE_FIELD(Day),
    DATE_FIELD(Month),
    DATE_FIELD(Year),
    DATE_FIELD(DayOfWeek),
    DATE_FIELD(DayOfYear),
    DATE_FIELD(Daylight),
    {nullptr, "Date", "Date", 0x30A, 0, reinterpret_cast<void*>(GetAsDate), nullptr, 0, {0, 0, 0}, 0, nullptr},
    // Last, so that start-up can leave it out on hosts without DateTime.
    {nullptr, "DateTime", "DateTime", 0x6, 0, reinterpret_cast<void*>(GetAsDateTime), nullptr, 0, {0, 0, 0}, 0,
     nullptr},
};

}  // namespace

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2DateClass = [] {
  REALclassDefinition def = MakeClassDefinition("LCMS2DateZVK", sizeof(DateData), nullptr);
  def.properties = DateClassProperties;
  // The count follows the table, so a new row needs no change here, but it has to go above
  // DateTime to keep that row last.
  def.propertyCount = CountOf(DateClassProperties);
  return def;
}();
