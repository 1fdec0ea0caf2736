// LCMS2ViewingConditionsZVK: the viewing conditions a CIECAM02 model is
// built from (adopted white, background, adapting luminance, surround,
// degree of adaptation).
#include "values.h"

namespace {

// Everything of `source` into `record`, the white point as a new object of
// its own (nil when the source has none or the host makes none).
void CopyConditions(ViewingConditionsData* record, const ViewingConditionsData* source) {
  record->D_value = source->D_value;
  record->Yb = source->Yb;
  record->La = source->La;
  record->Surround = source->Surround;
  REALobject white = source->whitePoint != nullptr ? NewLCMS2CIEXYZZVK(GetLCMS2CIEXYZ(source->whitePoint)) : nullptr;
  KeepInField(record->whitePoint, HostRef::Adopt(white));
}

// The white point is the very object given, not a copy.
void Constructor(REALobject self, REALobject whitePoint, double Yb, double La, RBInteger surround, double D_value) {
  ViewingConditionsData* record = ViewingConditionsRecord(self);
  KeepInField(record->whitePoint, whitePoint);
  record->Yb = Yb;
  record->La = La;
  record->Surround = surround;
  record->D_value = D_value;
}

void Constructor_Other(REALobject self, REALobject other) {
  if (const ViewingConditionsData* source = ViewingConditionsRecord(other))
    CopyConditions(ViewingConditionsRecord(self), source);
}

REALobject Clone(REALobject self) {
  ViewingConditionsData* record = nullptr;
  REALobject clone = NewObject<ViewingConditionsData>(LCMS2ViewingConditionsClass, &record);
  if (clone != nullptr) CopyConditions(record, ViewingConditionsRecord(self));
  return clone;
}

void ViewingConditionsDestructor(REALobject instance) { ReleaseField(ViewingConditionsRecord(instance)->whitePoint); }

REALmethodDefinition ViewingConditionsMethods[] = {
    ZVK_METHOD(Constructor, ,
               "Constructor(whitePoint as LCMS2CIEXYZZVK = nil, Yb as double = 0.0, La as double = 0.0, surround as "
               "integer = 0, D_value as double = 0.0)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2ViewingConditionsZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2ViewingConditionsZVK"),
};

REALproperty ViewingConditionsProperties[] = {
    ZVK_FIELD(ViewingConditionsData, whitePoint, "LCMS2CIEXYZZVK"),
    ZVK_RECORD_PROPERTY(ViewingConditionsData, Yb, "Double"),
    ZVK_RECORD_PROPERTY(ViewingConditionsData, La, "Double"),
    ZVK_RECORD_PROPERTY(ViewingConditionsData, D_value, "Double"),
    ZVK_RECORD_PROPERTY(ViewingConditionsData, Surround, "Integer"),
};

}  // namespace

REALclassDefinition LCMS2ViewingConditionsClass = ClassBuilder::For<ViewingConditionsData>(ViewingConditionsDestructor)
                                                      .Properties(ViewingConditionsProperties)
                                                      .Methods(ViewingConditionsMethods);
