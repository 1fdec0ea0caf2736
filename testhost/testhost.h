// The test host: a stand-in for the Xojo runtime that loads the plug-in with
// dlopen, hands REALPluginMain a resolver, keeps what the plug-in registers
// and calls its members the way compiled Xojo code would.  It is meant to be
// strict: every handle the plug-in passes back is checked, every object and
// string is accounted for, and whatever looks wrong is recorded so that the
// ledger check after each test fails loudly.
//
// Quick tour
//   th::Host& host = th::Host::Get();          // one per process
//   host.settings().version = 2019.01;          // before LoadPlugin only
//   host.LoadPlugin(ZVK_PLUGIN_PATH);           // once per process
//
//   th::Value p = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile");
//   th::Value b = host.New("LCMS2BitmapZVK", {th::Int(3), th::Int(2)});
//   th::Value r = host.Call(t, "Transform", {b});        // by name + args
//   th::Value q = host.Call(t, "Transform(b as LCMS2BitmapZVK) as boolean", {b});
//   th::Value v = host.CallModule("Version");
//   host.Get(b, "Width"); host.Set(b, "Width", th::Int(5));
//   host.Assign(obj, "Params", {th::Int(0)}, th::Dbl(1.5));   // setter form
//   if (const th::Exception* e = r.exception()) e->className / e->message;
//   th::Value n = th::Int(0); host.Call(o, "Get", {th::ByRef(n)});  // n updated
//
//   Values own one reference to the strings and objects they hold; it is
//   released when the Value dies.  th::Str("abc") makes a UTF-8 host string,
//   th::Obj(handle) takes a new reference to an existing object.
//
//   host.NewString("abc", th::kUTF8), host.StringBytes(s), host.StringEncoding(s)
//   host.NewMemoryBlock(16), host.MemoryBlockData(mb), host.MemoryBlockSize(mb)
//   host.NewMemoryBlockOver(mb, 4, 8)  // a Ptr-based block over bytes 4..11 of mb
//   host.SetMemoryBlockMode(th::MemoryBlockMode::Fail)   // or Short
//   host.Record(obj)                 // the object's data record
//   host.Lookups("REALLockObject")   // resolver lookups of that name
//   host.Calls("REALLockObject")     // calls of that service
//   host.MethodLookups("Mask(create As Boolean = True) As Picture")  // REALLoadObjectMethod asks
//   host.Hide("REALLockObject") / host.Unhide(...)   // answered NULL meanwhile
//   host.DefineClass({...})          // a Xojo-side class with C++ methods
//   host.Classes(), host.FindClass(n), host.Modules(), host.Interfaces()
//   host.DeclarationErrors()         // every load-time parse/type error
//   host.LoadViolations()            // violations while REALPluginMain ran
//
// Ledger
//   Derive test fixtures from th::HostTest: its SetUp loads the plug-in
//   (PluginPath(), ZVK_PLUGIN_PATH by default) and opens the ledger; its
//   TearDown fails the test for anything created during the test and still
//   alive (unless host.Keep() was called on it), a pending exception, a
//   violation (bad handle, second raise in one call, unparsable declaration,
//   a service called from a foreign thread) or an unclaimed call error.
//   host.CheckLedger() returns those findings instead (and closes the books),
//   for tests that expect the ledger to fail.
//
// Per-process settings, read once from the environment:
//   TESTHOST_VERSION=2019.01   host version REALGetRBVersion reports; the host
//                              has only what that version has: no
//                              REALBuildStringWithEncoding before 2012.0, no
//                              UTF-32 strings and no FolderItem "NativePath"
//                              before 2013.0, and the picture members listed
//                              in host_pictures.h
//   TESTHOST_HIDE=a,b          services the resolver answers NULL for
//   TESTHOST_REFUSE=A,B        classes PluginNewInstance gives nil for
//   TESTHOST_APP=desktop|console|web   which application class exists
//   TESTHOST_MEMORYBLOCK=fail|short    MemoryBlock allocation mode
//   TESTHOST_FAIL_ALLOCATION=k the k-th allocation the plug-in asks for
//                              after loading fails (host.FailAllocation)
//   TESTHOST_OFFSET=136        byte offset of the data record in every object
//                              (default kInstanceDataOffset; a multiple of 8
//                              from 88 to 4096); host.instanceDataOffset()
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rb_abi.h"

