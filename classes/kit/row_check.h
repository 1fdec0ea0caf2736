// The compile-time check of a registration row against its C++ function.
// The host calls a member's function with the C types its declaration gives
// (an Integer as 64 bits, a UInt32 as 32, a Boolean as one byte, a String,
// object or array as its handle, a ByRef parameter as a pointer to one of
// those), after the instance for instance members; a function that takes
// anything else would read garbage or crash the host, so such a row must not
// build.  The declaration is read here as the host reads it:
//   Name[(param, ...)] [as Type[()]]
//   param := {ByRef|ByVal|Assigns|ParamArray|Optional} name[()] as Type[()] [= default]
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "rb_abi.h"

namespace zvk {

// ---------------------------------------------------------------- Xojo types
// The kinds of Xojo type a row names, as the host passes them.
enum class HostType {
  kInteger,  // Integer, Int64: 64-bit
  kInt32,
  kInt16,
  kInt8,
  kUInt64,
  kUInt32,
  kUInt16,
  kUInt8,
  kSingle,
  kDouble,
  kBoolean,
  kString,
  kCString,
  kPtr,
  kColor,
  kObject,  // a class, Variant, Object, MemoryBlock, FolderItem, Picture ...
  kArray,   // any type followed by "()"
};

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when text[begin, end) is `word`, without case.
constexpr bool WordIs(const char* text, size_t begin, size_t end, const char* word) {
  size_t i = 0;
  for (; begin + i < end; i++) {
    if (word[i] == '\0' || LowerAscii(text[begin + i]) != LowerAscii(word[i])) return false;
  }
  return word[i] == '\0';
}

// The kind of the type spelled text[begin, end) ("UInt32", "LCMS2ProfileZVK",
// "double()").
constexpr HostType HostTypeOf(const char* text, size_t begin, size_t end) {
  while (begin < end && text[begin] == ' ') begin++;
  while (end > begin && text[end - 1] == ' ') end--;
  if (end - begin >= 2 && text[end - 2] == '(' && text[end - 1] == ')') return HostType::kArray;
  struct Name {
    const char* word;
    HostType kind;
  };
  constexpr Name kNames[] = {
      {"integer", HostType::kInteger}, {"int64", HostType::kInteger}, {"int32", HostType::kInt32},
      {"int16", HostType::kInt16},     {"int8", HostType::kInt8},     {"uint64", HostType::kUInt64},
      {"uint32", HostType::kUInt32},   {"uint16", HostType::kUInt16}, {"uint8", HostType::kUInt8},
      {"byte", HostType::kUInt8},      {"single", HostType::kSingle}, {"double", HostType::kDouble},
      {"boolean", HostType::kBoolean}, {"string", HostType::kString}, {"cstring", HostType::kCString},
      {"ptr", HostType::kPtr},         {"color", HostType::kColor},
  };
  for (const Name& name : kNames) {
    if (WordIs(text, begin, end, name.word)) return name.kind;
  }
  return HostType::kObject;
}

constexpr size_t TextLength(const char* text) {
  size_t n = 0;
  while (text[n] != '\0') n++;
  return n;
}

// The kind of a whole type text, as a property row gives it.
constexpr HostType ParseHostType(const char* type) { return HostTypeOf(type, 0, TextLength(type)); }

// The C type the host passes and expects for each kind.
template <HostType kind>
struct HostCType {
  using type = REALobject;
};
#define ZVK_HOST_C_TYPE(kind, T)     \
  template <>                        \
  struct HostCType<HostType::kind> { \
    using type = T;                  \
  }
ZVK_HOST_C_TYPE(kInteger, RBInteger);
ZVK_HOST_C_TYPE(kInt32, int32_t);
ZVK_HOST_C_TYPE(kInt16, int16_t);
ZVK_HOST_C_TYPE(kInt8, int8_t);
ZVK_HOST_C_TYPE(kUInt64, uint64_t);
ZVK_HOST_C_TYPE(kUInt32, uint32_t);
ZVK_HOST_C_TYPE(kUInt16, uint16_t);
ZVK_HOST_C_TYPE(kUInt8, uint8_t);
ZVK_HOST_C_TYPE(kSingle, float);
ZVK_HOST_C_TYPE(kDouble, double);
ZVK_HOST_C_TYPE(kBoolean, RBBoolean);
ZVK_HOST_C_TYPE(kString, REALstring);
ZVK_HOST_C_TYPE(kCString, const char*);
ZVK_HOST_C_TYPE(kPtr, void*);
ZVK_HOST_C_TYPE(kColor, RBColor);
ZVK_HOST_C_TYPE(kArray, REALarray);
#undef ZVK_HOST_C_TYPE

// The bytes the host reads and writes for a property of `kind` that lies in
// the record itself.
constexpr size_t HostFieldSize(HostType kind) {
  switch (kind) {
    case HostType::kInt32:
    case HostType::kUInt32:
    case HostType::kColor:
    case HostType::kSingle:
      return 4;
    case HostType::kInt16:
    case HostType::kUInt16:
      return 2;
    case HostType::kInt8:
    case HostType::kUInt8:
    case HostType::kBoolean:
      return 1;
    default:
      return 8;
  }
}

// ---------------------------------------------------------------- C types
// A C++ parameter or result type as the ABI sees it: what it is at the end
// of `indirection` pointers.
enum class CKind : uint8_t {
  kVoid,
  kBool,
  kChar,
  kI8,
  kU8,
  kI16,
  kU16,
  kI32,
  kU32,
  kI64,
  kU64,
  kFloat,
  kDouble,
  kString,  // REALstring
  kObject,  // REALobject (MemoryBlock, Picture, FolderItem ... are the same handle)
  kArray,   // REALarray
  kOther,
};

struct CType {
  CKind kind;
  int indirection;
};

template <typename T>
constexpr CType CTypeOf() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, REALstring>) {
    return {CKind::kString, 0};
  } else if constexpr (std::is_same_v<U, REALobject>) {
    return {CKind::kObject, 0};
  } else if constexpr (std::is_same_v<U, REALarray>) {
    return {CKind::kArray, 0};
  } else if constexpr (std::is_pointer_v<U>) {
    CType pointee = CTypeOf<std::remove_pointer_t<U>>();
    return {pointee.kind, pointee.indirection + 1};
  } else if constexpr (std::is_void_v<U>) {
    return {CKind::kVoid, 0};
  } else if constexpr (std::is_same_v<U, bool>) {
    return {CKind::kBool, 0};
  } else if constexpr (std::is_same_v<U, char>) {
    return {CKind::kChar, 0};
  } else if constexpr (std::is_integral_v<U>) {
    constexpr bool s = std::is_signed_v<U>;
    switch (sizeof(U)) {
      case 1:
        return {s ? CKind::kI8 : CKind::kU8, 0};
      case 2:
        return {s ? CKind::kI16 : CKind::kU16, 0};
      case 4:
        return {s ? CKind::kI32 : CKind::kU32, 0};
      default:
        return {s ? CKind::kI64 : CKind::kU64, 0};
    }
  } else if constexpr (std::is_same_v<U, float>) {
    return {CKind::kFloat, 0};
  } else if constexpr (std::is_same_v<U, double>) {
    return {CKind::kDouble, 0};
  } else {
    return {CKind::kOther, 0};
  }
}

