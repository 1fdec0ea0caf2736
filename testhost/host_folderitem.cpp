// FolderItem, Dictionary and Variant.
#include "host_folderitem.h"

#include <cstdio>

#include "internal.h"

namespace th::detail {
namespace {

// ------------------------------------------------------------ Variant

struct VariantRecord {
  // Selects the field that counts: TextOf reads u32 for 2 and str for anything else.
  uint32_t kind;  // 1 string, 2 UInt32
  uint32_t u32;
  REALstring str;  // held
};

// The class is looked up at the first call and the answer is kept, even a null one, so the class
// must be registered before anything calls this.
const ClassInfo* VariantClass() {
  static const ClassInfo* c = FindClassInfo("Variant");
  return c;
}

VariantRecord* VariantOf(REALobject o) { return reinterpret_cast<VariantRecord*>(RecordOf(o)); }

// A Variant of a nil string or of a number has no string to release; clearing the field keeps a
// released pointer out of the record.
void VariantDestructor(REALobject o) {
  VariantRecord* r = VariantOf(o);
  if (r->str) ReleaseString(r->str);
  r->str = nullptr;
}

HostClassSpec MakeVariant() {
  HostClassSpec s;
  s.name = "Variant";
  s.dataSize = sizeof(VariantRecord);
  s.destructor = &VariantDestructor;
  // Variants are made by the boxing functions below, which set the kind.
  s.instantiable = false;
  return s;
}
HostClassRegistrar variantClass(&MakeVariant);

}  // namespace

// Takes its own reference to s, so the caller keeps the one it had. A nil string leaves str null,
// and TextOf then gives an empty text.
REALobject BoxStringInVariant(REALstring s, const std::string& origin) {
  REALobject v = AllocObject(VariantClass(), origin);
  if (!v) return nullptr;
  VariantOf(v)->kind = 1;
  if (s) {
    RetainString(s);
    VariantOf(v)->str = s;
  }
  return v;
}

namespace {

REALobject StringToVariant(REALstring s) {
  ServiceScope scope("StringToVariant");
  // Nil is a valid string here and skips the check.
  if (s && !CheckString(s, scope.name())) return nullptr;
  return BoxStringInVariant(s, "StringToVariant");
}

REALobject UInt32ToVariant(uint32_t value) {
  ServiceScope scope("UInt32ToVariant");
  REALobject v = AllocObject(VariantClass(), "UInt32ToVariant(" + std::to_string(value) + ")");
  if (!v) return nullptr;
  VariantOf(v)->kind = 2;
  VariantOf(v)->u32 = value;
  return v;
}

// Dictionary keys are compared through this text, so the string "7" and the UInt32 7 are the same
// key.
std::string TextOf(REALobject v) {
  VariantRecord* r = VariantOf(v);
  if (r->kind == 2) return std::to_string(r->u32);
  if (!r->str) return "";
  StrHeader* h = reinterpret_cast<StrHeader*>(r->str);
  // Built from the stored length, so zero bytes within the string are kept.
  return std::string(h->bytes(), h->length);
}

// ------------------------------------------------------------ Dictionary

struct DictionaryRecord {
  // A pointer, because the record is plain memory in which no constructor runs; DictionaryInit
  // creates the vector and DictionaryDestructor deletes it.
  std::vector<std::pair<REALobject, REALobject>>* entries;  // held key, held value
};

const ClassInfo* DictionaryClass() {
  static const ClassInfo* c = FindClassInfo("Dictionary");
  return c;
}

DictionaryRecord* DictionaryOf(REALobject o) { return reinterpret_cast<DictionaryRecord*>(RecordOf(o)); }

void DictionaryInit(REALobject o) { DictionaryOf(o)->entries = new std::vector<std::pair<REALobject, REALobject>>(); }

void DictionaryDestructor(REALobject o) {
  DictionaryRecord* r = DictionaryOf(o);
  // Null when DictionaryInit has not run for this object.
  if (!r->entries) return;
  for (auto& e : *r->entries) {
    ReleaseObject(e.first);
    ReleaseObject(e.second);
  }
  delete r->entries;
  r->entries = nullptr;
}

// Demands exactly the Variant class, since TextOf will read the record as a VariantRecord. Reports
// nil itself and leaves other bad handles to CheckObject.
bool CheckVariant(REALobject v, const char* what) {
  ObjHeader* h = CheckObject(v, what);
  if (!h) {
    if (!v) Violation(std::string(what) + ": nil Variant " + S().Where());
    return false;
  }
  if (h->cls != VariantClass()) {
    Violation(std::string(what) + ": " + h->cls->name + " is not a Variant " + S().Where());
    return false;
  }
  return true;
}

// Searches the entries in order by text. A known key keeps its place and its first key object and
// only changes its value; a new key goes to the end, which gives DictionaryEntries its order.
void DictionaryValueAssign(REALobject d, REALobject key, REALobject value) {
  ServiceScope scope("Dictionary.Value=");
  ObjHeader* h = CheckObject(d, scope.name());
  if (!h || !h->cls->IsA(DictionaryClass())) {
    Violation("Dictionary.Value=: not a Dictionary " + S().Where());
    return;
  }
  if (!CheckVariant(key, scope.name()) || !CheckVariant(value, scope.name())) return;
  auto& entries = *DictionaryOf(d)->entries;
  // Retained before the old value is released: when the same Variant is stored again, releasing
  // first could destroy it while it is still needed.
  RetainObject(value);
  const std::string k = TextOf(key);
  for (auto& e : entries) {
    if (TextOf(e.first) == k) {
      ReleaseObject(e.second);
      e.second = value;
      return;
    }
  }
  // The key is retained only here, because an overwritten entry goes on holding its original key.
  RetainObject(key);
  entries.emplace_back(key, value);
}

HostClassSpec MakeDictionary() {
  HostClassSpec s;
  s.name = "Dictionary";
  s.dataSize = sizeof(DictionaryRecord);
  s.destructor = &DictionaryDestructor;
  s.init = &DictionaryInit;
  // The value after "Assigns" arrives as the last argument, behind the object and the key.
  s.methods.push_back(REALmethodDefinition{reinterpret_cast<void*>(&DictionaryValueAssign), nullptr,
                                           "Value(key As Variant, Assigns _value As Variant)", 0, 0, 0, 0});
  return s;
}
HostClassRegistrar dictionaryClass(&MakeDictionary);

// A subclass: same record and methods, another class.
HostClassSpec MakeTestDictionary() {
  HostClassSpec s;
  s.name = "TestDictionary";
  s.parent = "Dictionary";
  // Must match the parent's record, as the Dictionary functions treat objects of both classes
  // alike.
  s.dataSize = sizeof(DictionaryRecord);
  s.init = &DictionaryInit;
  return s;
}
HostClassRegistrar testDictionaryClass(&MakeTestDictionary);

// ------------------------------------------------------------ FolderItem

struct FolderItemRecord {
  REALstring nativePath;  // held
  REALstring urlPath;     // held
};

const ClassInfo* FolderItemClass() {
  static const ClassInfo* c = FindClassInfo("FolderItem");
  return c;
}

void FolderItemDestructor(REALobject o) {
  auto* r = reinterpret_cast<FolderItemRecord*>(RecordOf(o));
  if (r->nativePath) ReleaseString(r->nativePath);
  if (r->urlPath) ReleaseString(r->urlPath);
  r->nativePath = r->urlPath = nullptr;
}

// Has no getter function: REAL_DIRECT_FIELD marks the property as read straight from the record,
// and param carries the byte offset of the field.
REALproperty StringField(const char* name, uint64_t offset) {
  REALproperty p{};
  p.name = name;
  p.type = "String";
  p.flags = 0x6;
  p.getter = REAL_DIRECT_FIELD;
  p.param = offset;
  return p;
}

HostClassSpec MakeFolderItem() {
  HostClassSpec s;
  s.name = "FolderItem";
  s.dataSize = sizeof(FolderItemRecord);
  s.destructor = &FolderItemDestructor;
  s.properties.push_back(StringField("NativePath", offsetof(FolderItemRecord, nativePath)));
  s.properties.push_back(StringField("URLPath", offsetof(FolderItemRecord, urlPath)));
  return s;
}
HostClassRegistrar folderItemClass(&MakeFolderItem);

void Install(ServiceTable& t) {
  TH_SERVICE(t, StringToVariant, &StringToVariant);
  TH_SERVICE(t, UInt32ToVariant, &UInt32ToVariant);
}
ServiceRegistrar registrar(&Install);

}  // namespace
}  // namespace th::detail