#if __has_include(<gtest/gtest.h>)
#include <gtest/gtest.h>
#define TESTHOST_HAVE_GTEST 1
#endif

namespace th {

// Host string encoding codes.
constexpr uint32_t kMacRoman = 0;
constexpr uint32_t kUTF16 = 0x100;  // machine order
constexpr uint32_t kISOLatin1 = 0x201;
constexpr uint32_t kWindowsLatin1 = 0x500;
constexpr uint32_t kASCII = 0x600;
constexpr uint32_t kUTF8 = 0x08000100;
constexpr uint32_t kUTF32 = 0x0C000100;  // machine order
constexpr uint32_t kUTF16BE = 0x10000100;
constexpr uint32_t kUTF16LE = 0x14000100;
constexpr uint32_t kUTF32BE = 0x18000100;
constexpr uint32_t kUTF32LE = 0x1C000100;
constexpr uint32_t kNoEncoding = 0xFFFF;

// Default byte offset of the data record inside every object the host makes;
// TESTHOST_OFFSET moves it, and host.instanceDataOffset() is the one in use.
constexpr uint64_t kInstanceDataOffset = 88;

enum class AppKind { Desktop, Console, Web };
enum class MemoryBlockMode {
  Normal,  // zero-filled block of the requested size
  Fail,    // no memory: the block keeps size 0 and a nil pointer
  Short,   // one byte less than asked
};

struct Settings {
  double version = 2021.03;
  std::set<std::string> hidden;   // service names answered NULL
  std::set<std::string> refused;  // class names PluginNewInstance refuses
  AppKind app = AppKind::Console;
  MemoryBlockMode memoryBlock = MemoryBlockMode::Normal;
  uint64_t failAllocation = 0;  // armed once the plug-in is loaded; 0 for none
};

// A host exception that came back from a call.
struct Exception {
  std::string className;
  std::string message;  // as UTF-8; empty when Message was nil
  bool messageNil = true;
  int64_t errorNumber = 0;
};

// One value passed to or returned from a call.
class Value {
 public:
  enum class Kind { Nil, Int, Double, Bool, Color, Ptr, String, Object, Array, Ref };

  Value() = default;
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Kind kind() const { return kind_; }
  bool isNil() const { return kind_ == Kind::Nil; }
  int64_t asInt() const;    // Int, Color, Bool
  double asDouble() const;  // Double or Int
  bool asBool() const;
  uint32_t asColor() const;
  void* asPtr() const;
  REALstring str() const;  // borrowed handle (nil unless String)
  REALobject obj() const;  // borrowed handle (nil unless Object)
  REALarray array() const;
  std::string text() const;  // the bytes of a String value as they are

  // Set when the call raised; the exception object is already released.
  const Exception* exception() const { return exception_.get(); }
  bool raised() const { return exception_ != nullptr; }
  // Set when the host refused the call (no such member, ambiguous overload,
  // read-only property...).  Also kept for host.TakeCallErrors().
  const std::string& error() const { return error_; }
  bool failed() const { return !error_.empty(); }

  // Gives up the reference without releasing it; the Value becomes nil.
  void* Detach();

  // Internal construction (use the helpers below in tests).
  static Value MakeInt(int64_t v);
  static Value MakeDouble(double v);
  static Value MakeBool(bool v);
  static Value MakeColor(uint32_t v);
  static Value MakePtr(void* p);
  static Value AdoptString(REALstring s);  // takes over one reference
  static Value AdoptObject(REALobject o);  // takes over one reference
  static Value MakeArray(REALarray a);
  static Value MakeRef(Value* target);
  static Value MakeError(std::string message);
  Value* refTarget() const { return ref_; }
  void setException(std::unique_ptr<Exception> e) { exception_ = std::move(e); }

