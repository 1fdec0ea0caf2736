// The member kit: the name check of the rows, the HostRef and HostString
// guards and the holder of a background run (every lock they take is given
// back on every path, early returns and exceptions included), and the guard
// that keeps C++ exceptions out of the host.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "../bridge/bridge_fixture.h"
#include "host_arrays.h"
#include "member_kit.h"
#include "rb_strings.h"

namespace {

// ---------------------------------------------------------------- the name check

static_assert(zvk::DeclaresName("ToDeviceLink(Version as double, Flags as UInt32) as LCMS2ProfileZVK", "ToDeviceLink"));
static_assert(zvk::DeclaresName("Invert", "Invert"));
static_assert(zvk::DeclaresName("Clone as LCMS2ContextZVK", "Clone"));
static_assert(zvk::DeclaresName("picture(HasAlpha as Boolean = false) as picture", "Picture"), "without case");
static_assert(zvk::DeclaresName("Constructor(p as picture, bits as integer = 8)", "Constructor"));
// Another member, a longer name, a shorter name, an empty declaration.
static_assert(!zvk::DeclaresName("ChangeBuffersFormat(InputFormat as UInt32) as boolean", "ToDeviceLink"));
static_assert(!zvk::DeclaresName("TransformMT(bitmap as LCMS2BitmapZVK) as boolean", "Transform"));
static_assert(!zvk::DeclaresName("Transform(bitmap as LCMS2BitmapZVK) as boolean", "TransformMT"));
static_assert(!zvk::DeclaresName("", "Invert"));
static_assert(!zvk::DeclaresName("Inverted", "Invert"));

// ---------------------------------------------------------------- reading declarations
// The row check reads declarations as the host does: defaults that hold
// commas, parentheses or quotes end where the host ends them; ByRef, arrays
// and ParamArray change what the function takes.
constexpr zvk::Declaration kRead = zvk::ReadDeclaration(
    "Save(name as string = \"a, (b)\", ByRef n as UInt32, v() as double, t as Xojo.Core.Date = nil, ParamArray "
    "p as integer) as string");
static_assert(kRead.readable && kRead.count == 5 && kRead.hasResult);
static_assert(kRead.params[0].kind == zvk::HostType::kString && !kRead.params[0].byRef);
static_assert(kRead.params[1].kind == zvk::HostType::kUInt32 && kRead.params[1].byRef);
static_assert(kRead.params[2].kind == zvk::HostType::kArray && kRead.params[3].kind == zvk::HostType::kObject);
static_assert(kRead.params[4].kind == zvk::HostType::kArray && kRead.result.kind == zvk::HostType::kString);
static_assert(zvk::ReadDeclaration("Clone as LCMS2ContextZVK").readable);
static_assert(zvk::ReadDeclaration("Invert").readable && !zvk::ReadDeclaration("Invert").hasResult);
static_assert(zvk::ReadDeclaration("Values as double()").result.kind == zvk::HostType::kArray);
// Unreadable: an unclosed list, a parameter without a type, trailing words.
static_assert(!zvk::ReadDeclaration("Open(name as string").readable);
static_assert(!zvk::ReadDeclaration("Open(name) as boolean").readable);
static_assert(!zvk::ReadDeclaration("Open as boolean boolean").readable);

// ---------------------------------------------------------------- HostRef

class Kit : public bridge_test::BridgeTest {
 protected:
  // Locks taken minus locks given back since the last call.
  int Outstanding() { return host.Calls("REALLockObject") - host.Calls("REALUnlockObject") - start_; }
  void SetUp() override {
    bridge_test::BridgeTest::SetUp();
    start_ = host.Calls("REALLockObject") - host.Calls("REALUnlockObject");
  }
  int start_ = 0;
};

// Borrows and adopts, then leaves at the step given.
int Paths(REALobject a, REALobject b, int leaveAt) {
  HostRef first = HostRef::Borrow(a);
  if (leaveAt == 0) return 0;
  REALLockObject(b);
  HostRef adopted = HostRef::Adopt(b);
  if (leaveAt == 1) return 1;
  HostRef moved = std::move(first);
  first = HostRef::Borrow(b);  // a move target that held nothing
  if (leaveAt == 2) return 2;
  moved = std::move(adopted);  // releases a, takes over b's adopted lock
  if (leaveAt == 3) return 3;
  if (leaveAt == 4) throw std::runtime_error("leaves by exception");
  REALobject kept = moved.Release();
  REALUnlockObject(kept);
  return 5;
}

TEST_F(Kit, HostRefBalancesEveryPath) {
  th::Value a = host.New("LCMS2ContextZVK");
  th::Value b = host.New("LCMS2ContextZVK");
  for (int leaveAt = 0; leaveAt <= 5; leaveAt++) {
    SCOPED_TRACE(leaveAt);
    try {
      EXPECT_EQ(Paths(a.obj(), b.obj(), leaveAt), leaveAt);
    } catch (const std::runtime_error&) {
      EXPECT_EQ(leaveAt, 4);
    }
    EXPECT_EQ(Outstanding(), 0);
  }
  {
    // Nil is nothing to lock or release.
    HostRef none = HostRef::Borrow(nullptr);
    EXPECT_FALSE(none);
    none.Reset();
  }
  EXPECT_EQ(Outstanding(), 0);
}

// HostString shares HostRef's owner: each string is given back once, by
// whichever owner holds it last (the ledger check catches a leak or a
// second release).
TEST_F(Kit, HostStringGivesEachStringBackOnce) {
  for (int path = 0; path <= 2; path++) {
    SCOPED_TRACE(path);
    const int before = host.Calls("REALUnlockString");
    {
      HostString first = HostString::Adopt(REALBuildUnicodeString("abc", 3, kEncodingASCII));
      ASSERT_TRUE(first);
      HostString moved = std::move(first);
      EXPECT_FALSE(first);
      if (path == 1) moved = HostString::Adopt(REALBuildUnicodeString("de", 2, kEncodingASCII));
      if (path == 2) REALUnlockString(moved.Release());
    }
    EXPECT_EQ(host.Calls("REALUnlockString") - before, path == 1 ? 2 : 1);
  }
}

TEST_F(Kit, KeepInFieldStoresTheSameObjectWithoutFreeingIt) {
  REALobject field = nullptr;
  {
    th::Value a = host.New("LCMS2ContextZVK");
    KeepInField(field, a.obj());
    KeepInField(field, a.obj());  // the object the field already holds
  }
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(host.LiveObjects("LCMS2ContextZVK"), 1u) << "the field keeps it alive";
  th::Value b = host.New("LCMS2ContextZVK");
  KeepInField(field, HostRef::Borrow(b.obj()));
  EXPECT_EQ(host.LiveObjects("LCMS2ContextZVK"), 1u) << "the old object was released";
  ReleaseField(field);
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(Outstanding(), 0);
}

TEST_F(Kit, HostRefsHoldsAsManyAsTheRunNeeds) {
  std::vector<th::Value> objects;
  for (int i = 0; i < 12; i++) objects.push_back(host.New("LCMS2ContextZVK"));
  {
    HostRefs held;
    for (const th::Value& o : objects) held.Borrow(o.obj());
    held.Borrow(nullptr);
    EXPECT_EQ(held.size(), 12u);
    objects.clear();
    EXPECT_EQ(host.LiveObjects("LCMS2ContextZVK"), 12u) << "held past the last Xojo reference";
  }
  EXPECT_EQ(host.LiveObjects("LCMS2ContextZVK"), 0u);
  EXPECT_EQ(Outstanding(), 0);
}

TEST_F(Kit, ReadArrayOfObjectsGivesEveryElementBack) {
  th::Value a = host.New("LCMS2ContextZVK");
  th::Value array = th::NewArray(th::ArrayType::Object, 3);
  th::ArrayPutObject(th::ArrayOf(array), 0, a.obj());
  th::ArrayPutObject(th::ArrayOf(array), 2, a.obj());
  auto firstNil = [&]() -> int {
    std::vector<HostRef> elements = ReadArray<HostRef>(th::ArrayOf(array));
    for (size_t i = 0; i < elements.size(); i++) {
      if (!elements[i]) return static_cast<int>(i);  // leaves with the others still held
    }
    return -1;
  };
  EXPECT_EQ(firstNil(), 1);
  EXPECT_EQ(ReadArray<HostRef>(th::ArrayOf(array), 1).size(), 1u);
  EXPECT_TRUE(ReadArray<HostRef>(nullptr).empty());
  EXPECT_EQ(Outstanding(), 0);
}

// ---------------------------------------------------------------- no exception reaches the host

REALobject ThrowsAfterBorrowing(REALobject o, RBInteger what) {
  HostRef held = HostRef::Borrow(o);
  if (what == 1) throw std::bad_alloc();
  if (what == 2) throw std::length_error("vector");
  if (what == 3) throw 42;
  return held.Release();
}
RBBoolean ThrowsBoolean(REALobject, RBBoolean fail) {
  if (fail) throw std::bad_alloc();
  return true;
}
void ThrowsVoid(REALobject o) {
  HostRefs held;
  held.Borrow(o);
  throw std::bad_alloc();
}
double NeverThrows(double x) noexcept { return x * 2; }

TEST_F(Kit, AnExceptionGivesTheFailureValueAndReleasesWhatWasHeld) {
  th::Value a = host.New("LCMS2ContextZVK");
  for (RBInteger what : {1, 2, 3}) {
    EXPECT_EQ(zvk::Guard<&ThrowsAfterBorrowing>::Call(a.obj(), what), nullptr) << what;
    EXPECT_EQ(Outstanding(), 0) << what;
  }
  REALobject kept = zvk::Guard<&ThrowsAfterBorrowing>::Call(a.obj(), 0);
  EXPECT_EQ(kept, a.obj());
  REALUnlockObject(kept);
  EXPECT_EQ(zvk::Guard<&ThrowsBoolean>::Call(a.obj(), true), 0);
  EXPECT_EQ(zvk::Guard<&ThrowsBoolean>::Call(a.obj(), false), 1);
  zvk::Guard<&ThrowsVoid>::Call(a.obj());
  EXPECT_EQ(zvk::Guard<&NeverThrows>::Call(1.5), 3.0);
  EXPECT_EQ(Outstanding(), 0);
  static_assert(noexcept(zvk::Guard<&ThrowsBoolean>::Call(nullptr, false)));
}

// The rows register the guarded entry, not the bare function.
RBBoolean Invert(REALobject, RBBoolean fail) { return ThrowsBoolean(nullptr, fail); }
REALmethodDefinition kRows[] = {ZVK_METHOD(Invert, , "Invert(fail as Boolean) as Boolean")};

TEST_F(Kit, RowsRegisterTheGuardedEntry) {
  auto entry = reinterpret_cast<RBBoolean (*)(REALobject, RBBoolean)>(kRows[0].function);
  EXPECT_NE(kRows[0].function, reinterpret_cast<void*>(&Invert));
  EXPECT_EQ(entry(nullptr, true), 0);
  EXPECT_EQ(entry(nullptr, false), 1);
}

// The array builders own what they are handed: when the host makes no array
// every string and object is released all the same (a process of its own
// without the array service; see CMakeLists.txt).
class WithoutArrays : public bridge_test::BridgeTest {};

TEST_F(WithoutArrays, BuildersReleaseWhatTheyCannotInsert) {
  std::vector<HostString> strings;
  for (const char* text : {"Perceptual", "Relative colorimetric", "Saturation"}) {
    strings.push_back(HostString::Adopt(NewTextString(text)));
  }
  strings.emplace_back();  // a nil element
  EXPECT_EQ(NewStringArray(std::move(strings)), nullptr);
  th::Value a = host.New("LCMS2ContextZVK");
  std::vector<HostRef> objects;
  objects.push_back(HostRef::Borrow(a.obj()));
  objects.push_back(HostRef::Adopt(REALnewInstance("LCMS2ContextZVK")));
  EXPECT_EQ(NewObjectArray(std::move(objects)), nullptr);
}  // the ledger finds nothing left over

}  // namespace
