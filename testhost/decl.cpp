// Declarations in Xojo syntax, as the plug-in registers them:
//   [Shared] Name(param, ...) [as Type[()]]
//   param := {ByRef|ByVal|Assigns|ParamArray|Optional} name[()] as Type[()] [= default]
// Types are classified here; class names are checked once every class is known.
#include <cctype>
#include <cstdlib>

#include "internal.h"

namespace th::detail {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

static bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '&' || c == '.';
}

// Brings a declaration to one spelling so that two can be compared as text. A space survives only
// between two word characters: "Foo( a  As Integer )" becomes "foo(a as integer)".
std::string NormalizeDeclaration(const std::string& text) {
  std::string out;
  bool pendingSpace = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      pendingSpace = true;
      continue;
    }
    // The space is written only once a further character arrives, so trailing blanks vanish; the
    // check for an empty `out` drops leading ones.
    if (pendingSpace && !out.empty() && IsWordChar(out.back()) && IsWordChar(c)) out += ' ';
    pendingSpace = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// An array of integers is not an integer, whatever its element type.
bool TypeRef::isInteger() const {
  if (array) return false;
  switch (base) {
    case BaseType::Integer:
    case BaseType::Int8:
    case BaseType::Int16:
    case BaseType::Int32:
    case BaseType::Int64:
    case BaseType::UInt8:
    case BaseType::UInt16:
    case BaseType::UInt32:
    case BaseType::UInt64:
      return true;
    default:
      return false;
  }
}

std::string TypeRef::Spell() const { return name + (array ? "()" : ""); }

namespace {

// For Hex, `text` starts with the lower-case radix letter, so &h1F is stored as "h1F". For String
// it holds the content without the outer quotes and with doubled quotes already merged.
struct Token {
  enum Kind { End, Word, Number, Hex, String, Punct } kind = End;
  std::string text;
};

// Holds a reference to the source text, not a copy, so that string must outlive the lexer and any
// Parser built on it.
class Lexer {
 public:
  explicit Lexer(const std::string& s) : s_(s) {}
  bool Next(Token* t, std::string* error) {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    t->text.clear();
    if (pos_ >= s_.size()) {
      t->kind = Token::End;
      return true;
    }
    char c = s_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t b = pos_;
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
      t->kind = Token::Word;
      t->text = s_.substr(b, pos_ - b);
      return true;
    }
    // A dot starts a number only when a digit follows, so ".5" is one token while the dots of a
    // dotted type name stay punctuation. A sign is not part of the token; Parser::Default handles
    // it.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
      size_t b = pos_;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      }
      t->kind = Token::Number;
      t->text = s_.substr(b, pos_ - b);
      return true;
    }
    if (c == '&') {
      // &h1F, &b101, &o17, &c00FF00
      if (pos_ + 1 >= s_.size()) return Fail(error, "lone '&'");
      char k = static_cast<char>(std::tolower(static_cast<unsigned char>(s_[pos_ + 1])));
      // The letters stand for hexadecimal, binary, octal and colour literals. The letter stays in
      // front of the digits because Default picks the radix from it.
      if (k != 'h' && k != 'b' && k != 'o' && k != 'c') return Fail(error, "bad '&' literal");
      size_t b = pos_ + 2;
      pos_ = b;
      while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      if (pos_ == b) return Fail(error, "empty '&' literal");
      t->kind = Token::Hex;
      t->text = std::string(1, k) + s_.substr(b, pos_ - b);
      return true;
    }
    if (c == '"') {
      ++pos_;
      std::string v;
      for (;;) {
        if (pos_ >= s_.size()) return Fail(error, "unterminated string literal");
        if (s_[pos_] == '"') {
          // Two quotes in a row stand for one quote inside the literal, so "a""b" yields a"b, and
          // only a single quote ends it.
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '"') {
            v += '"';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        v += s_[pos_++];
      }
      t->kind = Token::String;
      t->text = v;
      return true;
    }
    if (std::strchr("(),=-+.", c)) {
      t->kind = Token::Punct;
      t->text = std::string(1, c);
      ++pos_;
      return true;
    }
    return Fail(error, std::string("unexpected character '") + c + "'");
  }

 private:
  // Columns count from 1, hence the added one.
  bool Fail(std::string* error, const std::string& what) {
    *error = what + " at column " + std::to_string(pos_ + 1);
    return false;
  }
  const std::string& s_;
  size_t pos_ = 0;
};