 private:
  void Reset();
  Kind kind_ = Kind::Nil;
  union {
    int64_t i_;
    double d_;
    void* p_;
  };
  Value* ref_ = nullptr;
  std::shared_ptr<const Exception> exception_;
  std::string error_;
};

std::string Describe(const Value& v);

Value Int(int64_t v);
Value Dbl(double v);
Value Bool(bool v);
Value Color(uint32_t rgb);
Value Ptr(void* p);
Value Nil();
Value Str(std::string_view bytes, uint32_t encoding = kUTF8);  // new host string
Value Obj(REALobject o);                                       // new reference to an existing object
Value Arr(REALarray a);                                        // host arrays are not owned yet
Value ByRef(Value& target);                                    // the callee may replace target

using Args = std::vector<Value>;

// What a registered member looks like to a test.
struct MemberView {
  std::string name;
  std::string declaration;  // methods, events; "Name as Type" for properties
  uint32_t flags = 0;
  bool hasSetter = false;    // methods with a setter; properties that can be assigned
  bool directField = false;  // properties read/written by the host at record + param
  uint64_t param = 0;
  std::string type;  // property type or method result type
  uint64_t attributeCount = 0;
  void* function = nullptr;
};

struct ClassView {
  std::string name;
  std::string origin;    // "plugin", "host" or "test"
  uint32_t version = 0;  // version word as registered
  uint32_t flags = 0;
  uint64_t dataSize = 0;
  uint64_t propertyCount = 0, methodCount = 0, eventCount = 0, constantCount = 0;
  uint64_t sharedPropertyCount = 0, sharedMethodCount = 0;
  bool hasDestructor = false;
  const REALclassDefinition* definition = nullptr;
  std::vector<MemberView> methods, sharedMethods, properties, sharedProperties, events, constants;
};

struct InterfaceView {
  std::string name;
  uint32_t version = 0;
  const REALinterfaceDefinition* definition = nullptr;
  std::vector<MemberView> methods;
};

struct ModuleView {
  std::string name;
  uint32_t version = 0;
  uint32_t flags = 0;
  const REALmoduleDefinition* definition = nullptr;
  std::vector<MemberView> methods, properties, constants;
};

// A class written "in Xojo" by a test, its methods implemented in C++ and
// called by the plug-in with the instance first.
struct ClassSpec {
  struct Method {
    std::string declaration;
    void* function;
  };
  std::string name;
  std::vector<std::string> interfaces;
  std::vector<Method> methods;
  uint64_t dataSize = 16;
  void (*destructor)(REALobject) = nullptr;
};

class Host {
 public:
  static Host& Get();

  // ---- start-up
  // version and app before LoadPlugin only; hidden, refused and the
  // MemoryBlock mode are read at every call and may change at any time.
  // (Unit tests that link the library and set its copy of the version may
  // change version too: what a version has follows it at once, while the
  // registration stays as it was loaded.)
  Settings& settings();
  bool LoadPlugin(const std::string& path, std::string* error = nullptr);
  bool loaded() const;
  const std::string& pluginPath() const;
  // Effective host version as the plug-in sees it (0.0 with REALGetRBVersion hidden).
  double version() const;
  // Where every object's data record starts (TESTHOST_OFFSET, fixed per process).
  uint64_t instanceDataOffset() const;

  // ---- resolver
  void* Resolve(const char* name);  // what the plug-in's resolver call does
  void Hide(const std::string& service);
  void Unhide(const std::string& service);
  int Lookups(const std::string& service) const;
  int Calls(const std::string& service) const;
  // REALLoadObjectMethod asks for that declaration, found or not.
  int MethodLookups(const std::string& declaration) const;
  void ResetCounters();
  std::vector<std::string> ServedServices() const;

  // ---- what was registered
  bool pluginVersionRegistered() const;
  uint32_t registeredControlVersion() const;
  std::vector<ClassView> Classes() const;                     // plug-in classes in registration order
  const ClassView* FindClass(const std::string& name) const;  // any class
  std::vector<InterfaceView> Interfaces() const;
  std::vector<ModuleView> Modules() const;
  std::vector<std::string> DeclarationErrors() const;
  // Violations recorded while REALPluginMain ran (bad records, raises...).
  std::vector<std::string> LoadViolations() const;
  // The control version this host has (from its version), as the plug-in
  // should derive it; registeredControlVersion() is what it registered.
  uint32_t controlVersion() const;
  // Token written into an event entry (after reading the control-version-9 record).
  uint64_t EventToken(const std::string& className, const std::string& eventName) const;