// True when the host's value of `kind` (a pointer to one for ByRef) is what
// a C++ `c` takes or gives.
constexpr bool Fits(HostType kind, bool byRef, CType c) {
  if (byRef) {
    if (c.indirection < 1) return false;
    c.indirection--;
  }
  auto is = [&](CKind k) { return c.kind == k && c.indirection == 0; };
  switch (kind) {
    case HostType::kInteger:
      return is(CKind::kI64);
    case HostType::kInt32:
      return is(CKind::kI32);
    case HostType::kInt16:
      return is(CKind::kI16);
    case HostType::kInt8:
      return is(CKind::kI8);
    case HostType::kUInt64:
      return is(CKind::kU64);
    case HostType::kUInt32:
    case HostType::kColor:
      return is(CKind::kU32);
    case HostType::kUInt16:
      return is(CKind::kU16);
    case HostType::kUInt8:
      return is(CKind::kU8);
    case HostType::kSingle:
      return is(CKind::kFloat);
    case HostType::kDouble:
      return is(CKind::kDouble);
    case HostType::kBoolean:
      return is(CKind::kU8);
    case HostType::kString:
      return is(CKind::kString);
    case HostType::kCString:
      return c.kind == CKind::kChar && c.indirection == 1;
    case HostType::kPtr:
      return c.indirection >= 1;
    case HostType::kObject:
      return is(CKind::kObject);
    case HostType::kArray:
      return is(CKind::kArray);
  }
  return false;
}

