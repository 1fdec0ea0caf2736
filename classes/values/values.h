// Colour values, vectors, matrices and triples as every class file passes
// them: wrapping an lcms2 value in a new host object (NewLCMS2...ZVK) and
// reading one back (GetLCMS2...); and the members the value classes share
// (ValueMembers) and those of the classes that hold three value objects
// (MemberClass), for their files to name after the Xojo members:
//   constexpr auto& Constructor = ValueMembers<cmsCIELab>::Construct;
// (their properties are record-field rows, ZVK_RECORD_PROPERTY).
//
// Wrapping never raises: it gives nil when the host makes no object, and the
// object comes with the reference its creation gave it, for the caller to
// return, store or insert.  Reading a nil object gives zeros; a caller that
// treats nil otherwise (no value, NULL to lcms2, an error) tests for it first.
#pragma once

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <array>

#include "member_kit.h"

// ---------------------------------------------------------------- colour values
// The host class of each lcms2 value struct, from the class records.
template <typename Value>
inline REALclassDefinition& ValueClass() {
  return RecordClass<Value>::Get();
}

// A new object of the value's class holding a copy of it; nil when the host
// makes none.
template <typename Value>
REALobject WrapValue(const Value& value) {
  return NewValue(ValueClass<Value>(), value);
}

// A copy of a value object's record; zeros for nil.
template <typename Value>
Value ReadValueOf(REALobject object) {
  Value value{};
  ReadValue(ValueClass<Value>(), object, &value);
  return value;
}

inline REALobject NewLCMS2CIEXYZZVK(const cmsCIEXYZ& value) { return WrapValue(value); }
inline REALobject NewLCMS2CIExyYZVK(const cmsCIExyY& value) { return WrapValue(value); }
inline REALobject NewLCMS2CIELabZVK(const cmsCIELab& value) { return WrapValue(value); }
inline REALobject NewLCMS2CIELChZVK(const cmsCIELCh& value) { return WrapValue(value); }
inline REALobject NewLCMS2JChZVK(const cmsJCh& value) { return WrapValue(value); }

inline cmsCIEXYZ GetLCMS2CIEXYZ(REALobject object) { return ReadValueOf<cmsCIEXYZ>(object); }
inline cmsCIExyY GetLCMS2CIExyY(REALobject object) { return ReadValueOf<cmsCIExyY>(object); }
inline cmsCIELab GetLCMS2CIELab(REALobject object) { return ReadValueOf<cmsCIELab>(object); }
inline cmsCIELCh GetLCMS2CIELCh(REALobject object) { return ReadValueOf<cmsCIELCh>(object); }
inline cmsJCh GetLCMS2JCh(REALobject object) { return ReadValueOf<cmsJCh>(object); }

// ---------------------------------------------------------------- vectors
// A new LCMS2Vec3ZVK holding *value; nil for NULL or when the host makes none.
REALobject NewLCMS2Vec3ZVK(const cmsVEC3* value);
// A new LCMS2Vec3ZVK with the value of `vector` (a zero vector for nil); nil
// only when the host makes none.
REALobject NewLCMS2Vec3ZVK(REALobject vector);
inline cmsVEC3 GetLCMS2Vec3(REALobject vector) { return ReadValueOf<cmsVEC3>(vector); }

// ---------------------------------------------------------------- matrices
// A new LCMS2Mat3ZVK whose rows are new vectors; nil when the host makes no
// matrix (a row it cannot make stays nil).
REALobject NewLCMS2Mat3ZVK(const cmsMAT3& matrix);
// The rows of a matrix object; a nil row reads as a zero row, a nil matrix
// as the zero matrix.
cmsMAT3 GetLCMS2Mat3(REALobject matrix);

// ---------------------------------------------------------------- triples
// A new LCMS2CIExyYTripleZVK whose members are new xyY objects; nil when the
// host makes no triple (a member it cannot make stays nil).
REALobject NewLCMS2CIExyYTripleZVK(const cmsCIExyYTRIPLE& triple);
// Red, Green and Blue of a triple object; a nil member or triple reads as
// zeros.
cmsCIExyYTRIPLE GetLCMS2CIExyYTriple(REALobject triple);

// ---------------------------------------------------------------- members of the value classes
template <typename Value>
struct ValueMembers {
  static Value* Record(REALobject self) { return ClassData<Value>(ValueClass<Value>(), self); }

  // Constructor(a, b, c): the three fields in record order.
  static void Construct(REALobject self, double a, double b, double c) { *Record(self) = Value{a, b, c}; }
  // Constructor(other): a copy of other's value, zeros for nil.
  static void ConstructFrom(REALobject self, REALobject other) { *Record(self) = ReadValueOf<Value>(other); }
  static REALobject Clone(REALobject self) { return WrapValue(*Record(self)); }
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

// The same for a conversion made against a white point (an XYZ object;
// lcms2's D50 for nil).
template <typename From, typename To>
REALobject ConvertValue(REALobject source, REALobject whitepoint, void (*convert)(const cmsCIEXYZ*, To*, const From*)) {
  if (source == nullptr) return nullptr;
  cmsCIEXYZ white;
  const bool hasWhite = ReadValue(LCMS2CIEXYZClass, whitepoint, &white);
  const From from = ReadValueOf<From>(source);
  To to{};
  convert(hasWhite ? &white : nullptr, &to, &from);
  return WrapValue(to);
}

// ---------------------------------------------------------------- three members
// The three object fields of a matrix or triple record, in record order.
inline std::array<REALobject*, 3> MemberFields(Mat3Data* record) { return {&record->V0, &record->V1, &record->V2}; }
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
//   using Members = MemberClass<CIExyYTripleData, CopyMember, ZeroMember>;
//   constexpr auto& Clone = Members::Clone;
// `copy` makes the member of a copy from the source's member, `zero` the
// member of an object built without a source.
template <typename Record, MemberCopier copy, MemberMaker zero>
struct MemberClass {
  static Record* RecordOf(REALobject object) { return ::RecordOf<Record>(object); }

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
    REALobject object = NewObject<Record>(RecordClass<Record>::Get(), &record);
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
