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

#include "declaration_params.h"
#include "testhost.h"

namespace {

using sweep::Lower;

// Zero arguments for every parameter of a declaration, defaults included.
th::Args ZeroArgs(const std::string& declaration, std::vector<th::Value>* refs) {
  th::Args args;
  for (const sweep::Param& p : sweep::Params(declaration)) {
    th::Value v;
    if (p.array) {
      v = th::Nil();
    } else if (sweep::IsIntType(p.type) || p.type == "color") {
      v = th::Int(0);
    } else if (sweep::IsFloatType(p.type)) {
      v = th::Dbl(0.0);
    } else if (p.type == "boolean") {
      v = th::Bool(false);
    } else if (p.type == "ptr") {
      v = th::Ptr(nullptr);
    } else {
      v = th::Nil();
    }
    sweep::PushArgument(&args, refs, p, v);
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

const std::set<std::string> kExceptionClasses = {"NilObjectException", "OutOfBoundsException", "OutOfMemoryException",
                                                 "UnsupportedOperationException", "RuntimeException"};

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
