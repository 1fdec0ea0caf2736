// LCMS2ViewingConditionsZVK: the viewing conditions a CIECAM02 model is
// built from (adopted white, background, adapting luminance, surround,
// degree of adaptation).
#include "values.h"

namespace {

ViewingConditionsData* Data(REALobject self) { return ViewingConditionsRecord(self); }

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
  ViewingConditionsData* record = Data(self);
  KeepInField(record->whitePoint, whitePoint);
  record->Yb = Yb;
  record->La = La;
  record->Surround = surround;
  record->D_value = D_value;
}

void Constructor_Other(REALobject self, REALobject other) {
  if (const ViewingConditionsData* source = Data(other)) CopyConditions(Data(self), source);
}

REALobject Clone(REALobject self) {
  ViewingConditionsData* record = nullptr;
  REALobject clone = NewObject<ViewingConditionsData>(LCMS2ViewingConditionsClass, &record);
  if (clone != nullptr) CopyConditions(record, Data(self));
  return clone;
}

template <typename T, T ViewingConditionsData::*Field>
T GetField(REALobject self, RBInteger) {
  return Data(self)->*Field;
}
template <typename T, T ViewingConditionsData::*Field>
void SetField(REALobject self, RBInteger, T value) {
  Data(self)->*Field = value;
}

constexpr auto& GetYb = GetField<double, &ViewingConditionsData::Yb>;
constexpr auto& SetYb = SetField<double, &ViewingConditionsData::Yb>;
constexpr auto& GetLa = GetField<double, &ViewingConditionsData::La>;
constexpr auto& SetLa = SetField<double, &ViewingConditionsData::La>;
constexpr auto& GetD_value = GetField<double, &ViewingConditionsData::D_value>;
constexpr auto& SetD_value = SetField<double, &ViewingConditionsData::D_value>;
constexpr auto& GetSurround = GetField<int64_t, &ViewingConditionsData::Surround>;
constexpr auto& SetSurround = SetField<int64_t, &ViewingConditionsData::Surround>;

void ViewingConditionsDestructor(REALobject instance) { ReleaseField(Data(instance)->whitePoint); }

REALmethodDefinition ViewingConditionsMethods[] = {
    ZVK_METHOD(Constructor, ,
               "Constructor(whitePoint as LCMS2CIEXYZZVK = nil, Yb as double = 0.0, La as double = 0.0, surround as "
               "integer = 0, D_value as double = 0.0)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2ViewingConditionsZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2ViewingConditionsZVK"),
};

REALproperty ViewingConditionsProperties[] = {
    ZVK_FIELD(ViewingConditionsData, whitePoint, "LCMS2CIEXYZZVK"),
    ZVK_PROPERTY(Yb, "Double"),
    ZVK_PROPERTY(La, "Double"),
    ZVK_PROPERTY(D_value, "Double"),
    ZVK_PROPERTY(Surround, "Integer"),
};

}  // namespace

REALclassDefinition LCMS2ViewingConditionsClass =
    ClassBuilder::For<ViewingConditionsData>("LCMS2ViewingConditionsZVK", ViewingConditionsDestructor)
        .Properties(ViewingConditionsProperties)
        .Methods(ViewingConditionsMethods);
