// Calls into the plug-in by declaration, marshalled with libffi the way
// compiled Xojo code passes them: the instance first for instance members,
// then the declared arguments by their declared types; Boolean as one byte,
// Color as 32 bits, strings and objects as handles.
#include <ffi.h>

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "host_arrays.h"
#include "internal.h"

namespace th {
using namespace detail;

// ================================================================ Value

static void RetainHandle(Value::Kind k, void* p) {
  // Strings and objects are the kinds with a counted reference; an array, a Ptr or a ByRef target
  // passes through here without any change. The host mutex is recursive, so a thread that already
  // holds it may copy or drop a Value.
  if (!p) return;
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  if (k == Value::Kind::String) RetainString(static_cast<REALstring>(p));
  if (k == Value::Kind::Object) RetainObject(static_cast<REALobject>(p));
}

static void ReleaseHandle(Value::Kind k, void* p) {
  if (!p) return;
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  if (k == Value::Kind::String) ReleaseString(static_cast<REALstring>(p));
  if (k == Value::Kind::Object) ReleaseObject(static_cast<REALobject>(p));
}

// Copying i_ carries the whole payload, since d_ and p_ share its storage. A string or object then
// gains a reference of its own, so the copy and the source can be destroyed in either order.
Value::Value(const Value& o) : kind_(o.kind_), i_(o.i_), ref_(o.ref_), exception_(o.exception_), error_(o.error_) {
  RetainHandle(kind_, p_);
}
// Takes over the source's reference without touching the count. The source must end as Nil, or its
// destructor would release the handle a second time.
Value::Value(Value&& o) noexcept
    : kind_(o.kind_), i_(o.i_), ref_(o.ref_), exception_(std::move(o.exception_)), error_(std::move(o.error_)) {
  o.kind_ = Kind::Nil;
  o.i_ = 0;
}
Value& Value::operator=(const Value& o) {
  if (this == &o) return *this;
  // The copy retains the new handle before the move releases the old one. In the other order,
  // assigning a Value whose object is kept alive only by the old handle could free it before it
  // was retained.
  Value copy(o);
  *this = std::move(copy);
  return *this;
}
Value& Value::operator=(Value&& o) noexcept {
  if (this == &o) return *this;
  Reset();
  kind_ = o.kind_;
  i_ = o.i_;
  ref_ = o.ref_;
  exception_ = std::move(o.exception_);
  error_ = std::move(o.error_);
  o.kind_ = Kind::Nil;
  o.i_ = 0;
  return *this;
}
Value::~Value() { Reset(); }

// Drops the payload but leaves exception_ and error_ as they are. An Array value holds a borrowed
// handle, so nothing is released for it.
void Value::Reset() {
  if (kind_ == Kind::String || kind_ == Kind::Object) ReleaseHandle(kind_, p_);
  kind_ = Kind::Nil;
  i_ = 0;
}

// Hands the reference to the caller and leaves this Value Nil, so the destructor no longer
// releases it. For kinds other than String and Object it returns null and changes nothing. FfiCall
// uses it to move a variable into a ByRef slot.
void* Value::Detach() {
  void* p = (kind_ == Kind::String || kind_ == Kind::Object) ? p_ : nullptr;
  if (p) {
    kind_ = Kind::Nil;
    i_ = 0;
  }
  return p;
}

int64_t Value::asInt() const {
  switch (kind_) {
    case Kind::Int:
    case Kind::Color:
    case Kind::Bool:
      return i_;
    case Kind::Double:
      // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2. Kinds that hold no number give 0.
      return static_cast<int64_t>(d_);
    default:
      return 0;
  }
}
// Whatever is not a Double goes through asInt, so Int 3 gives 3.0 and Nil gives 0.0. An integer
// beyond 2^53 may be rounded.
double Value::asDouble() const { return kind_ == Kind::Double ? d_ : static_cast<double>(asInt()); }
bool Value::asBool() const { return asInt() != 0; }
uint32_t Value::asColor() const { return static_cast<uint32_t>(asInt()); }
void* Value::asPtr() const { return kind_ == Kind::Ptr ? p_ : nullptr; }
// The handle accessors lend the pointer without adding a reference; it is good only while this
// Value, or another owner, holds the handle. A mismatch of kind gives null, not an error.
REALstring Value::str() const { return kind_ == Kind::String ? static_cast<REALstring>(p_) : nullptr; }
REALobject Value::obj() const { return kind_ == Kind::Object ? static_cast<REALobject>(p_) : nullptr; }
REALarray Value::array() const { return kind_ == Kind::Array ? static_cast<REALarray>(p_) : nullptr; }
std::string Value::text() const { return Host::Get().StringBytes(str()); }

Value Value::MakeInt(int64_t v) {
  Value r;
  r.kind_ = Kind::Int;
  r.i_ = v;
  return r;
}
Value Value::MakeDouble(double v) {
  Value r;
  r.kind_ = Kind::Double;
  r.d_ = v;
  return r;
}
Value Value::MakeBool(bool v) {
  Value r;
  r.kind_ = Kind::Bool;
  r.i_ = v ? 1 : 0;
  return r;
}
Value Value::MakeColor(uint32_t v) {
  Value r;
  r.kind_ = Kind::Color;
  r.i_ = v;
  return r;
}
Value Value::MakePtr(void* p) {
  Value r;
  r.kind_ = Kind::Ptr;
  r.p_ = p;
  return r;
}
// Takes over the reference the caller holds and does not add one. A null handle becomes Nil, so a
// String or Object value made by the Adopt functions has a non-null pointer.
Value Value::AdoptString(REALstring s) {
  Value r;
  if (s) {
    r.kind_ = Kind::String;
    r.p_ = s;
  }
  return r;
}
Value Value::AdoptObject(REALobject o) {
  Value r;
  if (o) {
    r.kind_ = Kind::Object;
    r.p_ = o;
  }
  return r;
}
// Borrows the array: neither this Value nor its copies count a reference, so the array must be
// kept alive elsewhere. An array the plug-in returns is adopted as an Object instead, see Load.
Value Value::MakeArray(REALarray a) {
  Value r;
  if (a) {
    r.kind_ = Kind::Array;
    r.p_ = a;
  }
  return r;
}
// Keeps the address of the caller's variable, which must outlive the call. The results of a ByRef
// parameter are written back through it.
Value Value::MakeRef(Value* t) {
  Value r;
  r.kind_ = Kind::Ref;
  r.ref_ = t;
  return r;
}
// An error is a Nil value with a message, so a caller that looks at the kind alone cannot tell it
// from a nil result.
Value Value::MakeError(std::string m) {
  Value r;
  r.error_ = std::move(m);
  return r;
}

std::string Describe(const Value& v) {
  char b[64];
  switch (v.kind()) {
    case Value::Kind::Nil:
      return "nil";
    case Value::Kind::Int:
      return std::to_string(v.asInt());
    case Value::Kind::Double:
      std::snprintf(b, sizeof b, "%g", v.asDouble());
      return b;
    case Value::Kind::Bool:
      return v.asBool() ? "true" : "false";
    case Value::Kind::Color:
      // Six hex digits are the minimum width: 255 prints as &c0000FF, while a value with bits
      // above the low 24, such as 0x01FF0000, prints as &c1FF0000.
      std::snprintf(b, sizeof b, "&c%06X", v.asColor());
      return b;
    case Value::Kind::Ptr:
      return "Ptr " + Hex((uintptr_t)v.asPtr());
    case Value::Kind::String:
      return Quote(v.text());
    case Value::Kind::Object:
      return Host::Get().ClassOf(v.obj()) + " object";
    case Value::Kind::Array:
      return "array";
    case Value::Kind::Ref:
      return "ByRef " + Describe(*v.refTarget());
  }
  return "?";
}

Value Int(int64_t v) { return Value::MakeInt(v); }
Value Dbl(double v) { return Value::MakeDouble(v); }
Value Bool(bool v) { return Value::MakeBool(v); }
Value Color(uint32_t v) { return Value::MakeColor(v); }
Value Ptr(void* p) { return Value::MakePtr(p); }
Value Nil() { return Value(); }
Value Str(std::string_view bytes, uint32_t encoding) { return Host::Get().NewString(bytes, encoding); }
Value Obj(REALobject o) {
  // The lock spans the check and the retain, so no other thread can free the object between them.
  // The caller keeps its own reference; the Value gets a new one.
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  if (!o) return Value();
  if (!IsLiveObject(o)) {
    // Called for its side effect: a handle that is not live is recorded as a violation, and the
    // caller gets Nil rather than a Value that would later release it.
    CheckObject(o, "th::Obj");
    return Value();
  }
  RetainObject(o);
  return Value::AdoptObject(o);
}
Value Arr(REALarray a) { return Value::MakeArray(a); }
Value ByRef(Value& target) { return Value::MakeRef(&target); }

}  // namespace th

