// A small plug-in that exercises every registration form the test host must
// understand.  Its functions echo or transform their arguments so that the
// host's marshalling can be checked value by value, and a few misbehave on
// request so that the ledger can be seen catching them.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "rb_abi.h"

namespace {

// REALPluginMain fills this before anything else. Every service lookup in the plug-in goes through
// it, so no function that uses SVC may run earlier.
REALResolver gResolver;

// Asks the resolver anew on each use and casts the untyped answer to T. A null answer comes back
// as a null function pointer, which is how REALPluginMain notices that a service is hidden.
template <class T>
T Service(const char* name) {
  return reinterpret_cast<T>(gResolver(name));
}
// One token gives both the function type and the looked-up name: SVC(REALLockObject) becomes
// Service<REALLockObject_t>("REALLockObject"). A service can be used this way only if a type of
// its name plus _t is declared.
#define SVC(name) Service<name##_t>(#name)

// The host reads and writes these fields directly at the offsets that gThingProps registers, and
// DirectFieldsOfEveryWidth repeats the offsets by hand, so moving or resizing a field means
// changing that test. The fields s, o, mb and v each own a reference, which Destructor gives back;
// p owns nothing.
struct ThingRecord {  // 72 bytes: fields at every width and kind
  int64_t i;          // 0
  double d;           // 8
  REALstring s;       // 16
  REALobject o;       // 24
  REALobject mb;      // 32
  int32_t i32;        // 40
  float f;            // 44
  uint32_t color;     // 48
  uint8_t b;          // 52
  uint8_t u8;         // 53
  uint16_t u16;       // 54
  void* p;            // 56
  REALobject v;       // 64
};

// Must outlive registration: the host writes the record's offset into forSystemUse, and Rec reads
// it there on every access.
REALclassDefinition gThingClass;
int64_t gShared = 7;
int gDestroyed = 0;

// The record starts forSystemUse bytes after the handle, so this is valid only once
// PluginRegisterClass has filled that field. The cast to char* makes the addition count bytes.
ThingRecord* Rec(REALobject o) {
  return reinterpret_cast<ThingRecord*>(reinterpret_cast<char*>(o) + gThingClass.forSystemUse);
}

// Passes the length explicitly, so zero bytes inside s survive. The caller owns the one reference
// of the result and must release it, store it or return it to the host.
REALstring Build(const std::string& s) {
  return SVC(REALBuildStringWithEncoding)(s.data(), static_cast<int32_t>(s.size()), 0x08000100);
}

// Takes the length from LenB rather than from a terminator, since a string may contain zero bytes.
// The bytes are copied, so the result stays valid after s is released; a null string gives an
// empty one.
std::string Bytes(REALstring s) {
  if (!s) return "";
  const char* p = SVC(StringGetCString)(s);
  auto lenb = reinterpret_cast<LenB_t>(SVC(REALLoadGlobalMethod)(nullptr, "LenB( s as string ) as integer"));
  return std::string(p, static_cast<size_t>(lenb(s)));
}

// Message and ErrorNumber are set before the raise, and this function's own references to both
// handles are dropped after it, or the ledger would list them as leaks. Raising does not unwind:
// control returns to the caller, which must still finish and return a value.
void Raise(const char* cls, const char* msg) {
  REALobject e = SVC(PluginNewInstance)(cls);
  if (!e) e = SVC(PluginNewInstance)("RuntimeException");
  REALstring m = Build(msg);
  SVC(REALSetPropValueString)(e, "Message", m);
  SVC(REALSetPropValueInteger)(e, "ErrorNumber", 42);
  SVC(RuntimeRaiseException)(e);
  SVC(REALUnlockObject)(e);
  SVC(REALUnlockString)(m);
}

// ---- instance methods
void Constructor(REALobject self, RBInteger start) { Rec(self)->i = start; }
// The Echo functions alter their argument, so a host that merely hands the input back is found
// out. Here -21 gives -41, and 1 << 40 gives (1 << 41) + 1, which a path of 32 bits would lose.
RBInteger EchoInt(REALobject, RBInteger v) { return v * 2 + 1; }
int32_t Echo32(REALobject, int32_t v) { return -v; }
int64_t Echo64(REALobject, int64_t v) { return v - 1; }
// The sum is computed as int and then narrowed: 255 + 1 is 256, which becomes 0.
uint8_t EchoU8(REALobject, uint8_t v) { return static_cast<uint8_t>(v + 1); }
uint16_t EchoU16(REALobject, uint16_t v) { return static_cast<uint16_t>(v + 1); }
// Unsigned, so 0xFFFFFFFE gives 0xFFFFFFFF; the host must widen that without a sign, or it would
// read -1.
uint32_t EchoU32(REALobject, uint32_t v) { return v + 1; }
uint64_t EchoU64(REALobject, uint64_t v) { return v + 1; }
// Negating -128 gives 128 as an int, and narrowing brings it back to -128.
int8_t EchoI8(REALobject, int8_t v) { return static_cast<int8_t>(-v); }
float EchoSingle(REALobject, float v) { return v * 2; }
double EchoDouble(REALobject, double v) { return v / 4; }
RBBoolean EchoBool(REALobject, RBBoolean v) { return !v; }
// Flips the low 24 bits and leaves the top byte as it came: 0x123456 gives 0xEDCBA9.
RBColor EchoColor(REALobject, RBColor c) { return c ^ 0xFFFFFF; }
void* EchoPtr(REALobject, void* p) { return static_cast<char*>(p) + 1; }
// The argument stays the caller's and is not released. Only the temporary "!" is, while the joined
// string leaves with its single reference.
REALstring EchoString(REALobject, REALstring s) {
  REALstring bang = Build("!");
  REALstring r = SVC(RuntimeAddString)(s, bang);
  SVC(REALUnlockString)(bang);
  return r;
}
REALobject EchoObject(REALobject, REALobject o) {
  // The result needs a reference of its own; without this lock, releasing the result would use up
  // the one that belongs to the argument.
  if (o) SVC(REALLockObject)(o);
  return o;
}
// Mixes register and stack arguments of every class.
double Mix(REALobject self, int32_t a, double b, RBBoolean c, uint8_t d, float e, int64_t f, uint16_t g, RBInteger h,
           double i, double j, double k, double l, double m, double n, double o2, int32_t p) {
  // The half for self shows that the instance arrived as well. The arguments in
  // MarshalsEveryScalarType add up to 1105.75: 105 for 1 to 14, 1000 for the flag, 0.25 and 0.5.
  return a + b + (c ? 1000 : 0) + d + e + f + g + h + i + j + k + l + m + n + o2 + p + (self ? 0.5 : 0);
}
// Prints what arrived, so one comparison checks all the defaults: a call without arguments gives
// "-10000 0 1.5 nil 8 dflt".
REALstring Defaults(REALobject, RBInteger a, RBBoolean b, double c, REALobject d, RBInteger e, REALstring f) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%lld %d %g %s %lld %s", (long long)a, b, c, d ? "obj" : "nil", (long long)e,
                Bytes(f).c_str());
  return Build(buf);
}
// Saves the integer first because the next line overwrites it. The double loses its fraction on
// the way into *a. The two pointers have different types, so they must not name one variable.
void Swap(REALobject, RBInteger* a, double* b) {
  RBInteger t = *a;
  *a = static_cast<RBInteger>(*b);
  *b = static_cast<double>(t);
}
// Whether both parameters name one variable; adds one to it through each.
RBBoolean SameVariable(REALobject, RBInteger* a, RBInteger* b) {
  // Two variables at 1 each become 2, while one variable at 2 becomes 4, so the values confirm
  // what the address comparison says.
  ++*a;
  ++*b;
  return a == b;
}
void MakeString(REALobject, REALstring* s) {
  // Copied before the unlock below, which may free the old string. The variable's reference is
  // released and the new string's single reference takes its place; a null variable gives "new:".
  std::string old = Bytes(*s);
  if (*s) SVC(REALUnlockString)(*s);
  *s = Build("new:" + old);
}
// The four Over functions are registered under one name, and each returns a number of its own, so
// the result tells which overload the host chose.
RBInteger OverInt(REALobject, RBInteger) { return 1; }
RBInteger OverDouble(REALobject, double) { return 2; }
RBInteger OverString(REALobject, REALstring) { return 3; }
RBInteger OverTwo(REALobject, RBInteger, RBInteger) { return 4; }
// AmbA and AmbB share the name Amb and both give their second parameter a default. Amb(1)
// therefore fits both, while Amb(1, "s") fits only AmbB.
RBInteger AmbA(REALobject, RBInteger, double) { return 1; }
RBInteger AmbB(REALobject, RBInteger, REALstring) { return 2; }
// The index takes part in reading and writing, so a lost index changes the value: setting Item(2)
// to 1.5 stores 3.5, and reading Item(2) then gives 7.
double ItemGet(REALobject self, RBInteger index) { return Rec(self)->d * static_cast<double>(index); }
void ItemSet(REALobject self, RBInteger index, double value) { Rec(self)->d = value + static_cast<double>(index); }
void NameSet(REALobject self, REALstring value) {
  // Locks the new string before releasing the old one, so assigning the string already held cannot
  // free it in between.
  if (value) SVC(REALLockString)(value);
  if (Rec(self)->s) SVC(REALUnlockString)(Rec(self)->s);
  Rec(self)->s = value;
}

