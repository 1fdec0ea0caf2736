// Inner workings of the test host shared by its source files.  Tests use
// testhost.h; files that add host services or host classes use this.
//
// Adding services: in a new .cpp file,
//   static void Install(th::detail::ServiceTable& t) {
//     TH_SERVICE(t, REALYieldToRB, &MyYield);   // checked against REALYieldToRB_t
//   }
//   static th::detail::ServiceRegistrar reg(&Install);
// and start each service body with  th::detail::ServiceScope scope("REALYieldToRB");
//
// Adding host classes: build a HostClassSpec and register it with a
// HostClassRegistrar (see class_memoryblock.cpp).
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "testhost.h"

namespace th::detail {

constexpr uint64_t kObjectMagic = 0x6A624F74736F4854ull;  // "THostObj"
constexpr uint64_t kStringMagic = 0x72745374736F4854ull;  // "THostStr"
constexpr size_t kStringPadding = 4;                      // zero bytes after every string's bytes

// ------------------------------------------------------------ declarations

enum class BaseType {
  Void,
  Integer,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Single,
  Double,
  Boolean,
  Color,
  Ptr,
  String,
  CString,
  WString,
  Variant,
  Object,
  Class
};

struct ClassInfo;
struct InterfaceInfo;

struct TypeRef {
  BaseType base = BaseType::Void;
  std::string name;  // as written
  bool array = false;
  const ClassInfo* cls = nullptr;        // BaseType::Class, resolved
  const InterfaceInfo* iface = nullptr;  // BaseType::Class naming an interface
  bool isObjectLike() const {
    return !array && (base == BaseType::Object || base == BaseType::Variant || base == BaseType::Class);
  }
  bool isInteger() const;
  std::string Spell() const;
};

struct DefaultValue {
  enum Kind { None, Int, Double, Bool, Nil, String } kind = None;
  int64_t i = 0;
  double d = 0;
  std::string s;
};

struct Param {
  std::string name;
  TypeRef type;
  bool byRef = false;
  bool assigns = false;
  bool paramArray = false;
  DefaultValue def;
};

struct Decl {
  std::string name;
  std::vector<Param> params;
  TypeRef result;  // Void when none
  bool shared = false;
};

// Parses a method/event declaration in Xojo syntax.  Type names are only
// classified here; ResolveTypes checks that class names exist.
bool ParseDeclaration(const std::string& text, Decl* out, std::string* error);
// Parses "Name as Type" (or just a type when name is empty) for properties.
bool ParseType(const std::string& text, TypeRef* out, std::string* error);
// Parses "kName [as Type] = value".
bool ParseConstant(const std::string& text, std::string* name, std::string* value, std::string* error);
// Lower-case, whitespace collapsed to what separates two words.
std::string NormalizeDeclaration(const std::string& text);
std::string Lower(std::string s);
bool EqualsNoCase(const std::string& a, const std::string& b);

// ------------------------------------------------------------ classes

enum class MemberKind {
  Method,
  SharedMethod,
  ModuleMethod,
  Property,
  SharedProperty,
  ModuleProperty,
  Event,
  InterfaceMethod,
  Constant
};

struct Member {
  MemberKind kind = MemberKind::Method;
  std::string owner;  // class, module or interface name
  std::string name;
  std::string text;  // declaration as registered
  Decl decl;         // methods and events
  TypeRef type;      // properties (also decl.result for methods)
  bool parsed = false;
  void* function = nullptr;
  void* setter = nullptr;
  uint64_t param = 0;
  uint32_t flags = 0;
  uint64_t attributeCount = 0;
  std::string constantValue;
  REALevent* event = nullptr;
  bool isProperty() const {
    return kind == MemberKind::Property || kind == MemberKind::SharedProperty || kind == MemberKind::ModuleProperty;
  }
  bool directGetter() const { return function == REAL_DIRECT_FIELD; }
  bool directSetter() const { return setter == REAL_DIRECT_FIELD; }
  // "Class.declaration", made once: every object and string a call makes
  // records the call that made it.
  const std::string& Describe() const;

