// LCMS2DictionaryEntryZVK: a read-only view of one entry of a dictionary.
// The entry lives in its dictionary's list, so every entry object keeps
// its dictionary object (and with it the list) alive.
#include "dictionary.h"
#include "member_kit.h"
#include "mlu.h"

REALobject NewDictionaryEntry(const cmsDICTentry* entry, REALobject parent) {
  if (entry == nullptr) return nullptr;
  DictionaryEntryData* data = nullptr;
  REALobject object = NewObject<DictionaryEntryData>(LCMS2DictionaryEntryClass, &data);
  if (object == nullptr) return nullptr;
  data->Handle = entry;
  KeepInField(data->Parent, parent);
  return object;
}

namespace {

// The entry (its Handle) lives in a list of its dictionary, the current one
// or one the dictionary gave up when its constructor ran again; the
// dictionary keeps both until it goes, and the entry object keeps the
// dictionary.

// Wide texts are stored zero-terminated by lcms2.
constexpr size_t kToTerminator = static_cast<size_t>(-1);

// The empty constructor Xojo code may call; such an entry shows nothing.
constexpr uint32_t kEmptyConstructorFlags = 0x84;

void Constructor(REALobject) {}

REALobject NextEntry(REALobject self) {
  const cmsDICTentry* entry = HandleOrRaise<DictionaryEntryData>(self);
  if (entry == nullptr) return {};
  return NewDictionaryEntry(cmsDictNextEntry(entry), DictionaryEntryRecord(self)->Parent);
}

REALstring GetName(REALobject self, RBInteger) {
  const cmsDICTentry* entry = HandleOrRaise<DictionaryEntryData>(self);
  if (entry == nullptr) return {};
  return NewWideTextString(entry->Name, kToTerminator);
}

REALstring GetValue(REALobject self, RBInteger) {
  const cmsDICTentry* entry = HandleOrRaise<DictionaryEntryData>(self);
  if (entry == nullptr) return {};
  return NewWideTextString(entry->Value, kToTerminator);
}

REALobject GetDisplayName(REALobject self, RBInteger) {
  const cmsDICTentry* entry = HandleOrRaise<DictionaryEntryData>(self);
  if (entry == nullptr) return {};
  return NewLCMS2MLUZVK(entry->DisplayName);
}

REALobject GetDisplayValue(REALobject self, RBInteger) {
  const cmsDICTentry* entry = HandleOrRaise<DictionaryEntryData>(self);
  if (entry == nullptr) return {};
  return NewLCMS2MLUZVK(entry->DisplayValue);
}

void DictionaryEntryDestructor(REALobject instance) {
  DictionaryEntryData* data = DictionaryEntryRecord(instance);
  // The entry itself belongs to the parent's list.
  data->Handle = nullptr;
  ReleaseField(data->Parent);
}

REALproperty DictionaryEntryProperties[] = {
    ZVK_PROPERTY_READONLY(Name, "String"),
    ZVK_PROPERTY_READONLY(Value, "String"),
    ZVK_PROPERTY_READONLY(DisplayName, "LCMS2MLUZVK"),
    ZVK_PROPERTY_READONLY(DisplayValue, "LCMS2MLUZVK"),
    ZVK_FIELD_READONLY(DictionaryEntryData, Handle, "Integer"),
    ZVK_FIELD_READONLY(DictionaryEntryData, Parent, "LCMS2DictionaryZVK"),
};

REALmethodDefinition DictionaryEntryMethods[] = {
    ZVK_METHOD_ROW(Constructor, , "Constructor", kEmptyConstructorFlags, true),
    ZVK_METHOD(NextEntry, , "NextEntry as LCMS2DictionaryEntryZVK"),
};

}  // namespace

REALclassDefinition LCMS2DictionaryEntryClass =
    ClassBuilder::For<DictionaryEntryData>(DictionaryEntryDestructor)
        .Properties(DictionaryEntryProperties)
        .Methods(DictionaryEntryMethods);