namespace th {
using namespace detail;

std::string FileURLOf(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // The byte must be unsigned: a negative char would make c >> 4 a negative index into kHex.
  for (unsigned char c : path) {
    // Zero is excluded first because strchr would find it as the terminator of the list and count
    // it as plain.
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 (c != 0 && std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Value NewFolderItem(std::string_view nativePath) { return NewFolderItem(nativePath, FileURLOf(nativePath)); }

Value NewFolderItem(std::string_view nativePath, std::string_view urlPath) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  REALobject o = AllocObject(FolderItemClass(), "NewFolderItem");
  if (!o) return Value();
  auto* r = reinterpret_cast<FolderItemRecord*>(RecordOf(o));
  // An empty view leaves the field null, so the property reads as nil and the destructor has
  // nothing to release.
  if (!nativePath.empty()) r->nativePath = MakeString(nativePath.data(), nativePath.size(), kUTF8, "NativePath");
  if (!urlPath.empty()) r->urlPath = MakeString(urlPath.data(), urlPath.size(), kASCII, "URLPath");
  return Value::AdoptObject(o);
}

Value NewDictionary(const std::string& className) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  const ClassInfo* c = FindClassInfo(className);
  // IsA admits subclasses, so "TestDictionary" passes as well as "Dictionary".
  if (!c || !c->IsA(DictionaryClass())) {
    Violation("NewDictionary: " + className + " is no Dictionary class");
    return Value();
  }
  return Value::AdoptObject(AllocObject(c, "NewDictionary(" + className + ")"));
}

std::vector<std::pair<std::string, std::string>> DictionaryEntries(REALobject d) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  std::vector<std::pair<std::string, std::string>> out;
  // Anything but a live Dictionary gives an empty list and no violation.
  if (!IsLiveObject(d) || !Header(d)->cls->IsA(DictionaryClass())) return out;
  for (auto& e : *DictionaryOf(d)->entries) out.emplace_back(TextOf(e.first), TextOf(e.second));
  return out;
}

bool IsVariant(REALobject o) { return IsLiveObject(o) && Header(o)->cls == VariantClass(); }

std::string VariantText(REALobject v) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  // Also empty for a Variant of an empty or nil string, so only IsVariant can tell these from an
  // object of another class.
  return IsVariant(v) ? TextOf(v) : std::string();
}

}  // namespace th
