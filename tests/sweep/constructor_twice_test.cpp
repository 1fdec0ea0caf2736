// Xojo code can run a constructor again on an object it already has (a
// method calling Constructor(...), a subclass calling Super.Constructor).
// Every registered constructor is run twice on one object with ordinary
// arguments and the object let go: the host's ledger then finds any host
// object a second run left locked, and the leak check of the sanitizer
// build any lcms2 handle it dropped.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host_folderitem.h"
#include "host_pictures.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace {

// Runs constructors a second time on an object that already has state, driven by a table. Rows()
// pairs a class and a constructor's declaration with a function that makes the arguments through
// the helpers of ConstructorTwice. One test runs each row twice; another walks the host's class
// list and asks for a row per constructor, so the table can't fall behind. The last two tests make
// a context and a dictionary again while a profile or an entry still depends on the earlier state,
// and check that this dependent object goes on working.
constexpr int64_t kRGBData = 0x52474220;  // 'RGB '

// The helpers are public because the lambdas in Rows() aren't members: they reach the fixture
// through the reference they are given.
class ConstructorTwice : public th::HostTest {
 public:
  th::Host& Host() { return host; }
  th::Value Context() { return host.New("LCMS2ContextZVK"); }
  th::Value XYZ(double x, double y, double z) {
    return host.New("LCMS2CIEXYZZVK", {th::Dbl(x), th::Dbl(y), th::Dbl(z)});
  }
  // The names differ only in case: x and y are the chromaticity, Y the luminance, and the order of
  // the three matters.
  th::Value XyY(double x, double y, double Y) {
    return host.New("LCMS2CIExyYZVK", {th::Dbl(x), th::Dbl(y), th::Dbl(Y)});
  }
  th::Value Vec3(double a, double b, double c) {
    return host.New("LCMS2Vec3ZVK", {th::Dbl(a), th::Dbl(b), th::Dbl(c)});
  }
  th::Value Conditions() {
    // The same five values as in the row for this constructor, so the copying row starts from
    // conditions that its neighbour has already tried.
    return host.NewWith("LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor,
                        {XYZ(0.9642, 1.0, 0.8249), th::Dbl(20), th::Dbl(64), th::Int(1), th::Dbl(1)});
  }
  // A tone curve comes from a shared method and not from a constructor, hence CallShared here and
  // no row for its class. The nil is the context.
  th::Value Gamma(double g) {
    return host.CallShared("LCMS2ToneCurveZVK", decl::LCMS2ToneCurveZVK::BuildGamma, {th::Nil(), th::Dbl(g)});
  }
  th::Value MLU() { return host.New("LCMS2MLUZVK", {th::Nil(), th::Int(1)}); }
  // An object of the class made by its default constructor, as the other
  // of a copying constructor.
  th::Value Other(const std::string& className) { return host.NewWith(className, "Constructor"); }
  // For the Lab, LCh and JCh classes, which can be made from three doubles. The result is the
  // source object of their copying constructors.
  th::Value Value3(const std::string& className) { return host.New(className, {th::Dbl(1), th::Dbl(2), th::Dbl(3)}); }
};

// One constructor to run. The arguments are kept as a function and not as values, so that each run
// can make new ones and no host object lives in the table.
struct Row {
  const char* className;
  // Has to match the registered declaration character for character: the completeness test
  // compares the two as strings.
  const char* declaration;
  std::function<th::Args(ConstructorTwice&)> args;
};

