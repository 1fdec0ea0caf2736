// LCMS2CIEXYZTripleZVK: three XYZ values, red, green and blue (colorants),
// lcms2's cmsCIEXYZTRIPLE.
#include "values.h"

namespace {

// A copy keeps a nil member nil.
REALobject CopyMember(REALobject member) {
  // The test is needed because GetLCMS2CIEXYZ reads nil as zeros: without it a source with a nil
  // Red would be copied with Red at 0, 0, 0.
  return member != nullptr ? NewLCMS2CIEXYZZVK(GetLCMS2CIEXYZ(member)) : nullptr;
}
// Fills all three members when there is no source triple, so copying a nil triple gives zeros
// although copying a nil member gives nil.
REALobject ZeroMember() { return NewLCMS2CIEXYZZVK(cmsCIEXYZ{}); }

using Members = MemberClass<CIEXYZTripleData, CopyMember, ZeroMember>;

constexpr auto& Constructor_Members = Members::Hold;
constexpr auto& Constructor = Members::Construct;
constexpr auto& Constructor_Other = Members::ConstructFrom;
constexpr auto& Clone = Members::Clone;

REALmethodDefinition CIEXYZTripleMethods[] = {
    ZVK_METHOD(Constructor, _Members,
               "Constructor(Red as LCMS2CIEXYZZVK, Green as LCMS2CIEXYZZVK, Blue as LCMS2CIEXYZZVK)"),
    ZVK_METHOD(Constructor, , "Constructor"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2CIEXYZTripleZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2CIEXYZTripleZVK"),
};

REALproperty CIEXYZTripleProperties[] = {
    ZVK_FIELD(CIEXYZTripleData, Red, "LCMS2CIEXYZZVK"),
    ZVK_FIELD(CIEXYZTripleData, Green, "LCMS2CIEXYZZVK"),
    ZVK_FIELD(CIEXYZTripleData, Blue, "LCMS2CIEXYZZVK"),
};

}  // namespace

// Destroy releases and clears the three fields, which covers held objects and made ones alike,
// since each field has its own reference.
REALclassDefinition LCMS2CIEXYZTripleClass = ClassBuilder::For<CIEXYZTripleData>(Members::Destroy)
                                                 .Properties(CIEXYZTripleProperties)
                                                 .Methods(CIEXYZTripleMethods);
