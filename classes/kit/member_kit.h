// What a class file needs to write its members one way: registration rows
// that name the Xojo member, check the C++ function's name against it and
// keep C++ exceptions out of the host; one record accessor per class,
// HandleOrRaise for the lcms2 handle of a member's instance and
// ZVK_RECORD_PROPERTY for properties that are record fields; the owners of host
// references (HostRef, HostString: host_ref.h); one wrapper for new lcms2
// handles and one free for the handles records own; one builder for the
// texts lcms2 gives back and for the bytes it serialises; and host arrays to
// and from native lists by element type.  The class definition itself is
// ClassBuilder (registry.h); the value classes' shared members are in
// values.h.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classes.h"
#include "rb_allocation.h"
#include "rb_arrays.h"
#include "rb_strings.h"
#include "row_check.h"

// ---------------------------------------------------------------- flags
// Flags of the registration rows.  Registration adjusts them by host version.
enum : uint32_t {
  kMethodFlags = kHostFlagDefault,          // every method, shared method and module function
  kPropertyFlags = 0x6,                     // every property
  kPictureMemberFlags = kHostFlagPictures,  // members that need the host's picture support
  kDebuggingFlags = 0x26,                   // the hidden shared Debugging switch
};

// ---------------------------------------------------------------- the name check
namespace zvk {

// True when a declaration ("Name(...)...", "Name as Type" or "Name") declares
// the member `name`, compared as Xojo compares names (without case).
constexpr bool DeclaresName(const char* declaration, const char* name) {
  size_t i = 0;
  for (; name[i] != '\0'; i++) {
    char a = declaration[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  const char next = declaration[i];
  return next == '\0' || next == '(' || next == ' ';
}

}  // namespace zvk

// ---------------------------------------------------------------- no C++ exception reaches the host
namespace zvk {

// The value a member gives when it fails: nil, false, 0.
template <typename R>
inline R FailureValue() {
  if constexpr (!std::is_void<R>::value) return R{};
}

// The function the host calls for the C++ function F: F itself inside a
// try block.  An exception (a failed allocation in a std::vector, ...) must
// not unwind into the host, which has no C++ frames to catch it; the member
// gives its failure value instead, as for any other failure, after the
// HostRefs on the way have released what they held.
template <auto F>
struct Guard;

template <typename R, typename... A, bool NoThrow, R (*F)(A...) noexcept(NoThrow)>
struct Guard<F> {
  static R Call(A... args) noexcept {
    if constexpr (NoThrow) {
      return F(args...);
    } else {
      try {
        return F(args...);
      } catch (...) {
        ZVK_TRACE("%s%s", "a member threw; it gives its failure value");
        return FailureValue<R>();
      }
    }
  }
};

}  // namespace zvk

// The entry point of a row for the C++ function `fn`.
#define ZVK_ENTRY(...) reinterpret_cast<void*>(&::zvk::Guard<&__VA_ARGS__>::Call)

// ---------------------------------------------------------------- method rows
// The declaration of a method row for the C++ function `fn`, after
// compile-time checks that it declares `Name` and that `fn` takes and gives
// what the host passes for it (row_check.h): `instance` for members of an
// instance, which take it first.
#define ZVK_CHECKED_DECLARATION(Name, fn, declaration, instance, serves)                                           \
  ([]() constexpr {                                                                                                \
    static_assert(::zvk::DeclaresName(declaration, #Name), "the declaration of this row does not declare " #Name); \
    constexpr ::zvk::RowFault fault = ::zvk::MethodRowFault<decltype(&fn)>(declaration, instance, serves);         \
    ZVK_ASSERT_ROW(fault, #fn);                                                                                    \
    return declaration;                                                                                            \
  }())

// A method, constructor, shared method or module function.  The C++ function
// is Name followed by an optional overload suffix (Constructor_File,
// Transform_Bitmap); the declaration must declare Name.
#define ZVK_METHOD_ROW(Name, Suffix, declaration, flags, instance)                                                 \
  {                                                                                                                \
    ZVK_ENTRY(Name##Suffix), nullptr,                                                                              \
        ZVK_CHECKED_DECLARATION(Name, Name##Suffix, declaration, instance, ::zvk::Serves::kMethod), flags, 0, 0, 0 \
  }

#define ZVK_METHOD(Name, Suffix, declaration) ZVK_METHOD_ROW(Name, Suffix, declaration, kMethodFlags, true)
#define ZVK_SHARED(Name, Suffix, declaration) ZVK_METHOD_ROW(Name, Suffix, declaration, kMethodFlags, false)
#define ZVK_FUNCTION(Name, Suffix, declaration) ZVK_METHOD_ROW(Name, Suffix, declaration, kMethodFlags, false)
#define ZVK_PICTURE_METHOD(Name, Suffix, declaration) \
  ZVK_METHOD_ROW(Name, Suffix, declaration, kPictureMemberFlags, true)
// A method with an assigning form ("Name(i as integer, assigns v as T)"):
// Name##Suffix reads, Set##Name##Suffix assigns.
#define ZVK_METHOD_WITH_SETTER(Name, Suffix, declaration)                                                            \
  {                                                                                                                  \
    ZVK_ENTRY(Name##Suffix), ZVK_ENTRY(Set##Name##Suffix), ([]() constexpr {                                         \
      static_assert(::zvk::DeclaresName(declaration, #Name), "the declaration of this row does not declare " #Name); \
      constexpr ::zvk::RowFault reads =                                                                              \
          ::zvk::MethodRowFault<decltype(&Name##Suffix)>(declaration, true, ::zvk::Serves::kGetter);                 \
      ZVK_ASSERT_ROW(reads, #Name #Suffix);                                                                          \
      constexpr ::zvk::RowFault assigns =                                                                            \
          ::zvk::MethodRowFault<decltype(&Set##Name##Suffix)>(declaration, true, ::zvk::Serves::kSetter);            \
      ZVK_ASSERT_ROW(assigns, "Set" #Name #Suffix);                                                                  \
      return declaration;                                                                                            \
    }()),                                                                                                            \
        kMethodFlags, 0, 0, 0                                                                                        \
  }

// A method of an interface: a declaration only, implemented by Xojo classes.
#define ZVK_INTERFACE_METHOD(Name, declaration)                                                                      \
  {                                                                                                                  \
    nullptr, nullptr, ([]() constexpr {                                                                              \
      static_assert(::zvk::DeclaresName(declaration, #Name), "the declaration of this row does not declare " #Name); \
      static_assert(::zvk::ReadDeclaration(declaration).readable, "the declaration of this row cannot be read");     \
      return declaration;                                                                                            \
    }()),                                                                                                            \
        kMethodFlags, 0, 0, 0                                                                                        \
  }

// ---------------------------------------------------------------- property rows
// The type of a property row served by `getter` and `setter` (void for a
// read-only property), after a compile-time check that they take and give
// what the host passes for it; `instance` for properties of an instance,
// whose functions take it and the row's parameter word first.
#define ZVK_CHECKED_TYPE(Name, type, instance, getter, setterType)                                            \
  ([]() constexpr {                                                                                           \
    constexpr ::zvk::RowFault fault = ::zvk::PropertyRowFault<decltype(&getter), setterType>(type, instance); \
    ZVK_ASSERT_ROW(fault, "the property " #Name);                                                             \
    return type;                                                                                              \
  }())

// A property with accessor functions Get<Name>(self, param) and
// Set<Name>(self, param, value).
#define ZVK_PROPERTY_ROW(Name, type, getter, setter, flags) \
  { nullptr, #Name, type, flags, 0, getter, setter, 0, {0, 0, 0}, 0, nullptr }
#define ZVK_PROPERTY(Name, type)                                                                                    \
  ZVK_PROPERTY_ROW(Name, ZVK_CHECKED_TYPE(Name, type, true, Get##Name, decltype(&Set##Name)), ZVK_ENTRY(Get##Name), \
                   ZVK_ENTRY(Set##Name), kPropertyFlags)
#define ZVK_PROPERTY_READONLY(Name, type) ZVK_PROPERTY_READONLY_FLAGS(Name, type, kPropertyFlags)
// The same with flags of its own (the Date property of LCMS2DateZVK).
#define ZVK_PROPERTY_READONLY_FLAGS(Name, type, flags) \
  ZVK_PROPERTY_ROW(Name, ZVK_CHECKED_TYPE(Name, type, true, Get##Name, void), ZVK_ENTRY(Get##Name), nullptr, flags)
// A shared property of functions get<Name>() and set<Name>(value) with flags
// and attributes of its own (the hidden Debugging switch).
#define ZVK_HIDDEN_PROPERTY(Name, type, flags, attributes)                                          \
  {                                                                                                 \
    nullptr, #Name, ZVK_CHECKED_TYPE(Name, type, false, get##Name, decltype(&set##Name)), flags, 0, \
        ZVK_ENTRY(get##Name), ZVK_ENTRY(set##Name), 0, {0, 0, 0}, CountOf(attributes), attributes   \
  }

// A property the host reads and writes itself at the record's field; an
// object field is locked and unlocked by the host on every write.
// The field must have the size the host reads and writes for `type`.
#define ZVK_FIELD_ROW(Record, Name, Field, type, setter)                                                              \
  {                                                                                                                   \
    nullptr, Name, ([]() constexpr {                                                                                  \
      static_assert(sizeof(Record::Field) == ::zvk::HostFieldSize(::zvk::ParseHostType(type)),                        \
                    "the field of this row has another size than the host reads for its type: " #Record "::" #Field); \
      return type;                                                                                                    \
    }()),                                                                                                             \
        kPropertyFlags, 0, REAL_DIRECT_FIELD, setter, offsetof(Record, Field), {0, 0, 0}, 0, nullptr                  \
  }
#define ZVK_FIELD(Record, Field, type) ZVK_FIELD_ROW(Record, #Field, Field, type, REAL_DIRECT_FIELD)
#define ZVK_FIELD_READONLY(Record, Field, type) ZVK_FIELD_ROW(Record, #Field, Field, type, nullptr)

// A property served by accessor functions that read and write one field of
// the class's record, converted to the C type the host gives the property's
// type.  The row names the property after the field (ZVK_RECORD_PROPERTY)
// or, where lcms2's field name is not the Xojo member's, after the member
// (_AS; an element of an array field is given by its index).  A _TRACED
// setter writes "<label> <value>" to the debug log.
#define ZVK_RECORD_FIELD_ACCESS(Record, Field, type, ...) \
  ::zvk::RecordField<Record, decltype(&Record::Field), &Record::Field, ::zvk::ParseHostType(type), ##__VA_ARGS__>
#define ZVK_RECORD_PROPERTY_ROW(Name, type, access, label) \
  ZVK_PROPERTY_ROW(Name, type, ZVK_ENTRY(access::Get), ZVK_ENTRY(access::template Set<label>), kPropertyFlags)
#define ZVK_RECORD_PROPERTY(Record, Field, type) \
  ZVK_RECORD_PROPERTY_ROW(Field, type, ZVK_RECORD_FIELD_ACCESS(Record, Field, type), nullptr)
#define ZVK_RECORD_PROPERTY_READONLY(Record, Field, type) \
  ZVK_PROPERTY_ROW(Field, type, ZVK_ENTRY(ZVK_RECORD_FIELD_ACCESS(Record, Field, type)::Get), nullptr, kPropertyFlags)
#define ZVK_RECORD_PROPERTY_AS(Name, Record, Field, type, ...) \
  ZVK_RECORD_PROPERTY_ROW(Name, type, ZVK_RECORD_FIELD_ACCESS(Record, Field, type, ##__VA_ARGS__), nullptr)
#define ZVK_RECORD_PROPERTY_TRACED(Name, Record, Field, type, label, ...) \
  ZVK_RECORD_PROPERTY_ROW(Name, type, ZVK_RECORD_FIELD_ACCESS(Record, Field, type, ##__VA_ARGS__), label)

// A class constant whose declaration carries its value ("kInfoModel = 2").
#define ZVK_CONSTANT_ROW(declaration) \
  { declaration, 0, 0, 0, 0, 0 }
// A module constant named as lcms2 names it, stored with its value in the
// flags word; start-up turns the pair into a declaration the host can read.
#define ZVK_CONSTANT(name) \
  { #name, 0, static_cast < uint32_t>(name), 0, 0, 0 }

// ---------------------------------------------------------------- records
// One accessor per class: the record of an instance of that class, nullptr
// for nil.  RecordOf<Record> is the same, for templates.
#define ZVK_RECORD_ACCESSOR(Concept, Definition, RecordType, Name, lastPropertySince) \
  inline RecordType* Concept##Record(REALobject instance) { return ClassData<RecordType>(Definition, instance); }
ZVK_CLASSES(ZVK_RECORD_ACCESSOR)
#undef ZVK_RECORD_ACCESSOR

// The record of an object of Record's class; nullptr for nil.
template <typename Record>
inline Record* RecordOf(REALobject object) {
  return ClassData<Record>(RecordClass<Record>::Get(), object);
}

// The lcms2 handle an object of Record's class holds, for an argument a
// member reads: NULL for nil or an empty record, with nothing raised.
template <typename Record>
inline auto HandleOf(REALobject object) -> decltype(Record::Handle) {
  const Record* record = RecordOf<Record>(object);
  return record != nullptr ? record->Handle : nullptr;
}

// The lcms2 handle of the instance a member runs on.  None raises
// "NilObjectException" with "Handle is nil" and gives NULL, for the member
// to give its failure value:
//   cmsHTRANSFORM h = HandleOrRaise<TransformData>(self);
//   if (h == nullptr) return false;
template <typename Record>
inline auto HandleOrRaise(REALobject self) -> decltype(Record::Handle) {
  auto handle = HandleOf<Record>(self);
  if (handle == nullptr) RaiseHandleIsNil();
  return handle;
}

namespace zvk {

// The accessors of a record-field property (ZVK_RECORD_PROPERTY): Member is
// the field, Index its element for an array field.
template <typename Record, typename MemberType, MemberType Member, HostType kind, int Index = -1>
struct RecordField {
  using T = typename HostCType<kind>::type;
  static auto& Field(REALobject self) {
    Record* record = RecordOf<Record>(self);
    if constexpr (Index < 0) {
      return record->*Member;
    } else {
      return (record->*Member)[Index];
    }
  }
  static T Get(REALobject self, RBInteger) { return static_cast<T>(Field(self)); }
  template <const char* label>
  static void Set(REALobject self, RBInteger, T value) {
    if constexpr (label != nullptr) ZVK_TRACE("%s%s %f", label, static_cast<double>(value));
    auto& field = Field(self);
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
  }
};

}  // namespace zvk

// ---------------------------------------------------------------- failures
// Raises `className` with `message` and gives the failure value.
template <typename T = void>
inline T Refuse(const char* className, const char* message) {
  RaiseException(className, message);
  if constexpr (!std::is_void<T>::value) return T{};
}

// ---------------------------------------------------------------- HostRef
// HostRef (one reference) and HostRefs (the references of a background run)
// are in host_ref.h, which classes.h includes.

// Stores `object` in a record field with a lock of its own.  The new object
// is locked before the old one is released, so storing the object the field
// already holds cannot free it.
inline void KeepInField(REALobject& field, REALobject object) {
  HostRef kept = HostRef::Borrow(object);
  HostRef old = HostRef::Adopt(field);
  field = kept.Release();
}
// The same, handing over a reference the caller owns.
inline void KeepInField(REALobject& field, HostRef&& object) {
  HostRef old = HostRef::Adopt(field);
  field = object.Release();
}

// Frees the lcms2 handle a record field owns with `free` (the destructors'
// cmsPipelineFree, cmsDictFree ...) and clears the field; an empty field is
// left alone.
template <typename Handle, typename Free>
inline void FreeField(Handle& field, Free free) {
  if (field != nullptr) {
    free(field);
    field = nullptr;
  }
}

// What a constructor does with the handle a record already holds: Xojo code
// may run a constructor again on an object it has (a method calling
// Constructor(...), a subclass calling Super.Constructor), so the new handle
// replaces the old one, which is freed with `free`.  An empty field, or one
// that already holds `handle`, frees nothing; a NULL `handle` leaves the
// field empty.
template <typename Handle, typename Free>
inline void ReplaceHandle(Handle& field, Handle handle, Free free) {
  Handle old = std::exchange(field, handle);
  if (old != nullptr && old != handle) free(old);
}

// The handles objects gave up when their constructor ran again, for the
// classes whose handle others point into (a context that profiles were made
// in, a dictionary whose entries Xojo code still holds).  Freed at once, the
// old handle would leave those pointing at freed memory, or at whatever lcms2
// allocates there next; so it is kept until its object goes.
template <typename Handle>
class RetiredHandles {
 public:
  explicit RetiredHandles(void (*free)(Handle)) : free_(free) {}
  // Gives `field` (the record field of `owner`) the new handle `fresh`; the
  // handle it held is kept for `owner`.  When it cannot be kept, nothing
  // changes and `fresh` is freed: the constructor fails as for no memory.
  void Renew(REALobject owner, Handle& field, Handle fresh) {
    Handle old = field;
    if (old == nullptr || old == fresh) {
      field = fresh;
      return;
    }
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      kept_.emplace(owner, old);
    } catch (...) {
      if (fresh != nullptr) free_(fresh);
      throw;
    }
    field = fresh;
  }
  // Frees what `owner` gave up; its destructor calls this.
  void FreeFor(REALobject owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto range = kept_.equal_range(owner);
    for (auto it = range.first; it != range.second; ++it) free_(it->second);
    kept_.erase(range.first, range.second);
  }

 private:
  void (*free_)(Handle);
  std::mutex mutex_;
  std::unordered_multimap<REALobject, Handle> kept_;
};

// ---------------------------------------------------------------- new objects
// Wraps a new lcms2 handle in a new host object of `def`'s class, whose
// record's Handle then owns it.  A NULL handle gives nil; when no object can
// be made the handle is freed with `free` and nil returned.  The result
// carries the reference its creation gave it.
template <typename Record, typename Handle, typename Free>
REALobject NewWrapped(REALclassDefinition& def, Handle handle, Free free, Record** recordOut = nullptr) {
  if (handle == nullptr) return nullptr;
  REALobject object = REALnewInstance(def.name);
  if (object == nullptr) {
    free(handle);
    return nullptr;
  }
  Record* record = ClassData<Record>(def, object);
  record->Handle = handle;
  if (recordOut != nullptr) *recordOut = record;
  return object;
}

// A new host object of `def`'s class; nil when the host cannot make one.
template <typename Record>
REALobject NewObject(REALclassDefinition& def, Record** recordOut) {
  REALobject object = REALnewInstance(def.name);
  *recordOut = ClassData<Record>(def, object);
  return object;
}

// ---------------------------------------------------------------- value records
// Colour values and vectors are the lcms2 structs themselves.  ReadValue
// copies the record of a value object (false for nil); NewValue makes a new
// object holding a copy of `value`.
template <typename Value>
bool ReadValue(REALclassDefinition& def, REALobject object, Value* out) {
  const Value* record = ClassData<Value>(def, object);
  if (record == nullptr) return false;
  *out = *record;
  return true;
}

template <typename Value>
REALobject NewValue(REALclassDefinition& def, const Value& value) {
  Value* record = nullptr;
  REALobject object = NewObject<Value>(def, &record);
  if (object != nullptr) *record = value;
  return object;
}

// ---------------------------------------------------------------- texts from lcms2
// How a zero-terminated text lcms2 gives back becomes a host string.  The
// trace line of a text that is not ASCII is "Error: text is not ascii".
enum class TextForm {
  kASCII,              // ASCII; traced when a byte is 0x80 or above
  kASCIIUntraced,      // ASCII as it stands (lcms2 made it ASCII itself)
  kUTF8,               // UTF-8 as it stands
  kASCIIOrUTF8,        // ASCII when ASCII, UTF-8 when valid UTF-8, else traced and ASCII
  kASCIIOrUTF8Traced,  // the same, with every text that is not ASCII traced
  kUTF8OrASCII,        // UTF-8 when valid UTF-8 (ASCII too), else traced and ASCII
};

// The first `length` bytes of `text` (which is zero-terminated at or after
// them) as a host string of `form`; nil for no text or an empty one.
REALstring NewTextString(const char* text, size_t length, TextForm form);
// The whole of a zero-terminated text (nil stays nil).
inline REALstring NewTextString(const char* text, TextForm form = TextForm::kASCIIOrUTF8) {
  return text != nullptr ? NewTextString(text, std::strlen(text), form) : nullptr;
}

// What a Save member gives of the bytes lcms2 serialised: a host string of
// no encoding (ASCII when every byte is), or a new MemoryBlock; nil for none.
inline REALstring NewBytesString(const void* bytes, size_t size) {
  return REALBuildUnicodeString(bytes, static_cast<int64_t>(size), kEncodingNone);
}
inline REALmemoryBlock NewBytesMemoryBlock(const void* bytes, size_t size) {
  return REALBuildMemoryblock(bytes, static_cast<int64_t>(size));
}

// A host string of lcms2 wide characters, up to the first zero unit or
// `maxUnits`.  lcms2 reads UTF-16 texts from profiles one unit at a time,
// so a surrogate pair comes back as two units; each pair is joined into the
// character it stands for.  An empty text gives nil.
REALstring NewWideTextString(const wchar_t* text, size_t maxUnits);

// ---------------------------------------------------------------- host arrays
// Element traits: how one element type is read from and built into a host
// array.  ReadArray gives the whole array as a list (empty for nil), with
// the bounds-checked readers; NewArray builds a host array from a list by
// the creation convention (storage or setter for numbers of known length,
// inserter for the rest).
template <typename T>
struct ArrayElement;

// The element types read by the typed out-pointer reader; Out is the type
// that reader writes.
template <typename T, typename Typed, typename Out = T>
struct ValueElement {
  static T Read(REALarray a, RBInteger i) {
    Out v{};
    REALGetArrayValue(reinterpret_cast<Typed*>(a), i, &v);
    return static_cast<T>(v);
  }
};
template <>
struct ArrayElement<double> : ValueElement<double, _REALarrayDouble> {};
template <>
struct ArrayElement<float> : ValueElement<float, _REALarraySingle> {};
template <>
struct ArrayElement<uint16_t> : ValueElement<uint16_t, _REALarrayUInt16, unsigned short> {};
template <>
struct ArrayElement<uint32_t> : ValueElement<uint32_t, _REALarrayUInt32, unsigned int> {};
template <>
struct ArrayElement<bool> : ValueElement<bool, _REALarrayBoolean> {};
template <>
struct ArrayElement<RBInteger> {
  static RBInteger Read(REALarray a, RBInteger i) {
    return REALGetArrayInt(reinterpret_cast<_REALarrayInteger*>(a), i);
  }
};
template <>
struct ArrayElement<HostRef> {
  static HostRef Read(REALarray a, RBInteger i) {
    return HostRef::Adopt(REALGetArrayObject(reinterpret_cast<_REALarrayObject*>(a), i));
  }
};

// Number of elements of a host array: 0 for nil or empty.
inline size_t ArrayLength(REALarray array) {
  if (array == nullptr) return 0;
  RBInteger ubound = REALGetArrayUBound(array);
  return ubound < 0 ? 0 : static_cast<size_t>(ubound) + 1;
}

// The first `limit` elements of a host array (all of them by default).
template <typename T>
std::vector<T> ReadArray(REALarray array, size_t limit = SIZE_MAX) {
  std::vector<T> list;
  size_t n = ArrayLength(array);
  if (n > limit) n = limit;
  if (n > 0 && AllocationRefused(n * sizeof(T))) throw std::bad_alloc();
  list.reserve(n);
  for (size_t i = 0; i < n; i++) list.push_back(ArrayElement<T>::Read(array, static_cast<RBInteger>(i)));
  return list;
}

// Host arrays from native lists; nil when the host cannot make arrays.
REALarray NewDoubleArray(const double* values, size_t count);
REALarray NewUInt16Array(const uint16_t* values, size_t count);
REALarray NewIntegerArray(const RBInteger* values, size_t count);
// The strings and objects are the caller's owners, given up to these
// (released once inserted, or when no array or insert can be made; nil
// elements are inserted as nil); the array holds its own references.
REALarray NewStringArray(std::vector<HostString>&& values);
REALarray NewObjectArray(std::vector<HostRef>&& values);
inline REALarray NewDoubleArray(const std::vector<double>& v) { return NewDoubleArray(v.data(), v.size()); }
inline REALarray NewUInt16Array(const std::vector<uint16_t>& v) { return NewUInt16Array(v.data(), v.size()); }
inline REALarray NewIntegerArray(const std::vector<RBInteger>& v) { return NewIntegerArray(v.data(), v.size()); }