// ---------------------------------------------------------------- signatures
template <typename F>
struct Signature;
template <typename R, typename... A, bool NoThrow>
struct Signature<R (*)(A...) noexcept(NoThrow)> {
  static constexpr size_t kCount = sizeof...(A);
  static constexpr CType kParams[sizeof...(A) + 1] = {CTypeOf<A>()..., CType{CKind::kVoid, 0}};
  static constexpr CType kResult = CTypeOf<R>();
};

// ---------------------------------------------------------------- declarations
// What is wrong with a row; kNone when nothing is.
enum class RowFault {
  kNone,
  kUnreadable,  // the declaration does not read as one
  kNoInstance,  // an instance member whose function does not take the instance first
  kCount,       // another number of parameters
  kParameter,   // a parameter of another type
  kResult,      // another result
};

// One parameter or the result of a declaration.
struct DeclaredType {
  HostType kind;
  bool byRef;
};

// A declaration as the host reads it, or `readable` false.
struct Declaration {
  static constexpr size_t kMaxParams = 24;
  bool readable = false;
  size_t count = 0;
  DeclaredType params[kMaxParams] = {};
  bool hasResult = false;
  DeclaredType result = {};
};

constexpr bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Reads a declaration one token at a time.
struct DeclarationReader {
  const char* text;
  size_t at = 0;

  constexpr void Spaces() {
    while (text[at] == ' ' || text[at] == '\t') at++;
  }
  // The next word, [*begin, *end); false when the next token is none.
  constexpr bool Word(size_t* begin, size_t* end) {
    Spaces();
    *begin = at;
    while (IsWordChar(text[at])) at++;
    *end = at;
    return *end > *begin;
  }
  constexpr bool Take(char c) {
    Spaces();
    if (text[at] != c) return false;
    at++;
    return true;
  }
  // "()" after a name or a type.
  constexpr bool Parens() {
    const size_t start = at;
    if (Take('(') && Take(')')) return true;
    at = start;
    return false;
  }
  // A type after "as": its kind, an array for "()".
  constexpr bool Type(bool array, HostType* kind) {
    size_t b = 0, e = 0;
    if (!Word(&b, &e)) return false;
    *kind = array || Parens() ? HostType::kArray : HostTypeOf(text, b, e);
    return true;
  }
  // Skips a default value up to the ',' or ')' that ends the parameter.
  constexpr bool SkipDefault() {
    Spaces();
    int depth = 0;
    for (;; at++) {
      const char c = text[at];
      if (c == '\0') return false;
      if (c == '"') {
        for (at++; text[at] != '"'; at++) {
          if (text[at] == '\0') return false;
        }
        continue;
      }
      if (c == '(') depth++;
      if ((c == ',' || c == ')') && depth-- == 0) return true;
    }
  }
};

constexpr Declaration ReadDeclaration(const char* text) {
  Declaration d;
  DeclarationReader r{text};
  size_t b = 0, e = 0;
  if (!r.Word(&b, &e)) return d;
  if (WordIs(text, b, e, "shared") && !r.Word(&b, &e)) return d;
  if (r.Take('(') && !r.Take(')')) {
    for (;;) {
      if (d.count == Declaration::kMaxParams) return d;
      DeclaredType& p = d.params[d.count++];
      bool array = false;
      for (;;) {
        if (!r.Word(&b, &e)) return d;
        if (WordIs(text, b, e, "byref")) {
          p.byRef = true;
        } else if (WordIs(text, b, e, "paramarray")) {
          array = true;
        } else if (!WordIs(text, b, e, "byval") && !WordIs(text, b, e, "assigns") && !WordIs(text, b, e, "optional")) {
          break;  // the parameter's name
        }
      }
      if (r.Parens()) array = true;
      if (!r.Word(&b, &e) || !WordIs(text, b, e, "as") || !r.Type(array, &p.kind)) return d;
      if (r.Take('=') && !r.SkipDefault()) return d;
      if (r.Take(',')) continue;
      if (r.Take(')')) break;
      return d;
    }
  }
  if (r.Word(&b, &e)) {
    if (!WordIs(text, b, e, "as") || !r.Type(false, &d.result.kind)) return d;
    d.hasResult = true;
  }
  r.Spaces();
  d.readable = text[r.at] == '\0';
  return d;
}

