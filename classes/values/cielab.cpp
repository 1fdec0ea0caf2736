// LCMS2CIELabZVK: a CIE L*a*b* colour value, and the module's conversions
// from Lab and colour differences.
#include "module_functions.h"
#include "values.h"

// The value converted to XYZ against `whitepoint` (lcms2's D50 when nil);
// nil for a nil value.
REALobject Lab2XYZ(REALobject p, REALobject whitepoint) { return ConvertValue(p, whitepoint, cmsLab2XYZ); }

REALobject Lab2LCh(REALobject p) { return ConvertValue(p, cmsLab2LCh); }

namespace {

// The records of both operands of a colour difference; false, with the
// exception raised, when either is nil.
bool DeltaOperands(REALobject first, REALobject second, const cmsCIELab** a, const cmsCIELab** b) {
  *a = CIELabRecord(first);
  *b = CIELabRecord(second);
  if (*a != nullptr && *b != nullptr) return true;
  return Refuse<bool>("NilObjectException", "no delta for nil objects.");
}

}  // namespace

double DeltaE(REALobject Lab1, REALobject Lab2) {
  const cmsCIELab *a, *b;
  return DeltaOperands(Lab1, Lab2, &a, &b) ? cmsDeltaE(a, b) : 0.0;
}

double CIE94DeltaE(REALobject Lab1, REALobject Lab2) {
  const cmsCIELab *a, *b;
  return DeltaOperands(Lab1, Lab2, &a, &b) ? cmsCIE94DeltaE(a, b) : 0.0;
}

double BFDdeltaE(REALobject Lab1, REALobject Lab2) {
  const cmsCIELab *a, *b;
  return DeltaOperands(Lab1, Lab2, &a, &b) ? cmsBFDdeltaE(a, b) : 0.0;
}

double CMCdeltaE(REALobject Lab1, REALobject Lab2, double l, double c) {
  const cmsCIELab *a, *b;
  return DeltaOperands(Lab1, Lab2, &a, &b) ? cmsCMCdeltaE(a, b, l, c) : 0.0;
}

double CIE2000DeltaE(REALobject Lab1, REALobject Lab2, double Kl, double Kc, double Kh) {
  const cmsCIELab *a, *b;
  return DeltaOperands(Lab1, Lab2, &a, &b) ? cmsCIE2000DeltaE(a, b, Kl, Kc, Kh) : 0.0;
}

namespace {

using Members = ValueMembers<cmsCIELab>;

// Moves a and b into the given ranges in place; the result is lcms2's.
RBBoolean DesaturateLab(REALobject self, double amax, double amin, double bmax, double bmin) {
  return cmsDesaturateLab(CIELabRecord(self), amax, amin, bmax, bmin) ? 1 : 0;
}

constexpr auto& XYZ = Lab2XYZ;
constexpr auto& Constructor = Members::Construct;
constexpr auto& Constructor_Other = Members::ConstructFrom;
constexpr auto& Clone = Members::Clone;
REALobject GetLCh(REALobject self, RBInteger) { return Lab2LCh(self); }

REALmethodDefinition CIELabMethods[] = {
    ZVK_METHOD(DesaturateLab, ,
               "DesaturateLab(amax as double, amin as double, bmax as double, bmin as double) as Boolean"),
    ZVK_METHOD(XYZ, , "XYZ(whitePoint as LCMS2CIEXYZZVK=nil) as LCMS2CIEXYZZVK"),
    ZVK_METHOD(Constructor, , "Constructor(L as double=0.0, a as double=0.0, b as double=0.0)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2CIELabZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2CIELabZVK"),
    ZVK_METHOD(DeltaE, , "DeltaE(Other as LCMS2CIELabZVK) as double"),
    ZVK_METHOD(CIE94DeltaE, , "CIE94DeltaE(Other as LCMS2CIELabZVK) as double"),
    ZVK_METHOD(BFDdeltaE, , "BFDdeltaE(Other as LCMS2CIELabZVK) as double"),
    ZVK_METHOD(CMCdeltaE, , "CMCdeltaE(Other as LCMS2CIELabZVK, l as double, c as double) as double"),
    ZVK_METHOD(CIE2000DeltaE, ,
               "CIE2000DeltaE(Other as LCMS2CIELabZVK, Kl as double = 1.0, Kc as double = 1.0, Kh as double = "
               "1.0) as double"),
};

REALproperty CIELabProperties[] = {
    ZVK_RECORD_PROPERTY(CIELabData, L, "Double"),
    ZVK_RECORD_PROPERTY_AS(A, CIELabData, a, "Double"),
    ZVK_RECORD_PROPERTY_AS(B, CIELabData, b, "Double"),
    ZVK_PROPERTY_READONLY(LCh, "LCMS2CIELChZVK"),
};

}  // namespace

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2CIELabClass =
    ClassBuilder::For<CIELabData>(nullptr).Properties(CIELabProperties).Methods(CIELabMethods);
