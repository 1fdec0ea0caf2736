// The host's core: settings, the resolver and its service table, loading the
// plug-in, the bookkeeping of live objects and strings, and the ledger.
#include <dlfcn.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "internal.h"

namespace th::detail {

// ------------------------------------------------------------ registries

static std::vector<ServiceInstaller>& Installers() {
  // Function-local statics are created on first use, so registrars in other source files can add
  // to these lists during static initialisation, whatever order the files are initialised in.
  static std::vector<ServiceInstaller> v;
  return v;
}
static std::vector<HostClassSpec (*)()>& HostClassMakers() {
  static std::vector<HostClassSpec (*)()> v;
  return v;
}
static std::vector<std::string>& PlaceholderNames() {
  static std::vector<std::string> v;
  return v;
}

// Registration only notes what to install. The work happens in EnsureInitialised, once the
// settings are known.
ServiceRegistrar::ServiceRegistrar(ServiceInstaller install) { Installers().push_back(install); }
HostClassRegistrar::HostClassRegistrar(HostClassSpec (*make)()) { HostClassMakers().push_back(make); }
PlaceholderRegistrar::PlaceholderRegistrar(std::initializer_list<const char*> names) {
  for (const char* n : names) PlaceholderNames().push_back(n);
}

// Two entries under one name would let the later silently replace the earlier, so a duplicate
// stops the program.
void ServiceTable::AddRaw(const char* name, void* fn) {
  if (entries_.count(name)) {
    std::fprintf(stderr, "testhost: service %s installed twice\n", name);
    std::abort();
  }
  entries_[name] = fn;
}
void* ServiceTable::Find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second;
}
std::vector<std::string> ServiceTable::Names() const {
  std::vector<std::string> v;
  for (auto& e : entries_) v.push_back(e.first);
  return v;
}

// ------------------------------------------------------------ state

std::string Hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%" PRIx64, v);
  return b;
}

// Printable ASCII stays as it is; all other bytes, and the quote and backslash, appear as \xNN, so
// a line feed shows as \x0A. `max` counts input bytes rather than output characters, and dots mark
// a cut.
std::string Quote(const std::string& bytes, size_t max) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  if (bytes.size() > max) out += "...";
  return out + "\"";
}

// Tests run from the newest version down and the first match wins: 2013.03 gives 12, 2013.02 gives
// 11, 2012.1 gives 10. Host::version() returns 0.0 while REALGetRBVersion is hidden, which gives
// 9.
uint32_t HostControlVersion() {
  double v = Host::Get().version();
  return v >= 2013.04 ? 13 : v >= 2013.03 ? 12 : v >= 2013.0 ? 11 : v >= 2012.0 ? 10 : 9;
}

// Names the innermost activity. Entries may be callables, as in ReleaseObject, so their text is
// built only when a message needs it.
std::string State::Where() const {
  if (context.empty()) return "in the test body";
  return "during " + context.back().str();
}

uint64_t InstanceDataOffset() { return S().instanceDataOffset; }
// Fills the gap between an object's header and its record. ReleaseObject looks for changed bytes
// there to detect writes that landed before the record.
constexpr unsigned char kOffsetGuard = 0xA5;

// The record offset: a multiple of 8 that leaves room for the header.
static uint64_t ReadOffset(const char* v) {
  char* end = nullptr;
  unsigned long long o = std::strtoull(v, &end, 10);
  // `end == v` catches text without digits and `*end` catches trailing characters, as in "64x". An
  // offset below the header size would put the record on top of the header.
  if (end == v || *end != '\0' || o < sizeof(ObjHeader) || o % 8 != 0 || o > 4096) {
    std::fprintf(stderr, "testhost: TESTHOST_OFFSET=%s is not a multiple of 8 from %zu to 4096\n", v,
                 sizeof(ObjHeader));
    std::abort();
  }
  return o;
}

static void ReadEnvironment(Settings& s) {
  // Splits a comma-separated list and skips empty items, so "A,,B" adds two names. An unset
  // variable adds nothing.
  auto split = [](const char* v, std::set<std::string>& into) {
    if (!v) return;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ','))
      if (!item.empty()) into.insert(item);
  };
  if (const char* v = std::getenv("TESTHOST_VERSION")) s.version = std::strtod(v, nullptr);
  split(std::getenv("TESTHOST_HIDE"), s.hidden);
  split(std::getenv("TESTHOST_REFUSE"), s.refused);
  if (const char* v = std::getenv("TESTHOST_APP")) {
    std::string a = Lower(v);
    // Any other value, misspellings included, means a console program.
    s.app = a == "desktop" ? AppKind::Desktop : a == "web" ? AppKind::Web : AppKind::Console;
  }
  if (const char* v = std::getenv("TESTHOST_FAIL_ALLOCATION")) s.failAllocation = std::strtoull(v, nullptr, 10);
  if (const char* v = std::getenv("TESTHOST_MEMORYBLOCK")) {
    std::string a = Lower(v);
    s.memoryBlock = a == "fail"    ? MemoryBlockMode::Fail
                    : a == "short" ? MemoryBlockMode::Short
                                   : MemoryBlockMode::Normal;
  }
}

// The class map and the parent links keep pointers to elements of `classStore`, so those must not
// move when the store grows. Cached member lookups are dropped because a new class can change
// their answers.
static ClassInfo& AddClassInfo(const std::string& name) {
  State& st = S();
  st.classStore.emplace_back();
  st.memberLookups.clear();
  ClassInfo& c = st.classStore.back();
  c.name = name;
  st.classes[Lower(name)] = &c;
  return c;
}

