// Curve segments as values, and segmented curves built from lists of them,
// against lcms2's cmsBuildSegmentedToneCurve on the same segments.
#include <cstdlib>

#include "curves.h"

namespace {

using curves::CurveTest;
using curves::kSegment;
using curves::kToneCurve;
using curves::Oracle;

constexpr char kSegmented[] = "BuildSegmentedToneCurve";

class SegmentTest : public CurveTest {
 protected:
  // Gives the native record behind the object, so that a test can read its fields directly or put
  // it into states the constructor does not produce.
  CurveSegmentData* Record(const th::Value& segment) { return static_cast<CurveSegmentData*>(host.Record(segment)); }

  // A segment object holding `s`'s values (and a copy of its points).
  th::Value NewSegment(const cmsCurveSegment& s) {
    // The points are allocated by the constructor from this count, so it has to be given here and
    // cannot follow later like the other values. Segments that are not sampled get 0 and own no
    // points.
    th::Value segment = host.New(kSegment, {th::Int(s.Type == 0 ? s.nGridPoints : 0)});
    host.Set(segment, "x0", th::Dbl(s.x0));
    host.Set(segment, "x1", th::Dbl(s.x1));
    host.Set(segment, "Type", th::Int(s.Type));
    for (int i = 0; i < 10; i++) host.Assign(segment, "Params", {th::Int(i)}, th::Dbl(s.Params[i]));
    for (cmsUInt32Number i = 0; s.Type == 0 && i < s.nGridPoints; i++) {
      host.Assign(segment, "SampledPoints", {th::Int(i)}, th::Dbl(s.SampledPoints[i]));
    }
    return segment;
  }
  // Nil as the context means lcms2's global one, the same that the nullptr in the reference calls
  // stands for.
  th::Value Segmented(const th::Value& list) { return host.CallShared(kToneCurve, kSegmented, {th::Nil(), list}); }