// A recursive descent parser with one token of lookahead: `tok_` is the current token, not yet
// consumed. Start must succeed before anything looks at it. Methods return false on failure and
// leave the reason in `error`.
class Parser {
 public:
  explicit Parser(const std::string& s) : lex_(s) {}
  bool Start() { return Advance(); }
  const Token& tok() const { return tok_; }
  bool Advance() { return lex_.Next(&tok_, &error); }
  bool IsWord(const char* w) const { return tok_.kind == Token::Word && EqualsNoCase(tok_.text, w); }
  bool IsPunct(char c) const { return tok_.kind == Token::Punct && tok_.text[0] == c; }
  bool Expect(char c) {
    if (!IsPunct(c)) return Fail(std::string("expected '") + c + "'" + Got());
    return Advance();
  }
  // The first message wins. The innermost rule fails first and knows most, so the more general
  // messages its callers add on the way out are dropped.
  bool Fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
  std::string Got() const {
    if (tok_.kind == Token::End) return " but the declaration ends";
    return " but found '" + tok_.text + "'";
  }

  bool Type(TypeRef* t) {
    if (tok_.kind != Token::Word) return Fail("expected a type name" + Got());
    std::string name = tok_.text;
    if (!Advance()) return false;
    while (IsPunct('.')) {  // dotted names such as Xojo.Core.Date
      if (!Advance()) return false;
      if (tok_.kind != Token::Word) return Fail("expected a name after '.'" + Got());
      name += "." + tok_.text;
      if (!Advance()) return false;
    }
    t->name = name;
    t->array = false;
    if (IsPunct('(')) {
      // Nothing may stand between the parentheses; array bounds are not part of a type here.
      if (!Advance() || !Expect(')')) return Fail("expected '()' after an array type");
      t->array = true;
    }
    return Classify(t);
  }

  // Cannot fail: a name outside the table is taken for a class, and ResolveTypeName later decides
  // whether such a class or interface exists. "byte" and "uint8" give the same base type, but
  // `name` keeps the spelling of the declaration.
  static bool Classify(TypeRef* t) {
    static const std::map<std::string, BaseType> kBuiltIn = {
        {"integer", BaseType::Integer}, {"int8", BaseType::Int8},       {"int16", BaseType::Int16},
        {"int32", BaseType::Int32},     {"int64", BaseType::Int64},     {"uint8", BaseType::UInt8},
        {"byte", BaseType::UInt8},      {"uint16", BaseType::UInt16},   {"uint32", BaseType::UInt32},
        {"uint64", BaseType::UInt64},   {"single", BaseType::Single},   {"double", BaseType::Double},
        {"boolean", BaseType::Boolean}, {"color", BaseType::Color},     {"ptr", BaseType::Ptr},
        {"string", BaseType::String},   {"cstring", BaseType::CString}, {"wstring", BaseType::WString},
        {"variant", BaseType::Variant}, {"object", BaseType::Object}};
    auto it = kBuiltIn.find(Lower(t->name));
    t->base = it == kBuiltIn.end() ? BaseType::Class : it->second;
    return true;
  }