static void InstallHostClasses() {
  State& st = S();
  for (auto make : HostClassMakers()) {
    HostClassSpec spec = make();
    // The definition below holds raw pointers to the tables and the name. They are copied into the
    // State first because `spec` is gone after this pass of the loop.
    st.hostMethodTables.push_back(spec.methods);
    st.hostPropertyTables.push_back(spec.properties);
    st.hostDefs.emplace_back();
    REALclassDefinition& d = st.hostDefs.back();
    std::memset(&d, 0, sizeof d);
    st.keptStrings.push_back(spec.name);
    d.name = st.keptStrings.back().c_str();
    d.dataSize = spec.dataSize;
    d.forSystemUse = InstanceDataOffset();
    d.destructor = reinterpret_cast<void*>(spec.destructor);
    d.methods = st.hostMethodTables.back().data();
    d.methodCount = st.hostMethodTables.back().size();
    d.properties = st.hostPropertyTables.back().data();
    d.propertyCount = st.hostPropertyTables.back().size();
    ClassInfo& c = AddClassInfo(spec.name);
    c.origin = ClassOrigin::Host;
    c.def = &d;
    c.snapshot = d;
    c.parentName = spec.parent;
    c.instantiable = spec.instantiable;
    c.hostInit = spec.init;
    c.dataSize = spec.dataSize;
  }
  // Parents are linked in a second pass. Registrars in different files run in no fixed order, so a
  // subclass may be installed before its parent.
  for (ClassInfo& c : st.classStore)
    if (!c.parentName.empty()) c.parent = FindClassInfo(c.parentName);
  st.memberLookups.clear();
  for (ClassInfo& c : st.classStore) BuildMembers(c);
  for (const std::string& n : PlaceholderNames()) {
    // A real class of the same name takes precedence over the placeholder.
    if (FindClassInfo(n)) continue;
    ClassInfo& c = AddClassInfo(n);
    c.origin = ClassOrigin::Host;
    c.placeholder = true;
    c.instantiable = false;
  }
  // The application class tells the plug-in which kind of program it runs in.
  const char* app = st.settings.app == AppKind::Desktop ? "Application"
                    : st.settings.app == AppKind::Web   ? "WebApplication"
                                                        : "ConsoleApplication";
  ClassInfo& a = AddClassInfo(app);
  a.origin = ClassOrigin::App;
  a.instantiable = false;
}

State& S() {
  static State* state = [] {
    State* s = new State();  // never destroyed: plug-in destructors may run late
    return s;
  }();
  return *state;
}

static void EnsureInitialised() {
  static bool done = false;
  if (done) return;
  done = true;
  State& st = S();
  // The environment must be read before the classes are installed: each class definition records
  // the instance data offset, and the application class is chosen from the settings.
  ReadEnvironment(st.settings);
  if (const char* v = std::getenv("TESTHOST_OFFSET")) st.instanceDataOffset = ReadOffset(v);
  for (auto install : Installers()) install(st.services);
  InstallHostClasses();
}

// Records the breach and lets the run go on; CheckLedger or TakeViolations hands it to the test
// later. The mutex is recursive, so a service that already holds it through its ServiceScope can
// call this.
void Violation(const std::string& what) {
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  st.violations.push_back(what);
}

// Kept apart from violations, so that a test can claim them through TakeCallErrors; CheckLedger
// reports those left over.
void CallError(const std::string& what) {
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  st.callErrors.push_back(what);
}

// Each service opens one of these first. It holds the host's mutex until the service returns,
// counts the call for Host::Calls and checks the thread.
ServiceScope::ServiceScope(const char* service) : name_(service), lock_(S().mutex) {
  State& st = S();
  auto counted = st.calls.find(std::string_view(service));
  if (counted == st.calls.end()) counted = st.calls.emplace(service, 0).first;
  counted->second++;
  // LoadPlugin sets `threadSet`, so calls made before it are not checked. A call from another
  // thread is recorded but still carried out.
  if (st.threadSet && std::this_thread::get_id() != st.hostThread) {
    std::ostringstream os;
    os << "service " << service << " called from a foreign thread (" << std::this_thread::get_id() << ") "
       << st.Where();
    st.violations.push_back(os.str());
  }
}
ServiceScope::~ServiceScope() = default;

ClassInfo* FindClassInfo(const std::string& name) {
  auto it = S().classes.find(Lower(name));
  return it == S().classes.end() ? nullptr : it->second;
}

InterfaceInfo* FindInterface(const std::string& name) {
  for (InterfaceInfo& i : S().interfaces)
    if (EqualsNoCase(i.name, name)) return &i;
  return nullptr;
}

const char* OwnerName(const ClassInfo* c) { return c ? c->name.c_str() : "?"; }

// A class counts as its own descendant. A null `other` gives false, because the walk stops before
// comparing with null.
bool ClassInfo::IsA(const ClassInfo* other) const {
  for (const ClassInfo* c = this; c; c = c->parent)
    if (c == other) return true;
  return false;
}

// An interface declared by an ancestor counts for its subclasses too.
bool ClassInfo::Implements(const InterfaceInfo* iface) const {
  for (const ClassInfo* c = this; c; c = c->parent)
    for (const std::string& n : c->interfaces)
      if (EqualsNoCase(n, iface->name)) return true;
  return false;
}

// ------------------------------------------------------------ handles

bool IsLiveObject(const void* p) { return S().objects.count(p) != 0; }
bool IsLiveString(const void* p) { return S().strings.count(p) != 0; }

// Each handle has exactly one possible slot: the multiplication spreads the address bits and the
// top kSlotBits bits of the product are the index. The array is created on first use, even from
// the const Find.
FreedHandles::Slot& FreedHandles::SlotOf(const void* handle) const {
  if (!slots_) slots_.reset(new Slot[kSlots]);
  const uint64_t h = reinterpret_cast<uintptr_t>(handle) * 0x9E3779B97F4A7C15ull;
  return slots_[h >> (64 - kSlotBits)];
}