using F = ConstructorTwice;
const std::vector<Row>& Rows() {
  // Built once and kept until the program ends, longer than any single test's fixture. That works
  // because the lambdas capture nothing and get the current fixture when they are called.
  static const std::vector<Row> rows = {
      {"LCMS2GamutBoundaryDescriptionZVK", decl::LCMS2GamutBoundaryDescriptionZVK::Constructor,
       [](F& f) { return th::Args{f.Context()}; }},
      {"LCMS2UcrBgZVK", decl::LCMS2UcrBgZVK::Constructor,
       [](F& f) {
         return th::Args{f.Gamma(1.0), f.Gamma(2.2), f.MLU()};
       }},
      {"LCMS2CurveSegmentZVK", decl::LCMS2CurveSegmentZVK::Constructor, [](F&) { return th::Args{th::Int(5)}; }},
      {"LCMS2CIELabZVK", decl::LCMS2CIELabZVK::Constructor,
       [](F&) {
         return th::Args{th::Dbl(50), th::Dbl(10), th::Dbl(-10)};
       }},
      {"LCMS2CIELabZVK", decl::LCMS2CIELabZVK::Constructor_Other,
       [](F& f) { return th::Args{f.Value3("LCMS2CIELabZVK")}; }},
      {"LCMS2CIELChZVK", decl::LCMS2CIELChZVK::Constructor,
       [](F&) {
         return th::Args{th::Dbl(50), th::Dbl(10), th::Dbl(90)};
       }},
      {"LCMS2CIELChZVK", decl::LCMS2CIELChZVK::Constructor_Other,
       [](F& f) { return th::Args{f.Value3("LCMS2CIELChZVK")}; }},
      {"LCMS2CIExyYZVK", decl::LCMS2CIExyYZVK::Constructor,
       [](F&) {
         return th::Args{th::Dbl(0.3), th::Dbl(0.3), th::Dbl(1)};
       }},
      {"LCMS2CIExyYZVK", decl::LCMS2CIExyYZVK::Constructor_Other, [](F& f) { return th::Args{f.XyY(0.3, 0.3, 1)}; }},
      {"LCMS2CIExyYTripleZVK", decl::LCMS2CIExyYTripleZVK::Constructor_Members,
       [](F& f) {
         // The red, green and blue primaries of sRGB, in that order.
         return th::Args{f.XyY(0.64, 0.33, 1), f.XyY(0.3, 0.6, 1), f.XyY(0.15, 0.06, 1)};
       }},
      {"LCMS2CIExyYTripleZVK", "Constructor", [](F&) { return th::Args{}; }},
      {"LCMS2CIExyYTripleZVK", decl::LCMS2CIExyYTripleZVK::Constructor_Other,
       [](F& f) { return th::Args{f.Other("LCMS2CIExyYTripleZVK")}; }},
      {"LCMS2CIEXYZZVK", decl::LCMS2CIEXYZZVK::Constructor,
       [](F&) {
         return th::Args{th::Dbl(0.9642), th::Dbl(1), th::Dbl(0.8249)};
       }},
      {"LCMS2CIEXYZTripleZVK", decl::LCMS2CIEXYZTripleZVK::Constructor_Members,
       [](F& f) {
         // Plausible red, green and blue colorants: added up they give 0.9, 1.0, 0.8, near the D50
         // white of 0.9642, 1, 0.8249.
         return th::Args{f.XYZ(0.4, 0.2, 0), f.XYZ(0.4, 0.7, 0.1), f.XYZ(0.1, 0.1, 0.7)};
       }},
      {"LCMS2CIEXYZTripleZVK", "Constructor", [](F&) { return th::Args{}; }},
      {"LCMS2CIEXYZTripleZVK", decl::LCMS2CIEXYZTripleZVK::Constructor_Other,
       [](F& f) { return th::Args{f.Other("LCMS2CIEXYZTripleZVK")}; }},
      {"LCMS2ICCMeasurementConditionsZVK", decl::LCMS2ICCMeasurementConditionsZVK::Constructor,
       [](F& f) {
         return th::Args{th::Int(1), f.XYZ(0.2, 0.2, 0.2), th::Int(1), th::Dbl(0.01), th::Int(1)};
       }},
      {"LCMS2ICCViewingConditionsZVK", decl::LCMS2ICCViewingConditionsZVK::Constructor,
       [](F& f) {
         return th::Args{f.XYZ(0.9642, 1, 0.8249), f.XYZ(0.2, 0.2, 0.2), th::Int(1)};
       }},
      {"LCMS2JChZVK", decl::LCMS2JChZVK::Constructor,
       [](F&) {
         return th::Args{th::Dbl(50), th::Dbl(20), th::Dbl(180)};
       }},
      {"LCMS2JChZVK", decl::LCMS2JChZVK::Constructor_Other, [](F& f) { return th::Args{f.Value3("LCMS2JChZVK")}; }},
      {"LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor,
       [](F& f) {
         return th::Args{f.XYZ(0.9642, 1, 0.8249), th::Dbl(20), th::Dbl(64), th::Int(1), th::Dbl(1)};
       }},
      {"LCMS2ViewingConditionsZVK", decl::LCMS2ViewingConditionsZVK::Constructor_Other,
       [](F& f) { return th::Args{f.Conditions()}; }},
      {"LCMS2ProfileZVK", decl::LCMS2ProfileZVK::Constructor_File,
       [](F&) {
         // Opened straight from lcms2's testbed without a copy, since the test runs the
         // constructor and calls no member that writes.
         return th::Args{th::NewFolderItem(std::string(ZVK_LCMS_SRC) + "/testbed/ibm-t61.icc"), th::Bool(false)};
       }},
      {"LCMS2ProfileZVK", decl::LCMS2ProfileZVK::Constructor_Context, [](F& f) { return th::Args{f.Context()}; }},
      {"LCMS2NamedColorListZVK",
       "Constructor(context as LCMS2ContextZVK, n as UInt32, ColorantCount as UInt32, Prefix as string = \"\", Suffix "
       "as "
       "string = \"\")",
       [](F& f) {
         // n is 4 and ColorantCount 3. Prefix and suffix have defaults but are given here, so that
         // the second run has strings to replace.
         return th::Args{f.Context(), th::Int(4), th::Int(3), th::Str("pre"), th::Str("suf")};
       }},
      {"LCMS2PipelineZVK", decl::LCMS2PipelineZVK::Constructor,
       [](F& f) {
         return th::Args{f.Context(), th::Int(3), th::Int(3)};
       }},
      {"LCMS2MLUZVK", decl::LCMS2MLUZVK::Constructor,
       [](F& f) {
         return th::Args{f.Context(), th::Int(2)};
       }},
      {"LCMS2SequenceZVK", decl::LCMS2SequenceZVK::Constructor,
       [](F& f) {
         return th::Args{f.Context(), th::Int(2)};
       }},
      {"LCMS2ScreeningChannelZVK", decl::LCMS2ScreeningChannelZVK::Constructor,
       [](F&) {
         return th::Args{th::Dbl(80), th::Dbl(45), th::Int(1)};
       }},
      {"LCMS2ScreeningChannelZVK", decl::LCMS2ScreeningChannelZVK::Constructor_Other,
       [](F& f) {
         // No helper makes this class, so the source goes through Host(), with the values of the
         // row before.
         return th::Args{f.Host().New("LCMS2ScreeningChannelZVK", {th::Dbl(80), th::Dbl(45), th::Int(1)})};
       }},
      {"LCMS2BitmapZVK", "Constructor", [](F&) { return th::Args{}; }},
      {"LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Picture,
       [](F&) {
         return th::Args{th::NewPicture(th::PictureSpec{}), th::Int(8)};
       }},
      {"LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_PictureRect,
       [](F&) {
         return th::Args{th::NewPicture(th::PictureSpec{}), th::Int(1), th::Int(1), th::Int(2), th::Int(2), th::Int(8)};
       }},
      {"LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Size,
       [](F&) {
         return th::Args{th::Int(4), th::Int(3), th::Int(kRGBData)};
       }},
      {"LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_RowBytes,
       [](F&) {
         // 12 bytes a row is 4 pixels of 3 one-byte samples, with no padding.
         return th::Args{th::Int(4), th::Int(3), th::Int(kRGBData), th::Int(12)};
       }},
      {"LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Data,
       [](F& f) {
         // The block fits exactly: 3 rows of 12 bytes are 36.
         return th::Args{th::Int(4), th::Int(3), th::Int(kRGBData), th::Int(12), f.Host().NewMemoryBlock(36)};
       }},
      {"LCMS2Vec3ZVK", decl::LCMS2Vec3ZVK::Constructor,
       [](F&) {
         return th::Args{th::Dbl(1), th::Dbl(2), th::Dbl(3)};
       }},
      {"LCMS2Vec3ZVK", decl::LCMS2Vec3ZVK::Constructor_Other, [](F& f) { return th::Args{f.Vec3(1, 2, 3)}; }},
      {"LCMS2Mat3ZVK", decl::LCMS2Mat3ZVK::Constructor_Rows,
       [](F& f) {
         // The rows of the identity matrix.
         return th::Args{f.Vec3(1, 0, 0), f.Vec3(0, 1, 0), f.Vec3(0, 0, 1)};
       }},
      {"LCMS2Mat3ZVK", "Constructor", [](F&) { return th::Args{}; }},
      {"LCMS2Mat3ZVK", decl::LCMS2Mat3ZVK::Constructor_Other, [](F& f) { return th::Args{f.Other("LCMS2Mat3ZVK")}; }},
      {"LCMS2CIECAM02ZVK", decl::LCMS2CIECAM02ZVK::Constructor,
       [](F& f) {
         return th::Args{f.Context(), f.Conditions()};
       }},
      {"LCMS2DictionaryZVK", decl::LCMS2DictionaryZVK::Constructor, [](F& f) { return th::Args{f.Context()}; }},
      {"LCMS2DictionaryEntryZVK", "Constructor", [](F&) { return th::Args{}; }},
      {"LCMS2IT8ZVK", decl::LCMS2IT8ZVK::Constructor, [](F& f) { return th::Args{f.Context()}; }},
      {"LCMS2ContextZVK", decl::LCMS2ContextZVK::Constructor_Tag, [](F& f) { return th::Args{f.XYZ(1, 2, 3)}; }},
      {"LCMS2ContextZVK", decl::LCMS2ContextZVK::Constructor_Other, [](F& f) { return th::Args{f.Context()}; }},
  };
  return rows;
}