  // ---- calls (member names are case-insensitive; a name containing "(" is
  // taken as a full declaration and matched the way Xojo compares them)
  Value New(const std::string& className, Args args = {});
  // The same with the constructor named by its declaration, as Xojo code
  // does when a nil argument would fit several.
  Value NewWith(const std::string& className, const std::string& constructor, Args args = {});
  Value NewInstance(const std::string& className);  // PluginNewInstance alone
  Value Call(const Value& self, const std::string& method, Args args = {});
  Value CallShared(const std::string& className, const std::string& method, Args args = {});
  Value CallModule(const std::string& method, Args args = {});  // "Mod.Method" or first module
  Value Get(const Value& self, const std::string& property);
  Value Set(const Value& self, const std::string& property, Value value);
  Value GetShared(const std::string& className, const std::string& property);
  Value SetShared(const std::string& className, const std::string& property, Value value);
  Value GetModule(const std::string& property);
  Value SetModule(const std::string& property, Value value);
  // The assigning form of a method with a setter function.
  Value Assign(const Value& self, const std::string& method, Args args, Value value);
  Value AssignShared(const std::string& className, const std::string& method, Args args, Value value);

  // ---- objects
  void* Record(const Value& obj) const;  // data record, or nullptr
  void* Record(REALobject obj) const;
  std::string ClassOf(REALobject obj) const;
  int64_t RefCount(const void* handle) const;  // 0 when not alive
  bool IsLive(const void* handle) const;
  size_t LiveObjects(const std::string& className = "") const;
  void DefineClass(const ClassSpec& spec);  // failures go to the ledger as violations

  // ---- strings
  Value NewString(std::string_view bytes, uint32_t encoding = kUTF8);
  std::string StringBytes(REALstring s) const;
  std::string StringBytes(const Value& v) const { return StringBytes(v.str()); }
  uint32_t StringEncoding(REALstring s) const;
  uint32_t StringEncoding(const Value& v) const { return StringEncoding(v.str()); }
  std::string StringUTF8(REALstring s) const;  // converted for display/compare

  // ---- memory blocks
  Value NewMemoryBlock(int64_t size);
  // A block showing size bytes of block from offset on, as Xojo code makes a
  // MemoryBlock from a Ptr: it owns no memory (it holds block alive) and
  // cannot be resized.  Bytes outside block are a call error and give nil.
  Value NewMemoryBlockOver(const Value& block, int64_t offset, int64_t size);
  void* MemoryBlockData(const Value& mb) const;
  int64_t MemoryBlockSize(const Value& mb) const;
  void SetMemoryBlockMode(MemoryBlockMode mode);

  // ---- failing allocations
  // Counts, from now on, every allocation the plug-in asks of the host: new
  // objects (PluginNewInstance, exceptions included), strings (built,
  // converted, joined, CFStrings), arrays, the bytes of a MemoryBlock
  // (constructor and Size), pictures (newPicture, a mask made on request,
  // a picture's Graphics), and the plug-in's own buffers, which it asks
  // about through the service "TestHostRefusesAllocation".  The k-th of them
  // fails as a host out of memory fails: nil, or for a MemoryBlock's bytes
  // size 0 and a nil pointer; the ones after it succeed again.  k = 0 counts
  // without failing (and is where the host starts).
  void FailAllocation(uint64_t k);
  uint64_t Allocations() const;                 // counted since FailAllocation
  const std::string& FailedAllocation() const;  // the one that failed, "" until then

  // ---- the ledger
  void Keep(const void* handle);  // alive on purpose: not a leak
  void Keep(const Value& v) { Keep(v.obj() ? (const void*)v.obj() : (const void*)v.str()); }
  void BeginLedger();
  std::vector<std::string> CheckLedger();  // findings since BeginLedger; reopens
  std::vector<std::string> TakeViolations();
  std::vector<std::string> TakeCallErrors();
  bool HasPendingException() const;
  // For unit tests that call library code directly, outside any member
  // call: takes the exception pending there (nullptr when none).
  std::unique_ptr<Exception> TakeException();

 private:
  Host();
};

#ifdef TESTHOST_HAVE_GTEST
class HostTest : public ::testing::Test {
 protected:
  virtual std::string PluginPath() const {
#ifdef ZVK_PLUGIN_PATH
    return ZVK_PLUGIN_PATH;
#else
    return "";
#endif
  }
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host.LoadPlugin(PluginPath(), &error)) << error;
    host.BeginLedger();
  }
  void TearDown() override {
    for (const std::string& finding : host.CheckLedger()) ADD_FAILURE() << finding;
  }
  Host& host = Host::Get();
};
#endif

}  // namespace th