namespace th::detail {

// ================================================================ marshalling

static ffi_type* FfiType(const TypeRef& t) {
  // The array flag comes first because base then names the element type: an array of Int16 travels
  // as a pointer, not as 16 bits. Strings, objects, Variants and Ptr fall to the pointer in the
  // default case.
  if (t.array) return &ffi_type_pointer;
  switch (t.base) {
    case BaseType::Void:
      return &ffi_type_void;
    case BaseType::Integer:
    case BaseType::Int64:
      return &ffi_type_sint64;
    case BaseType::UInt64:
      return &ffi_type_uint64;
    case BaseType::Int32:
      return &ffi_type_sint32;
    case BaseType::UInt32:
    case BaseType::Color:
      return &ffi_type_uint32;
    case BaseType::Int16:
      return &ffi_type_sint16;
    case BaseType::UInt16:
      return &ffi_type_uint16;
    case BaseType::Int8:
      return &ffi_type_sint8;
    case BaseType::UInt8:
    case BaseType::Boolean:
      return &ffi_type_uint8;
    case BaseType::Single:
      return &ffi_type_float;
    case BaseType::Double:
      return &ffi_type_double;
    default:
      return &ffi_type_pointer;
  }
}

static size_t FieldSize(const TypeRef& t) {
  // The widths must agree with those in FfiType. ReadProperty and WriteProperty copy exactly this
  // many bytes, so a size too large would reach into the neighbouring field.
  if (t.array) return 8;
  switch (t.base) {
    case BaseType::Int32:
    case BaseType::UInt32:
    case BaseType::Color:
    case BaseType::Single:
      return 4;
    case BaseType::Int16:
    case BaseType::UInt16:
      return 2;
    case BaseType::Int8:
    case BaseType::UInt8:
    case BaseType::Boolean:
      return 1;
    default:
      return 8;
  }
}

// One argument or result word. libffi gets the address of the slot and reads as many bytes as the
// type has, starting at its first byte. The raw member serves returned integers narrower than a
// register, which libffi widens to ffi_arg.
union Slot {
  int64_t i64;
  uint64_t u64;
  int32_t i32;
  uint32_t u32;
  int16_t i16;
  uint16_t u16;
  int8_t i8;
  uint8_t u8;
  float f;
  double d;
  void* p;
  ffi_arg raw;
};

static bool IsStringType(const TypeRef& t) {
  return !t.array && (t.base == BaseType::String || t.base == BaseType::CString);
}

// Whether a host array holds the elements an array parameter declares.
static bool ArrayFits(const TypeRef& t, REALarray a) {
  // Element types must match exactly, since the callee works on the array itself and no element is
  // converted: an array of Double is refused for a Single parameter. For objects the class of the
  // elements is not compared. Element types not listed, such as Int32, fit no array.
  ArrayType have = ArrayTypeOf(a);
  switch (t.base) {
    case BaseType::Integer:
    case BaseType::Int64:
      return have == ArrayType::Integer;
    case BaseType::Boolean:
      return have == ArrayType::Boolean;
    case BaseType::UInt16:
      return have == ArrayType::UInt16;
    case BaseType::UInt32:
      return have == ArrayType::UInt32;
    case BaseType::Single:
      return have == ArrayType::Single;
    case BaseType::Double:
      return have == ArrayType::Double;
    case BaseType::String:
      return have == ArrayType::String;
    case BaseType::Class:
    case BaseType::Object:
    case BaseType::Variant:
      return have == ArrayType::Object;
    default:
      return false;
  }
}

// An array comes in two forms: borrowed with kind Array, or owned with kind Object after a plug-in
// returned it. Both give the same handle here; anything else gives null.
static REALarray ArrayHandleOf(const Value& v) {
  if (v.kind() == Value::Kind::Array) return v.array();
  if (v.kind() == Value::Kind::Object && IsArray(v.obj())) return reinterpret_cast<REALarray>(v.obj());
  return nullptr;
}

// How well a value fits a declared type: 3 exact, 2 close, 1 converts, -1 not at all.
static int Fit(const TypeRef& t, const Value& v) {
  using K = Value::Kind;
  // A ByRef argument is judged by what its variable holds now. Whether the parameter is itself
  // ByRef is checked by PickOverload.
  if (v.kind() == K::Ref) return Fit(t, *v.refTarget());
  if (t.array) {
    // Nil is accepted for an array, and Store then passes a null handle.
    if (v.kind() == K::Nil) return 1;
    REALarray a = ArrayHandleOf(v);
    return a && ArrayFits(t, a) ? 3 : -1;
  }
  switch (v.kind()) {
    case K::Nil:
      // An object type outranks a string or Ptr for Nil, so between Foo(o as Object) and Foo(s as
      // String) the first is chosen.
      if (t.isObjectLike()) return 2;
      if (t.base == BaseType::Ptr || IsStringType(t)) return 1;
      return -1;
    case K::Int:
      // The range plays no part: an integer fits a narrower type whatever its size, and Store
      // later keeps the low bits. In return, a Double is refused for every integer type, so no
      // fraction is lost without notice.
      if (t.base == BaseType::Integer || t.base == BaseType::Int64) return 3;
      if (t.isInteger()) return 2;
      if (t.base == BaseType::Double || t.base == BaseType::Single || t.base == BaseType::Color) return 1;
      return -1;
    case K::Double:
      if (t.base == BaseType::Double) return 3;
      if (t.base == BaseType::Single) return 2;
      return -1;
    case K::Bool:
      return t.base == BaseType::Boolean ? 3 : -1;
    case K::Color:
      return t.base == BaseType::Color ? 3 : -1;
    case K::Ptr:
      return t.base == BaseType::Ptr ? 3 : -1;
    case K::String:
      if (t.base == BaseType::String) return 3;
      if (t.base == BaseType::CString) return 2;
      if (t.base == BaseType::Variant) return 1;
      return -1;
    case K::Object: {
      // Liveness comes first because Header reads the object's memory, which is gone once the
      // object is freed. A dead handle fits nothing.
      const ClassInfo* have = IsLiveObject(v.obj()) ? Header(v.obj())->cls : nullptr;
      if (!have) return -1;
      if (t.base == BaseType::Object || t.base == BaseType::Variant) return 1;
      // A MemoryBlock may stand for a Ptr; Store then passes the address of its data rather than
      // the object handle.
      if (t.base == BaseType::Ptr) return have->name == "MemoryBlock" ? 1 : -1;
      if (t.base != BaseType::Class) return -1;
      // The exact class scores 3 and an ancestor 2, however far up, while Object and Variant score
      // 1. Overloads for a parent and a grandparent therefore tie, and PickOverload reports the
      // call as ambiguous.
      if (t.cls) return have == t.cls ? 3 : have->IsA(t.cls) ? 2 : -1;
      if (t.iface) return have->Implements(t.iface) ? 2 : -1;
      return -1;
    }
    case K::Array:
      return -1;
    case K::Ref:
      return -1;
  }
  return -1;
}

static Value DefaultOf(const Param& p) {
  const DefaultValue& d = p.def;
  // A default written as an integer takes the kind of its parameter: 1 for a Double becomes 1.0,
  // and for a Boolean true. A parameter without a default gives Nil, but PickOverload has turned
  // such a call away before.
  switch (d.kind) {
    case DefaultValue::Int:
      if (p.type.base == BaseType::Double || p.type.base == BaseType::Single) return Dbl((double)d.i);
      if (p.type.base == BaseType::Color) return Color(static_cast<uint32_t>(d.i));
      if (p.type.base == BaseType::Boolean) return Bool(d.i != 0);
      return Int(d.i);
    case DefaultValue::Double:
      return Dbl(d.d);
    case DefaultValue::Bool:
      return Bool(d.i != 0);
    case DefaultValue::String:
      // An empty text gives Nil, which Store passes as a null string handle.
      return d.s.empty() ? Value() : Host::Get().NewString(d.s, kUTF8);
    default:
      return Value();
  }
}

// A String passed where a Variant is declared arrives as a Variant object,
// as compiled Xojo code boxes it; the box lives as long as the returned Value.
static Value BoxedForType(const TypeRef& t, const Value& v) {
  // Other combinations return a copy of v, which for strings and objects holds one more reference.
  // The caller must keep the result until the callee has finished, because the slot has only the
  // bare handle.
  if (t.array || t.base != BaseType::Variant || v.kind() != Value::Kind::String) return v;
  return Value::AdoptObject(BoxStringInVariant(v.str(), "a String passed as Variant"));
}

static bool Store(const TypeRef& t, const Value& v0, Slot* s, std::string* error) {
  // Fills the slot with the bits the callee expects, assuming that Fit accepted the value. Handles
  // are stored without a new reference, so the Value they came from must outlive the use of the
  // slot.
  const Value& v = v0.kind() == Value::Kind::Ref ? *v0.refTarget() : v0;
  // Clearing the full word first leaves no stale bytes beside a narrow value.
  s->u64 = 0;
  if (t.array) {
    s->p = ArrayHandleOf(v);
    return true;
  }
  switch (t.base) {
    case BaseType::Integer:
    case BaseType::Int64:
    case BaseType::UInt64:
      s->i64 = v.asInt();
      return true;
    case BaseType::Int32:
    case BaseType::UInt32:
      // Narrowing keeps the low bits, and the signed member serves both signs because the bits are
      // equal: -1 for a UInt32 arrives as 4294967295, and 300 for a UInt8 as 44.
      s->i32 = static_cast<int32_t>(v.asInt());
      return true;
    case BaseType::Color:
      s->u32 = v.asColor();
      return true;
    case BaseType::Int16:
    case BaseType::UInt16:
      s->i16 = static_cast<int16_t>(v.asInt());
      return true;
    case BaseType::Int8:
    case BaseType::UInt8:
      s->i8 = static_cast<int8_t>(v.asInt());
      return true;
    case BaseType::Boolean:
      s->u8 = v.asBool() ? 1 : 0;
      return true;
    case BaseType::Single:
      s->f = static_cast<float>(v.asDouble());
      return true;
    case BaseType::Double:
      s->d = v.asDouble();
      return true;
    case BaseType::Ptr:
      s->p = v.kind() == Value::Kind::Object ? Host::Get().MemoryBlockData(v) : v.asPtr();
      return true;
    case BaseType::String:
      s->p = v.str();
      return true;
    case BaseType::CString:
      // Points into the host string itself, right behind its header; the zero padding after the
      // bytes ends the text. The pointer dies with the string.
      s->p = v.str() ? ((StrHeader*)v.str())->bytes() : nullptr;
      return true;
    case BaseType::WString:
      *error = "WString arguments are not supported";
      return false;
    default:
      s->p = v.obj();
      return true;
  }
}

static const char* TypeWord(const TypeRef& t) { return t.name.c_str(); }

// Turns a returned word into a Value; string and object results come with
// the reference the callee gave them.
static Value Load(const TypeRef& t, const Slot& s, bool fromReturn, LazyText what) {
  if (t.array) {
    // Arrays are host objects: a returned one carries the callee's reference.
    if (fromReturn && s.p && IsArray(s.p)) return Value::AdoptObject(static_cast<REALobject>(s.p));
    // An array read from a field or a ByRef slot is only borrowed; no reference comes with it.
    return Value::MakeArray(static_cast<REALarray>(s.p));
  }
  switch (t.base) {
    case BaseType::Void:
      return Value();
    case BaseType::Integer:
    case BaseType::Int64:
      return Int(s.i64);
    case BaseType::UInt64:
      return Int(static_cast<int64_t>(s.u64));
    case BaseType::Int32:
      // For a returned value libffi wrote a whole ffi_arg, so raw is read and cut to the type. A
      // ByRef slot or a field holds just the bytes of its own type, so there the narrow member is
      // read. The cases below follow the same rule.
      return Int(fromReturn ? static_cast<int32_t>(s.raw) : s.i32);
    case BaseType::UInt32:
      return Int(fromReturn ? static_cast<uint32_t>(s.raw) : s.u32);
    case BaseType::Color:
      return Color(fromReturn ? static_cast<uint32_t>(s.raw) : s.u32);
    case BaseType::Int16:
      return Int(fromReturn ? static_cast<int16_t>(s.raw) : s.i16);
    case BaseType::UInt16:
      return Int(fromReturn ? static_cast<uint16_t>(s.raw) : s.u16);
    case BaseType::Int8:
      return Int(fromReturn ? static_cast<int8_t>(s.raw) : s.i8);
    case BaseType::UInt8:
      return Int(fromReturn ? static_cast<uint8_t>(s.raw) : s.u8);
    case BaseType::Boolean: {
      uint8_t b = fromReturn ? static_cast<uint8_t>(s.raw) : s.u8;
      // A byte such as 2 is recorded as a violation, yet still counts as true so that the test can
      // go on.
      if (b > 1) Violation(what.str() + ": Boolean " + std::to_string(b) + " is neither 0 nor 1");
      return Bool(b != 0);
    }
    case BaseType::Single:
      // Floating-point results are not widened the way small integers are, so the same member
      // serves returns, fields and ByRef slots.
      return Dbl(s.f);
    case BaseType::Double:
      return Dbl(s.d);
    case BaseType::Ptr:
      return Ptr(s.p);
    case BaseType::String:
    case BaseType::CString: {
      if (!s.p) return Value();
      // The callee's bytes are read up to the first zero and taken as UTF-8 for a new host string.
      // The pointer itself is not released.
      if (t.base == BaseType::CString) return Host::Get().NewString((const char*)s.p, kUTF8);
      if (!IsLiveString(s.p)) {
        // Records the bad handle as a violation. It is not adopted, since the Value would release
        // a string that is no longer there.
        CheckString(s.p, what.str().c_str());
        return Value();
      }
      return Value::AdoptString(static_cast<REALstring>(s.p));
    }
    default: {
      if (!s.p) return Value();
      if (!IsLiveObject(s.p)) {
        CheckObject(s.p, what.str().c_str());
        return Value();
      }
      REALobject o = static_cast<REALobject>(s.p);
      const ClassInfo* have = Header(o)->cls;
      // A wrong class is reported, but the object is adopted all the same: it carries a reference
      // that the Value has to release.
      if (t.base == BaseType::Class && ((t.cls && !have->IsA(t.cls)) || (t.iface && !have->Implements(t.iface))))
        Violation(what.str() + ": gave an object of class " + have->name + " for " + TypeWord(t));
      return Value::AdoptObject(o);
    }
  }
}

struct Arg {
  TypeRef type;
  Value value;  // what is passed (a Ref for byref)
  bool byRef = false;
};

// A few elements in place, more on the heap: a call rarely has more than a
// dozen arguments, and allocating its slots cost more than the call itself.
template <class T, size_t N = 16>
class CallBuffer {
 public:
  // Up to 16 elements stay in inline_; 17 or more go to the heap. The size is fixed here, so
  // element addresses stay valid for the buffer's life, which FfiCall needs when refs and values
  // point into slots. Indexes are not checked.
  explicit CallBuffer(size_t n) : n_(n) {
    if (n > N) heap_.resize(n);
  }
  T* data() { return n_ > N ? heap_.data() : inline_.data(); }
  T& operator[](size_t i) { return data()[i]; }

