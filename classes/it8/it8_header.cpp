// The header of a measurement sheet as host dictionaries and string lists,
// and the keywords and sample names the sheet accepts.  Read straight from
// lcms2's lists (it8_layout.h), never changed.
#include <vector>

#include "it8.h"
#include "it8_layout.h"
#include "rb_paths.h"
#include "rb_strings.h"
#include "rb_text.h"

namespace it8views {

namespace {

using it8layout::KeyValue;

// Gives nullptr both for an unreadable layout and for a header without entries; a caller that must
// tell the two apart tests it8layout::Of first, as HeadersOf and HeaderListOf do.
const KeyValue* HeaderOf(cmsHANDLE handle) {
  const it8layout::Sheet* sheet = it8layout::Of(handle);
  return sheet != nullptr ? it8layout::CurrentTable(sheet)->HeaderList : nullptr;
}

bool HasName(const char* name) { return name != nullptr && *name != '\0'; }

// A new host string of a dictionary key or value, built as UTF-8.
REALstring DictionaryText(const char* text) { return NewTextString(text, TextForm::kUTF8); }

void Store(REALdictionary dictionary, const char* key, const char* value) {
  HostString k = HostString::Adopt(DictionaryText(key));
  HostString v = HostString::Adopt(DictionaryText(value));
  SetDictionaryValue(dictionary, k.get(), v.get());
}

// The dictionary is done with: the setter cache no longer points at it.
REALdictionary Done(REALdictionary dictionary) {
  // Both dictionary builders return through here after their last Store, since from then on the
  // caller holds the dictionary.
  LastDictionary = nullptr;
  return dictionary;
}

// Follows Next alone and drops no duplicates: a keyword is listed once for each of its entries on
// that list, in list order.
REALarray NamesOf(const KeyValue* list) {
  std::vector<HostString> names;
  for (const KeyValue* p = list; p != nullptr; p = p->Next)
    names.push_back(HostString::Adopt(NewTextString(p->Keyword)));
  return NewStringArray(std::move(names));
}

const char* Shown(const char* text) { return text != nullptr ? text : "(null)"; }

// The inner loop prints the rest of the sub-key chain under each entry, without filtering by
// keyword, so entries that joined from another keyword show up too. If A, B and C form a chain and
// are also linked by Next, C is printed three times: under A, under B and as itself.
void TraceHeader(const KeyValue* list) {
  for (const KeyValue* p = list; p != nullptr; p = p->Next) {
    ZVK_TRACE("%s%s %s", "Keyword", Shown(p->Keyword));
    ZVK_TRACE("%s%s %s", "Subkey", Shown(p->Subkey));
    ZVK_TRACE("%s%s %s", "Value", Shown(p->Value));
    ZVK_TRACE("%s%s %p", "NextSubkey", static_cast<const void*>(p->NextSubkey));
    for (const KeyValue* q = p->NextSubkey; q != nullptr; q = q->NextSubkey) {
      ZVK_TRACE("%s%s %s", "  Keyword", Shown(q->Keyword));
      ZVK_TRACE("%s%s %s", "  Subkey", Shown(q->Subkey));
      ZVK_TRACE("%s%s %s", "  Value", Shown(q->Value));
    }
    ZVK_TRACE("%s%s %p", "Next", static_cast<const void*>(p->Next));
  }
}

}  // namespace

// ---------------------------------------------------------------- views of a handle

REALdictionary SubDictionaryOf(cmsHANDLE handle, const char* name) {
  if (!HasName(name)) return nullptr;
  const KeyValue* first = it8layout::FindEntry(HeaderOf(handle), name, true);
  if (first == nullptr) return nullptr;
  REALdictionary dictionary = REALnewInstance("Dictionary");
  if (dictionary == nullptr) return nullptr;
  // Entries of other keywords can join a keyword's sub-key chain in lcms2;
  // they are not this keyword's sub-keys.
  for (const KeyValue* p = first; p != nullptr; p = p->NextSubkey) {
    // The chain is walked to its end even after a foreign entry, as the keyword's own entries can
    // follow it. With first keyword K, the chain K/x, M/y, k/z stores x and z: M/y is skipped and
    // case is ignored.
    if (p->Subkey != nullptr && cmsstrcasecmp(p->Keyword, first->Keyword) == 0) Store(dictionary, p->Subkey, p->Value);
  }
  return Done(dictionary);
}

REALdictionary HeadersOf(cmsHANDLE handle) {
  // Checked here because HeaderOf would hide the difference: an unreadable layout gives nil, a
  // readable sheet with no header entries gives an empty dictionary.
  if (it8layout::Of(handle) == nullptr) return nullptr;
  REALdictionary dictionary = REALnewInstance("Dictionary");
  if (dictionary == nullptr) return nullptr;
  // Entries that repeat a keyword, such as those of several sub-keys, are stored under the same
  // key one after another, and their sub-key names are not kept; SubDictionaryOf gives those.
  for (const KeyValue* p = HeaderOf(handle); p != nullptr; p = p->Next) Store(dictionary, p->Keyword, p->Value);
  return Done(dictionary);
}

bool IsDictionaryOf(cmsHANDLE handle, const char* name) {
  if (!HasName(name)) return false;
  const KeyValue* entry = it8layout::FindEntry(HeaderOf(handle), name, false);
  // The one entry the lookup returns decides the answer. False therefore also covers an unknown
  // keyword and an unreadable layout.
  return entry != nullptr && entry->Subkey != nullptr;
}

// Nil has several causes here: an empty name, an unreadable layout or a keyword that is not in the
// current table's header.
REALstring ValueOf(cmsHANDLE handle, const char* name) {
  if (!HasName(name)) return nullptr;
  const KeyValue* entry = it8layout::FindEntry(HeaderOf(handle), name, false);
  return entry != nullptr ? NewTextString(entry->Value) : nullptr;
}

REALarray HeaderListOf(cmsHANDLE handle) {
  if (it8layout::Of(handle) == nullptr) return nullptr;
  const KeyValue* header = HeaderOf(handle);
  REALarray list = NamesOf(header);
  // The list to return is already built, so tracing cannot affect it; the nested walk is costly on
  // long chains and runs only when debugging is on.
  if (DebuggingEnabled) TraceHeader(header);
  return list;
}

// The accepted keywords belong to the sheet, not to a table, so unlike the header views this does
// not depend on which table is current.
REALarray ValidKeywordsOf(cmsHANDLE handle) {
  const it8layout::Sheet* sheet = it8layout::Of(handle);
  return sheet != nullptr ? NamesOf(sheet->ValidKeywords) : nullptr;
}

REALarray ValidSampleIDsOf(cmsHANDLE handle) {
  const it8layout::Sheet* sheet = it8layout::Of(handle);
  return sheet != nullptr ? NamesOf(sheet->ValidSampleID) : nullptr;
}

// ---------------------------------------------------------------- members
// Reached only through the rows at the end.
namespace {

// A view of one keyword of the sheet of a member call.
template <typename Result, typename View>
Result ByName(REALobject self, REALstring HeaderName, View view) {
  // HandleOrRaise has dealt with the missing handle, so the empty Result, nil or false, is only
  // what the member returns alongside it.
  cmsHANDLE handle = HandleOrRaise<IT8Data>(self);
  if (handle == nullptr) return Result{};
  // The view gets a pointer into this object's text, so the object has to stay alive until the
  // view returns.
  rbText name(HeaderName);
  return view(handle, name.UTF8());
}

REALdictionary HeaderSubDictionary(REALobject self, REALstring HeaderName) {
  return ByName<REALdictionary>(self, HeaderName, SubDictionaryOf);
}

REALdictionary HeadersAsDictionary(REALobject self) {
  cmsHANDLE handle = HandleOrRaise<IT8Data>(self);
  return handle != nullptr ? HeadersOf(handle) : nullptr;
}

RBBoolean HeaderIsDictionary(REALobject self, REALstring HeaderName) {
  return ByName<RBBoolean>(self, HeaderName, IsDictionaryOf);
}

REALstring HeaderValue(REALobject self, REALstring HeaderName) { return ByName<REALstring>(self, HeaderName, ValueOf); }

REALarray HeaderList(REALobject self) {
  cmsHANDLE handle = HandleOrRaise<IT8Data>(self);
  return handle != nullptr ? HeaderListOf(handle) : nullptr;
}

REALarray ValidKeywords(REALobject self) {
  cmsHANDLE handle = HandleOrRaise<IT8Data>(self);
  return handle != nullptr ? ValidKeywordsOf(handle) : nullptr;
}

REALarray ValidSampleIDs(REALobject self) {
  cmsHANDLE handle = HandleOrRaise<IT8Data>(self);
  return handle != nullptr ? ValidSampleIDsOf(handle) : nullptr;
}

// Each row pairs a function with its host declaration as plain text; the compiler does not compare
// the two, so a changed parameter or result must be changed in both.
REALmethodDefinition HeaderMethods[] = {
    ZVK_METHOD(HeaderSubDictionary, , "HeaderSubDictionary(HeaderName as string) as dictionary"),
    ZVK_METHOD(HeadersAsDictionary, , "HeadersAsDictionary as dictionary"),
    ZVK_METHOD(HeaderIsDictionary, , "HeaderIsDictionary(HeaderName as string) as boolean"),
    ZVK_METHOD(HeaderValue, , "HeaderValue(HeaderName as string) as string"),
    ZVK_METHOD(HeaderList, , "HeaderList as string()"),
    ZVK_METHOD(ValidKeywords, , "ValidKeywords as string()"),
    ZVK_METHOD(ValidSampleIDs, , "ValidSampleIDs as string()"),
};

}  // namespace

}  // namespace it8views

// A namespace-scope const is internal to its file by default; extern, here and in it8.h, lets
// it8.cpp join these rows to its own. The array itself sits in an unnamed namespace and can be
// named only in this file.
extern const RowBlock<REALmethodDefinition> kIT8HeaderMethods = it8views::HeaderMethods;