// A handle that hashes to an occupied slot overwrites it. This keeps the memory bounded, at the
// price that an older freed handle may later be reported as unknown instead of freed.
void FreedHandles::Remember(const void* handle, const std::string& what) {
  Slot& s = SlotOf(handle);
  s.handle = handle;
  const size_t n = std::min(what.size(), sizeof s.what - 1);
  std::memcpy(s.what, what.data(), n);
  s.what[n] = '\0';
}

void FreedHandles::Forget(const void* handle) {
  Slot& s = SlotOf(handle);
  // The slot may meanwhile describe another handle, whose entry must stay.
  if (s.handle == handle) s.handle = nullptr;
}

const char* FreedHandles::Find(const void* handle) const {
  const Slot& s = SlotOf(handle);
  // Forgotten slots hold a null handle, so without the null test a null argument would match them.
  return s.handle == handle && handle != nullptr ? s.what : nullptr;
}

// Decides by looking the address up in the tables of live handles and never reads through it, so a
// stale or invented pointer can be reported without touching its memory. The message tells apart a
// handle of the other kind, one already freed and one never seen.
static bool CheckHandle(const void* handle, const char* service, bool wantObject) {
  State& st = S();
  auto& mine = wantObject ? st.objects : st.strings;
  auto& other = wantObject ? st.strings : st.objects;
  if (mine.count(handle)) return true;
  std::string what = std::string(service) + ": ";
  if (other.count(handle)) {
    what += std::string(wantObject ? "a string" : "an object") + " handle " + Hex((uintptr_t)handle) + " given where " +
            (wantObject ? "an object" : "a string") + " is expected";
  } else {
    if (const char* was = st.freed.Find(handle))
      what += "handle " + Hex((uintptr_t)handle) + " was already freed (" + was + ")";
    else
      what += "unknown handle " + Hex((uintptr_t)handle) + " (not an " + (wantObject ? "object" : "string") +
              " of this host)";
  }
  st.violations.push_back(what + " " + st.Where());
  return false;
}

// Nil gives null without a violation, because only the caller knows whether nil is allowed there.
// BlockOf, for one, reports it.
ObjHeader* CheckObject(const void* handle, const char* service) {
  if (!handle) return nullptr;
  return CheckHandle(handle, service, true) ? (ObjHeader*)handle : nullptr;
}

StrHeader* CheckString(const void* handle, const char* service) {
  if (!handle) return nullptr;
  return CheckHandle(handle, service, false) ? (StrHeader*)handle : nullptr;
}

// Makes one zeroed block of header, guard bytes and record, and returns it with one reference that
// belongs to the caller. With an offset of 4096 and a 24-byte record, that is 4120 bytes. Returns
// nil when calloc fails.
REALobject AllocObject(const ClassInfo* cls, const std::string& origin) {
  State& st = S();
  size_t size = InstanceDataOffset() + cls->dataSize;
  auto* h = static_cast<ObjHeader*>(std::calloc(1, size));
  if (!h) return nullptr;
  h->cls = cls;
  h->magic = kObjectMagic;
  h->refs = 1;
  h->serial = ++st.serial;
  h->dataSize = cls->dataSize;
  // Between the header and a moved record lies a guard that nobody may write.
  std::memset(reinterpret_cast<char*>(h) + sizeof(ObjHeader), kOffsetGuard, InstanceDataOffset() - sizeof(ObjHeader));
  // The allocator may hand out the address of a freed object or string again, and what was noted
  // about that one no longer applies.
  st.freed.Forget(h);
  // The serial tells the ledger whether the object is newer than its mark, and the origin tells
  // the reader of a leak report where it came from.
  st.objects[h] = LiveEntry{h->serial, origin + " " + st.Where(), false};
  REALobject o = reinterpret_cast<REALobject>(h);
  // Runs last, when the object is registered as live, so that handle checks on it succeed during
  // the initialiser.
  if (cls->hostInit) cls->hostInit(o);
  return o;
}

void RetainObject(REALobject o) {
  if (ObjHeader* h = CheckObject(o, "host")) h->refs++;
}

// Gives back one reference and destroys the object with the last. A handle that is not live is
// reported by CheckObject and otherwise ignored.
void ReleaseObject(REALobject o) {
  ObjHeader* h = CheckObject(o, "host");
  if (!h) return;
  if (--h->refs > 0) return;
  State& st = S();
  const ClassInfo* cls = h->cls;
  // Destructors run from the most derived class up, as Xojo does.
  h->refs = 1;  // keep it alive while its destructors run
  // With the count back at 1, a retain and release pair inside a destructor goes to 2 and back to
  // 1 and does not start a second destruction.
  const auto destructorOf = [cls] { return "destructor of " + cls->name; };
  st.context.push_back(destructorOf);
  for (const ClassInfo* c = cls; c; c = c->parent) {
    if (c->def && c->def->destructor) reinterpret_cast<void (*)(REALobject)>(c->def->destructor)(o);
  }
  st.context.pop_back();
  // A destructor that retains the object without releasing it, or releases it once too often, ends
  // up here. The memory is freed below in either case.
  if (h->refs != 1)
    st.violations.push_back(std::string("object of class ") + cls->name +
                            " changed its reference count inside its destructor");
  const unsigned char* guard = reinterpret_cast<const unsigned char*>(h) + sizeof(ObjHeader);
  for (uint64_t i = 0; i < InstanceDataOffset() - sizeof(ObjHeader); ++i) {
    if (guard[i] != kOffsetGuard) {
      // Only the first changed byte is reported, as its distance from the record. In a gap of 24
      // bytes, index 16 gives "8 bytes before".
      st.violations.push_back(std::string("object of class ") + cls->name + " was written " +
                              std::to_string(InstanceDataOffset() - sizeof(ObjHeader) - i) +
                              " bytes before its data record");
      break;
    }
  }
  // The handle leaves the live table before its memory is freed, so a later use is reported as
  // already freed instead of being followed.
  st.objects.erase(h);
  st.freed.Remember(h, std::string("object of class ") + cls->name);
  h->magic = 0;
  std::free(h);
}