 private:
  size_t n_;
  std::array<T, N> inline_{};
  std::vector<T> heap_;
};

// The arguments that come before the declared ones: the instance, and a
// property's parameter.
struct Lead {
  // Room for two items, which is what a property accessor needs: the instance and the property's
  // parameter. Add does not check the limit.
  std::pair<ffi_type*, Slot> items[2];
  size_t count = 0;
  void Add(ffi_type* type, Slot value) { items[count++] = {type, value}; }
};

// Runs fn(lead..., args...) and returns its result with any exception that
// was raised inside.
static Value FfiCall(void* fn, const Lead& lead, std::vector<Arg>& args, const TypeRef& result, LazyText what) {
  State& st = S();
  // The call runs in steps: find shared ByRef variables, fill the slots, prepare the libffi
  // description, open a frame and call, then collect the exception, the ByRef values and the
  // result. The buffers declared here own what the slots point at, so they must live until the end
  // of the function.
  const size_t nLead = lead.count, n = nLead + args.size();
  CallBuffer<ffi_type*> types(n);
  CallBuffer<Slot> slots(n);
  CallBuffer<Slot> refs(args.size());
  CallBuffer<void*> values(n);
  CallBuffer<Value> holders(args.size());  // byref targets moved into slots
  CallBuffer<Value> boxes(args.size());    // Variants made for String arguments
  for (size_t i = 0; i < nLead; ++i) {
    types[i] = lead.items[i].first;
    slots[i] = lead.items[i].second;
  }
  // Compiled Xojo code passes one variable given to two ByRef parameters as
  // one address: the second parameter shares the first one's slot.
  CallBuffer<size_t> sharedWith(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    // SIZE_MAX marks an argument with a slot of its own; any other value is the index of the
    // earlier argument whose slot it uses. With the same variable at positions 0 and 2,
    // sharedWith[2] is 0.
    sharedWith[i] = SIZE_MAX;
    if (!args[i].byRef || args[i].value.kind() != Value::Kind::Ref) continue;
    for (size_t j = 0; j < i && sharedWith[i] == SIZE_MAX; ++j) {
      if (!args[j].byRef || args[j].value.kind() != Value::Kind::Ref) continue;
      if (args[j].value.refTarget() != args[i].value.refTarget()) continue;
      // One slot cannot be read as two types. The check runs before any variable has been emptied
      // into a slot, so a refusal leaves the caller's variables as they were.
      if (args[j].type.Spell() != args[i].type.Spell()) {
        const std::string error =
            what.str() + ": one variable passed ByRef as " + args[j].type.Spell() + " and as " + args[i].type.Spell();
        CallError(error);
        return Value::MakeError(error);
      }
      sharedWith[i] = sharedWith[j] != SIZE_MAX ? sharedWith[j] : j;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    Slot& s = slots[nLead + i];
    std::string error;
    // The slot was filled when the earlier argument was handled. Detaching again would find the
    // variable already Nil and overwrite the handle with null.
    if (sharedWith[i] != SIZE_MAX) {
      refs[i].p = &slots[nLead + sharedWith[i]];
      types[nLead + i] = &ffi_type_pointer;
      continue;
    }
    const Value* passed = &args[i].value;
    if (!args[i].byRef) {
      // Kept in boxes rather than in a local, so that a Variant made for a String argument is
      // still alive when the plug-in runs.
      boxes[i] = BoxedForType(args[i].type, args[i].value);
      passed = &boxes[i];
    }
    if (!Store(args[i].type, *passed, &s, &error)) {
      CallError(what.str() + ": " + error);
      return Value::MakeError(what.str() + ": " + error);
    }
    if (args[i].byRef) {
      // The variable's reference now lives in the slot the callee may replace.
      Value* target = args[i].value.kind() == Value::Kind::Ref ? args[i].value.refTarget() : &holders[i];
      // A plain value given to a ByRef parameter gets a private copy as its variable. What the
      // callee writes there goes with holders at the end, and the caller's value stays unchanged.
      if (target == &holders[i]) holders[i] = args[i].value;
      if (IsStringType(args[i].type) || args[i].type.isObjectLike()) {
        if (args[i].type.base == BaseType::CString) {
          CallError(what.str() + ": ByRef CString is not supported");
          return Value::MakeError(what.str() + ": ByRef CString is not supported");
        }
        // Moves the variable's reference into the slot. The callee may release it and store
        // another handle; Load later adopts whatever is there. Had the variable kept its
        // reference, assigning the result to it would release the old handle once more.
        s.p = target->Detach();
      }
      // libffi takes the address of each argument value. For a ByRef parameter that value is
      // itself an address, so values points at refs[i], which in turn points at the slot.
      refs[i].p = &s;
      types[nLead + i] = &ffi_type_pointer;
    } else {
      types[nLead + i] = FfiType(args[i].type);
    }
  }
  for (size_t i = 0; i < nLead; ++i) values[i] = &slots[i];
  for (size_t i = 0; i < args.size(); ++i)
    values[nLead + i] = args[i].byRef ? (void*)&refs[i] : (void*)&slots[nLead + i];

  ffi_cif cif;
  // The cif keeps the pointer to the types array, so that buffer has to remain in place until
  // ffi_call is done.
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(n), FfiType(result), types.data()) != FFI_OK) {
    CallError(what.str() + ": libffi cannot prepare the call");
    return Value::MakeError(what.str() + ": libffi cannot prepare the call");
  }
  Slot ret;
  ret.u64 = 0;
  // libffi may write a full register for a result as small as one byte, so the buffer is wider
  // than any declared type and not a variable of the exact size.
  double retBuf[2] = {0, 0};
  {
    std::lock_guard<std::recursive_mutex> g(st.mutex);
    // The new frame gives this call its own place for a raised exception. A call nested inside it
    // pushes another, so an inner exception cannot be taken for the outer one's. The context entry
    // refers to the caller's text and is popped before that text goes away.
    st.frames.push_back(nullptr);
    st.context.push_back(what);
  }
  // No host lock while the plug-in runs: its worker threads may call in.
  ffi_call(&cif, FFI_FN(fn), result.base == BaseType::Void ? nullptr : (void*)retBuf, values.data());
  std::memcpy(&ret, retBuf, sizeof ret);
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  st.context.pop_back();
  // Must come before frames.pop_back(), because the exception is taken from the innermost frame.
  REALobject exc = TakePending();
  st.frames.pop_back();