  // Checks the class and hands the result back, so the caller can go on to compare the message.
  th::Value Raised(const th::Value& r, const char* className) {
    EXPECT_TRUE(r.raised());
    if (r.raised()) EXPECT_EQ(r.exception()->className, className);
    return r;
  }
};

// The ICC layout of a sampled curve: constant below 0, points from 0 to 1,
// a gamma above.
struct ThreeSegments {
  float points[5] = {0.0f, 0.1f, 0.3f, 0.6f, 1.0f};
  // The middle segment points into this object's own points array, so a copy would still refer to
  // the original's points; use it in place.
  cmsCurveSegment s[3] = {};
  ThreeSegments() {
    // Type 6 is (a * x + b) ^ gamma + c. With gamma 1 and the other parameters left at zero it
    // gives 0 for every x, which meets the first sampled point.
    s[0].x0 = -1e22f, s[0].x1 = 0, s[0].Type = 6;
    s[0].Params[0] = 1, s[0].Params[3] = 0.0;
    // The five points are spread evenly from x0 to x1, so index 2, value 0.3, stands at x = 0.5.
    s[1].x0 = 0, s[1].x1 = 1, s[1].Type = 0, s[1].nGridPoints = 5, s[1].SampledPoints = points;
    // Type 1 with gamma 1 is the identity, so it continues from the last point, 1.0 at x = 1,
    // without a step.
    s[2].x0 = 1, s[2].x1 = 1e22f, s[2].Type = 1, s[2].Params[0] = 1.0;
  }
};

TEST_F(SegmentTest, ValuesAndTheirBounds) {
  th::Value s = host.New(kSegment, {th::Int(4)});
  EXPECT_EQ(host.Get(s, "nGridPoints").asInt(), 4);
  // 0.75 and -2.5 are exact in single precision too, so they can be compared for equality whatever
  // width the field has.
  host.Assign(s, "SampledPoints", {th::Int(3)}, th::Dbl(0.75));
  EXPECT_EQ(host.Call(s, "SampledPoints", {th::Int(3)}).asDouble(), 0.75);
  host.Assign(s, "Params", {th::Int(9)}, th::Dbl(-2.5));
  EXPECT_EQ(host.Call(s, "Params", {th::Int(9)}).asDouble(), -2.5);

  th::Value r = Raised(host.Call(s, "SampledPoints", {th::Int(4)}), "OutOfBoundsException");
  EXPECT_EQ(r.exception()->message,
            "The parameter index to method SampledPoints is too big. Range is 0 to 3, but value is 4.");
  r = Raised(host.Call(s, "Params", {th::Int(10)}), "OutOfBoundsException");
  EXPECT_EQ(r.exception()->message,
            "The parameter index to method Params is too big. Range is 0 to 9, but value is 10.");
  // Writing is held to the same bounds as reading, and a negative index is refused as well.
  Raised(host.Assign(s, "Params", {th::Int(-1)}, th::Dbl(1.0)), "OutOfBoundsException");
  // Without a count there are no points, so even index 0 is out of bounds; this is not reported as
  // missing points.
  Raised(host.Call(host.New(kSegment), "SampledPoints", {th::Int(0)}), "OutOfBoundsException");

  // Type keeps 32 signed bits.
  host.Set(s, "Type", th::Int((int64_t{1} << 32) + 1));
  // Only the low 32 bits are kept, so 2^32 + 1 reads back as 1. The sign must survive as well,
  // since lcms2 uses negative types for the inverse curves.
  EXPECT_EQ(host.Get(s, "Type").asInt(), 1);
  host.Set(s, "Type", th::Int(-4));
  EXPECT_EQ(host.Get(s, "Type").asInt(), -4);
  EXPECT_EQ(Record(s)->Type, -4);
}

// One 32-bit count is both the field and the size of the points.
TEST_F(SegmentTest, ConstructorCountIsTheAllocation) {
  // 2^32 + 3 is cut to 3 before anything is allocated. If the field were cut but the allocation
  // were not, or the other way round, the bounds check and the memory would disagree.
  th::Value s = host.New(kSegment, {th::Int((int64_t{1} << 32) + 3)});
  EXPECT_EQ(host.Get(s, "nGridPoints").asInt(), 3);
  host.Assign(s, "SampledPoints", {th::Int(2)}, th::Dbl(1.0));
  EXPECT_EQ(host.Call(s, "SampledPoints", {th::Int(2)}).asDouble(), 1.0);
  Raised(host.Call(s, "SampledPoints", {th::Int(3)}), "OutOfBoundsException");

  // None of these leaves a usable count: 2^32 has only zeros in its low 32 bits, and -5 must not
  // turn into 4294967291.
  for (int64_t n : {int64_t{0}, int64_t{-5}, int64_t{1} << 32}) {
    th::Value none = host.New(kSegment, {th::Int(n)});
    EXPECT_EQ(host.Get(none, "nGridPoints").asInt(), 0) << n;
    EXPECT_EQ(Record(none)->SampledPoints, nullptr) << n;
  }

  // A count whose points could not be allocated.
  th::Value lost = host.New(kSegment, {th::Int(2)});
  std::free(Record(lost)->SampledPoints);
  // The count stays 2, so index 1 passes the bounds check and the missing points are what gets
  // reported. Clearing the pointer also keeps a later free of this field from releasing the memory
  // twice.
  Record(lost)->SampledPoints = nullptr;
  th::Value r = Raised(host.Call(lost, "SampledPoints", {th::Int(1)}), "NilObjectException");
  EXPECT_EQ(r.exception()->message, "no SampledPoints");
  Raised(host.Assign(lost, "SampledPoints", {th::Int(0)}, th::Dbl(1.0)), "NilObjectException");
}

TEST_F(SegmentTest, SegmentedCurveMatchesLcms2AndSkipsNil) {
  ThreeSegments ref;
  Oracle oracle(cmsBuildSegmentedToneCurve(nullptr, 3, ref.s));
  th::Value a = NewSegment(ref.s[0]), b = NewSegment(ref.s[1]), c = NewSegment(ref.s[2]);
  th::Value curve = Segmented(ObjectArray({&a, &b, &c}));
  ExpectSameCurve(curve, oracle.get(), "three segments");
  EXPECT_TRUE(host.Call(curve, "IsMultisegment").asBool());
  // Nil entries are tried at the front, in the middle and at the end; none may end the list early
  // or count as a segment.
  ExpectSameCurve(Segmented(ObjectArray({nullptr, &a, nullptr, &b, &c, nullptr})), oracle.get(), "nil skipped");

  // The curve keeps its own copy of the points.
  host.Assign(b, "SampledPoints", {th::Int(2)}, th::Dbl(0.9));
  // Drops the test's last hold on the segment, after its point at index 2 went from 0.3 to 0.9. A
  // curve that still used the segment's memory would differ here.
  b = th::Value();
  ExpectSameCurve(curve, oracle.get(), "after the segment changed and went");

  // The reference is built from the two outer segments alone, so a nil that took up a place in the
  // list would show as a different curve.
  cmsCurveSegment two[2] = {ref.s[0], ref.s[2]};
  Oracle pair(cmsBuildSegmentedToneCurve(nullptr, 2, two));
  ExpectSameCurve(Segmented(ObjectArray({&a, nullptr, &c})), pair.get(), "{A, nil, B} is {A, B}");

  EXPECT_TRUE(Segmented(th::Nil()).isNil());
  EXPECT_TRUE(Segmented(ObjectArray({})).isNil());
}

// lcms2 2.14 builds these and crashes evaluating them; here they give nil
// without a curve being made.
TEST_F(SegmentTest, SegmentsLcms2CannotEvaluateAreRefused) {
  ThreeSegments ref;
  th::Value good = NewSegment(ref.s[2]);
  struct Case {
    const char* what;
    // Works on the record itself, so that the type, the count and the memory can contradict each
    // other.
    void (*spoil)(CurveSegmentData*);
    int64_t points;
  };
  // At four bytes a point, 2^27 + 1 points take 536870916 bytes, just over the 512 MB that lcms2
  // allocates at most by default. With 2^30 + 1 points the size wraps in 32 bits to 4, so a copy
  // would hold one point while the count claims over a billion.
  const Case cases[] = {
      {"sampled without points", [](CurveSegmentData* s) { s->Type = 0; }, 0},
      {"sampled, points never allocated",
       [](CurveSegmentData* s) {
         std::free(s->SampledPoints);
         s->SampledPoints = nullptr;
       },
       2},
      {"sampled, more points than lcms2 can copy", [](CurveSegmentData* s) { s->nGridPoints = (1u << 27) + 1; }, 2},
      {"sampled, a count that overflows lcms2's 32-bit size",
       [](CurveSegmentData* s) { s->nGridPoints = (1u << 30) + 1; }, 2},
      {"unknown type", [](CurveSegmentData* s) { s->Type = 77; }, 0},
      {"unknown inverse type", [](CurveSegmentData* s) { s->Type = -77; }, 0},
  };
  for (const Case& c : cases) {
    // For the oversized counts only two points really exist, so the refusal has to come from the
    // count before any points are read.
    th::Value bad = host.New(kSegment, {th::Int(c.points)});
    host.Set(bad, "x0", th::Dbl(0.0));
    host.Set(bad, "x1", th::Dbl(1.0));
    c.spoil(Record(bad));
    const uint32_t count = Record(bad)->nGridPoints;
    EXPECT_TRUE(Segmented(ObjectArray({&bad})).isNil()) << c.what;
    // One bad segment refuses the whole list, even when a good one and a nil come before it.
    EXPECT_TRUE(Segmented(ObjectArray({&good, nullptr, &bad})).isNil()) << c.what << " after a good one";
  }
}

}  // namespace
