// LCMS2CIEXYZZVK: a CIE XYZ colour value, and the module's conversions from
// XYZ.
#include "module_functions.h"
#include "values.h"

// The value converted to CIE L*a*b* against `whitepoint` (lcms2's D50 when
// nil); nil for a nil value.
REALobject XYZ2Lab(REALobject p, REALobject whitepoint) { return ConvertValue(p, whitepoint, cmsXYZ2Lab); }

REALobject XYZ2xyY(REALobject p) { return ConvertValue(p, cmsXYZ2xyY); }

namespace {

using Members = ValueMembers<cmsCIEXYZ>;

constexpr char kSetX[] = "Setx";
constexpr char kSetY[] = "Sety";
constexpr char kSetZ[] = "Setz";

constexpr auto& Constructor = Members::Construct;
constexpr auto& Lab = XYZ2Lab;
REALobject GetxyY(REALobject self, RBInteger) { return XYZ2xyY(self); }

REALmethodDefinition CIEXYZMethods[] = {
    ZVK_METHOD(Constructor, , "Constructor(x as double=0.0, y as double=0.0, z as double=0.0)"),
    ZVK_METHOD(Lab, , "Lab(whitePoint as LCMS2CIEXYZZVK=nil) as LCMS2CIELabZVK"),
};

REALproperty CIEXYZProperties[] = {
    ZVK_RECORD_PROPERTY_TRACED(x, CIEXYZData, X, "Double", kSetX),
    ZVK_RECORD_PROPERTY_TRACED(y, CIEXYZData, Y, "Double", kSetY),
    ZVK_RECORD_PROPERTY_TRACED(z, CIEXYZData, Z, "Double", kSetZ),
    ZVK_PROPERTY_READONLY(xyY, "LCMS2CIExyYZVK"),
};

}  // namespace

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2CIEXYZClass =
    ClassBuilder::For<CIEXYZData>(nullptr).Properties(CIEXYZProperties).Methods(CIEXYZMethods);