  // Byref results: the variable takes over what the slot holds now.
  for (size_t i = 0; i < args.size(); ++i) {
    // A shared slot is read back once, by the argument that owns it. Adopting its handle for both
    // parameters would release one reference twice.
    if (!args[i].byRef || sharedWith[i] != SIZE_MAX) continue;
    Value* target = args[i].value.kind() == Value::Kind::Ref ? args[i].value.refTarget() : &holders[i];
    const auto byRef = [&what, i] { return what.str() + " (ByRef " + std::to_string(i + 1) + ")"; };
    *target = Load(args[i].type, slots[nLead + i], false, byRef);
  }
  const auto ofResult = [&what] { return what.str() + " (result)"; };
  // The result is taken even when an exception was raised, so a reference the callee returned
  // along with it is not lost.
  Value out = result.base == BaseType::Void ? Value() : Load(result, ret, true, ofResult);
  if (exc) {
    // The description is made while the exception object is still held; the host's reference is
    // given up afterwards.
    out.setException(DescribeException(exc));
    ReleaseObject(exc);
  }
  return out;
}

// ================================================================ members

// A whole declaration ("Name(...)", or "Name as Type" for a method without
// parameters) is matched as Xojo compares declarations; a bare name by name.
static bool IsDeclaration(const std::string& want) {
  // The test for " as " needs a space on both sides, so "Count as Integer" is a declaration while
  // a name such as "Basis" is not.
  if (want.find('(') != std::string::npos) return true;
  std::string lower = want;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(" as ") != std::string::npos;
}