  bool Default(DefaultValue* d) {
    bool negative = false;
    if (IsPunct('-') || IsPunct('+')) {
      negative = IsPunct('-');
      if (!Advance()) return false;
    }
    if (tok_.kind == Token::Number) {
      // A dot or an exponent makes the value a Double: "2" is stored as Int, "2.0" and "1e3" as
      // Double.
      if (tok_.text.find_first_of(".eE") != std::string::npos) {
        d->kind = DefaultValue::Double;
        d->d = std::strtod(tok_.text.c_str(), nullptr) * (negative ? -1 : 1);
      } else {
        d->kind = DefaultValue::Int;
        // Parsing as unsigned lets the upper half of the UInt64 range through.
        // 18446744073709551615 has all 64 bits set and is therefore held as -1 in the signed
        // field.
        d->i = static_cast<int64_t>(std::strtoull(tok_.text.c_str(), nullptr, 10)) * (negative ? -1 : 1);
      }
      return Advance();
    }
    if (tok_.kind == Token::Hex) {
      // The first character is the radix letter that the lexer left there; parsing starts behind
      // it. "b101" is read in base 2 and gives 5, "o17" in base 8 gives 15, and both 'h' and 'c'
      // use base 16.
      int base = tok_.text[0] == 'b' ? 2 : tok_.text[0] == 'o' ? 8 : 16;
      d->kind = DefaultValue::Int;
      d->i = static_cast<int64_t>(std::strtoull(tok_.text.c_str() + 1, nullptr, base)) * (negative ? -1 : 1);
      return Advance();
    }
    // A minus sign is accepted only before a numeric literal, so -True and -"x" end here.
    if (negative) return Fail("expected a number after '-'" + Got());
    if (tok_.kind == Token::String) {
      d->kind = DefaultValue::String;
      d->s = tok_.text;
      return Advance();
    }
    if (IsWord("true") || IsWord("false")) {
      d->kind = DefaultValue::Bool;
      // Booleans share the integer field: 1 for true, 0 for false.
      d->i = IsWord("true");
      return Advance();
    }
    if (IsWord("nil")) {
      d->kind = DefaultValue::Nil;
      return Advance();
    }
    return Fail("unsupported default value" + Got());
  }

  // Modifiers may come in any order before the name. ByVal and Optional are accepted but leave no
  // trace in the Param; what makes a parameter omissible here is its default value, not the word
  // Optional.
  bool ParamDecl(Param* p) {
    for (;;) {
      if (IsWord("byref"))
        p->byRef = true;
      else if (IsWord("byval")) {
      } else if (IsWord("assigns"))
        p->assigns = true;
      else if (IsWord("paramarray"))
        p->paramArray = true;
      else if (IsWord("optional")) {
      } else if (IsWord("extends"))
        return Fail("'Extends' is not supported");
      else
        break;
      if (!Advance()) return false;
    }
    // Without the test for "as", a declaration that lacks the name, such as "Foo(as Integer)",
    // would take "as" for the parameter's name and fail later with a misleading message.
    if (tok_.kind != Token::Word || IsWord("as")) return Fail("expected a parameter name" + Got());
    p->name = tok_.text;
    if (!Advance()) return false;
    bool arrayName = false;
    if (IsPunct('(')) {
      if (!Advance() || !Expect(')')) return Fail("expected '()' after the parameter name");
      arrayName = true;
    }
    if (!IsWord("as")) return Fail("expected 'as' after parameter '" + p->name + "'" + Got());
    if (!Advance() || !Type(&p->type)) return false;
    // The parentheses may follow the name or the type, but not both: "a() as Integer" and "a as
    // Integer()" give the same result.
    if (arrayName) {
      if (p->type.array) return Fail("parameter '" + p->name + "' is an array twice");
      p->type.array = true;
    }
    // The parameter collects several arguments, so it is an array even when declared as
    // "ParamArray x as Integer".
    if (p->paramArray) p->type.array = true;
    if (IsPunct('=')) {
      if (!Advance() || !Default(&p->def)) return false;
      if (p->byRef) return Fail("ByRef parameter '" + p->name + "' cannot have a default");
    }
    return true;
  }

  std::string error;

 private:
  Lexer lex_;
  Token tok_;
};

}  // namespace