// Misbehaviour on request, for the ledger tests.
void Misbehave(REALobject self, RBInteger what) {
  // Each case leaves one kind of trace for the ledger or exception tests to find. A value without
  // a case does nothing.
  switch (what) {
    case 1:
      Build("leaked bytes");
      break;  // leak a string
    case 2:
      // Raise returns normally, so the first exception is still pending when the second is raised.
      Raise("NilObjectException", "first");
      Raise("OutOfBoundsException", "second");
      break;
    case 3:
      // Joining makes the foreign call finish before this method returns, so its finding is there
      // when the ledger is read.
      std::thread([] { SVC(REALYieldToRB)(); }).join();
      break;   // foreign thread
    case 4: {  // freed handle
      REALstring s = Build("gone");
      SVC(REALUnlockString)(s);
      // The handle's only reference went with the line before. The ledger is expected to recognise
      // it still and to name its text, "gone".
      SVC(REALUnlockString)(s);
      break;
    }
    case 5:
      // The built string is never released either, so this case leaves a leak beside the wrong
      // kind of handle.
      SVC(REALLockObject)(reinterpret_cast<REALobject>(Build("not an object")));
      break;
    case 6:
      SVC(PluginNewInstance)("FakeThingZVK");
      break;  // leak an object
    case 7:
      Raise("OutOfMemoryException", "no room");
      break;
    case 8:
      // No such class exists, so this takes the fallback to RuntimeException in Raise.
      Raise("NoSuchException", "fallback");
      break;
    case 9:
      SVC(memoryBlockGetSize)(self);
      break;  // wrong kind
  }
}

