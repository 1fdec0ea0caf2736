// LCMS2DictionaryZVK: a metadata dictionary of name/value entries.
#include "dictionary.h"

#include "context_arg.h"
#include "member_kit.h"
#include "mlu.h"
#include "rb_text.h"

REALobject NewLCMS2DictionaryZVK(cmsHANDLE dictionary) {
  if (dictionary == nullptr) return nullptr;
  // The duplicate has its own entry list, so entry objects taken from the result do not depend on
  // how long the source dictionary lives.
  return NewWrapped<DictionaryData>(LCMS2DictionaryClass, cmsDictDup(dictionary), cmsDictFree);
}

namespace {

// The lists a dictionary held before its constructor ran again: entry
// objects taken from one still point into it.
RetiredHandles<cmsHANDLE>& Retired() {
  // Created on first use and never deleted, so it still exists for dictionary destructors that run
  // while the program shuts down.
  static auto* retired = new RetiredHandles<cmsHANDLE>(cmsDictFree);
  return *retired;
}

void Constructor(REALobject self, REALobject context) {
  DictionaryData* data = DictionaryRecord(self);
  ContextArg ctx(context);
  // The old handle and its replacement go in together, with self as the key under which the
  // destructor later frees the retired lists. Freeing the old list here would leave existing entry
  // objects pointing at released memory.
  Retired().Renew(self, data->Handle, cmsDictAlloc(ctx.handle()));
  // This comes before the allocation check, so Context is set even when the exception below is
  // raised.
  KeepInField(data->Context, HostRef::Adopt(ctx.KeepForRecord()));
  if (data->Handle == nullptr) Refuse("OutOfMemoryException", "Failed to allocate Dictionary.");
}

RBBoolean AddEntry(REALobject self, REALstring name, REALstring value, REALobject displayName,
                   REALobject displayValue) {
  cmsHANDLE h = HandleOrRaise<DictionaryData>(self);
  if (h == nullptr) return {};
  // These two own the converted wide texts, so they must outlive the call below. lcms2 copies the
  // names and the display texts into the new entry, and the caller's objects stay independent of
  // it.
  rbText nameText(name), valueText(value);
  const wchar_t* wideName = nameText.GetWChar();
  const wchar_t* wideValue = valueText.GetWChar();
  return cmsDictAddEntry(h, wideName, wideValue, HandleOf<MLUData>(displayName), HandleOf<MLUData>(displayValue)) ? 1
                                                                                                                  : 0;
}

REALobject EntryList(REALobject self) {
  cmsHANDLE h = HandleOrRaise<DictionaryData>(self);
  if (h == nullptr) return {};
  // lcms2 puts a new entry at the head of its list: after adding A and then B, this gives B, and
  // NextEntry on it gives A. An empty dictionary has no head, so the result is nil.
  return NewDictionaryEntry(cmsDictGetEntryList(h), self);
}

void DictionaryDestructor(REALobject instance) {
  DictionaryData* data = DictionaryRecord(instance);
  // The current list goes first, then the retired ones, and the context last, because lcms2 frees
  // a list through the context it was allocated with.
  FreeField(data->Handle, cmsDictFree);
  Retired().FreeFor(instance);
  ReleaseField(data->Context);
}

REALproperty DictionaryProperties[] = {
    ZVK_FIELD(DictionaryData, Handle, "Integer"),
    ZVK_FIELD(DictionaryData, Context, "LCMS2ContextZVK"),
};

REALmethodDefinition DictionaryMethods[] = {
    ZVK_METHOD(Constructor, , "Constructor(context as LCMS2ContextZVK = nil)"),
    ZVK_METHOD(AddEntry, ,
               "AddEntry(Name as String, Value as String, DisplayName as LCMS2MLUZVK, DisplayValue as LCMS2MLUZVK) "
               "as boolean"),
    ZVK_METHOD(EntryList, , "EntryList as LCMS2DictionaryEntryZVK"),
};

}  // namespace

REALclassDefinition LCMS2DictionaryClass = ClassBuilder::For<DictionaryData>(DictionaryDestructor)
                                               .Properties(DictionaryProperties)
                                               .Methods(DictionaryMethods);