// Whether `want` begins with the member's name (as a whole word): only then
// can its declaration match, and comparing names first spares normalizing
// every declaration of the class on each call.
static bool StartsWithName(const Member& m, const std::string& want) {
  size_t i = 0;
  while (i < want.size() && std::isspace(static_cast<unsigned char>(want[i]))) i++;
  if (want.size() - i < m.name.size()) return false;
  for (size_t k = 0; k < m.name.size(); k++)
    if (std::tolower(static_cast<unsigned char>(want[i + k])) != std::tolower(static_cast<unsigned char>(m.name[k])))
      return false;
  // Whatever follows the name must not continue a word: for a member Add, "Add(x as Integer)"
  // passes and "AddRow" does not. The casts to unsigned char matter because the character
  // functions are undefined for negative values.
  const size_t end = i + m.name.size();
  return end == want.size() || !(std::isalnum(static_cast<unsigned char>(want[end])) || want[end] == '_');
}

static bool NameMatches(const Member& m, const std::string& want) {
  if (!StartsWithName(m, want)) return false;
  if (IsDeclaration(want)) return NormalizeDeclaration(m.text) == NormalizeDeclaration(want);
  return EqualsNoCase(m.name, want);
}

const Member* FindPropertyMember(const ClassInfo* cls, const std::string& name, bool shared) {
  // Goes from the class up through its parents and stops at the first hit, so a property of a
  // subclass hides one of the same name further up. Members whose declaration did not parse are
  // passed over.
  for (const ClassInfo* c = cls; c; c = c->parent)
    for (const Member& m : shared ? c->sharedProperties : c->properties)
      if (m.parsed && EqualsNoCase(m.name, name)) return &m;
  return nullptr;
}

// The arguments a member takes from its caller: all but the assigned one.
static size_t CallerParams(const Member& m) {
  const std::vector<Param>& all = m.decl.params;
  size_t n = 0;
  for (const Param& p : all)
    if (!p.assigns) ++n;
  return n;
}

// The k-th parameter the caller passes (assigned ones skipped).
static const Param& CallerParam(const Member& m, size_t k) {
  // The order of the two tests matters: k counts down only at parameters the caller passes. With
  // (a, Assigns v, b) and k = 1, a lowers k to 0, v leaves it alone and b is returned.
  for (const Param& p : m.decl.params)
    if (!p.assigns && k-- == 0) return p;
  return m.decl.params.back();  // not reached: k < CallerParams(m)
}