// Carries the size in and the block out through the single pointer that the exception handler
// passes on. The block stays null unless NewBlockWork succeeds.
struct BlockRequest {
  RBInteger size;
  REALobject block;
};
void NewBlockWork(void* p) {
  auto* r = static_cast<BlockRequest*>(p);
  REALobject mb = SVC(PluginNewInstance)("MemoryBlock");
  if (!mb) return;
  auto ctor =
      reinterpret_cast<MemoryBlockConstructor_t>(SVC(REALLoadObjectMethod)(mb, "Constructor( bytes AS integer )"));
  if (ctor) ctor(mb, r->size);
  // Checks the size because the constructor can leave a block too small: asked for 8, the host's
  // Short mode gives 7, and the block is rejected. A request for 0 passes, as 0 >= 0.
  if (ctor && SVC(memoryBlockGetSize)(mb) >= r->size) {
    r->block = mb;
    return;
  }
  // Reached when there is no constructor or the block is too small; the unusable object is
  // released here so that it does not leak.
  SVC(REALUnlockObject)(mb);
}
// Builds a block through the exception handler, as the library does.
REALobject MakeBlock(REALobject, RBInteger size) {
  BlockRequest r{size, nullptr};
  REALobject e = SVC(PluginCallFunctionWithExceptionHandler)(&NewBlockWork, &r);
  // The caught exception is dropped, not passed on. All failures show as a null block, for which
  // one exception is raised outside the handler, where it can reach the caller.
  if (e) SVC(REALUnlockObject)(e);
  if (!r.block) Raise("OutOfMemoryException", "no block");
  return r.block;
}
void RaiseInside(void*) { Raise("UnsupportedOperationException", "inside"); }
// The handler hands back the raised exception with a reference that must be released here. The
// result is 42, the number Raise stores, or 0 if nothing was caught.
RBInteger CatchInside(REALobject) {
  REALobject e = SVC(PluginCallFunctionWithExceptionHandler)(&RaiseInside, nullptr);
  if (!e) return 0;
  RBInteger n = 0;
  SVC(REALGetPropValueInteger)(e, "ErrorNumber", &n);
  SVC(REALUnlockObject)(e);
  return n;
}
// Calls "Error(...)" of an object that implements FakeHandlerZVK.
RBInteger Notify(REALobject self, REALobject handler, RBInteger code) {
  using ErrorFn = void (*)(REALobject, RBInteger, REALstring);
  // Looks the method up on the object itself, since the interface holds only a declaration. The
  // function takes the handler as its first argument, ahead of the declared parameters.
  auto fn = reinterpret_cast<ErrorFn>(SVC(REALLoadObjectMethod)(handler, "Error(code as Integer, text as String)"));
  if (!fn) return 0;
  REALstring t = Build("note");
  fn(handler, code, t);
  SVC(REALUnlockString)(t);
  return 1;
}
RBInteger ArraySum(REALobject, REALarray) { return 0; }
REALarray ArrayMake(REALobject) { return nullptr; }