// Each run gets arguments of its own, so the second run replaces what the
// first one stored instead of storing the same objects again.
TEST_F(ConstructorTwice, EveryConstructorRunTwiceLeavesNothingBehind) {
  for (const Row& row : Rows()) {
    const std::string what = std::string(row.className) + "." + row.declaration;
    // Lives for one row: it is let go at the end of the loop body, before the next row's object is
    // made.
    th::Value self = host.NewInstance(row.className);
    ASSERT_FALSE(self.isNil()) << what;
    for (int run = 1; run <= 2; run++) {
      // Args and result go at the end of each run. When the second run starts, the test itself no
      // longer holds what the first one was given, so the object's own references are what counts.
      th::Args args = row.args(*this);
      // Checked before the call, because a broken argument would otherwise show up as a fault of
      // the constructor under test.
      for (const th::Value& a : args) ASSERT_FALSE(a.failed() || a.raised()) << what << ": an argument was not made";
      th::Value result = host.Call(self, row.declaration, args);
      EXPECT_FALSE(result.failed()) << what << " run " << run << ": " << result.error();
      // The streamed text is evaluated only when the expectation fails, so exception() is not
      // dereferenced after a run that raised nothing.
      EXPECT_FALSE(result.raised()) << what << " run " << run << " raised " << result.exception()->className << ": "
                                    << result.exception()->message;
    }
  }
}