// Picks the overload that fits the arguments best; ties are an error.  The
// reasons each overload does not fit are spelled out only when none does.
static const Member* PickOverload(const std::vector<const Member*>& candidates, const Args& args, bool assigning,
                                  LazyText what, std::string* error, bool explain = false) {
  const Member* best = nullptr;
  int bestScore = INT32_MIN;
  bool tie = false;
  std::string reasons;
  for (const Member* m : candidates) {
    if (!m->parsed) {
      if (explain) reasons += "\n  '" + m->text + "' did not parse";
      continue;
    }
    const size_t params = CallerParams(*m);
    size_t required = 0;
    for (size_t k = 0; k < params; ++k)
      if (CallerParam(*m, k).def.kind == DefaultValue::None) ++required;
    // Parameters with a default may be left out, so the count may lie between required and params.
    // The assigned parameter is in neither number.
    if (args.size() > params || args.size() < required) {
      if (explain)
        reasons +=
            "\n  '" + m->text + "' takes " + std::to_string(required) + " to " + std::to_string(params) + " arguments";
      continue;
    }
    int score = 0;
    bool ok = true;
    for (size_t i = 0; i < args.size(); ++i) {
      const Param& param = CallerParam(*m, i);
      int f = Fit(param.type, args[i]);
      if (f < 0) {
        if (explain)
          reasons += "\n  '" + m->text + "': argument " + std::to_string(i + 1) + " (" + Describe(args[i]) +
                     ") does not fit " + param.type.Spell();
        ok = false;
        break;
      }
      // Fit has accepted the variable's content, but a ByRef argument needs a ByRef parameter. The
      // reverse is allowed: a plain value may go to a ByRef parameter, and FfiCall gives it a copy
      // to write to.
      if (args[i].kind() == Value::Kind::Ref && !param.byRef) {
        if (explain) reasons += "\n  '" + m->text + "': argument " + std::to_string(i + 1) + " is ByRef";
        ok = false;
        break;
      }
      score += f;
    }
    if (!ok) continue;
    // For one Int, Foo(a as Integer) scores 3 * 4 - 0 = 12, and Foo(a as Integer, b as Integer =
    // 0) scores 3 * 4 - 1 = 11, so the first wins. Up to three unused defaults cannot outweigh one
    // point of fit.
    score = score * 4 - static_cast<int>(params - args.size());  // fewer defaults wins
    if (score > bestScore) {
      best = m;
      bestScore = score;
      // A better candidate cancels a tie between weaker ones; only a tie at the highest score is
      // an error.
      tie = false;
    } else if (score == bestScore) {
      tie = true;
    }
  }
  (void)assigning;
  if (!best) {
    // The second run repeats the choice with explain set, just to collect the reasons. That flag
    // also stops it from calling itself again.
    if (!explain && !candidates.empty()) return PickOverload(candidates, args, assigning, what, error, true);
    *error = what.str() + ": no overload fits" + (candidates.empty() ? " (no such member)" : reasons);
    return nullptr;
  }
  if (tie) {
    *error = what.str() + ": the call is ambiguous between overloads";
    return nullptr;
  }
  return best;
}

// Reports a wrong use by the test as a call error and returns it as an error value. Faults of the
// plug-in go through Violation instead.
static Value Refuse(const std::string& what) {
  CallError(what);
  return Value::MakeError(what);
}

static std::string Spell(const std::string& owner, const std::string& name, const Args& args) {
  // Gives the call as text, for example Foo.Bar(1, true). Each argument is described, which is why
  // most callers wrap this in a lambda that runs when a message is needed.
  std::string s = owner + "." + name + "(";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + Describe(args[i]);
  return s + ")";
}

Value InvokeMember(const Member& m, REALobject self, const Args& given, const Value* assigned) {
  // Only a member of kind Method gets the instance as its first argument; for other kinds self is
  // not passed on.
  bool instance = m.kind == MemberKind::Method;
  Lead lead;
  if (instance) {
    Slot s;
    s.p = self;
    lead.Add(&ffi_type_pointer, s);
  }
  std::vector<Arg> args;
  args.reserve(m.decl.params.size() + 1);
  size_t gi = 0;
  for (const Param& p : m.decl.params) {
    if (p.assigns) continue;
    Arg a;
    a.type = p.type;
    a.byRef = p.byRef;
    // Arguments are matched by position and missing ones come from the defaults. Surplus arguments
    // would be ignored here, so the caller has to have checked the count, as PickOverload does.
    a.value = gi < given.size() ? given[gi] : DefaultOf(p);
    ++gi;
    args.push_back(std::move(a));
  }
  void* fn = m.function;
  if (assigned) {
    fn = m.setter;
    if (!fn) {
      // "Name(..., Assigns value as T)" is called through its function.
      const Param* last = m.decl.params.empty() ? nullptr : &m.decl.params.back();
      if (!last || !last->assigns) return Refuse(m.Describe() + " cannot be assigned to");
      fn = m.function;
      Arg a;
      a.type = last->type;
      a.value = *assigned;
      args.push_back(std::move(a));
    } else {
      Arg a;
      // A separate setter takes the value in the type the getter returns. It goes last, after the
      // declared arguments, and so does the value in the Assigns form above.
      a.type = m.decl.result;
      a.value = *assigned;
      args.push_back(std::move(a));
    }
    // PickOverload scores the given arguments without the assigned value, so its type is checked
    // here, before anything reaches Store.
    if (Fit(args.back().type, *assigned) < 0)
      return Refuse(m.Describe() + ": the assigned " + Describe(*assigned) + " does not fit " +
                    args.back().type.Spell());
  }
  if (!fn) return Refuse(m.Describe() + " has no function");
  TypeRef voidType;
  const auto describe = [&m] { return m.Describe(); };
  // An assignment yields no value, so the result is treated as Void even where the declaration
  // names a type. The lambda has to be a local variable, because LazyText keeps its address.
  return FfiCall(fn, lead, args, assigned ? voidType : m.decl.result, describe);
}

static bool FieldInRecord(const Member& m, REALobject self, std::string* error) {
  ObjHeader* h = Header(self);
  // The field must end within the record: in a 16-byte record an 8-byte field at offset 8 just
  // fits, since 8 + 8 is not above 16, while one at offset 12 is refused.
  if (m.param + FieldSize(m.type) > h->dataSize) {
    *error = m.Describe() + ": field at offset " + std::to_string(m.param) + " lies outside the " +
             std::to_string(h->dataSize) + "-byte record";
    return false;
  }
  return true;
}

Value ReadProperty(const Member& m, REALobject self) {
  bool instance = m.kind == MemberKind::Property;
  if (instance && !IsLiveObject(self)) return Refuse(m.Describe() + ": not a live object");
  // For a direct field the function pointer is a marker that must not be called, and param is the
  // offset of the field in the object's record. With a real getter, param is passed to it as an
  // argument.
  if (m.directGetter()) {
    if (!instance) return Refuse(m.Describe() + ": a shared property cannot be a direct field");
    std::string error;
    if (!FieldInRecord(m, self, &error)) {
      // Recorded as a violation and not as a call error, because the offset comes from the
      // registered member and not from the test.
      Violation(error);
      return Value::MakeError(error);
    }
    Slot s;
    // The copy below may fill just one, two or four bytes of the slot, so the rest is cleared.
    s.u64 = 0;
    std::memcpy(&s, RecordOf(self) + m.param, FieldSize(m.type));
    if ((IsStringType(m.type) || m.type.isObjectLike()) && s.p) {
      // A read gives the caller its own reference.
      if (m.type.base == BaseType::String) {
        // The handle in the field is checked before it is retained, since counting touches its
        // memory. The reference added next is the one Load adopts, and the field keeps its own.
        if (!CheckString(s.p, ("field " + m.Describe()).c_str())) return Value();
        RetainString(static_cast<REALstring>(s.p));
      } else if (m.type.base != BaseType::CString) {
        if (!CheckObject(s.p, ("field " + m.Describe()).c_str())) return Value();
        RetainObject(static_cast<REALobject>(s.p));
      }
    }
    const auto describe = [&m] { return m.Describe(); };
    return Load(m.type, s, false, describe);
  }
  Lead lead;
  // An instance getter is called with the object and then the 64-bit parameter, which lets one
  // function serve several properties. A shared or module getter gets no arguments.
  if (instance) {
    Slot a, b;
    a.p = self;
    b.u64 = m.param;
    lead.Add(&ffi_type_pointer, a);
    lead.Add(&ffi_type_uint64, b);
  }
  std::vector<Arg> none;
  const auto getter = [&m] { return m.Describe() + " (getter)"; };
  return FfiCall(m.function, lead, none, m.type, getter);
}