// ---- properties with functions
RBInteger ComputedGet(REALobject self, RBInteger param) { return Rec(self)->i + param; }
// The inverse of ComputedGet: with the registered parameter 100, setting 150 stores 50, and an i
// of 5 reads as 105.
void ComputedSet(REALobject self, RBInteger param, RBInteger v) { Rec(self)->i = v - param; }
RBInteger SharedGet() { return gShared; }
void SharedSet(RBInteger v) { gShared = v; }
// The new object's reference passes to the caller; a failed creation is returned as nil.
REALobject Create(RBInteger v) {
  REALobject o = SVC(PluginNewInstance)("FakeThingZVK");
  if (o) Rec(o)->i = v;
  return o;
}
RBInteger DestroyedCount() { return gDestroyed; }

// Balances the locks taken when the fields were set, by the host for direct fields and by NameSet
// for s. Without these releases the held values would show up as leaks.
void Destructor(REALobject self) {
  ThingRecord* r = Rec(self);
  if (r->s) SVC(REALUnlockString)(r->s);
  if (r->o) SVC(REALUnlockObject)(r->o);
  if (r->mb) SVC(REALUnlockObject)(r->mb);
  if (r->v) SVC(REALUnlockObject)(r->v);
  ++gDestroyed;
}

// ---- module
RBInteger Twice(RBInteger v) { return 2 * v; }
REALstring ModVersion() { return Build("1.0"); }
RBBoolean gDebug = 0;
RBBoolean DebugGet() { return gDebug; }
// Stores 0 or 1 whatever nonzero value comes in.
void DebugSet(RBBoolean v) { gDebug = v != 0; }

// The casts to void* remove the function's type, so the compiler cannot compare it with the
// declaration text. Parameter types, their order and the result must be kept in step by hand.
#define M(fn, decl) \
  REALmethodDefinition { reinterpret_cast<void*>(&fn), nullptr, decl, 0x4, 0, 0, 0 }
// As M, with a setter that receives the declared parameters followed by the assigned value.
#define MS(fn, setter, decl) \
  REALmethodDefinition { reinterpret_cast<void*>(&fn), reinterpret_cast<void*>(&setter), decl, 0x4, 0, 0, 0 }