// Header, bytes and zeroed padding share one allocation, and the returned string carries one
// reference for the caller. The bytes are copied, so the source may go away afterwards.
REALstring MakeString(const void* bytes, size_t length, uint32_t encoding, const std::string& origin) {
  State& st = S();
  auto* h = static_cast<StrHeader*>(std::calloc(1, sizeof(StrHeader) + length + kStringPadding));
  if (!h) return nullptr;
  h->magic = kStringMagic;
  h->refs = 1;
  h->serial = ++st.serial;
  h->encoding = encoding;
  h->length = length;
  // An empty string may come with a null pointer, which memcpy must not be given.
  if (length) std::memcpy(h->bytes(), bytes, length);
  st.freed.Forget(h);
  st.strings[h] = LiveEntry{h->serial, origin + " " + st.Where(), false};
  return reinterpret_cast<REALstring>(h);
}

void RetainString(REALstring s) {
  if (StrHeader* h = CheckString(s, "host")) h->refs++;
}

void ReleaseString(REALstring s) {
  StrHeader* h = CheckString(s, "host");
  if (!h) return;
  if (--h->refs > 0) return;
  State& st = S();
  st.strings.erase(h);
  // The text is quoted while the bytes still exist. 64 of them are enough to recognise the string
  // in a later message.
  st.freed.Remember(h, "string " + Quote(std::string(h->bytes(), std::min<size_t>(h->length, 64))));
  h->magic = 0;
  std::free(h);
}

// ------------------------------------------------------------ members

const std::string& Member::Describe() const {
  // Name and type of a member are filled in by ResolveMember, so the text is rebuilt on each call
  // until the member has parsed and is cached from then on. The reference stays tied to the
  // member.
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  if (described_.empty() || !parsed)
    described_ = isProperty() ? owner + "." + name + " as " + type.Spell() : owner + "." + text;
  return described_;
}

static void AddMethods(std::vector<Member>& into, MemberKind kind, const std::string& owner,
                       REALmethodDefinition* table, uint64_t count) {
  // A null table counts as empty, whatever the count says. A null declaration becomes empty text,
  // which ResolveMember later turns into a declaration error naming the owner.
  for (uint64_t i = 0; table && i < count; ++i) {
    Member m;
    m.kind = kind;
    m.owner = owner;
    m.text = table[i].declaration ? table[i].declaration : "";
    m.function = table[i].function;
    m.setter = table[i].setterFunction;
    m.flags = table[i].mFlags;
    into.push_back(std::move(m));
  }
}

static void AddProperties(std::vector<Member>& into, MemberKind kind, const std::string& owner, REALproperty* table,
                          uint64_t count) {
  for (uint64_t i = 0; table && i < count; ++i) {
    Member m;
    m.kind = kind;
    m.owner = owner;
    m.name = table[i].name ? table[i].name : "";
    // For a property, `text` holds only the type, since the name comes in a field of its own.
    // ResolveMember and ViewOf depend on this difference from methods.
    m.text = std::string(table[i].type ? table[i].type : "");
    m.function = table[i].getter;
    m.setter = table[i].setter;
    m.param = table[i].param;
    m.flags = table[i].flags;
    m.attributeCount = table[i].attributeCount;
    into.push_back(std::move(m));
  }
}

static void AddConstants(std::vector<Member>& into, const std::string& owner, REALconstant* table, uint64_t count) {
  for (uint64_t i = 0; table && i < count; ++i) {
    Member m;
    m.kind = MemberKind::Constant;
    m.owner = owner;
    m.text = table[i].declaration ? table[i].declaration : "";
    m.flags = table[i].mFlags;
    into.push_back(std::move(m));
  }
}

// Copies the tables of the class definition into Member lists without parsing them. It appends, so
// it must run once per class; a second run would double the members. A class without a definition,
// such as a placeholder, gets none.
void BuildMembers(ClassInfo& c) {
  S().memberLookups.clear();
  REALclassDefinition* d = c.def;
  if (!d) return;
  AddMethods(c.methods, MemberKind::Method, c.name, d->methods, d->methodCount);
  AddMethods(c.sharedMethods, MemberKind::SharedMethod, c.name, d->sharedMethods, d->sharedMethodCount);
  AddProperties(c.properties, MemberKind::Property, c.name, d->properties, d->propertyCount);
  AddProperties(c.sharedProperties, MemberKind::SharedProperty, c.name, d->sharedProperties, d->sharedPropertyCount);
  AddConstants(c.constants, c.name, d->constants, d->constantCount);
  for (uint64_t i = 0; d->events && i < d->eventCount; ++i) {
    Member m;
    m.kind = MemberKind::Event;
    m.owner = c.name;
    m.text = d->events[i].declaration ? d->events[i].declaration : "";
    // Events keep a pointer to the entry in the definition's table, because EventToken reads its
    // `forSystemUse` field later.
    m.event = &d->events[i];
    c.events.push_back(std::move(m));
  }
}

// Built-in types need no lookup. Other names are tried as a class first and then as an interface,
// so the class wins if both exist.
static bool ResolveTypeName(TypeRef& t, std::string* error) {
  if (t.base != BaseType::Class) return true;
  if (ClassInfo* c = FindClassInfo(t.name)) {
    t.cls = c;
    return true;
  }
  if (InterfaceInfo* i = FindInterface(t.name)) {
    t.iface = i;
    return true;
  }
  *error = "unknown type '" + t.name + "'";
  return false;
}

