// LCMS2Mat3ZVK: a 3x3 matrix, lcms2's cmsMAT3, held as three LCMS2Vec3ZVK
// row objects.
#include "values.h"

namespace {

// A nil row of a copied matrix becomes a zero vector.
REALobject CopyRow(REALobject row) { return NewLCMS2Vec3ZVK(row); }
REALobject ZeroRow() { return NewLCMS2Vec3ZVK(static_cast<REALobject>(nullptr)); }

using Rows = MemberClass<Mat3Data, CopyRow, ZeroRow>;

}  // namespace

REALobject NewLCMS2Mat3ZVK(const cmsMAT3& matrix) {
  Mat3Data* record = nullptr;
  REALobject object = NewObject<Mat3Data>(LCMS2Mat3Class, &record);
  if (object == nullptr) return nullptr;
  const std::array<REALobject*, 3> rows = MemberFields(record);
  for (size_t i = 0; i < rows.size(); i++) KeepInField(*rows[i], HostRef::Adopt(NewLCMS2Vec3ZVK(&matrix.v[i])));
  return object;
}

cmsMAT3 GetLCMS2Mat3(REALobject matrix) {
  cmsMAT3 m{};
  if (Mat3Data* record = Mat3Record(matrix)) {
    const std::array<REALobject*, 3> rows = MemberFields(record);
    for (size_t i = 0; i < rows.size(); i++) m.v[i] = GetLCMS2Vec3(*rows[i]);
  }
  return m;
}

namespace {

// The row field at `index`, or nullptr after raising for an index past 2.
REALobject* RowAt(REALobject self, uint32_t index) {
  if (index < 3) return MemberFields(Mat3Record(self))[index];
  RaiseOutOfBoundsException(index, 0, 3, "index", "value");
  return nullptr;
}

// The very row object, with a reference of the caller's own.
REALobject value(REALobject self, uint32_t index) {
  REALobject* row = RowAt(self, index);
  return row != nullptr ? HostRef::Borrow(*row).Release() : nullptr;
}

void Setvalue(REALobject self, uint32_t index, REALobject v) {
  if (REALobject* row = RowAt(self, index)) KeepInField(*row, v);
}

constexpr auto& Constructor_Rows = Rows::Hold;
constexpr auto& Constructor = Rows::Construct;
constexpr auto& Constructor_Other = Rows::ConstructFrom;
constexpr auto& Clone = Rows::Clone;

REALmethodDefinition Mat3Methods[] = {
    ZVK_METHOD_WITH_SETTER(value, , "value(index as UInt32) as LCMS2Vec3ZVK"),
    ZVK_METHOD(Constructor, _Rows, "Constructor(v0 as LCMS2Vec3ZVK, v1 as LCMS2Vec3ZVK, v2 as LCMS2Vec3ZVK)"),
    ZVK_METHOD(Constructor, , "Constructor"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2Mat3ZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2Mat3ZVK"),
};

REALproperty Mat3Properties[] = {
    ZVK_FIELD(Mat3Data, V0, "LCMS2Vec3ZVK"),
    ZVK_FIELD(Mat3Data, V1, "LCMS2Vec3ZVK"),
    ZVK_FIELD(Mat3Data, V2, "LCMS2Vec3ZVK"),
};

}  // namespace

REALclassDefinition LCMS2Mat3Class =
    ClassBuilder::For<Mat3Data>(Rows::Destroy).Properties(Mat3Properties).Methods(Mat3Methods);