 private:
  mutable std::string described_;
};

enum class ClassOrigin { Plugin, Host, Test, App };

struct ClassInfo {
  std::string name;
  ClassOrigin origin = ClassOrigin::Plugin;
  REALclassDefinition* def = nullptr;  // the record the members live in
  REALclassDefinition snapshot{};      // as it was when registered
  const ClassInfo* parent = nullptr;
  std::string parentName;
  std::vector<std::string> interfaces;
  std::vector<Member> methods, sharedMethods, properties, sharedProperties, events, constants;
  bool instantiable = true;
  bool placeholder = false;                // type name known, class not built yet
  void (*hostInit)(REALobject) = nullptr;  // host classes: fill a new record
  uint64_t dataSize = 0;
  bool IsA(const ClassInfo* other) const;
  bool Implements(const InterfaceInfo* iface) const;
};

struct InterfaceInfo {
  std::string name;
  REALinterfaceDefinition* def = nullptr;
  REALinterfaceDefinition snapshot{};
  std::vector<Member> methods;
};

struct ModuleInfo {
  std::string name;
  REALmoduleDefinition* def = nullptr;
  REALmoduleDefinition snapshot{};
  std::vector<Member> methods, properties, constants;
};

// A class the host itself provides.  Method and property tables follow the
// registration record format; the strings they point at must outlive the
// process (string literals).
struct HostClassSpec {
  std::string name;
  std::string parent;
  uint64_t dataSize = 0;
  void (*destructor)(REALobject) = nullptr;
  void (*init)(REALobject) = nullptr;
  std::vector<REALmethodDefinition> methods;
  std::vector<REALproperty> properties;
  bool instantiable = true;
};

struct HostClassRegistrar {
  explicit HostClassRegistrar(HostClassSpec (*make)());
};

// Type names of host classes that later work will build; declarations may
// already name them.
struct PlaceholderRegistrar {
  explicit PlaceholderRegistrar(std::initializer_list<const char*> names);
};

// ------------------------------------------------------------ services

class ServiceTable {
 public:
  template <class Fn>
  void Add(const char* name, Fn fn) {
    AddRaw(name, reinterpret_cast<void*>(fn));
  }
  void AddRaw(const char* name, void* fn);
  void* Find(const std::string& name) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, void*> entries_;
};

// The typed form: the implementation must match the service's typedef.
#define TH_SERVICE(table, name, fn) (table).Add<name##_t>(#name, static_cast<name##_t>(fn))

using ServiceInstaller = void (*)(ServiceTable&);
struct ServiceRegistrar {
  explicit ServiceRegistrar(ServiceInstaller install);
};

// Opened at the top of every service body: takes the host lock, counts the
// call and notes a call from a thread other than the host's.
class ServiceScope {
 public:
  explicit ServiceScope(const char* service);
  ~ServiceScope();
  const char* name() const { return name_; }
  // Plug-in code that a service runs (a callback) runs without the host lock,
  // so that its worker threads can still reach the host.
  void Unlock() { lock_.unlock(); }
  void Relock() { lock_.lock(); }