// Parses one member and looks up the types it names. A failure leaves `parsed` false and adds a
// line to the declaration errors, and the other members are still processed.
void ResolveMember(Member& m) {
  std::string error;
  bool ok = true;
  if (m.kind == MemberKind::Constant) {
    ok = ParseConstant(m.text, &m.name, &m.constantValue, &error);
  } else if (m.isProperty()) {
    // The comma expression stores the message and yields false, so the steps joined by `ok &&` are
    // skipped and the first error stays.
    ok = !m.name.empty() || (error = "property without a name", false);
    ok = ok && ParseType(m.text, &m.type, &error) && ResolveTypeName(m.type, &error);
    if (ok && !m.function) ok = (error = "property without a getter", false);
  } else {
    ok = ParseDeclaration(m.text, &m.decl, &error);
    if (ok) {
      m.name = m.decl.name;
      for (Param& p : m.decl.params)
        if (!ResolveTypeName(p.type, &error)) {
          ok = false;
          break;
        }
      // A Void result has no type name to look up.
      if (ok && m.decl.result.base != BaseType::Void) ok = ResolveTypeName(m.decl.result, &error);
      m.type = m.decl.result;
      // Events and interface methods are declarations only, so a missing function is normal for
      // them.
      if (ok && !m.function && m.kind != MemberKind::Event && m.kind != MemberKind::InterfaceMethod)
        ok = (error = "method without a function", false);
    }
  }
  m.parsed = ok;
  if (!ok) {
    std::string what = m.owner + ": " +
                       (m.isProperty() ? "property '" + m.name + " as " + m.text + "'" : "'" + m.text + "'") + ": " +
                       error;
    S().declarationErrors.push_back(what);
  }
}

// Starts with an empty error list and parses every member again, so repeating it does not report
// an error twice. It has to run after registration, since a declaration may name a class that is
// registered later.
void ResolveAll() {
  State& st = S();
  st.declarationErrors.clear();
  for (ClassInfo& c : st.classStore) {
    for (auto* list : {&c.methods, &c.sharedMethods, &c.properties, &c.sharedProperties, &c.events, &c.constants})
      for (Member& m : *list) ResolveMember(m);
  }
  for (InterfaceInfo& i : st.interfaces)
    for (Member& m : i.methods) ResolveMember(m);
  for (ModuleInfo& mod : st.modules)
    for (auto* list : {&mod.methods, &mod.properties, &mod.constants})
      for (Member& m : *list) ResolveMember(m);
}

// ------------------------------------------------------------ exceptions

bool IsExceptionClass(const ClassInfo* c) {
  const ClassInfo* rt = FindClassInfo("RuntimeException");
  return c && rt && c->IsA(rt);
}

// Puts the exception into the innermost frame, so at least one frame must exist. The slot keeps a
// reference of its own. If it is already taken, the first exception stays and the second is only
// recorded as a violation.
void RaisePending(REALobject exc, const char* service) {
  State& st = S();
  REALobject& slot = st.frames.back();
  if (slot) {
    st.violations.push_back(std::string(service) + ": a second exception (" + Header(exc)->cls->name +
                            ") raised while " + Header(slot)->cls->name + " is pending " + st.Where());
    return;
  }
  RetainObject(exc);
  slot = exc;
}

// The slot's reference passes to the caller, who must release the object. Returns nil when nothing
// is pending.
REALobject TakePending() {
  REALobject e = S().frames.back();
  S().frames.back() = nullptr;
  return e;
}

// Copies class, message and number into a plain struct that stays usable after the exception
// object is released. `messageNil` is cleared only when there is a string, which tells a nil
// Message from an empty one.
std::unique_ptr<Exception> DescribeException(REALobject exc) {
  auto e = std::make_unique<Exception>();
  ObjHeader* h = Header(exc);
  e->className = h->cls->name;
  ClassInfo* cls = const_cast<ClassInfo*>(h->cls);
  if (const Member* m = FindPropertyMember(cls, "Message", false)) {
    Value v = ReadProperty(*m, exc);
    if (v.str()) {
      e->messageNil = false;
      e->message = Host::Get().StringUTF8(v.str());
    }
  }
  if (const Member* m = FindPropertyMember(cls, "ErrorNumber", false)) e->errorNumber = ReadProperty(*m, exc).asInt();
  return e;
}

}  // namespace th::detail

// ================================================================ public API