Value WriteProperty(const Member& m, REALobject self, const Value& v) {
  bool instance = m.kind == MemberKind::Property;
  if (instance && !IsLiveObject(self)) return Refuse(m.Describe() + ": not a live object");
  if (!m.setter) return Refuse(m.Describe() + " is read-only");
  // Store converts without judging, so a value of the wrong kind has to be stopped here, for the
  // direct field and the setter alike.
  if (Fit(m.type, v) < 0) return Refuse(m.Describe() + ": " + Describe(v) + " does not fit");
  if (m.directSetter()) {
    if (!instance) return Refuse(m.Describe() + ": a shared property cannot be a direct field");
    std::string error;
    if (!FieldInRecord(m, self, &error)) {
      Violation(error);
      return Value::MakeError(error);
    }
    Slot s;
    // The box owns one reference until this function returns. The field takes its own below, so
    // the Variant outlives the local.
    const Value boxed = BoxedForType(m.type, v);
    if (!Store(m.type, boxed, &s, &error)) return Refuse(error);
    char* field = RecordOf(self) + m.param;
    if (m.type.base == BaseType::String && !m.type.array) {
      REALstring old;
      std::memcpy(&old, field, sizeof old);
      // The new handle is retained before the old one is released. If both are the same string
      // with a single reference, the other order would free it and leave the field pointing at
      // nothing. The object branch below does the same.
      if (s.p) RetainString(static_cast<REALstring>(s.p));
      if (old) ReleaseString(old);
    } else if (m.type.isObjectLike()) {
      REALobject old;
      std::memcpy(&old, field, sizeof old);
      if (s.p) RetainObject(static_cast<REALobject>(s.p));
      if (old) ReleaseObject(old);
    }
    // Copies just the bytes of the field's type, so neighbouring fields stay intact.
    std::memcpy(field, &s, FieldSize(m.type));
    return Value();
  }
  Lead lead;
  // An instance setter receives the object, the property's parameter and then the value; a shared
  // or module setter receives the value alone.
  if (instance) {
    Slot a, b;
    a.p = self;
    b.u64 = m.param;
    lead.Add(&ffi_type_pointer, a);
    lead.Add(&ffi_type_uint64, b);
  }
  std::vector<Arg> args(1);
  args[0].type = m.type;
  args[0].value = v;
  const auto setter = [&m] { return m.Describe() + " (setter)"; };
  return FfiCall(m.setter, lead, args, TypeRef(), setter);
}

// ================================================================ lookup

enum class Scope { Instance, Shared, Module };

static void CollectNow(Scope scope, const ClassInfo* cls, const std::string& name, MemberLookup* into) {
  std::vector<const Member*>* methods = &into->methods;
  const Member** property = &into->property;
  if (scope == Scope::Module) {
    std::string mod, member = name;
    size_t paren = name.find('('), dot = name.find('.');
    // A dot names a module only when it comes before the parenthesis: "Tools.Add(x as Double)" is
    // split, while the dot in "Scale(x as Double = 1.5)" belongs to the default. Without a
    // parenthesis, npos is larger than any position.
    if (dot != std::string::npos && dot < paren) {
      mod = name.substr(0, dot);
      member = name.substr(dot + 1);
    }
    for (const ModuleInfo& m : S().modules) {
      // Without a module name every module is searched. Matching methods from several modules all
      // become overload candidates, but of the properties the first one found is kept.
      if (!mod.empty() && !EqualsNoCase(mod, m.name)) continue;
      for (const Member& x : m.methods)
        if (NameMatches(x, member)) methods->push_back(&x);
      for (const Member& x : m.properties)
        if (!*property && x.parsed && EqualsNoCase(x.name, member)) *property = &x;
    }
    return;
  }
  // Methods are gathered from the class and its parents, so inherited overloads compete with the
  // class's own. The property search walks the parents by itself, so its first round already gives
  // the nearest one.
  for (const ClassInfo* c = cls; c; c = c->parent) {
    for (const Member& x : scope == Scope::Shared ? c->sharedMethods : c->methods)
      if (NameMatches(x, name)) methods->push_back(&x);
    if (!*property) *property = FindPropertyMember(c, name, scope == Scope::Shared);
  }
}

// The members a name finds, looked up once per class and name: matching a
// name against every declaration of a class (normalizing declarations on
// the way) was most of what a call cost.  Classes and modules get their
// members only while they are registered, and each registration starts the
// record afresh.
static const MemberLookup& Collect(Scope scope, const ClassInfo* cls, const std::string& name) {
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  // Module lookups have no class and share the null key; the scope keeps them apart from the
  // others. The name is stored as written, so "add" and "Add" get separate entries with equal
  // content.
  auto& byName = st.memberLookups[{static_cast<int>(scope), cls}];
  auto found = byName.find(name);
  if (found != byName.end()) return found->second;
  // The returned reference outlives the lock, because an unordered_map does not move its elements
  // when it grows. It ends when a registration empties the record. A name that finds nothing is
  // remembered too.
  MemberLookup& made = byName[name];
  CollectNow(scope, cls, name, &made);
  return made;
}

static ClassInfo* ClassForShared(const std::string& className, std::string* error) {
  ClassInfo* c = FindClassInfo(className);
  // A placeholder has a name but no members yet, so it counts as missing.
  if (!c || c->placeholder) *error = "no class " + className;
  return c && !c->placeholder ? c : nullptr;
}

static ClassInfo* ClassOfSelf(const Value& self, const std::string& what, std::string* error) {
  // A value of another kind, such as an integer, also has no object and gets this message.
  // Liveness is tested next, before Header reads the class from the object's memory.
  if (!self.obj()) {
    *error = what + ": the instance is nil";
    return nullptr;
  }
  if (!IsLiveObject(self.obj())) {
    *error = what + ": the instance is not a live object";
    return nullptr;
  }
  return const_cast<ClassInfo*>(Header(self.obj())->cls);
}

static Value DoCall(Scope scope, ClassInfo* cls, REALobject self, const std::string& name, const Args& args,
                    const Value* assigned, LazyText what) {
  const std::vector<const Member*>& methods = Collect(scope, cls, name).methods;
  std::string error;
  const Member* m = PickOverload(methods, args, assigned != nullptr, what, &error);
  if (!m) return Refuse(error);
  return InvokeMember(*m, self, args, assigned);
}

