// LCMS2Vec3ZVK: a vector of three doubles, lcms2's cmsVEC3 (the rows of a
// matrix).
#include "values.h"

REALobject NewLCMS2Vec3ZVK(const cmsVEC3* value) {
  if (value == nullptr) return nullptr;
  return WrapValue(*value);
}

REALobject NewLCMS2Vec3ZVK(REALobject vector) {
  const cmsVEC3 value = GetLCMS2Vec3(vector);
  return NewLCMS2Vec3ZVK(&value);
}

namespace {

using Members = ValueMembers<cmsVEC3>;

bool InRange(uint32_t index) {
  if (index < 3) return true;
  RaiseOutOfBoundsException(index, 0, 3, "index", "value");
  return false;
}

double value(REALobject self, uint32_t index) { return InRange(index) ? Vec3Record(self)->n[index] : 0.0; }

void Setvalue(REALobject self, uint32_t index, double v) {
  if (InRange(index)) Vec3Record(self)->n[index] = v;
}

// The setters write the new value to the debug log.
constexpr char kSetX[] = "SetX";
constexpr char kSetY[] = "SetY";
constexpr char kSetZ[] = "SetZ";

constexpr auto& Constructor = Members::Construct;
constexpr auto& Constructor_Other = Members::ConstructFrom;
constexpr auto& Clone = Members::Clone;

REALmethodDefinition Vec3Methods[] = {
    ZVK_METHOD(Constructor, , "Constructor(v1 as double = 0.0, v2 as double = 0.0, v3 as double = 0.0)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2Vec3ZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2Vec3ZVK"),
    ZVK_METHOD_WITH_SETTER(value, , "value(index as UInt32) as double"),
};

REALproperty Vec3Properties[] = {
    ZVK_RECORD_PROPERTY_TRACED(X, Vec3Data, n, "Double", kSetX, 0),
    ZVK_RECORD_PROPERTY_TRACED(Y, Vec3Data, n, "Double", kSetY, 1),
    ZVK_RECORD_PROPERTY_TRACED(Z, Vec3Data, n, "Double", kSetZ, 2),
};

}  // namespace

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2Vec3Class =
    ClassBuilder::For<Vec3Data>(nullptr).Properties(Vec3Properties).Methods(Vec3Methods);