// How a function serves its row.
enum class Serves {
  kMethod,  // the declared parameters (Assigns last), the declared result
  kGetter,  // a method's reading function of an assigning pair: the same
  kSetter,  // its assigning function: the declared parameters and the value, no result
};

// The fault of a method row whose function has the signature F; `instance`
// for members of an instance (the function takes it first).
template <typename F>
constexpr RowFault MethodRowFault(const char* declaration, bool instance, Serves serves) {
  using S = Signature<F>;
  const Declaration d = ReadDeclaration(declaration);
  if (!d.readable) return RowFault::kUnreadable;
  const size_t lead = instance ? 1 : 0;
  const size_t value = serves == Serves::kSetter ? 1 : 0;
  if (instance && (S::kCount == 0 || !Fits(HostType::kObject, false, S::kParams[0]))) return RowFault::kNoInstance;
  if (S::kCount != lead + d.count + value) return RowFault::kCount;
  for (size_t i = 0; i < d.count; i++) {
    if (!Fits(d.params[i].kind, d.params[i].byRef, S::kParams[lead + i])) return RowFault::kParameter;
  }
  if (serves == Serves::kSetter) {
    if (!d.hasResult || !Fits(d.result.kind, false, S::kParams[lead + d.count])) return RowFault::kParameter;
    return S::kResult.kind == CKind::kVoid && S::kResult.indirection == 0 ? RowFault::kNone : RowFault::kResult;
  }
  if (!d.hasResult)
    return S::kResult.kind == CKind::kVoid && S::kResult.indirection == 0 ? RowFault::kNone : RowFault::kResult;
  return Fits(d.result.kind, false, S::kResult) ? RowFault::kNone : RowFault::kResult;
}

// The fault of a property's getter (G) and setter (S, void for none): an
// instance property's take the instance and the row's parameter word first.
template <typename G, typename S>
constexpr RowFault PropertyRowFault(const char* type, bool instance) {
  const HostType kind = ParseHostType(type);
  const size_t lead = instance ? 2 : 0;
  auto leadFits = [&](const CType* params) {
    return !instance || (Fits(HostType::kObject, false, params[0]) &&
                         (Fits(HostType::kInteger, false, params[1]) || Fits(HostType::kUInt64, false, params[1])));
  };
  if (Signature<G>::kCount != lead) return RowFault::kCount;
  if (!leadFits(Signature<G>::kParams)) return RowFault::kNoInstance;
  if (!Fits(kind, false, Signature<G>::kResult)) return RowFault::kResult;
  if constexpr (!std::is_void_v<S>) {
    if (Signature<S>::kCount != lead + 1) return RowFault::kCount;
    if (!leadFits(Signature<S>::kParams)) return RowFault::kNoInstance;
    if (!Fits(kind, false, Signature<S>::kParams[lead])) return RowFault::kParameter;
    if (Signature<S>::kResult.kind != CKind::kVoid || Signature<S>::kResult.indirection != 0) return RowFault::kResult;
  }
  return RowFault::kNone;
}

}  // namespace zvk

// The static checks of a row's fault, one message per fault.
#define ZVK_ASSERT_ROW(fault, what)                                                                            \
  static_assert((fault) != ::zvk::RowFault::kUnreadable, "the declaration of this row cannot be read: " what); \
  static_assert((fault) != ::zvk::RowFault::kNoInstance,                                                       \
                "the function of this row does not take the instance first: " what);                           \
  static_assert((fault) != ::zvk::RowFault::kCount,                                                            \
                "the function of this row takes another number of parameters than its declaration: " what);    \
  static_assert((fault) != ::zvk::RowFault::kParameter,                                                        \
                "a parameter of this row's function has another type than its declaration gives: " what);      \
  static_assert((fault) != ::zvk::RowFault::kResult,                                                           \
                "the result of this row's function has another type than its declaration gives: " what)