// A constructor added later needs a row above.
TEST_F(ConstructorTwice, TheTableHoldsEveryRegisteredConstructor) {
  // The class name is part of the key because several classes share a declaration, such as the
  // plain "Constructor".
  std::set<std::pair<std::string, std::string>> listed;
  for (const Row& row : Rows()) listed.insert({row.className, row.declaration});
  for (const th::ClassView& c : host.Classes()) {
    for (const th::MemberView& m : c.methods) {
      // rfind from position 0 can match at the very start only, so this asks whether the
      // declaration begins with "Constructor".
      if (m.declaration.rfind("Constructor", 0) != 0) continue;
      // An expectation and not an assertion, so one run names all the constructors that lack a
      // row.
      EXPECT_TRUE(listed.count({c.name, m.declaration})) << c.name << "." << m.declaration << " has no row";
    }
  }
}

// A context made again gets a new lcms2 context; a profile made in the old
// one keeps working and is closed before that one goes.
TEST_F(ConstructorTwice, AContextMadeAgainOutlivesWhatWasMadeInIt) {
  th::Value context = Context();
  // Kept as a number to compare with later, since the object's own Handle changes when it is made
  // again.
  const int64_t first = host.Get(context, "Handle").asInt();
  th::Value profile = host.NewWith("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::Constructor_Context, {context});
  ASSERT_FALSE(profile.isNil());
  // Made again twice, by two different constructors: first with a nil tag, then as a copy of
  // another context.
  ASSERT_FALSE(host.Call(context, decl::LCMS2ContextZVK::Constructor_Tag, {th::Nil()}).raised());
  ASSERT_FALSE(host.Call(context, decl::LCMS2ContextZVK::Constructor_Other, {Context()}).raised());
  // The profile still needs the first lcms2 context, so that one's address can't have been given
  // to a new context and a difference really shows a replacement.
  EXPECT_NE(host.Get(context, "Handle").asInt(), first);
  EXPECT_NE(host.Get(context, "Handle").asInt(), 0);
  // The profile still works in the context it was made in, and is closed
  // first when it goes: it holds the context object.
  EXPECT_FALSE(host.Set(profile, "ProfileVersion", th::Dbl(4.3)).raised());
  // lcms2 keeps the version as encoded digits in the header, so the number read back is computed
  // anew; the comparison allows for rounding.
  EXPECT_DOUBLE_EQ(host.Get(profile, "ProfileVersion").asDouble(), 4.3);
  // The order matters: with the test's reference to the context gone first, closing the profile
  // depends on the reference the profile holds.
  context = th::Value();
  profile = th::Value();
}

// A dictionary made again keeps the list its old entries came from until
// it goes: such an entry still reads what it held, whatever lcms2 allocates
// for the new list, and entries of the new list work.
TEST_F(ConstructorTwice, AnEntryOfADictionaryMadeAgainKeepsItsText) {
  const char* const kAdd = decl::LCMS2DictionaryZVK::AddEntry;
  const char* const kList = decl::LCMS2DictionaryZVK::EntryList;
  const char* const kConstructor = decl::LCMS2DictionaryZVK::Constructor;
  th::Value dictionary = host.NewWith("LCMS2DictionaryZVK", kConstructor, {th::Nil()});
  // The two nils stand in the places of the optional display texts.
  ASSERT_TRUE(host.Call(dictionary, kAdd, {th::Str("old"), th::Str("1"), th::Nil(), th::Nil()}).asBool());
  th::Value old = host.Call(dictionary, kList);
  // An assertion, as the later checks mean nothing unless the entry reads correctly to begin with.
  ASSERT_EQ(host.StringUTF8(host.Get(old, "Name").str()), "old");

  // From the second round on, the list being replaced is itself a "new" one, so the old entry has
  // to outlast several replacements.
  for (int round = 0; round < 3; round++) {
    ASSERT_FALSE(host.Call(dictionary, kConstructor, {th::Nil()}).raised());
    ASSERT_TRUE(host.Call(dictionary, kAdd, {th::Str("new"), th::Str("2"), th::Nil(), th::Nil()}).asBool());
    // Read after the new entry was added, when memory wrongly freed with the old list could
    // already have been used again.
    EXPECT_EQ(host.StringUTF8(host.Get(old, "Name").str()), "old");
    EXPECT_EQ(host.StringUTF8(host.Get(old, "Value").str()), "1");
    // The old list held a single entry, so its chain must end here and not run on into the new
    // list.
    EXPECT_TRUE(host.Call(old, decl::LCMS2DictionaryEntryZVK::NextEntry).isNil());
    th::Value fresh = host.Call(dictionary, kList);
    EXPECT_EQ(host.StringUTF8(host.Get(fresh, "Name").str()), "new");
  }
  // The entry outlives the dictionary reference and keeps it alive.
  dictionary = th::Value();
  EXPECT_EQ(host.StringUTF8(host.Get(old, "Name").str()), "old");
}

}  // namespace