 private:
  const char* name_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// ------------------------------------------------------------ heap objects

struct ObjHeader {       // first bytes of every object; the record follows at the offset
  const ClassInfo* cls;  // word 0
  uint64_t magic;        // word 1
  int64_t refs;
  uint64_t serial;
  uint64_t dataSize;
  uint64_t reserved[6];
};
static_assert(sizeof(ObjHeader) == kInstanceDataOffset, "the default offset is the header alone");

struct StrHeader {
  uint64_t magic;
  int64_t refs;
  uint64_t serial;
  uint32_t encoding;
  uint32_t reserved;
  uint64_t length;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

struct LiveEntry {
  uint64_t serial = 0;
  std::string origin;
  bool kept = false;
};

struct CFEntry {
  CFStringRef cf;
  uint64_t serial;
  std::string origin;
};

// A text made only when a message needs it.  Spelling out every call and
// member (its arguments, its declaration) cost the host more than most
// calls do, and almost every call ends without a message.  It refers to what
// it was made from, so it lives no longer than the call it describes.
class LazyText {
 public:
  template <class F, class = decltype(std::declval<const F&>()())>
  LazyText(const F& make)  // NOLINT: made from a lambda at every call
      : source_(&make), make_([](const void* f) { return std::string((*static_cast<const F*>(f))()); }) {}
  LazyText(const std::string& text)  // NOLINT: and from a text made already
      : source_(&text), make_([](const void* t) { return *static_cast<const std::string*>(t); }) {}
  LazyText(const char* text)  // NOLINT: and from a literal
      : source_(text), make_([](const void* t) { return std::string(static_cast<const char*>(t)); }) {}
  // A temporary would be gone before the text is made.
  LazyText(std::string&&) = delete;
  std::string str() const { return make_(source_); }

 private:
  const void* source_;
  std::string (*make_)(const void*);
};

// What a name finds in a class or module: its methods and the property.
struct MemberLookup {
  std::vector<const Member*> methods;
  const Member* property = nullptr;
};

// What the freed handles were, for the message when one comes back.  The
// record is a fixed table allocated once: a fuzz input frees thousands of
// handles, and a record that grew with them would make every input look
// like a leak to libFuzzer, which then runs it twice and scans the heap.  A
// handle whose slot a later one took is reported as unknown, which is a
// violation all the same.
class FreedHandles {
 public:
  void Remember(const void* handle, const std::string& what);
  void Forget(const void* handle);
  // What the handle was, or nullptr when it is not on record.
  const char* Find(const void* handle) const;

 private:
  static constexpr unsigned kSlotBits = 15;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  struct Slot {
    const void* handle = nullptr;
    char what[88] = {};
  };
  Slot& SlotOf(const void* handle) const;
  mutable std::unique_ptr<Slot[]> slots_;
};

struct State {
  Settings settings;
  uint64_t instanceDataOffset = kInstanceDataOffset;  // TESTHOST_OFFSET
  std::recursive_mutex mutex;
  std::thread::id hostThread;
  bool threadSet = false;

  ServiceTable services;
  std::set<std::string> hiddenNow;
  // Transparent, so that counting a call by its service's name makes no
  // string of it.
  std::map<std::string, int, std::less<>> lookups, calls;
  std::map<std::string, int> methodLookups;  // REALLoadObjectMethod, by normalized declaration

  // plug-in
  void* dl = nullptr;
  std::string path;
  bool loaded = false;
  bool loading = false;
  bool versionRegistered = false;
  uint32_t controlVersion = 0;

  // classes: every class by lower-case name; plug-in classes also in order
  std::deque<ClassInfo> classStore;
  std::map<std::string, ClassInfo*> classes;
  std::vector<ClassInfo*> pluginClasses;
  std::deque<InterfaceInfo> interfaces;
  std::deque<ModuleInfo> modules;
  // Member lookups by scope, class and name (invoke.cpp); every
  // registration that adds classes or members empties the record.
  std::map<std::pair<int, const void*>, std::unordered_map<std::string, MemberLookup>> memberLookups;
  std::deque<REALclassDefinition> hostDefs;
  std::deque<std::vector<REALmethodDefinition>> hostMethodTables;
  std::deque<std::vector<REALproperty>> hostPropertyTables;
  std::deque<std::string> keptStrings;
  std::deque<std::array<uint64_t, 2>> eventRecords;
  uint64_t nextEventToken = 0x7E570001;
  std::vector<std::string> declarationErrors;

  // live handles
  uint64_t serial = 0;
  uint64_t ledgerMark = 0;
  std::unordered_map<const void*, LiveEntry> objects, strings;
  FreedHandles freed;
  std::vector<CFEntry> cfStrings;

