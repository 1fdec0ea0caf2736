// Calls every registered member the way careless Xojo code could: on an
// instance whose record is all zero, with nil and zero arguments.  Nothing
// may crash, whatever is raised must be a host exception with a message,
// and every object and string must be accounted for afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "testhost.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Zero arguments for every parameter of a declaration, defaults included.
th::Args ZeroArgs(const std::string& declaration, std::vector<th::Value>* refs) {
  th::Args args;
  size_t open = declaration.find('(');
  if (open == std::string::npos) return args;
  // The parameter list ends at the parenthesis that closes the first one;
  // "()" marks array parameters and array results.
  size_t close = open;
  for (int depth = 0; close < declaration.size(); close++) {
    if (declaration[close] == '(') depth++;
    if (declaration[close] == ')' && --depth == 0) break;
  }
  std::string list = declaration.substr(open + 1, close - open - 1);
  if (Trim(list).empty()) return args;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string param = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    std::string lower = Lower(param);
    if (lower.rfind("assigns ", 0) == 0) continue;  // the assigned value is not an argument
    size_t eq = lower.find('=');
    if (eq != std::string::npos) lower = Trim(lower.substr(0, eq));
    size_t as = lower.rfind(" as ");
    std::string type = as == std::string::npos ? "" : Trim(lower.substr(as + 4));
    std::string name = as == std::string::npos ? lower : lower.substr(0, as);
    bool isArray = name.find("()") != std::string::npos || type.find("()") != std::string::npos;
    th::Value v;
    if (isArray) {
      v = th::Nil();
    } else if (type == "integer" || type == "int32" || type == "int64" || type == "uint8" ||
               type == "uint16" || type == "uint32" || type == "uint64" || type == "color") {
      v = th::Int(0);
    } else if (type == "double" || type == "single") {
      v = th::Dbl(0.0);
    } else if (type == "boolean") {
      v = th::Bool(false);
    } else if (type == "ptr") {
      v = th::Ptr(nullptr);
    } else {
      v = th::Nil();
    }
    if (lower.rfind("byref ", 0) == 0) {
      refs->push_back(v);
      args.push_back(th::ByRef(refs->back()));
    } else {
      args.push_back(v);
    }
  }
  return args;
}

// The zero value of a type: 0, 0.0, false, or nil for objects and strings.
th::Value ZeroOf(const std::string& typeName) {
  std::string type = Lower(typeName);
  if (type == "double" || type == "single") return th::Dbl(0);
  if (type == "boolean") return th::Bool(false);
  if (type == "integer" || type == "uint32" || type == "uint64" || type == "int32" || type == "uint16" ||
      type == "uint8" || type == "int64")
    return th::Int(0);
  return th::Nil();
}

const std::set<std::string> kExceptionClasses = {"NilObjectException", "OutOfBoundsException",
                                                 "OutOfMemoryException", "UnsupportedOperationException",
                                                 "RuntimeException"};

class Sweep : public th::HostTest {
 protected:
  void Check(const th::Value& result, const std::string& what) {
    EXPECT_FALSE(result.failed()) << what << ": " << result.error();
    if (const th::Exception* e = result.exception()) {
      EXPECT_TRUE(kExceptionClasses.count(e->className)) << what << " raised " << e->className;
      EXPECT_FALSE(e->message.empty()) << what << " raised " << e->className << " without a message";
    }
  }
};

TEST_F(Sweep, EveryMemberOnAZeroRecord) {
  size_t called = 0;
  for (const th::ClassView& c : host.Classes()) {
    for (const th::MemberView& m : c.methods) {
      th::Value self = host.NewInstance(c.name);
      ASSERT_FALSE(self.isNil()) << c.name;
      std::vector<th::Value> refs;
      refs.reserve(16);
      th::Args args = ZeroArgs(m.declaration, &refs);
      std::string what = c.name + "." + m.declaration;
      Check(host.Call(self, m.declaration, args), what);
      if (m.hasSetter) {
        Check(host.Assign(self, m.declaration, ZeroArgs(m.declaration, &refs), ZeroOf(m.type)), what + " (assign)");
      }
      called++;
    }
    for (const th::MemberView& m : c.sharedMethods) {
      std::vector<th::Value> refs;
      refs.reserve(16);
      Check(host.CallShared(c.name, m.declaration, ZeroArgs(m.declaration, &refs)), c.name + "." + m.declaration);
      called++;
    }
    for (const th::MemberView& p : c.properties) {
      th::Value self = host.NewInstance(c.name);
      Check(host.Get(self, p.name), c.name + "." + p.name);
      called++;
    }
    for (const th::MemberView& p : c.sharedProperties) {
      Check(host.GetShared(c.name, p.name), c.name + "." + p.name);
      called++;
    }
  }
  for (const th::ModuleView& m : host.Modules()) {
    for (const th::MemberView& f : m.methods) {
      std::vector<th::Value> refs;
      refs.reserve(16);
      Check(host.CallModule(f.declaration, ZeroArgs(f.declaration, &refs)), m.name + "." + f.declaration);
      called++;
    }
    for (const th::MemberView& p : m.properties) {
      Check(host.GetModule(p.name), m.name + "." + p.name);
      called++;
    }
  }
  EXPECT_GT(called, 0u);
}

// Writing zero into every writable property of a zero record, then letting
// the object go, must leave nothing behind either.
TEST_F(Sweep, EveryWritablePropertySetToZero) {
  for (const th::ClassView& c : host.Classes()) {
    for (const th::MemberView& p : c.properties) {
      if (!p.hasSetter) continue;
      th::Value self = host.NewInstance(c.name);
      Check(host.Set(self, p.name, ZeroOf(p.type)), c.name + "." + p.name + " = 0");
    }
  }
}

}  // namespace
