// Property accessors that read or write one field of a class's record, for
// classes whose properties are plain record fields served by getter and
// setter functions:
//   using F = RecordFields<ICCDataData, LCMS2DataClass>;
//   constexpr auto& GetSize = F::Get<uint32_t, &ICCDataData::Size>;
#pragma once

#include "classes.h"

template <typename Record, REALclassDefinition& def>
struct RecordFields {
  template <typename T, T Record::*Field>
  static T Get(REALobject self, RBInteger) {
    return ClassData<Record>(def, self)->*Field;
  }
  template <typename T, T Record::*Field>
  static void Set(REALobject self, RBInteger, T value) {
    ClassData<Record>(def, self)->*Field = value;
  }
};
