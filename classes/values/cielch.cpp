// LCMS2CIELChZVK: a CIE LCh colour value (lightness, chroma, hue angle), and
// the module's conversion from LCh.
#include "module_functions.h"
#include "values.h"

REALobject LCh2Lab(REALobject p) { return ConvertValue(p, cmsLCh2Lab); }

namespace {

using Members = ValueMembers<cmsCIELCh>;

constexpr auto& Constructor = Members::Construct;
constexpr auto& Constructor_Other = Members::ConstructFrom;
constexpr auto& Clone = Members::Clone;
REALobject GetLab(REALobject self, RBInteger) { return LCh2Lab(self); }

REALmethodDefinition CIELChMethods[] = {
    ZVK_METHOD(Constructor, , "Constructor(L as double=0.0, C as double=0.0, h as double=0.0)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2CIELChZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2CIELChZVK"),
};

REALproperty CIELChProperties[] = {
    ZVK_RECORD_PROPERTY(CIELChData, L, "Double"),
    ZVK_RECORD_PROPERTY(CIELChData, C, "Double"),
    ZVK_RECORD_PROPERTY(CIELChData, h, "Double"),
    ZVK_PROPERTY_READONLY(Lab, "LCMS2CIELabZVK"),
};

}  // namespace

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2CIELChClass =
    ClassBuilder::For<CIELChData>(nullptr).Properties(CIELChProperties).Methods(CIELChMethods);