static Value DoGet(Scope scope, ClassInfo* cls, REALobject self, const std::string& name, LazyText what) {
  const MemberLookup& found = Collect(scope, cls, name);
  const std::vector<const Member*>& methods = found.methods;
  const Member* prop = found.property;
  // A property wins over methods of the same name. If there is none, a method that can be called
  // without arguments answers the read.
  if (prop) return ReadProperty(*prop, self);
  if (!methods.empty()) return DoCall(scope, cls, self, name, {}, nullptr, what);
  return Refuse(what.str() + ": no such property");
}

static Value DoSet(Scope scope, ClassInfo* cls, REALobject self, const std::string& name, const Value& v,
                   LazyText what) {
  const MemberLookup& found = Collect(scope, cls, name);
  const std::vector<const Member*>& methods = found.methods;
  const Member* prop = found.property;
  if (prop) return WriteProperty(*prop, self, v);
  // Without a property the value goes to a method as its assigned value, with no other arguments.
  // This is how Name(Assigns v as T) is reached by a plain assignment.
  if (!methods.empty()) return DoCall(scope, cls, self, name, {}, &v, what);
  return Refuse(what.str() + ": no such property");
}

}  // namespace th::detail

namespace th {
using namespace detail;

Value Host::New(const std::string& className, Args args) { return NewWith(className, "", args); }

Value Host::NewWith(const std::string& className, const std::string& constructor, Args args) {
  // Built at once as a named string, because the messages and the context entry below refer to it;
  // LazyText rejects a temporary.
  std::string what = "New " + Spell(className, "Constructor", args);
  ClassInfo* c = FindClassInfo(className);
  if (!c || !c->instantiable) return Refuse(what + ": no class that can be instantiated");
  std::vector<const Member*> ctors;
  // Looks at the class's own methods and does not go up to its parents.
  for (const Member& m : c->methods)
    if (EqualsNoCase(m.name, "Constructor") && (constructor.empty() || NameMatches(m, constructor)))
      ctors.push_back(&m);
  if (!constructor.empty() && ctors.empty()) return Refuse(what + ": no constructor " + constructor);
  const Member* ctor = nullptr;
  // A class without a constructor can be made without arguments, and nothing is called then.
  // Arguments without a constructor go to PickOverload, which reports that there is no such
  // member. The choice is made before the allocation, so a refused call creates no object.
  if (!ctors.empty() || !args.empty()) {
    std::string error;
    ctor = PickOverload(ctors, args, false, what, &error);
    if (!ctor) return Refuse(error);
  }
  REALobject o;
  {
    std::lock_guard<std::recursive_mutex> g(S().mutex);
    S().context.push_back(what);
    o = AllocObject(c, "New " + c->name);
    S().context.pop_back();
  }
  if (!o) return Refuse(what + ": out of memory");
  // Adopted before the constructor runs, so each return below either hands the object to the
  // caller or releases it.
  Value obj = Value::AdoptObject(o);
  if (!ctor) return obj;
  Value r = InvokeMember(*ctor, o, args, nullptr);
  if (r.raised() || r.failed()) return r;  // the object dies with obj
  return obj;
}

Value Host::NewInstance(const std::string& className) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  ClassInfo* c = FindClassInfo(className);
  // Makes an object without running a constructor. A missing or refused class gives plain Nil with
  // no call error recorded, unlike New. The refused set is searched with the name exactly as
  // given.
  if (!c || !c->instantiable || S().settings.refused.count(className)) return Value();
  return Value::AdoptObject(AllocObject(c, "NewInstance(\"" + className + "\")"));
}

Value Host::Call(const Value& self, const std::string& method, Args args) {
  std::string error;
  ClassInfo* c = ClassOfSelf(self, method, &error);
  if (!c) return Refuse(error);
  // The lambda refers to c, method and args, which is fine because DoCall finishes before they go
  // out of scope.
  const auto what = [&] { return Spell(c->name, method, args); };
  return DoCall(Scope::Instance, c, self.obj(), method, args, nullptr, what);
}

Value Host::CallShared(const std::string& className, const std::string& method, Args args) {
  std::string error;
  ClassInfo* c = ClassForShared(className, &error);
  if (!c) return Refuse(error);
  const auto what = [&] { return Spell(c->name, method, args); };
  return DoCall(Scope::Shared, c, nullptr, method, args, nullptr, what);
}

// There is no class or instance; the name may carry its module, as in "Tools.Add", which
// CollectNow splits.
Value Host::CallModule(const std::string& method, Args args) {
  const auto what = [&] { return Spell("module", method, args); };
  return DoCall(Scope::Module, nullptr, nullptr, method, args, nullptr, what);
}

Value Host::Get(const Value& self, const std::string& property) {
  std::string error;
  ClassInfo* c = ClassOfSelf(self, property, &error);
  if (!c) return Refuse(error);
  const auto what = [&] { return c->name + "." + property; };
  return DoGet(Scope::Instance, c, self.obj(), property, what);
}

Value Host::Set(const Value& self, const std::string& property, Value value) {
  std::string error;
  ClassInfo* c = ClassOfSelf(self, property, &error);
  if (!c) return Refuse(error);
  const auto what = [&] { return c->name + "." + property + " = " + Describe(value); };
  return DoSet(Scope::Instance, c, self.obj(), property, value, what);
}

Value Host::GetShared(const std::string& className, const std::string& property) {
  std::string error;
  ClassInfo* c = ClassForShared(className, &error);
  if (!c) return Refuse(error);
  const auto what = [&] { return c->name + "." + property; };
  return DoGet(Scope::Shared, c, nullptr, property, what);
}

Value Host::SetShared(const std::string& className, const std::string& property, Value value) {
  std::string error;
  ClassInfo* c = ClassForShared(className, &error);
  if (!c) return Refuse(error);
  const auto what = [&] { return c->name + "." + property + " = " + Describe(value); };
  return DoSet(Scope::Shared, c, nullptr, property, value, what);
}

Value Host::GetModule(const std::string& property) {
  const auto what = [&] { return "module property " + property; };
  return DoGet(Scope::Module, nullptr, nullptr, property, what);
}

Value Host::SetModule(const std::string& property, Value value) {
  const auto what = [&] { return "module property " + property; };
  return DoSet(Scope::Module, nullptr, nullptr, property, value, what);
}

Value Host::Assign(const Value& self, const std::string& method, Args args, Value value) {
  std::string error;
  ClassInfo* c = ClassOfSelf(self, method, &error);
  if (!c) return Refuse(error);
  // The arguments in parentheses and the assigned value travel separately: the first choose the
  // overload, and InvokeMember puts the value last.
  const auto what = [&] { return Spell(c->name, method, args) + " = " + Describe(value); };
  return DoCall(Scope::Instance, c, self.obj(), method, args, &value, what);
}

Value Host::AssignShared(const std::string& className, const std::string& method, Args args, Value value) {
  std::string error;
  ClassInfo* c = ClassForShared(className, &error);
  if (!c) return Refuse(error);
  const auto what = [&] { return Spell(c->name, method, args) + " = " + Describe(value); };
  return DoCall(Scope::Shared, c, nullptr, method, args, &value, what);
}

}  // namespace th
