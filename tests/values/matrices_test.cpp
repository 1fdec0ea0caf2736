// Vectors, matrices and the two triples: indexed access, which objects are
// shared with the caller and which are copies, and nil rows and members.
#include <string>

#include "values_fixture.h"
#include "zvk_declarations.h"

namespace {

using values_test::Kind;
using values_test::kVec3;
using values_test::kxyY;
using values_test::kXYZ;
using values_test::Triple;

// Holds no state of its own. Vec and Mat build objects through the host, and since Mat takes host
// values, a row can also be nil.
class Matrices : public values_test::ValuesTest {
 protected:
  th::Value Vec(const Triple& v) { return Make(kVec3, v); }
  th::Value Mat(const th::Value& v0, const th::Value& v1, const th::Value& v2) {
    return host.NewWith("LCMS2Mat3ZVK", decl::LCMS2Mat3ZVK::Constructor_Rows, {v0, v1, v2});
  }
  // The ASSERT ends only this helper, so the calling test goes on, but exception() is not touched
  // when nothing was raised. The value is passed as text because the message shows the index in
  // its unsigned form.
  void ExpectOutOfBounds(const th::Value& r, const std::string& value) {
    ASSERT_TRUE(r.raised());
    EXPECT_EQ(r.exception()->className, "OutOfBoundsException");
    EXPECT_EQ(r.exception()->message,
              "The parameter index to method value is too big. Range is 0 to 2, but value is " + value + ".");
  }
};

TEST_F(Matrices, VectorValueByIndex) {
  th::Value v = Vec({1.5, -2.5, 3.5});
  // Read goes through the properties X, Y and Z, so this ties index 0 to X, 1 to Y and 2 to Z. The
  // three values differ, so a mixed-up index shows.
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(host.Call(v, decl::LCMS2Vec3ZVK::value, {th::Int(i)}).asDouble(), Read(kVec3, v)[i]);
  host.Assign(v, decl::LCMS2Vec3ZVK::value, {th::Int(2)}, th::Dbl(8.0));
  EXPECT_EQ(Read(kVec3, v), (Triple{1.5, -2.5, 8.0}));

  // A negative index wraps instead of getting a message of its own: -1 becomes 4294967296 - 1 =
  // 4294967295, which is why the message calls it too big.
  struct Bad {
    int64_t index;
    const char* reported;  // the index as an unsigned 32-bit number
  } bad[] = {{3, "3"}, {-1, "4294967295"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.index);
    th::Value r = host.Call(v, decl::LCMS2Vec3ZVK::value, {th::Int(b.index)});
    ExpectOutOfBounds(r, b.reported);
    // The getter returns 0.0 along with the exception.
    EXPECT_EQ(r.asDouble(), 0.0);
    ExpectOutOfBounds(host.Assign(v, decl::LCMS2Vec3ZVK::value, {th::Int(b.index)}, th::Dbl(7.0)), b.reported);
    // The refused assignment of 7.0 must leave all three fields as they were, with Z still at the
    // 8.0 set above.
    EXPECT_EQ(Read(kVec3, v), (Triple{1.5, -2.5, 8.0}));
  }
}

TEST_F(Matrices, RowsGivenToTheConstructorAreShared) {
  th::Value v0 = Vec({1, 0, 0}), v1 = Vec({0, 1, 0}), v2 = Vec({0, 0, 1});
  th::Value m = Mat(v0, v1, v2);
  EXPECT_EQ(host.Get(m, "V0").obj(), v0.obj());
  EXPECT_EQ(host.Get(m, "V2").obj(), v2.obj());
  // Reading by index hands out the stored row itself, so the write to X below reaches v1: its X
  // goes from 0 to 5 and the matrix shows that through V1.
  th::Value row = host.Call(m, decl::LCMS2Mat3ZVK::value, {th::Int(1)});
  EXPECT_EQ(row.obj(), v1.obj());
  host.Set(row, "X", th::Dbl(5.0));
  EXPECT_EQ(Read(kVec3, host.Get(m, "V1"))[0], 5.0);
}

TEST_F(Matrices, CopiesOfAMatrixShareNothingAndFillNilRows) {
  th::Value v0 = Vec({1, 2, 3}), v2 = Vec({7, 8, 9});
  th::Value m = Mat(v0, th::Nil(), v2);
  // Clone and the copy constructor must behave alike, so both copies go through the same checks.
  th::Value copies[] = {host.Call(m, "Clone"),
                        host.NewWith("LCMS2Mat3ZVK", decl::LCMS2Mat3ZVK::Constructor_Other, {m})};
  for (th::Value& copy : copies) {
    ASSERT_FALSE(copy.isNil());
    th::Value rows[] = {host.Get(copy, "V0"), host.Get(copy, "V1"), host.Get(copy, "V2")};
    for (th::Value& row : rows) ASSERT_FALSE(row.isNil());
    EXPECT_NE(rows[0].obj(), v0.obj());
    EXPECT_NE(rows[2].obj(), v2.obj());
    EXPECT_EQ(Read(kVec3, rows[0]), (Triple{1, 2, 3}));
    EXPECT_EQ(Read(kVec3, rows[1]), (Triple{0, 0, 0}));
    EXPECT_EQ(Read(kVec3, rows[2]), (Triple{7, 8, 9}));
    // Equal values alone would not prove a deep copy. Changing X of the copied row to -1 must
    // leave X of v0 at 1.
    host.Set(rows[0], "X", th::Dbl(-1.0));
    EXPECT_EQ(Read(kVec3, v0)[0], 1.0);
  }
  // Only the copies get a zero vector for the nil row. Copying must not fill the row in the source
  // matrix.
  EXPECT_TRUE(host.Get(m, "V1").isNil());
}

TEST_F(Matrices, MatricesWithoutRowsGetThreeNewZeroVectors) {
  // A nil matrix given to the copy constructor counts as no matrix at all and gives the same
  // result as the plain constructor.
  th::Value made[] = {host.New("LCMS2Mat3ZVK"),
                      host.NewWith("LCMS2Mat3ZVK", decl::LCMS2Mat3ZVK::Constructor_Other, {th::Nil()})};
  for (th::Value& m : made) {
    th::Value rows[] = {host.Get(m, "V0"), host.Get(m, "V1"), host.Get(m, "V2")};
    for (th::Value& row : rows) {
      ASSERT_TRUE(IsA(kVec3, row));
      EXPECT_EQ(Read(kVec3, row), (Triple{0, 0, 0}));
    }
    // One zero vector used for several rows would pass the value checks above, yet a write to one
    // row would then change the others.
    EXPECT_NE(rows[0].obj(), rows[1].obj());
    EXPECT_NE(rows[1].obj(), rows[2].obj());
  }
}

TEST_F(Matrices, AssigningRowsByIndex) {
  th::Value m = host.New("LCMS2Mat3ZVK");
  th::Value v = Vec({4, 5, 6});
  host.Assign(m, decl::LCMS2Mat3ZVK::value, {th::Int(0)}, v);
  EXPECT_EQ(host.Get(m, "V0").obj(), v.obj());
  // Nil is a legal row: it replaces the zero vector and is stored as nil, whereas copying a matrix
  // turns a nil row into zeros.
  host.Assign(m, decl::LCMS2Mat3ZVK::value, {th::Int(1)}, th::Nil());
  EXPECT_TRUE(host.Get(m, "V1").isNil());
  EXPECT_TRUE(host.Call(m, decl::LCMS2Mat3ZVK::value, {th::Int(1)}).isNil());

  // The row the matrix already holds, assigned again, keeps its one lock
  // of the matrix's and stays alive.
  const int64_t before = host.RefCount(v.obj());
  host.Assign(m, decl::LCMS2Mat3ZVK::value, {th::Int(0)}, v);
  // The pointer would look right even if the setter locked the row twice or released it once too
  // often, so the count is compared as well.
  EXPECT_EQ(host.RefCount(v.obj()), before);
  EXPECT_EQ(host.Get(m, "V0").obj(), v.obj());

  // Kept so that the last check can tell that V2 is still the same object after the refused calls.
  th::Value row2 = host.Get(m, "V2");
  th::Value r = host.Call(m, decl::LCMS2Mat3ZVK::value, {th::Int(3)});
  ExpectOutOfBounds(r, "3");
  // Nil comes with an exception here, unlike the nil read from index 1 above, which is simply the
  // stored row.
  EXPECT_TRUE(r.isNil());
  ExpectOutOfBounds(host.Assign(m, decl::LCMS2Mat3ZVK::value, {th::Int(-1)}, Vec({1, 1, 1})), "4294967295");
  // No row may change when an index is refused: V0 is still v, V1 still nil and V2 still its first
  // vector.
  EXPECT_EQ(host.Get(m, "V0").obj(), v.obj());
  EXPECT_TRUE(host.Get(m, "V1").isNil());
  EXPECT_EQ(host.Get(m, "V2").obj(), row2.obj());
}

// ---------------------------------------------------------------- triples

struct TripleKind {
  const char* className;
  // Gives the class name for the constructor declarations and the property names for reading a
  // member back.
  Kind member;
  bool copyKeepsNil;  // a copy keeps a nil member nil (else a zero value)
};
// The two classes differ in how they copy a nil member, so the flag must follow the class and
// cannot be one rule for both.
const TripleKind kTriples[] = {
    {"LCMS2CIEXYZTripleZVK", kXYZ, true},
    {"LCMS2CIExyYTripleZVK", kxyY, false},
};
const char* const kColours[] = {"Red", "Green", "Blue"};

// Deriving from Matrices brings in the fixture's helpers; it does not run the Matrices tests
// again.
class Triples : public Matrices {
 protected:
  th::Value New3(const TripleKind& t, const th::Value& r, const th::Value& g, const th::Value& b) {
    // The full declaration picks the constructor, so its text must match the class exactly. For
    // the XYZ triple it starts "Constructor(Red as LCMS2CIEXYZZVK, Green as LCMS2CIEXYZZVK".
    const std::string m = t.member.className;
    return host.NewWith(t.className, "Constructor(Red as " + m + ", Green as " + m + ", Blue as " + m + ")", {r, g, b});
  }
  // The other triple may be nil, which gives a triple of zero values.
  th::Value CopyOf(const TripleKind& t, const th::Value& other) {
    return host.NewWith(t.className, std::string("Constructor(other as ") + t.className + ")", {other});
  }
};

TEST_F(Triples, MembersGivenToTheConstructorAreShared) {
  for (const TripleKind& t : kTriples) {
    SCOPED_TRACE(t.className);
    th::Value r = Make(t.member, {1, 2, 3}), b = Make(t.member, {7, 8, 9});
    th::Value triple = New3(t, r, th::Nil(), b);
    EXPECT_EQ(host.Get(triple, "Red").obj(), r.obj());
    EXPECT_TRUE(host.Get(triple, "Green").isNil());
    EXPECT_EQ(host.Get(triple, "Blue").obj(), b.obj());
    th::Value g = Make(t.member, {4, 5, 6});
    // A member set later is shared just like one given to the constructor, and it can replace nil.
    host.Set(triple, "Green", g);
    EXPECT_EQ(host.Get(triple, "Green").obj(), g.obj());
  }
}

TEST_F(Triples, CopiesShareNothingAndTreatNilMembersByKind) {
  for (const TripleKind& t : kTriples) {
    SCOPED_TRACE(t.className);
    th::Value r = Make(t.member, {1, 2, 3}), b = Make(t.member, {7, 8, 9});
    th::Value triple = New3(t, r, th::Nil(), b);
    th::Value copies[] = {host.Call(triple, "Clone"), CopyOf(t, triple)};
    for (th::Value& copy : copies) {
      ASSERT_FALSE(copy.isNil());
      th::Value red = host.Get(copy, "Red"), green = host.Get(copy, "Green"), blue = host.Get(copy, "Blue");
      ASSERT_TRUE(IsA(t.member, red));
      ASSERT_TRUE(IsA(t.member, blue));
      EXPECT_NE(red.obj(), r.obj());
      EXPECT_NE(blue.obj(), b.obj());
      EXPECT_EQ(Read(t.member, red), (Triple{1, 2, 3}));
      EXPECT_EQ(Read(t.member, blue), (Triple{7, 8, 9}));
      // Green was nil in the source. The XYZ triple's copies keep it nil, while the xyY triple's
      // copies hold a new 0, 0, 0 value.
      if (t.copyKeepsNil) {
        EXPECT_TRUE(green.isNil());
      } else {
        ASSERT_TRUE(IsA(t.member, green));
        EXPECT_EQ(Read(t.member, green), (Triple{0, 0, 0}));
      }
      // The first field is x in both kinds. Setting it to -5 in the copy must leave the source
      // member's 1 alone.
      host.Set(red, t.member.fields[0], th::Dbl(-5.0));
      EXPECT_EQ(Read(t.member, r)[0], 1.0);
    }
  }
}

TEST_F(Triples, TriplesWithoutMembersGetThreeNewZeroValues) {
  for (const TripleKind& t : kTriples) {
    SCOPED_TRACE(t.className);
    // copyKeepsNil plays no part here: it concerns a nil member of a real triple, while a nil
    // triple gives zero members in both classes.
    th::Value made[] = {host.New(t.className), CopyOf(t, th::Nil())};
    for (th::Value& triple : made) {
      th::Value seen[3];
      for (int i = 0; i < 3; i++) {
        seen[i] = host.Get(triple, kColours[i]);
        ASSERT_TRUE(IsA(t.member, seen[i])) << kColours[i];
        EXPECT_EQ(Read(t.member, seen[i]), (Triple{0, 0, 0}));
      }
      // Separate objects are needed, or setting a field of one colour would also change another.
      EXPECT_NE(seen[0].obj(), seen[1].obj());
      EXPECT_NE(seen[1].obj(), seen[2].obj());
    }
  }
}

}  // namespace