namespace th {
using namespace detail;

Host::Host() { EnsureInitialised(); }

Host& Host::Get() {
  static Host* host = new Host();
  return *host;
}

Settings& Host::settings() { return S().settings; }
bool Host::loaded() const { return S().loaded; }
const std::string& Host::pluginPath() const { return S().path; }

uint64_t Host::instanceDataOffset() const { return InstanceDataOffset(); }

double Host::version() const {
  State& st = S();
  if (st.settings.hidden.count("REALGetRBVersion") || st.hiddenNow.count("REALGetRBVersion")) return 0.0;
  return st.settings.version;
}

static void* Resolver(const char* name) {
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  if (!name) {
    st.violations.push_back("resolver called with a NULL name " + st.Where());
    return nullptr;
  }
  // Counted before the checks for hidden and version-dependent services, so Host::Lookups also
  // counts requests that get null.
  st.lookups[name]++;
  if (st.threadSet && std::this_thread::get_id() != st.hostThread)
    st.violations.push_back(std::string("resolver asked for ") + name + " from a foreign thread");
  // `settings.hidden` is filled from the environment and `hiddenNow` by Host::Hide; a name in
  // either set looks absent to the plug-in.
  if (st.settings.hidden.count(name) || st.hiddenNow.count(name)) return nullptr;
  if (!ServiceAtHostVersion(name)) return nullptr;
  return st.services.Find(name);
}

void* Host::Resolve(const char* name) { return Resolver(name); }

// A process loads one plug-in. Asking for the same path again succeeds without running
// REALPluginMain a second time, and another path is refused.
bool Host::LoadPlugin(const std::string& path, std::string* error) {
  State& st = S();
  std::string dummy;
  if (!error) error = &dummy;
  if (st.loaded) {
    if (path == st.path) return true;
    *error = "this process already loaded " + st.path + "; cannot load " + path;
    return false;
  }
  if (path.empty()) {
    *error = "no plug-in path";
    return false;
  }
  // The loading thread becomes the host thread. It is noted before dlopen, so every later service
  // call and lookup can be compared with it.
  st.hostThread = std::this_thread::get_id();
  st.threadSet = true;
  // RTLD_NOW makes a missing symbol fail here instead of at the first call that needs it, and
  // RTLD_LOCAL keeps the plug-in's symbols from resolving references of libraries loaded later.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    *error = std::string("dlopen failed: ") + dlerror();
    return false;
  }
  auto main = reinterpret_cast<void (*)(REALResolver)>(dlsym(dl, "REALPluginMain"));
  if (!main) {
    *error = "the plug-in exports no REALPluginMain";
    dlclose(dl);
    return false;
  }
  st.dl = dl;
  st.path = path;
  st.loading = true;
  st.context.push_back("REALPluginMain");
  // RaisePending writes to the innermost frame, so REALPluginMain needs one of its own.
  st.frames.push_back(nullptr);
  main(&Resolver);
  if (REALobject e = TakePending()) {
    st.violations.push_back(std::string("exception ") + Header(e)->cls->name + " left pending by REALPluginMain");
    ReleaseObject(e);
  }
  st.frames.pop_back();
  st.context.pop_back();
  st.loading = false;
  st.loaded = true;
  ResolveAll();
  // Violations from loading are set aside under their own name; otherwise a later check would
  // blame a test for them.
  st.loadViolations = st.violations;
  st.violations.clear();
  // The setting is passed on only after REALPluginMain has returned.
  if (st.settings.failAllocation != 0) FailAllocation(st.settings.failAllocation);
  return true;
}

void Host::Hide(const std::string& s) { S().hiddenNow.insert(s); }
// Clears both sets, so a service hidden through the environment can be shown again as well.
void Host::Unhide(const std::string& s) {
  S().hiddenNow.erase(s);
  S().settings.hidden.erase(s);
}
int Host::Lookups(const std::string& s) const {
  auto it = S().lookups.find(s);
  return it == S().lookups.end() ? 0 : it->second;
}
int Host::Calls(const std::string& s) const {
  auto it = S().calls.find(s);
  return it == S().calls.end() ? 0 : it->second;
}
int Host::MethodLookups(const std::string& declaration) const {
  // The counters are looked up by normalised text, so the caller's spacing and letter case do not
  // matter.
  auto it = S().methodLookups.find(NormalizeDeclaration(declaration));
  return it == S().methodLookups.end() ? 0 : it->second;
}
void Host::ResetCounters() {
  S().lookups.clear();
  S().calls.clear();
  S().methodLookups.clear();
}
std::vector<std::string> Host::ServedServices() const { return S().services.Names(); }

bool Host::pluginVersionRegistered() const { return S().versionRegistered; }
uint32_t Host::registeredControlVersion() const { return S().controlVersion; }

std::vector<std::string> Host::DeclarationErrors() const { return S().declarationErrors; }
std::vector<std::string> Host::LoadViolations() const { return S().loadViolations; }
uint32_t Host::controlVersion() const { return HostControlVersion(); }

static MemberView ViewOf(const Member& m) {
  MemberView v;
  v.name = m.name;
  v.flags = m.flags;
  v.function = m.function;
  v.param = m.param;
  v.attributeCount = m.attributeCount;
  if (m.isProperty()) {
    v.declaration = m.name + " as " + m.text;
    v.type = m.text;
    v.hasSetter = m.setter != nullptr;
    v.directField = m.directGetter();
  } else {
    v.declaration = m.text;
    v.type = m.decl.result.Spell();
    v.hasSetter = m.setter != nullptr;
  }
  return v;
}

static std::vector<MemberView> ViewsOf(const std::vector<Member>& ms) {
  std::vector<MemberView> v;
  for (const Member& m : ms) v.push_back(ViewOf(m));
  return v;
}

static ClassView ViewOf(const ClassInfo& c) {
  ClassView v;
  v.name = c.name;
  v.origin = c.origin == ClassOrigin::Plugin ? "plugin" : c.origin == ClassOrigin::Test ? "test" : "host";
  // Version, flags and counts come from the copied definition, while `definition` below points to
  // the original structure.
  const REALclassDefinition& d = c.snapshot;
  v.version = d.version;
  v.flags = d.mFlags;
  v.dataSize = d.dataSize;
  v.propertyCount = d.propertyCount;
  v.methodCount = d.methodCount;
  v.eventCount = d.eventCount;
  v.constantCount = d.constantCount;
  v.sharedPropertyCount = d.sharedPropertyCount;
  v.sharedMethodCount = d.sharedMethodCount;
  v.hasDestructor = d.destructor != nullptr;
  v.definition = c.def;
  v.methods = ViewsOf(c.methods);
  v.sharedMethods = ViewsOf(c.sharedMethods);
  v.properties = ViewsOf(c.properties);
  v.sharedProperties = ViewsOf(c.sharedProperties);
  v.events = ViewsOf(c.events);
  v.constants = ViewsOf(c.constants);
  // A constant has no result type to show, so this field carries its value instead, as the source
  // text that ParseConstant returned.
  for (size_t i = 0; i < v.constants.size(); ++i) v.constants[i].type = c.constants[i].constantValue;
  return v;
}

std::vector<ClassView> Host::Classes() const {
  std::vector<ClassView> v;
  for (const ClassInfo* c : S().pluginClasses) v.push_back(ViewOf(*c));
  return v;
}

