// Colour values, vectors, matrices and triples as every class file passes
// them: wrapping an lcms2 value in a new host object (NewLCMS2...ZVK) and
// reading one back (GetLCMS2...).
//
// Wrapping never raises: it gives nil when the host makes no object, and the
// object comes with the reference its creation gave it, for the caller to
// return, store or insert.  Reading a nil object gives zeros; a caller that
// treats nil otherwise (no value, NULL to lcms2, an error) tests for it first.
#pragma once

#include <lcms2.h>
#include <lcms2_plugin.h>

#include "member_kit.h"

// ---------------------------------------------------------------- colour values
// The host class of each lcms2 value struct.
template <typename Value>
REALclassDefinition& ValueClass();
template <>
inline REALclassDefinition& ValueClass<cmsCIEXYZ>() { return LCMS2CIEXYZClass; }
template <>
inline REALclassDefinition& ValueClass<cmsCIExyY>() { return LCMS2CIExyYClass; }
template <>
inline REALclassDefinition& ValueClass<cmsCIELab>() { return LCMS2CIELabClass; }
template <>
inline REALclassDefinition& ValueClass<cmsCIELCh>() { return LCMS2CIELChClass; }
template <>
inline REALclassDefinition& ValueClass<cmsJCh>() { return LCMS2JChClass; }
template <>
inline REALclassDefinition& ValueClass<cmsVEC3>() { return LCMS2Vec3Class; }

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