REALmethodDefinition gThingMethods[] = {
    M(Constructor, "Constructor(start as Integer = 0)"),
    M(EchoInt, "EchoInt(v as Integer) as Integer"),
    M(Echo32, "Echo32(v as Int32) as Int32"),
    M(Echo64, "Echo64(v as Int64) as Int64"),
    M(EchoU8, "EchoU8(v as UInt8) as UInt8"),
    M(EchoU16, "EchoU16(v as UInt16) as UInt16"),
    M(EchoU32, "EchoU32(v as UInt32) as UInt32"),
    M(EchoU64, "EchoU64(v as UInt64) as UInt64"),
    M(EchoI8, "EchoI8(v as Int8) as Int8"),
    M(EchoSingle, "EchoSingle(v as Single) as Single"),
    M(EchoDouble, "EchoDouble(v as Double) as Double"),
    M(EchoBool, "EchoBool(v as Boolean) as Boolean"),
    M(EchoColor, "EchoColor(c as Color) as Color"),
    M(EchoPtr, "EchoPtr(p as Ptr) as Ptr"),
    M(EchoString, "EchoString(s as String) as String"),
    M(EchoObject, "EchoObject(o as FakeThingZVK) as FakeThingZVK"),
    M(Mix,
      "Mix(a as Int32, b as Double, c as Boolean, d as UInt8, e as Single, f as Int64, g as UInt16, "
      "h as Integer, i as Double, j as Double, k as Double, l as Double, m as Double, n as Double, "
      "o as Double, p as Int32) as Double"),
    M(Defaults,
      "Defaults(a as Integer = -10000, b as Boolean = false, c as Double = 1.5, "
      "d as FakeThingZVK = nil, e as Integer = 8, f as String = \"dflt\") as String"),
    M(Swap, "Swap(ByRef a as Integer, ByRef b as Double)"),
    M(MakeString, "MakeString(ByRef s as String)"),
    M(SameVariable, "SameVariable(ByRef a as Integer, ByRef b as Integer) as Boolean"),
    M(OverInt, "Over(a as Integer) as Integer"),
    M(OverDouble, "Over(a as Double) as Integer"),
    M(OverString, "Over(a as String) as Integer"),
    M(OverTwo, "Over(a as Integer, b as Integer) as Integer"),
    M(AmbA, "Amb(a as Integer, b as Double = 0) as Integer"),
    M(AmbB, "Amb(a as Integer, c as String = \"\") as Integer"),
    MS(ItemGet, ItemSet, "Item(index as Integer) as Double"),
    M(NameSet, "Name(Assigns value as String)"),
    M(Misbehave, "Misbehave(what as Integer)"),
    M(MakeBlock, "MakeBlock(size as Integer) as MemoryBlock"),
    M(CatchInside, "CatchInside() as Integer"),
    M(Notify, "Notify(handler as FakeHandlerZVK, code as Integer) as Integer"),
    M(ArraySum, "ArraySum(values() as Double) as Integer"),
    M(ArrayMake, "ArrayMake() as Double()"),
};

// Shared methods are called without an instance, so these functions have no self parameter.
REALmethodDefinition gThingShared[] = {
    M(Create, "Create(v as Integer) as FakeThingZVK"),
    M(DestroyedCount, "DestroyedCount() as Integer"),
};

// The marker in both accessor places tells the host to use the record itself, and the field's
// offset stands where an accessor's parameter would. The declared type must have the width of the
// field, or neighbouring bytes are touched.
#define DIRECT(name, type, field)                                                                                  \
  REALproperty {                                                                                                   \
    nullptr, name, type, 0x6, 0, REAL_DIRECT_FIELD, REAL_DIRECT_FIELD, offsetof(ThingRecord, field), {0, 0, 0}, 0, \
        nullptr                                                                                                    \
  }

REALattribute gHidden[] = {{"Hidden", ""}};

REALproperty gThingProps[] = {
    DIRECT("I", "Integer", i),
    DIRECT("D", "Double", d),
    DIRECT("S", "String", s),
    DIRECT("O", "FakeThingZVK", o),
    DIRECT("MB", "MemoryBlock", mb),
    DIRECT("I32", "Int32", i32),
    DIRECT("F", "Single", f),
    DIRECT("C", "Color", color),
    DIRECT("B", "Boolean", b),
    DIRECT("U8", "UInt8", u8),
    DIRECT("U16", "UInt16", u16),
    DIRECT("P", "Ptr", p),
    DIRECT("V", "Variant", v),
    REALproperty{
        nullptr, "RO", "Integer", 0x6, 0, REAL_DIRECT_FIELD, nullptr, offsetof(ThingRecord, i), {0, 0, 0}, 0, nullptr},
    REALproperty{nullptr,
                 "Computed",
                 "Integer",
                 0x6,
                 0,
                 reinterpret_cast<void*>(&ComputedGet),
                 reinterpret_cast<void*>(&ComputedSet),
                 100,
                 {0, 0, 0},
                 1,
                 gHidden},
};

REALproperty gThingSharedProps[] = {
    REALproperty{nullptr,
                 "Counter",
                 "Integer",
                 0x6,
                 0,
                 reinterpret_cast<void*>(&SharedGet),
                 reinterpret_cast<void*>(&SharedSet),
                 0,
                 {0, 0, 0},
                 0,
                 nullptr},
};

REALconstant gThingConstants[] = {
    {"kAnswer = 42", 0, 0, 0, 0, 0},
    {"kMask = &h00000100", 0, 0, 0, 0, 0},
};

// Not const, because the host writes the event's token into the entry when the class is
// registered.
REALevent gThingEvents[] = {{"Sample(x as Integer) as Boolean", 0, 0, 0}};

