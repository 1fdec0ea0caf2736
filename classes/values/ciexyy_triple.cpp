// LCMS2CIExyYTripleZVK: three xyY values, red, green and blue (primaries),
// lcms2's cmsCIExyYTRIPLE.
#include "values.h"

namespace {

// A copy turns a nil member into a zero value.
REALobject CopyMember(REALobject member) { return NewLCMS2CIExyYZVK(GetLCMS2CIExyY(member)); }
// Gives x = y = Y = 0; used for a triple built without a source and for a copy of a nil triple.
REALobject ZeroMember() { return NewLCMS2CIExyYZVK(cmsCIExyY{}); }

using Members = MemberClass<CIExyYTripleData, CopyMember, ZeroMember>;

}  // namespace

REALobject NewLCMS2CIExyYTripleZVK(const cmsCIExyYTRIPLE& triple) {
  CIExyYTripleData* record = nullptr;
  REALobject object = NewObject<CIExyYTripleData>(LCMS2CIExyYTripleClass, &record);
  if (object == nullptr) return nullptr;
  // Creation already gave each new member a reference, and Adopt hands that one to the field;
  // passing the bare pointer would take a second lock and leave the first never released.
  KeepInField(record->Red, HostRef::Adopt(NewLCMS2CIExyYZVK(triple.Red)));
  KeepInField(record->Green, HostRef::Adopt(NewLCMS2CIExyYZVK(triple.Green)));
  KeepInField(record->Blue, HostRef::Adopt(NewLCMS2CIExyYZVK(triple.Blue)));
  return object;
}

cmsCIExyYTRIPLE GetLCMS2CIExyYTriple(REALobject triple) {
  // Starts at zero so that a nil triple, which has no record, falls through to a zero result; a
  // nil Green alone gives 0, 0, 0 between the real Red and Blue.
  cmsCIExyYTRIPLE t{};
  if (const CIExyYTripleData* record = CIExyYTripleRecord(triple)) {
    t.Red = GetLCMS2CIExyY(record->Red);
    t.Green = GetLCMS2CIExyY(record->Green);
    t.Blue = GetLCMS2CIExyY(record->Blue);
  }
  return t;
}

namespace {

// Hold keeps the very objects passed, so a later change to one shows through the triple, while
// ConstructFrom and Clone make new members independent of the source.
constexpr auto& Constructor_Members = Members::Hold;
constexpr auto& Constructor = Members::Construct;
constexpr auto& Constructor_Other = Members::ConstructFrom;
constexpr auto& Clone = Members::Clone;

REALmethodDefinition CIExyYTripleMethods[] = {
    ZVK_METHOD(Constructor, _Members,
               "Constructor(Red as LCMS2CIExyYZVK, Green as LCMS2CIExyYZVK, Blue as LCMS2CIExyYZVK)"),
    ZVK_METHOD(Constructor, , "Constructor"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2CIExyYTripleZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2CIExyYTripleZVK"),
};

REALproperty CIExyYTripleProperties[] = {
    ZVK_FIELD(CIExyYTripleData, Red, "LCMS2CIExyYZVK"),
    ZVK_FIELD(CIExyYTripleData, Green, "LCMS2CIExyYZVK"),
    ZVK_FIELD(CIExyYTripleData, Blue, "LCMS2CIExyYZVK"),
};

}  // namespace

REALclassDefinition LCMS2CIExyYTripleClass = ClassBuilder::For<CIExyYTripleData>(Members::Destroy)
                                                 .Properties(CIExyYTripleProperties)
                                                 .Methods(CIExyYTripleMethods);