  // exceptions: one pending slot per open call frame; frame 0 is "outside"
  std::vector<REALobject> frames{nullptr};
  std::vector<LazyText> context;  // what the host is doing, for messages

  // failing allocations (host_allocation.cpp): what the plug-in asked for
  // since FailAllocation, and which one fails
  uint64_t allocations = 0;
  uint64_t failAllocation = 0;  // 0: none fails
  std::string failedAllocation;

  std::vector<std::string> violations;
  std::vector<std::string> loadViolations;  // kept apart: the ledger opens after loading
  std::vector<std::string> callErrors;

  std::string Where() const;
};

State& S();

void Violation(const std::string& what);
void CallError(const std::string& what);

const char* OwnerName(const ClassInfo* c);
ClassInfo* FindClassInfo(const std::string& name);
InterfaceInfo* FindInterface(const std::string& name);

// Handle checks: nil gives nullptr without complaint; a bad handle records
// a violation naming the service and gives nullptr.
ObjHeader* CheckObject(const void* handle, const char* service);
StrHeader* CheckString(const void* handle, const char* service);
inline ObjHeader* Header(REALobject o) { return reinterpret_cast<ObjHeader*>(o); }
// Offset of every object's data record, chosen once per process.
uint64_t InstanceDataOffset();
inline char* RecordOf(REALobject o) { return reinterpret_cast<char*>(o) + InstanceDataOffset(); }

// Host-internal reference changes (not counted as service calls).
REALobject AllocObject(const ClassInfo* cls, const std::string& origin);
void RetainObject(REALobject o);
void ReleaseObject(REALobject o);
REALstring MakeString(const void* bytes, size_t length, uint32_t encoding, const std::string& origin);
void RetainString(REALstring s);
void ReleaseString(REALstring s);
bool IsLiveObject(const void* p);
bool IsLiveString(const void* p);
std::string Quote(const std::string& bytes, size_t max = 60);

// String conversion with iconv; false when the codes are unknown.
bool ConvertBytes(const std::string& in, uint32_t from, uint32_t to, std::string* out);
bool KnownEncoding(uint32_t code);
CFStringEncoding CFEncodingFor(uint32_t code);

// One allocation the plug-in asks of the host (a new object, string,
// array, memory block's bytes, picture or graphics, or a buffer of its own):
// counted, and true when it is the one that must fail as for no memory.
bool AllocationFails(const std::string& what);

// Exceptions
void RaisePending(REALobject exc, const char* service);
REALobject TakePending();  // from the innermost frame, with the host's reference
std::unique_ptr<Exception> DescribeException(REALobject exc);
// A new Variant holding the string, as Xojo boxes a String passed where a
// Variant is declared; one reference for the caller.
REALobject BoxStringInVariant(REALstring s, const std::string& origin);
bool IsExceptionClass(const ClassInfo* c);

// Calls into the plug-in
Value InvokeMember(const Member& m, REALobject self, const Args& args, const Value* assigned);
Value ReadProperty(const Member& m, REALobject self);
Value WriteProperty(const Member& m, REALobject self, const Value& v);
const Member* FindPropertyMember(const ClassInfo* cls, const std::string& name, bool shared);

// Registration helpers
void BuildMembers(ClassInfo& c);
void ResolveAll();
void ResolveMember(Member& m);

// What a host has only from some version on (host_versions.cpp).
bool ServiceAtHostVersion(const std::string& service);
bool MethodAtHostVersion(const ClassInfo* cls, const std::string& normalizedDeclaration);
bool PropertyAtHostVersion(const ClassInfo* cls, const std::string& name);
bool EncodingAtHostVersion(uint32_t code);

std::string Hex(uint64_t v);
// The control version that goes with the host version (9 to 13).
uint32_t HostControlVersion();

}  // namespace th::detail