const ClassView* Host::FindClass(const std::string& name) const {
  // One view per class, refreshed on every call: its address stays valid
  // for the caller, and a long run does not pile up copies.
  static std::map<std::string, ClassView> views;
  ClassInfo* c = FindClassInfo(name);
  if (!c || c->placeholder) return nullptr;
  // A pointer obtained earlier for the same class shows the new contents after this call. Callers
  // who want to compare two states must copy the view.
  ClassView& view = views[c->name];
  view = ViewOf(*c);
  return &view;
}

std::vector<InterfaceView> Host::Interfaces() const {
  std::vector<InterfaceView> v;
  for (const InterfaceInfo& i : S().interfaces) {
    InterfaceView iv;
    iv.name = i.name;
    iv.version = i.snapshot.version;
    iv.definition = i.def;
    iv.methods = ViewsOf(i.methods);
    v.push_back(iv);
  }
  return v;
}

std::vector<ModuleView> Host::Modules() const {
  std::vector<ModuleView> v;
  for (const ModuleInfo& m : S().modules) {
    ModuleView mv;
    mv.name = m.name;
    mv.version = m.snapshot.version;
    mv.flags = m.snapshot.mFlags;
    mv.definition = m.def;
    mv.methods = ViewsOf(m.methods);
    mv.properties = ViewsOf(m.properties);
    mv.constants = ViewsOf(m.constants);
    for (size_t i = 0; i < mv.constants.size(); ++i) mv.constants[i].type = m.constants[i].constantValue;
    v.push_back(mv);
  }
  return v;
}

// Returns 0 for an unknown class or event.
uint64_t Host::EventToken(const std::string& className, const std::string& eventName) const {
  ClassInfo* c = FindClassInfo(className);
  if (!c) return 0;
  for (const Member& m : c->events) {
    if (!EqualsNoCase(m.name, eventName) || !m.event) continue;
    // At control version 9 the field holds the address of a record whose second 64-bit word is the
    // token. Above that, the field holds the token itself.
    if (HostControlVersion() == 9) {
      auto* rec = reinterpret_cast<const uint64_t*>(m.event->forSystemUse);
      return rec ? rec[1] : 0;
    }
    return m.event->forSystemUse;
  }
  return 0;
}

// ---- objects

void* Host::Record(REALobject o) const {
  if (!IsLiveObject(o)) return nullptr;
  return RecordOf(o);
}
void* Host::Record(const Value& v) const { return Record(v.obj()); }

std::string Host::ClassOf(REALobject o) const {
  if (!IsLiveObject(o)) return "";
  return Header(o)->cls->name;
}

// Liveness is checked before the header is read, so a freed handle gives 0.
int64_t Host::RefCount(const void* h) const {
  if (IsLiveObject(h)) return ((const ObjHeader*)h)->refs;
  if (IsLiveString(h)) return ((const StrHeader*)h)->refs;
  return 0;
}

bool Host::IsLive(const void* h) const { return IsLiveObject(h) || IsLiveString(h); }

// An empty name counts all objects. Otherwise the class must match exactly, and objects of
// subclasses are not counted.
size_t Host::LiveObjects(const std::string& className) const {
  size_t n = 0;
  for (auto& e : S().objects)
    if (className.empty() || EqualsNoCase(((const ObjHeader*)e.first)->cls->name, className)) ++n;
  return n;
}

void Host::DefineClass(const ClassSpec& spec) {
  State& st = S();
  if (FindClassInfo(spec.name)) {
    Violation("DefineClass: class " + spec.name + " exists already");
    return;
  }
  st.hostMethodTables.emplace_back();
  auto& methods = st.hostMethodTables.back();
  for (const ClassSpec::Method& m : spec.methods) {
    // The definitions keep `c_str()` pointers into `keptStrings`, so its elements must stay where
    // they are as it grows.
    st.keptStrings.push_back(m.declaration);
    REALmethodDefinition d{};
    d.function = m.function;
    d.declaration = st.keptStrings.back().c_str();
    d.mFlags = 0x4;
    methods.push_back(d);
  }
  st.hostDefs.emplace_back();
  REALclassDefinition& d = st.hostDefs.back();
  std::memset(&d, 0, sizeof d);
  st.keptStrings.push_back(spec.name);
  d.name = st.keptStrings.back().c_str();
  d.dataSize = spec.dataSize;
  d.forSystemUse = InstanceDataOffset();
  d.destructor = reinterpret_cast<void*>(spec.destructor);
  // Taken only after the last method was added, because growing the vector could move its storage.
  d.methods = methods.data();
  d.methodCount = methods.size();
  ClassInfo& c = AddClassInfo(spec.name);
  c.origin = ClassOrigin::Test;
  c.def = &d;
  c.snapshot = d;
  c.interfaces = spec.interfaces;
  c.dataSize = spec.dataSize;
  BuildMembers(c);
  // The class may be defined after the plug-in was loaded, when ResolveAll has already run, so its
  // methods are resolved here.
  for (Member& m : c.methods) ResolveMember(m);
  for (const std::string& iname : spec.interfaces) {
    InterfaceInfo* iface = FindInterface(iname);
    if (!iface) {
      Violation("DefineClass " + spec.name + ": no interface " + iname + " was registered");
      continue;
    }
    for (const Member& im : iface->methods) {
      bool found = false;
      // Whole declarations are compared, so parameter names must agree as well as types; only
      // spacing and letter case may differ. A missing method is recorded, but the class stays
      // defined.
      for (const Member& cm : c.methods)
        if (NormalizeDeclaration(cm.text) == NormalizeDeclaration(im.text)) found = true;
      if (!found)
        Violation("DefineClass " + spec.name + ": interface method '" + im.text + "' of " + iname +
                  " is not implemented");
    }
  }
}

