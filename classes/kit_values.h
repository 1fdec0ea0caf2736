// Members shared by the value classes (colours and vectors, whose records
// are the lcms2 structs) and by the classes that hold three value objects
// (matrices and triples).  A class file names its member functions after the
// Xojo members and points them here:
//   constexpr auto& Constructor = ValueMembers<cmsCIELab>::Construct;
//   constexpr auto& GetL = ValueMembers<cmsCIELab>::Get<&cmsCIELab::L>;
#pragma once

#include <array>

#include "values.h"

// ---------------------------------------------------------------- values
template <typename Value>
struct ValueMembers {
  static Value* Record(REALobject self) { return ClassData<Value>(ValueClass<Value>(), self); }

  // Constructor(a, b, c): the three fields in record order.
  static void Construct(REALobject self, double a, double b, double c) { *Record(self) = Value{a, b, c}; }
  // Constructor(other): a copy of other's value, zeros for nil.
  static void ConstructFrom(REALobject self, REALobject other) { *Record(self) = ReadValueOf<Value>(other); }
  static REALobject Clone(REALobject self) { return WrapValue(*Record(self)); }

  template <double Value::*Field>
  static double Get(REALobject self, RBInteger) {
    return Record(self)->*Field;
  }
  template <double Value::*Field>
  static void Set(REALobject self, RBInteger, double value) {
    Record(self)->*Field = value;
  }
  // A setter that writes the new value to the debug log under `label`.
  template <double Value::*Field, const char* label>
  static void SetTraced(REALobject self, RBInteger, double value) {
    ZVK_TRACE("%s%s %f", label, value);
    Record(self)->*Field = value;
  }
};

// A value of kind From converted by lcms2 into a new object of kind To; nil
// for a nil source.
template <typename From, typename To>
REALobject ConvertValue(REALobject source, void (*convert)(To*, const From*)) {
  if (source == nullptr) return nullptr;
  const From from = ReadValueOf<From>(source);
  To to{};
  convert(&to, &from);
  return WrapValue(to);
}

// ---------------------------------------------------------------- three members
// The three object fields of a matrix or triple record, in record order.
inline std::array<REALobject*, 3> MemberFields(Mat3Data* record) {
  return {&record->V0, &record->V1, &record->V2};
}
inline std::array<REALobject*, 3> MemberFields(TripleData* record) {
  return {&record->Red, &record->Green, &record->Blue};
}

// Makes the new member that stands for `member` of a copied object; for nil
// it may give a zero-valued object or nil.
using MemberCopier = REALobject (*)(REALobject member);
// Makes the member of an object built without a source (a zero value).
using MemberMaker = REALobject (*)();

// The members of a class that holds three objects (matrix rows, triple
// members), for its file to name after the Xojo members:
//   using Members = MemberClass<TripleData, LCMS2CIExyYTripleClass, CopyMember, ZeroMember>;
//   constexpr auto& Clone = Members::Clone;
// `copy` makes the member of a copy from the source's member, `zero` the
// member of an object built without a source.
template <typename Record, REALclassDefinition& def, MemberCopier copy, MemberMaker zero>
struct MemberClass {
  static Record* RecordOf(REALobject object) { return ClassData<Record>(def, object); }

  // Constructor(a, b, c): holds the very objects given (nil allowed), each
  // with a lock of its own.
  static void Hold(REALobject self, REALobject a, REALobject b, REALobject c) {
    const std::array<REALobject*, 3> fields = MemberFields(RecordOf(self));
    KeepInField(*fields[0], a);
    KeepInField(*fields[1], b);
    KeepInField(*fields[2], c);
  }
  // Constructor: three new zero members.
  static void Construct(REALobject self) { Fill(RecordOf(self), nullptr); }
  // Constructor(other): copies of other's members; zero members for nil.
  static void ConstructFrom(REALobject self, REALobject other) { Fill(RecordOf(self), RecordOf(other)); }
  // A new object with copies of this one's members; nil when the host makes
  // none.
  static REALobject Clone(REALobject self) {
    Record* record = nullptr;
    REALobject object = NewObject<Record>(def, &record);
    if (object != nullptr) Fill(record, RecordOf(self));
    return object;
  }
  // The destructor: every member released and cleared.
  static void Destroy(REALobject self) {
    for (REALobject* field : MemberFields(RecordOf(self))) ReleaseField(*field);
  }

 private:
  // A member made from a field is made before that field is replaced, so
  // filling a record from itself is safe.
  static void Fill(Record* record, Record* source) {
    const std::array<REALobject*, 3> fields = MemberFields(record);
    for (size_t i = 0; i < fields.size(); i++) {
      REALobject made = source != nullptr ? copy(*MemberFields(source)[i]) : zero();
      KeepInField(*fields[i], HostRef::Adopt(made));
    }
  }
};
