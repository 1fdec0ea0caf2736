// LCMS2UcrBgZVK: under-colour removal and black generation, lcms2's
// cmsUcrBg, with its two curves and its description held as objects.
#include "ucrbg.h"

#include "mlu.h"
#include "tone_curve.h"
#include "values.h"

namespace {

// Keeps the very objects given.
void Constructor(REALobject self, REALobject ucr, REALobject bg, REALobject desc) {
  // Sharing means that a later change to one of these curve objects shows through this record as
  // well; NewLCMS2UcrBgZVK stores copies instead.
  UcrBgData* record = UcrBgRecord(self);
  KeepInField(record->Ucr, ucr);
  KeepInField(record->Bg, bg);
  KeepInField(record->Desc, desc);
}

void UcrBgDestructor(REALobject instance) {
  // Only the record's own references are given up here. The lcms2 curves and text belong to the
  // objects in the fields, so no lcms2 free function is called.
  UcrBgData* record = UcrBgRecord(instance);
  ReleaseField(record->Ucr);
  ReleaseField(record->Bg);
  ReleaseField(record->Desc);
}

REALmethodDefinition UcrBgMethods[] = {
    ZVK_METHOD(Constructor, ,
               "Constructor(Ucr as LCMS2ToneCurveZVK = nil, Bg as LCMS2ToneCurveZVK = nil, Desc as LCMS2MLUZVK = "
               "nil)"),
};

REALproperty UcrBgProperties[] = {
    ZVK_FIELD(UcrBgData, Ucr, "LCMS2ToneCurveZVK"),
    ZVK_FIELD(UcrBgData, Bg, "LCMS2ToneCurveZVK"),
    ZVK_FIELD(UcrBgData, Desc, "LCMS2MLUZVK"),
};

}  // namespace

REALobject NewLCMS2UcrBgZVK(const cmsUcrBg* value) {
  if (value == nullptr) return nullptr;
  UcrBgData* record = nullptr;
  REALobject object = NewObject<UcrBgData>(LCMS2UcrBgClass, &record);
  if (object == nullptr) return nullptr;
  // Creation already gave each copy one reference. Adopt takes that one over, so the field ends up
  // as the sole owner and the copy goes when the field is released.
  KeepInField(record->Ucr, HostRef::Adopt(NewToneCurveCopy(value->Ucr)));
  KeepInField(record->Bg, HostRef::Adopt(NewToneCurveCopy(value->Bg)));
  KeepInField(record->Desc, HostRef::Adopt(NewLCMS2MLUZVK(value->Desc)));
  return object;
}

cmsUcrBg GetLCMS2UcrBg(REALobject value) {
  // The empty braces set all three pointers to NULL, which is what a nil object returns.
  cmsUcrBg u{};
  if (const UcrBgData* record = UcrBgRecord(value)) {
    // Only pointers are copied out, and the field objects still own what they point to. The caller
    // must not free them, and must keep the object and its fields unchanged while using them.
    u.Ucr = HandleOf<ToneCurveData>(record->Ucr);
    u.Bg = HandleOf<ToneCurveData>(record->Bg);
    u.Desc = HandleOf<MLUData>(record->Desc);
  }
  return u;
}

REALclassDefinition LCMS2UcrBgClass =
    ClassBuilder::For<UcrBgData>(UcrBgDestructor).Properties(UcrBgProperties).Methods(UcrBgMethods);
