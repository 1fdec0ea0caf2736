// Host arrays and their services.  Every accessor a provider hands out
// checks the array and its element type, and every index it is given.
#include "host_arrays.h"

#include <cstdlib>
#include <set>

#include "internal.h"
#include "rb_abi_arrays.h"

namespace th::detail {
namespace {

// Implements host arrays as objects of class HostArray whose ArrayRecord points to a separately
// allocated element buffer. Services create arrays, report bounds and hand out typed accessor
// functions; each accessor looks the record up again through ArrayFor and IndexOk before touching
// an element. Growth goes through Resize, which replaces the buffer and republishes its address in
// the object header while exposure is on. The tests' functions at the end reach the same records
// through TestArray. The exposure flag and the set of live arrays are shared by both sides.
constexpr size_t kStorageWord = 56 / sizeof(uint64_t);
static_assert(offsetof(ObjHeader, reserved) + 2 * sizeof(uint64_t) == 56, "storage word");

// Lives in the object's data area, while the elements sit in their own heap block that the record
// owns. The pointer is null when count is 0, and it changes on every resize.
struct ArrayRecord {
  ArrayType type;
  size_t count;
  unsigned char* elements;  // exactly count elements, so overruns show
};

// When false, the header word of every live array holds 0, so code that looks there for direct
// storage finds none and has to use the accessors.
bool gExposed = true;
// Lets SetArrayStorageExposed reach arrays that already exist. The set is allocated once and never
// destroyed, so an array destroyed during program shutdown can still erase itself from it.
std::set<REALobject>& LiveArrays() {
  static auto* s = new std::set<REALobject>();
  return *s;
}

const char* TypeName(ArrayType t) {
  switch (t) {
    case ArrayType::Integer:
      return "Integer";
    case ArrayType::Boolean:
      return "Boolean";
    case ArrayType::UInt16:
      return "UInt16";
    case ArrayType::UInt32:
      return "UInt32";
    case ArrayType::Single:
      return "Single";
    case ArrayType::Double:
      return "Double";
    case ArrayType::Object:
      return "Object";
    case ArrayType::String:
      return "String";
  }
  return "?";
}

// Must agree with the C++ type each Access instance uses, because Get and Set copy sizeof(T) bytes
// while offsets come from here. The default covers Integer, Double and the two reference types,
// which are stored as 8-byte pointers.
size_t ElementSize(ArrayType t) {
  switch (t) {
    case ArrayType::Boolean:
      return 1;
    case ArrayType::UInt16:
      return 2;
    case ArrayType::UInt32:
    case ArrayType::Single:
      return 4;
    default:
      return 8;
  }
}

bool HoldsReferences(ArrayType t) { return t == ArrayType::Object || t == ArrayType::String; }

// The lookup runs once, at first use, so the class has to be registered before any array is made
// or checked.
const ClassInfo* ArrayClass() {
  static const ClassInfo* c = FindClassInfo("HostArray");
  return c;
}

ArrayRecord* RecordOfArray(REALobject o) { return reinterpret_cast<ArrayRecord*>(RecordOf(o)); }

// Must run after every change of the elements pointer, or the header would keep the address of a
// freed buffer. An empty array publishes 0 even while exposure is on, since its pointer is null.
void Publish(REALobject o) {
  reinterpret_cast<uint64_t*>(o)[kStorageWord] = gExposed ? reinterpret_cast<uintptr_t>(RecordOfArray(o)->elements) : 0;
}

// The array behind a handle the plug-in passed, checked for its type.
ArrayRecord* ArrayFor(const void* handle, const char* service, const ArrayType* want) {
  ObjHeader* h = CheckObject(handle, service);
  if (!h) {
    if (!handle) Violation(std::string(service) + ": nil array " + S().Where());
    return nullptr;
  }
  // The class has to be settled before the data area is read as an ArrayRecord; another class
  // keeps different data there.
  if (h->cls != ArrayClass()) {
    Violation(std::string(service) + ": object of class " + h->cls->name + " is not an array " + S().Where());
    return nullptr;
  }
  ArrayRecord* r = RecordOfArray(reinterpret_cast<REALobject>(const_cast<void*>(handle)));
  // A null want accepts any element type, which is what RuntimeUBound needs.
  if (want && r->type != *want) {
    Violation(std::string(service) + ": " + TypeName(r->type) + " array where a " + TypeName(*want) +
              " array belongs " + S().Where());
    return nullptr;
  }
  return r;
}

// Valid indexes run from 0 to count - 1; an insert may also name count itself, which appends. With
// 3 elements, index 3 is refused for a read but accepted for an insert. On an empty array a read
// always fails and an insert takes only 0.
bool IndexOk(ArrayRecord* r, RBInteger index, const char* service, bool forInsert = false) {
  const RBInteger limit = static_cast<RBInteger>(r->count) + (forInsert ? 1 : 0);
  if (index < 0 || index >= limit) {
    Violation(std::string(service) + ": index " + std::to_string(index) + " outside 0 to " + std::to_string(limit - 1) +
              " " + S().Where());
    return false;
  }
  return true;
}

// Does nothing for nil or for element types that are not references, so callers need not test for
// either.
void Retain(ArrayType t, void* p) {
  if (!p) return;
  if (t == ArrayType::Object) RetainObject(static_cast<REALobject>(p));
  if (t == ArrayType::String) RetainString(static_cast<REALstring>(p));
}

void Release(ArrayType t, void* p) {
  if (!p) return;
  if (t == ArrayType::Object) ReleaseObject(static_cast<REALobject>(p));
  if (t == ArrayType::String) ReleaseString(static_cast<REALstring>(p));
}

void* ElementPtr(ArrayRecord* r, size_t index) { return r->elements + index * ElementSize(r->type); }

// Moves elements as plain bytes and leaves reference counts alone: the references simply change
// buffers. A caller that shrank a reference array would have to release the dropped elements
// first.
void Resize(REALobject o, size_t count) {
  ArrayRecord* r = RecordOfArray(o);
  const size_t size = ElementSize(r->type);
  // The zero fill makes added elements 0, false or nil, so a fresh reference array can be released
  // or overwritten without reading garbage.
  unsigned char* next = count ? static_cast<unsigned char*>(std::calloc(count, size)) : nullptr;
  if (r->elements && next) std::memcpy(next, r->elements, std::min(count, r->count) * size);
  std::free(r->elements);
  r->elements = next;
  r->count = count;
  Publish(o);
}

// Takes over the reference in element, if it is one, so the caller retains first. Inserting 15 at
// index 1 of 10, 20, 30 grows the buffer to 10, 20, 30, 0, shifts two elements to give 10, 20, 20,
// 30, then writes 15 over the first 20.
void InsertAt(REALobject o, size_t index, const void* element) {
  ArrayRecord* r = RecordOfArray(o);
  const size_t size = ElementSize(r->type);
  const size_t old = r->count;
  Resize(o, old + 1);
  // Source and destination overlap by all but one element, hence memmove. The addresses are
  // computed after Resize because the old buffer is gone by then.
  std::memmove(r->elements + (index + 1) * size, r->elements + index * size, (old - index) * size);
  std::memcpy(r->elements + index * size, element, size);
}

// Gives up the array's references before freeing the buffer that holds them, then leaves the live
// set so that a later exposure change does not write into a dead object.
void Destructor(REALobject o) {
  ArrayRecord* r = RecordOfArray(o);
  if (HoldsReferences(r->type)) {
    for (size_t i = 0; i < r->count; i++) Release(r->type, *static_cast<void**>(ElementPtr(r, i)));
  }
  std::free(r->elements);
  r->elements = nullptr;
  r->count = 0;
  LiveArrays().erase(o);
}

// Returns null if the object cannot be allocated. Otherwise all elements start zeroed.
REALobject MakeArray(ArrayType type, size_t count, const std::string& origin) {
  REALobject o = AllocObject(ArrayClass(), origin);
  if (!o) return nullptr;
  ArrayRecord* r = RecordOfArray(o);
  // Resize reads all three fields: the type for the element size, the old count and pointer for
  // what to copy and free. They must be set before it runs.
  r->type = type;
  r->count = 0;
  r->elements = nullptr;
  Resize(o, count);
  LiveArrays().insert(o);
  return o;
}

// dataSize reserves the room in each object that RecordOfArray later reads as an ArrayRecord.
HostClassSpec Make() {
  HostClassSpec s;
  s.name = "HostArray";
  s.dataSize = sizeof(ArrayRecord);
  s.destructor = &Destructor;
  s.instantiable = false;
  return s;
}
HostClassRegistrar hostClass(&Make);

// ------------------------------------------------------------ services

REALarray CreateArray(int32_t code, RBInteger ubound) {
  ServiceScope scope("RuntimeArrayCreateSingleDimBoundedArray");
  ArrayType type;
  switch (code) {
    case 2:
      type = ArrayType::Double;
      break;
    case 3:
      type = ArrayType::String;
      break;
    case 4:
      type = ArrayType::Object;
      break;
    case 7:
      type = ArrayType::UInt16;
      break;
    case 9:
      type = ArrayType::UInt32;
      break;
    case 11:
      type = ArrayType::Integer;
      break;
    default:
      Violation("RuntimeArrayCreateSingleDimBoundedArray: unknown type code " + std::to_string(code));
      return nullptr;
  }
  // The argument is the last index, not a length: 4 makes five elements and -1 makes an empty
  // array. The upper limit is 268435456.
  if (ubound < -1 || ubound > (RBInteger(1) << 28)) {
    Violation("RuntimeArrayCreateSingleDimBoundedArray: upper bound " + std::to_string(ubound));
    return nullptr;
  }
  // Asked only after the arguments pass, so a rejected call does not use up a number in the count
  // of allocations a test can make fail.
  if (AllocationFails(std::string(scope.name()) + "(" + TypeName(type) + ")")) return nullptr;
  return reinterpret_cast<REALarray>(
      MakeArray(type, static_cast<size_t>(ubound + 1),
                std::string("RuntimeArrayCreateSingleDimBoundedArray(") + TypeName(type) + ")"));
}

// An empty array gives -1, and so does a handle that fails the check; only the recorded violation
// tells them apart.
RBInteger UBound(REALarray a) {
  ServiceScope scope("RuntimeUBound");
  ArrayRecord* r = ArrayFor(a, scope.name(), nullptr);
  return r ? static_cast<RBInteger>(r->count) - 1 : -1;
}

// Null comes back both for a nil element and for a failed check, but a nil element records no
// violation.
REALobject DirectReadObject(REALarray a, RBInteger index) {
  ServiceScope scope("RuntimeDirectReadObjectArray");
  const ArrayType want = ArrayType::Object;
  ArrayRecord* r = ArrayFor(a, scope.name(), &want);
  if (!r || !IndexOk(r, index, scope.name())) return nullptr;
  REALobject o = *static_cast<REALobject*>(ElementPtr(r, static_cast<size_t>(index)));
  if (o) RetainObject(o);  // the caller's reference
  return o;
}

// The accessors, one set per element type.
template <typename T, ArrayType kType>
struct Access {
  static constexpr ArrayType type = kType;
  static T Get(REALarray a, RBInteger index) {
    ServiceScope scope("array element getter");
    ArrayRecord* r = ArrayFor(a, scope.name(), &type);
    // A refused read yields zero, false or nil, after the violation has been recorded.
    if (!r || !IndexOk(r, index, scope.name())) return T{};
    T v;
    std::memcpy(&v, ElementPtr(r, static_cast<size_t>(index)), sizeof v);
    if constexpr (std::is_pointer<T>::value) Retain(kType, v);  // the caller's reference
    return v;
  }
  // Copies the value without touching reference counts, which suits the numeric types that setters
  // are provided for. Note the argument order: value before index here, index before value in
  // Insert.
  static void Set(REALarray a, T value, RBInteger index) {
    ServiceScope scope("array element setter");
    ArrayRecord* r = ArrayFor(a, scope.name(), &type);
    if (!r || !IndexOk(r, index, scope.name())) return;
    std::memcpy(ElementPtr(r, static_cast<size_t>(index)), &value, sizeof value);
  }
  static void Insert(REALarray a, RBInteger index, T value) {
    ServiceScope scope("array element inserter");
    ArrayRecord* r = ArrayFor(a, scope.name(), &type);
    if (!r || !IndexOk(r, index, scope.name(), true)) return;
    if constexpr (std::is_pointer<T>::value) {
      // A value that is not nil must be a live object or string. It is checked before the retain
      // and before the array grows, so a refused value leaves both untouched.
      if (value && !(kType == ArrayType::Object ? (void*)CheckObject(value, scope.name())
                                                : (void*)CheckString(value, scope.name())))
        return;
      Retain(kType, value);  // the array's own reference
    }
    InsertAt(reinterpret_cast<REALobject>(a), static_cast<size_t>(index), &value);
  }
};

using IntegerAccess = Access<RBInteger, ArrayType::Integer>;
using BooleanAccess = Access<RBBoolean, ArrayType::Boolean>;
using UInt16Access = Access<uint16_t, ArrayType::UInt16>;
using UInt32Access = Access<uint32_t, ArrayType::UInt32>;
using SingleAccess = Access<float, ArrayType::Single>;
using DoubleAccess = Access<double, ArrayType::Double>;
using ObjectAccess = Access<REALobject, ArrayType::Object>;
using StringAccess = Access<REALstring, ArrayType::String>;

// A provider checks the array's element type before handing out anything.
template <typename Acc, typename Fn>
Fn Provide(REALarray a, const char* service, Fn fn) {
  // This check covers only the array passed now. The returned function can be called later with
  // any array, which is why the accessors repeat the check on each call.
  ServiceScope scope(service);
  const ArrayType want = Acc::type;
  if (!ArrayFor(a, service, &want)) return nullptr;
  return fn;
}

// Each macro defines one provider function named after its service, and the same name, turned into
// a string, labels its violations.
#define TH_GETTER(Service, Acc) \
  auto Service(REALarray a) { return Provide<Acc>(a, #Service, static_cast<decltype(&Acc::Get)>(&Acc::Get)); }
#define TH_SETTER(Service, Acc) \
  auto Service(REALarray a) { return Provide<Acc>(a, #Service, static_cast<decltype(&Acc::Set)>(&Acc::Set)); }
#define TH_INSERTER(Service, Acc) \
  auto Service(REALarray a) { return Provide<Acc>(a, #Service, static_cast<decltype(&Acc::Insert)>(&Acc::Insert)); }

TH_GETTER(PluginIntegerArrayGetProc, IntegerAccess)
TH_GETTER(PluginBooleanArrayGetProc, BooleanAccess)
TH_GETTER(PluginUInt16ArrayGetProc, UInt16Access)
TH_GETTER(PluginUInt32ArrayGetProc, UInt32Access)
TH_GETTER(PluginSingleArrayGetProc, SingleAccess)
TH_GETTER(PluginDoubleArrayGetProc, DoubleAccess)
TH_GETTER(PluginObjectArrayGetProc, ObjectAccess)
TH_SETTER(PluginDoubleArraySetProc, DoubleAccess)
TH_SETTER(PluginUInt16ArraySetProc, UInt16Access)
TH_SETTER(PluginUInt32ArraySetProc, UInt32Access)
TH_INSERTER(PluginIntegerArrayInsertProc, IntegerAccess)
TH_INSERTER(PluginObjectArrayInsertProc, ObjectAccess)
TH_INSERTER(PluginStringArrayInsertProc, StringAccess)
TH_INSERTER(PluginUInt16ArrayInsertProc, UInt16Access)

void Install(ServiceTable& t) {
  // The first three services act on the array directly; the rest are providers, which return an
  // accessor function instead of an element.
  TH_SERVICE(t, RuntimeArrayCreateSingleDimBoundedArray, &CreateArray);
  TH_SERVICE(t, RuntimeUBound, &UBound);
  TH_SERVICE(t, RuntimeDirectReadObjectArray, &DirectReadObject);
  TH_SERVICE(t, PluginIntegerArrayGetProc, &PluginIntegerArrayGetProc);
  TH_SERVICE(t, PluginBooleanArrayGetProc, &PluginBooleanArrayGetProc);
  TH_SERVICE(t, PluginUInt16ArrayGetProc, &PluginUInt16ArrayGetProc);
  TH_SERVICE(t, PluginUInt32ArrayGetProc, &PluginUInt32ArrayGetProc);
  TH_SERVICE(t, PluginSingleArrayGetProc, &PluginSingleArrayGetProc);
  TH_SERVICE(t, PluginDoubleArrayGetProc, &PluginDoubleArrayGetProc);
  TH_SERVICE(t, PluginObjectArrayGetProc, &PluginObjectArrayGetProc);
  TH_SERVICE(t, PluginDoubleArraySetProc, &PluginDoubleArraySetProc);
  TH_SERVICE(t, PluginUInt16ArraySetProc, &PluginUInt16ArraySetProc);
  TH_SERVICE(t, PluginUInt32ArraySetProc, &PluginUInt32ArraySetProc);
  TH_SERVICE(t, PluginIntegerArrayInsertProc, &PluginIntegerArrayInsertProc);
  TH_SERVICE(t, PluginObjectArrayInsertProc, &PluginObjectArrayInsertProc);
  TH_SERVICE(t, PluginStringArrayInsertProc, &PluginStringArrayInsertProc);
  TH_SERVICE(t, PluginUInt16ArrayInsertProc, &PluginUInt16ArrayInsertProc);
}
ServiceRegistrar registrar(&Install);

}  // namespace

// Test-side access shared by the public functions below.
static ArrayRecord* TestArray(REALarray a, const char* what) {
  ObjHeader* h = CheckObject(a, what);
  if (!h || h->cls != ArrayClass()) {
    Violation(std::string(what) + ": not a live array");
    return nullptr;
  }
  return RecordOfArray(reinterpret_cast<REALobject>(a));
}

}  // namespace th::detail

namespace th {
using namespace detail;

// Arrays that already exist are rewritten at once, and later ones pick up the flag when Resize
// publishes them, so a test may switch at any point.
void SetArrayStorageExposed(bool exposed) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  gExposed = exposed;
  for (REALobject o : LiveArrays()) Publish(o);
}

bool ArrayStorageExposed() { return gExposed; }

// Takes a length, whereas the plug-in's service takes an upper bound: a count of 3 here matches a
// bound of 2 there.
Value NewArray(ArrayType type, size_t count) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  return Value::AdoptObject(MakeArray(type, count, std::string("NewArray(") + TypeName(type) + ")"));
}

// Liveness is tested first because the header of a dead or foreign handle must not be read.
bool IsArray(const void* handle) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  return IsLiveObject(handle) && Header(static_cast<REALobject>(const_cast<void*>(handle)))->cls == ArrayClass();
}

// Falls back to Integer for a bad handle, so that result alone does not prove the handle was an
// array.
ArrayType ArrayTypeOf(REALarray a) {
  ArrayRecord* r = TestArray(a, "ArrayTypeOf");
  return r ? r->type : ArrayType::Integer;
}

size_t ArrayCount(REALarray a) {
  ArrayRecord* r = TestArray(a, "ArrayCount");
  return r ? r->count : 0;
}

// The size must equal the element size exactly: a Single array takes 4 bytes and refuses an 8-byte
// double. Reference arrays are refused because a raw copy would bypass their counts; PutReference
// serves those.
void ArrayPutRaw(REALarray a, size_t index, const void* element, size_t size) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  ArrayRecord* r = TestArray(a, "ArrayPut");
  if (!r) return;
  if (index >= r->count || size != ElementSize(r->type) || HoldsReferences(r->type)) {
    Violation("ArrayPut: index or element size does not fit a " + std::string(TypeName(r->type)) + " array");
    return;
  }
  std::memcpy(ElementPtr(r, index), element, size);
}

void ArrayAtRaw(REALarray a, size_t index, void* element, size_t size) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  ArrayRecord* r = TestArray(a, "ArrayAt");
  if (!r) return;
  if (index >= r->count || size != ElementSize(r->type) || HoldsReferences(r->type)) {
    Violation("ArrayAt: index or element size does not fit a " + std::string(TypeName(r->type)) + " array");
    return;
  }
  std::memcpy(element, ElementPtr(r, index), size);
}

// Stores p with a reference of the array's own, so the caller keeps its reference. A nil p clears
// the slot.
static void PutReference(REALarray a, size_t index, void* p, ArrayType want, const char* what) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  ArrayRecord* r = TestArray(a, what);
  if (!r) return;
  if (index >= r->count || r->type != want) {
    Violation(std::string(what) + ": index or type does not fit");
    return;
  }
  void** slot = static_cast<void**>(ElementPtr(r, index));
  // Retaining before releasing matters when p is already in the slot: releasing first could drop
  // the last reference and destroy what is about to be stored.
  Retain(want, p);
  Release(want, *slot);
  *slot = p;
}

// The result is borrowed: no reference is added, unlike the plug-in's getters, so the caller must
// not release it. A wrong index or type gives null without a violation.
static void* ReferenceAt(REALarray a, size_t index, ArrayType want, const char* what) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  ArrayRecord* r = TestArray(a, what);
  if (!r || index >= r->count || r->type != want) return nullptr;
  return *static_cast<void**>(ElementPtr(r, index));
}

void ArrayPutObject(REALarray a, size_t i, REALobject o) { PutReference(a, i, o, ArrayType::Object, "ArrayPutObject"); }
REALobject ArrayObjectAt(REALarray a, size_t i) {
  return static_cast<REALobject>(ReferenceAt(a, i, ArrayType::Object, "ArrayObjectAt"));
}
void ArrayPutString(REALarray a, size_t i, REALstring s) { PutReference(a, i, s, ArrayType::String, "ArrayPutString"); }
REALstring ArrayStringAt(REALarray a, size_t i) {
  return static_cast<REALstring>(ReferenceAt(a, i, ArrayType::String, "ArrayStringAt"));
}

}  // namespace th