// Parses the grammar first and then checks rules that span several parameters. `out` is reset at
// the start and may be partly filled when the result is false, so callers should use it only after
// success. Class names are not looked up here; ResolveMember does that.
bool ParseDeclaration(const std::string& text, Decl* out, std::string* error) {
  Parser p(text);
  *out = Decl();
  auto fail = [&](const std::string& fallback) {
    *error = p.error.empty() ? fallback : p.error;
    return false;
  };
  if (!p.Start()) return fail("bad token");
  if (p.IsWord("shared")) {
    out->shared = true;
    if (!p.Advance()) return fail("bad token");
  }
  // The keyword carries no information: whether there is a result depends only on the "as" part
  // further down.
  if (p.IsWord("function") || p.IsWord("sub")) {
    if (!p.Advance()) return fail("bad token");
  }
  if (p.tok().kind != Token::Word) return fail("expected a method name" + p.Got());
  out->name = p.tok().text;
  if (!p.Advance()) return fail("bad token");
  // The parentheses may be left out altogether, so "Close" alone declares a method without
  // parameters.
  if (p.IsPunct('(')) {
    if (!p.Advance()) return fail("bad token");
    // The empty list is handled apart from the loop, so after a comma another parameter is
    // required and "Foo(a as Integer,)" fails.
    if (!p.IsPunct(')')) {
      for (;;) {
        Param param;
        if (!p.ParamDecl(&param)) return fail("bad parameter");
        out->params.push_back(std::move(param));
        if (p.IsPunct(',')) {
          if (!p.Advance()) return fail("bad token");
          continue;
        }
        break;
      }
    }
    if (!p.Expect(')')) return fail("expected ')'");
  }
  if (p.IsWord("as")) {
    if (!p.Advance() || !p.Type(&out->result)) return fail("expected a result type");
  } else {
    out->result = TypeRef();
  }
  if (p.tok().kind != Token::End) return fail("unexpected '" + p.tok().text + "' after the declaration");
  // Rules the compiler would enforce.
  bool seenDefault = false;
  for (size_t i = 0; i < out->params.size(); ++i) {
    const Param& q = out->params[i];
    for (size_t j = 0; j < i; ++j)
      if (EqualsNoCase(out->params[j].name, q.name)) return fail("parameter '" + q.name + "' declared twice");
    if (q.assigns && i + 1 != out->params.size()) return fail("'Assigns' must be the last parameter");
    if (q.paramArray && i + 1 != out->params.size()) return fail("'ParamArray' must be the last parameter");
    // After "a as Integer = 1", a plain "b as Integer" is refused, since a call could not leave
    // out `a` and still give `b`. Assigns and ParamArray parameters are exempt.
    if (q.def.kind != DefaultValue::None)
      seenDefault = true;
    else if (seenDefault && !q.assigns && !q.paramArray)
      return fail("parameter '" + q.name + "' without a default follows one with a default");
  }
  return true;
}

// The type must fill the whole text; anything behind it is an error. ResolveMember uses this for
// properties, whose type arrives as a separate string.
bool ParseType(const std::string& text, TypeRef* out, std::string* error) {
  Parser p(text);
  if (!p.Start() || !p.Type(out)) {
    *error = p.error.empty() ? "bad type" : p.error;
    return false;
  }
  if (p.tok().kind != Token::End) {
    *error = "unexpected '" + p.tok().text + "' after the type";
    return false;
  }
  return true;
}

// Splits "Name [as Type] = value". The value is handed back as source text, with quotes or radix
// prefix still in place; it is parsed only to make sure it is one valid literal. An "as" type is
// checked for syntax and then dropped.
bool ParseConstant(const std::string& text, std::string* name, std::string* value, std::string* error) {
  Parser p(text);
  if (!p.Start()) {
    *error = p.error;
    return false;
  }
  if (p.tok().kind != Token::Word) {
    *error = "expected a constant name" + p.Got();
    return false;
  }
  *name = p.tok().text;
  if (!p.Advance()) {
    *error = p.error;
    return false;
  }
  if (p.IsWord("as")) {
    TypeRef t;
    if (!p.Advance() || !p.Type(&t)) {
      *error = p.error;
      return false;
    }
  }
  if (!p.IsPunct('=')) {
    *error = "expected '=' after the constant name" + p.Got();
    return false;
  }
  // The tokens before this point are only a name and perhaps a type, neither of which can contain
  // '=', so the first one in the text is the one the parser stands on.
  size_t eq = text.find('=');
  std::string v = text.substr(eq + 1);
  size_t b = v.find_first_not_of(" \t");
  size_t e = v.find_last_not_of(" \t");
  *value = b == std::string::npos ? "" : v.substr(b, e - b + 1);
  // `value` is already set at this point, so it may hold text even when the checks below fail.
  if (!p.Advance()) {
    *error = p.error;
    return false;
  }
  DefaultValue d;
  if (!p.Default(&d)) {
    *error = "constant value: " + p.error;
    return false;
  }
  if (p.tok().kind != Token::End) {
    *error = "unexpected '" + p.tok().text + "' after the constant value";
    return false;
  }
  return true;
}

}  // namespace th::detail