// Declarations the host must refuse at load time.
void Nothing() {}
// An unclosed parameter list, an unknown class and an empty default. With the property Wrong below
// they make the four errors that ReportsEveryBadDeclarationAtLoad counts.
REALmethodDefinition gBadMethods[] = {
    M(Nothing, "Broken(a as Integer"),
    M(Nothing, "UnknownType(a as NoSuchClass)"),
    M(Nothing, "BadDefault(a as Integer = , b as Integer)"),
};
REALproperty gBadProps[] = {
    REALproperty{
        nullptr, "Wrong", "NoSuchType", 0x6, 0, REAL_DIRECT_FIELD, REAL_DIRECT_FIELD, 0, {0, 0, 0}, 0, nullptr},
};
REALclassDefinition gBadClass;

// The function is null because an interface only declares; the implementing class supplies the
// code.
REALmethodDefinition gHandlerMethods[] = {
    REALmethodDefinition{nullptr, nullptr, "Error(code as Integer, text as String)", 0x4, 0, 0, 0}};
REALinterfaceDefinition gHandler = {0, 0, "FakeHandlerZVK", gHandlerMethods, 1, 0, 0};

REALmethodDefinition gModuleMethods[] = {
    M(Twice, "Twice(v as Integer) as Integer"),
    M(ModVersion, "Version() as String"),
};
REALproperty gModuleProps[] = {
    REALproperty{nullptr,
                 "Debugging",
                 "Boolean",
                 0x26,
                 0,
                 reinterpret_cast<void*>(&DebugGet),
                 reinterpret_cast<void*>(&DebugSet),
                 0,
                 {0, 0, 0},
                 1,
                 gHidden},
};
REALconstant gModuleConstants[] = {{"kD_CALCULATE = -1", 0, 0, 0, 0, 0}};
REALmoduleDefinition gModule;

// Takes the length from the array type at compile time. A plain pointer does not match, so a table
// cannot be counted wrongly by accident.
template <class T, size_t N>
constexpr uint64_t Count(T (&)[N]) {
  return N;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
  gResolver = resolver;
  auto version = SVC(REALGetRBVersion);
  // A hidden version service counts as version 0 and so leads to control version 9. Version 2011.9
  // gives 9 too; from 2013.04 on it is 13.
  double v = version ? version() : 0.0;
  uint32_t control = v >= 2013.04 ? 13 : 9;
  if (auto reg = SVC(RegisterPluginVersion)) reg(control);

  gHandler.version = control;
  // The interface goes first, so its name is registered before the class whose Notify method takes
  // a FakeHandlerZVK.
  SVC(PluginRegisterInterface)(&gHandler);

  gThingClass.version = control;
  gThingClass.name = "FakeThingZVK";
  gThingClass.dataSize = sizeof(ThingRecord);
  gThingClass.destructor = reinterpret_cast<void*>(&Destructor);
  gThingClass.properties = gThingProps;
  gThingClass.propertyCount = Count(gThingProps);
  gThingClass.methods = gThingMethods;
  gThingClass.methodCount = Count(gThingMethods);
  gThingClass.events = gThingEvents;
  gThingClass.eventCount = Count(gThingEvents);
  gThingClass.constants = gThingConstants;
  gThingClass.constantCount = Count(gThingConstants);
  gThingClass.mFlags = 0x4;
  gThingClass.sharedProperties = gThingSharedProps;
  gThingClass.sharedPropertyCount = Count(gThingSharedProps);
  gThingClass.sharedMethods = gThingShared;
  gThingClass.sharedMethodCount = Count(gThingShared);
  SVC(PluginRegisterClass)(&gThingClass);

  gBadClass.version = control;
  gBadClass.name = "FakeBadZVK";
  gBadClass.dataSize = 16;
  gBadClass.methods = gBadMethods;
  gBadClass.methodCount = Count(gBadMethods);
  gBadClass.properties = gBadProps;
  gBadClass.propertyCount = Count(gBadProps);
  // Registered in the same way as the good class; the host is expected to list its faulty
  // declarations and still keep the class.
  SVC(PluginRegisterClass)(&gBadClass);

  gModule.version = control;
  gModule.name = "FakeZVK";
  gModule.methods = gModuleMethods;
  gModule.methodCount = Count(gModuleMethods);
  gModule.properties = gModuleProps;
  gModule.propertyCount = Count(gModuleProps);
  gModule.constants = gModuleConstants;
  gModule.constantCount = Count(gModuleConstants);
  gModule.mFlags = 0x4;
  SVC(PluginRegisterModule)(&gModule);
}
