// LCMS2CIExyYZVK: a CIE xyY colour value (chromaticity and luminance), and
// the module's conversion and colour temperature of xyY values.
#include "module_functions.h"
#include "values.h"

REALobject xyY2XYZ(REALobject p) { return ConvertValue(p, cmsxyY2XYZ); }

// The correlated colour temperature of a white point in kelvin; 0.0 when
// lcms2 finds none.  A nil point is computed as 0, 0, 0.
double TempFromWhitePoint(REALobject whitePoint) {
  const cmsCIExyY point = GetLCMS2CIExyY(whitePoint);
  double temperature = 0.0;
  cmsTempFromWhitePoint(&temperature, &point);
  return temperature;
}

namespace {

using Members = ValueMembers<cmsCIExyY>;

constexpr auto& Constructor = Members::Construct;
constexpr auto& Constructor_Other = Members::ConstructFrom;
constexpr auto& Clone = Members::Clone;
REALobject GetXYZ(REALobject self, RBInteger) { return xyY2XYZ(self); }

REALmethodDefinition CIExyYMethods[] = {
    ZVK_METHOD(TempFromWhitePoint, , "TempFromWhitePoint as double"),
    ZVK_METHOD(Constructor, , "Constructor(X as double=0.0, Y as double=0.0, YY as double=0.0)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2CIExyYZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2CIExyYZVK"),
};

REALproperty CIExyYProperties[] = {
    ZVK_RECORD_PROPERTY(CIExyYData, x, "Double"),
    ZVK_RECORD_PROPERTY(CIExyYData, y, "Double"),
    ZVK_RECORD_PROPERTY_AS(YY, CIExyYData, Y, "Double"),
    ZVK_PROPERTY_READONLY(XYZ, "LCMS2CIEXYZZVK"),
};

}  // namespace

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2CIExyYClass =
    ClassBuilder::For<CIExyYData>(nullptr).Properties(CIExyYProperties).Methods(CIExyYMethods);