// ---- strings

Value Host::NewString(std::string_view bytes, uint32_t encoding) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  return Value::AdoptString(MakeString(bytes.data(), bytes.size(), encoding, "NewString"));
}

std::string Host::StringBytes(REALstring s) const {
  if (!IsLiveString(s)) return "";
  StrHeader* h = (StrHeader*)s;
  // Built from the stored length, so zero bytes inside the string are kept.
  return std::string(h->bytes(), h->length);
}

uint32_t Host::StringEncoding(REALstring s) const {
  if (!IsLiveString(s)) return kNoEncoding;
  return ((StrHeader*)s)->encoding;
}

// Bytes without an encoding, in UTF-8 or in ASCII come back unchanged. If a conversion fails, the
// original bytes are returned, so the result is not certain to be valid UTF-8.
std::string Host::StringUTF8(REALstring s) const {
  if (!IsLiveString(s)) return "";
  StrHeader* h = (StrHeader*)s;
  std::string in(h->bytes(), h->length), out;
  if (h->encoding == kNoEncoding || h->encoding == kUTF8 || h->encoding == kASCII) return in;
  if (ConvertBytes(in, h->encoding, kUTF8, &out)) return out;
  return in;
}

// ---- ledger

void Host::Keep(const void* handle) {
  // Marks a handle that is meant to outlive the test, so CheckLedger does not call it a leak. A
  // handle that is not live is ignored.
  State& st = S();
  auto it = st.objects.find(handle);
  if (it != st.objects.end()) it->second.kept = true;
  it = st.strings.find(handle);
  if (it != st.strings.end()) it->second.kept = true;
}

void Host::BeginLedger() {
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  // Objects and strings draw from one serial counter, so a single number separates old from new.
  // With a mark of 40, the entry with serial 40 is ignored and 41 is checked.
  st.ledgerMark = st.serial;
  st.violations.clear();
  st.callErrors.clear();
}

std::vector<std::string> Host::CheckLedger() {
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  std::vector<std::string> out;
  std::vector<std::pair<uint64_t, std::string>> leaks;
  for (auto& e : st.objects) {
    if (e.second.kept || e.second.serial <= st.ledgerMark) continue;
    const ObjHeader* h = (const ObjHeader*)e.first;
    leaks.push_back({e.second.serial, "leaked object of class " + h->cls->name + " at " + Hex((uintptr_t)h) + " (" +
                                          std::to_string(h->refs) + " reference(s) left), created by " +
                                          e.second.origin});
  }
  for (auto& e : st.strings) {
    if (e.second.kept || e.second.serial <= st.ledgerMark) continue;
    StrHeader* h = (StrHeader*)e.first;
    leaks.push_back({e.second.serial, "leaked string " + Quote(std::string(h->bytes(), h->length)) + " (encoding " +
                                          Hex(h->encoding) + ", " + std::to_string(h->refs) +
                                          " reference(s) left), created by " + e.second.origin});
  }
  // Sorting by serial lists leaks in the order of creation, which is steadier than the order of
  // addresses. The earliest leak is often the cause of the others.
  std::sort(leaks.begin(), leaks.end());
  for (auto& l : leaks) out.push_back(l.second);
  std::vector<CFEntry> stillHeld;
  for (CFEntry& c : st.cfStrings) {
    // The host holds one reference itself, so a count of 3 means that 2 are held elsewhere. At 1
    // nobody else needs the string, and the host lets it go.
    CFIndex n = CFGetRetainCount(c.cf);
    if (n > 1) {
      // Strings from before the mark are not reported again, but they stay listed until they can
      // be released.
      if (c.serial > st.ledgerMark)
        out.push_back("CFString from " + c.origin + " not released (" + std::to_string(n - 1) + " reference(s) left)");
      stillHeld.push_back(c);
    } else {
      CFRelease(c.cf);
    }
  }
  st.cfStrings = stillHeld;
  for (size_t i = 0; i < st.frames.size(); ++i) {
    if (REALobject e = st.frames[i]) {
      // The description is taken first, because the release below may destroy the exception.
      auto d = DescribeException(e);
      out.push_back("exception " + d->className + " (\"" + d->message + "\") left pending");
      st.frames[i] = nullptr;
      ReleaseObject(e);
    }
  }
  // Collected last, since releasing the pending exceptions above can run destructors and record
  // further violations.
  for (auto& v : st.violations) out.push_back("violation: " + v);
  for (auto& c : st.callErrors) out.push_back("call error not claimed by the test: " + c);
  st.violations.clear();
  st.callErrors.clear();
  // Moving the mark means a leak is reported once and not again by the next check.
  st.ledgerMark = st.serial;
  return out;
}

// Hands over the list and empties it, so a test that expects violations can claim them before
// CheckLedger reports them.
std::vector<std::string> Host::TakeViolations() {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  auto v = std::move(S().violations);
  S().violations.clear();
  return v;
}

std::vector<std::string> Host::TakeCallErrors() {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  auto v = std::move(S().callErrors);
  S().callErrors.clear();
  return v;
}

std::unique_ptr<Exception> Host::TakeException() {
  REALobject exc;
  {
    std::lock_guard<std::recursive_mutex> g(S().mutex);
    exc = TakePending();
  }
  // The mutex covers only taking the exception out of its slot. After that this function owns the
  // reference, and it gives it back once the description is made.
  if (!exc) return nullptr;
  std::unique_ptr<Exception> e = DescribeException(exc);
  ReleaseObject(exc);
  return e;
}

// Looks at every frame, whereas TakeException empties only the innermost, so this can still be
// true after a call to it.
bool Host::HasPendingException() const {
  for (REALobject e : S().frames)
    if (e) return true;
  return false;
}

}  // namespace th
