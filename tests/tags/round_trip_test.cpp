// Every kind written through its writer and read back through its reader,
// compared value by value with what was written and with what lcms2 holds;
// then saved to a memory block, opened again and read once more.
#include <cmath>
#include <string>
#include <vector>

#include "host_folderitem.h"
#include "tags_fixture.h"
#include "zvk_declarations.h"

namespace {

using tags::Sig;

// Sends values through the host's Write members into an lcms2 profile, then looks at them from two
// sides: Oracle gives the value lcms2 holds for the tag, and the Read members give the host object
// made from it. The Write and Read helpers check that nothing was raised, so a false or nil they
// return is an ordinary answer for the test to judge. Checks before a save can often be exact;
// those after Reopen allow for the rounding of the file's number formats. Within a test the steps
// share one profile, so later writes replace, remove or rely on tags left by earlier ones.
class RoundTrip : public tags::TagsTest {
 protected:
  th::Value xyY(double x, double y, double Y) {
    return host.New("LCMS2CIExyYZVK", {th::Dbl(x), th::Dbl(y), th::Dbl(Y)});
  }
  th::Value Vec(double a, double b, double c) { return host.New("LCMS2Vec3ZVK", {th::Dbl(a), th::Dbl(b), th::Dbl(c)}); }
  // Builds a host array of integers element by element; the element type RBInteger has to match
  // the Integer array type asked for, and the size is fixed up front, so the index is valid for
  // every value.
  th::Value IntArray(const std::vector<int64_t>& values) {
    th::Value array = th::NewArray(th::ArrayType::Integer, values.size());
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut<RBInteger>(th::ArrayOf(array), i, values[i]);
    return array;
  }
  // A raised exception and a failed call are both reported here, apart from the Boolean the member
  // gives. A test can therefore expect false for a refused value without mistaking a broken call
  // for a refusal.
  bool Write(const th::Value& p, const char* member, th::Args args) {
    th::Value r = host.Call(p, member, std::move(args));
    EXPECT_FALSE(r.raised()) << member;
    EXPECT_FALSE(r.failed()) << member << ": " << r.error();
    return r.asBool();
  }
  // A nil result passes, because an absent or unreadable tag is a normal case. Members tied to one
  // fixed tag, such as ReadScreening, are called with the empty default arguments.
  th::Value Read(const th::Value& p, const char* member, th::Args args = {}) {
    th::Value r = host.Call(p, member, std::move(args));
    EXPECT_FALSE(r.raised()) << member;
    return r;
  }
  // The three rows of a chromatic adaptation result.
  std::vector<cmsCIEXYZ> Rows(const th::Value& array) {
    std::vector<cmsCIEXYZ> rows;
    // A nil array yields no rows, so ExpectMatrix stops at its size check instead of reading
    // elements that do not exist.
    if (array.isNil()) return rows;
    for (size_t i = 0; i < th::ArrayCount(th::ArrayOf(array)); i++)
      rows.push_back(XYZOf(th::Obj(th::ArrayObjectAt(th::ArrayOf(array), i))));
    return rows;
  }
  // Compares the nine numbers, given row by row, with lcms2's array and with the host's three
  // objects. Element 5, for example, is row 1's Z: 3 * 1 + 2. Equality is exact since nothing has
  // been saved and rounded. A failed ASSERT here leaves this helper alone; the calling test goes
  // on.
  void ExpectMatrix(const th::Value& p, const std::vector<double>& nine, const std::string& what) {
    const double* m = Oracle<double>(p, Sig("chad"));
    ASSERT_NE(m, nullptr) << what;
    for (int i = 0; i < 9; i++) EXPECT_EQ(m[i], nine[i]) << what << " element " << i;
    std::vector<cmsCIEXYZ> rows = Rows(Read(p, "ReadChromaticAdaptation"));
    ASSERT_EQ(rows.size(), 3u) << what;
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(rows[i].X, nine[3 * i]) << what;
      EXPECT_EQ(rows[i].Y, nine[3 * i + 1]) << what;
      EXPECT_EQ(rows[i].Z, nine[3 * i + 2]) << what;
    }
  }
  // A text in an element of a sequence, put there as lcms2's readers do
  // (the description objects give their texts read-only).
  void PutText(cmsMLU*& slot, const std::string& text) {
    // The slot is a reference to the element's own pointer, so the old text must be freed before
    // the pointer is replaced or it would leak. The duplicate belongs to the sequence, which frees
    // it with its other texts, while the temporary MLU object keeps its own.
    if (slot != nullptr) cmsMLUfree(slot);
    slot = cmsMLUdup(HandleOf<cmsMLU>(MLU(text)));
  }
  th::Value NewUcrBg(const th::Value& ucr, const th::Value& bg, const th::Value& desc) {
    return host.New("LCMS2UcrBgZVK", {ucr, bg, desc});
  }
  // An ICC data object holding `bytes`: Xojo code gets one only from a tag.
  th::Value DataObject(const std::string& bytes, uint32_t flag) {
    th::Value p = Placeholder();
    // cmsICCData ends in a one-byte data array with the rest of the bytes running on behind it, so
    // the buffer is the struct's size plus the payload. That is slightly more than needed, and len
    // alone says how many bytes count.
    std::vector<uint8_t> buffer(sizeof(cmsICCData) + bytes.size());
    cmsICCData* d = reinterpret_cast<cmsICCData*>(buffer.data());
    d->len = static_cast<cmsUInt32Number>(bytes.size());
    d->flag = flag;
    std::memcpy(d->data, bytes.data(), bytes.size());
    EXPECT_TRUE(cmsWriteTag(HandleOf(p), cmsSigPs2CSATag, d));
    // The tag serves as a carrier on a throwaway profile: lcms2 takes the bytes in through ps2s,
    // and the reader turns them into the object the caller gets.
    return Read(p, "ReadICCData", {th::Int(Sig("ps2s"))});
  }
};

TEST_F(RoundTrip, ValuesAndTriples) {
  th::Value p = Placeholder();
  ASSERT_TRUE(Write(p, "WriteCIEXYZ", {th::Int(Sig("lumi")), XYZ(80.25, 81.5, 82.75)}));
  const cmsCIEXYZ* lumi = Oracle<cmsCIEXYZ>(p, Sig("lumi"));
  ASSERT_NE(lumi, nullptr);
  EXPECT_EQ(lumi->Y, 81.5);
  ExpectXYZ({80.25, 81.5, 82.75}, Read(p, "ReadCIEXYZ", {th::Int(Sig("lumi"))}), "lumi");
  th::Value asTag = Read(p, "ReadTag", {th::Int(Sig("lumi"))});
  EXPECT_EQ(host.ClassOf(asTag.obj()), "LCMS2CIEXYZZVK");
  ExpectXYZ({80.25, 81.5, 82.75}, asTag, "lumi as a Variant");
  // For XYZ tags nil is a value, not a removal: the tag is written with three zeros. Curves,
  // pipelines and sequences treat nil as a removal instead.
  ASSERT_TRUE(Write(p, "WriteCIEXYZ", {th::Int(Sig("bkpt")), th::Nil()}));
  ExpectXYZ({0, 0, 0}, Read(p, "ReadCIEXYZ", {th::Int(Sig("bkpt"))}), "nil writes zeros");

  // Red and Green are real objects and Blue is nil, so one write covers both the conversion of
  // members and the zeros that stand in for a missing one.
  th::Value triple = host.New("LCMS2CIExyYTripleZVK", {xyY(0.64, 0.33, 0.2126), xyY(0.3, 0.6, 0.7152), th::Nil()});
  ASSERT_TRUE(Write(p, "WriteChromaticity", {triple}));
  const cmsCIExyYTRIPLE* chrm = Oracle<cmsCIExyYTRIPLE>(p, Sig("chrm"));
  ASSERT_NE(chrm, nullptr);
  EXPECT_NEAR(chrm->Green.y, 0.6, 1e-4) << "lcms2 keeps x and y";
  EXPECT_EQ(chrm->Blue.x, 0.0) << "a nil member writes zeros";
  th::Value back = Read(p, "ReadChromaticity");
  ASSERT_FALSE(back.isNil());
  // The values read are compared with what lcms2 holds, not with the literals, so this checks the
  // reader apart from any change made while writing. The host's member for Y is called YY, as Xojo
  // ignores case in names and could not tell y from Y.
  EXPECT_EQ(host.Get(host.Get(back, "Red"), "x").asDouble(), chrm->Red.x);
  EXPECT_EQ(host.Get(host.Get(back, "Green"), "y").asDouble(), chrm->Green.y);
  EXPECT_EQ(host.Get(host.Get(back, "Blue"), "YY").asDouble(), chrm->Blue.Y);
  EXPECT_EQ(host.ClassOf(Read(p, "ReadTag", {th::Int(Sig("chrm"))}).obj()), "LCMS2CIExyYTripleZVK");
}

TEST_F(RoundTrip, ChromaticAdaptationRows) {
  th::Value p = Placeholder();
  // The two readers differ on an absent tag: the typed one gives an array of no elements, which
  // can be looped over at once, and ReadTag gives nil.
  EXPECT_EQ(th::ArrayCount(th::ArrayOf(Read(p, "ReadChromaticAdaptation"))), 0u) << "absent: an empty array";
  EXPECT_TRUE(Read(p, "ReadTag", {th::Int(Sig("chad"))}).isNil()) << "absent: nil as a Variant";

  // WriteChromaticAdaptation takes either an array of rows or a matrix object, and these constants
  // pick the overload. A nil argument has no class to choose by, so the nil cases below depend on
  // naming the overload.
  const char* kRows = decl::LCMS2ProfileZVK::WriteChromaticAdaptation_Rows;
  const char* kMatrix = decl::LCMS2ProfileZVK::WriteChromaticAdaptation_Matrix;
  th::Value r0 = XYZ(1.0478, 0.0229, -0.0501), r1 = XYZ(0.0295, 0.9905, -0.0171), r2 = XYZ(-0.0092, 0.0150, 0.7521);
  // Four elements are passed, the last repeating r0, and the expected matrix is made of the first
  // three: extra rows are ignored and do not cause a refusal.
  ASSERT_TRUE(Write(p, kRows, {ObjectArray({&r0, &r1, &r2, &r0})}));
  ExpectMatrix(p, {1.0478, 0.0229, -0.0501, 0.0295, 0.9905, -0.0171, -0.0092, 0.0150, 0.7521}, "three rows");
  th::Value asTag = Read(p, "ReadTag", {th::Int(Sig("chad"))});
  EXPECT_EQ(Rows(asTag).size(), 3u);

  // This write goes over a full matrix, so the zeros expected in the last row also show that r2's
  // numbers from the previous write do not linger.
  ASSERT_TRUE(Write(p, kRows, {ObjectArray({&r0, &r1})}));
  ExpectMatrix(p, {1.0478, 0.0229, -0.0501, 0.0295, 0.9905, -0.0171, 0, 0, 0}, "two elements");
  // A nil element keeps its place: r2 stays the third row and does not move up into the gap.
  ASSERT_TRUE(Write(p, kRows, {ObjectArray({&r0, nullptr, &r2})}));
  ExpectMatrix(p, {1.0478, 0.0229, -0.0501, 0, 0, 0, -0.0092, 0.0150, 0.7521}, "a nil middle element");
  ASSERT_TRUE(Write(p, kRows, {th::Nil()}));
  ExpectMatrix(p, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "nil array");

  // The matrix overload follows the same rule as the array one: a nil row becomes zeros in its own
  // position, and a nil matrix becomes nine zeros.
  th::Value m = host.New("LCMS2Mat3ZVK", {Vec(1, 2, 3), th::Nil(), Vec(7, 8, 9)});
  ASSERT_TRUE(Write(p, kMatrix, {m}));
  ExpectMatrix(p, {1, 2, 3, 0, 0, 0, 7, 8, 9}, "matrix with a nil row");
  ASSERT_TRUE(Write(p, kMatrix, {th::Nil()}));
  ExpectMatrix(p, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "nil matrix");
}

TEST_F(RoundTrip, CurvesTextsAndLists) {
  th::Value p = Placeholder();
  ASSERT_TRUE(Write(p, "WriteToneCurve", {th::Int(Sig("rTRC")), Gamma(2.2)}));
  const cmsToneCurve* trc = Oracle<cmsToneCurve>(p, Sig("rTRC"));
  ASSERT_NE(trc, nullptr);
  th::Value curve = Read(p, "ReadToneCurve", {th::Int(Sig("rTRC"))});
  ASSERT_FALSE(curve.isNil());
  // The host object must own a separate curve, since the profile frees its own when the tag is
  // replaced or the profile closes. The curve is then compared by evaluating both at the same
  // points, which are exact as floats.
  EXPECT_NE(HandleOf(curve), trc) << "a copy, not the profile's curve";
  for (double x : {0.0, 0.25, 0.5, 1.0}) EXPECT_NEAR(Eval(curve, x), cmsEvalToneCurveFloat(trc, float(x)), 1e-6);
  // The result says whether a tag was removed: the first nil finds rTRC and gives true, the second
  // finds nothing and gives false.
  EXPECT_TRUE(Write(p, "WriteToneCurve", {th::Int(Sig("rTRC")), th::Nil()})) << "nil removes the tag";
  EXPECT_FALSE(cmsIsTag(HandleOf(p), cmsSigRedTRCTag));
  EXPECT_FALSE(Write(p, "WriteToneCurve", {th::Int(Sig("rTRC")), th::Nil()})) << "nothing left to remove";

  ASSERT_TRUE(Write(p, "WriteMLU", {th::Int(Sig("cprt")), MLU("No rights reserved")}));
  char ascii[64] = {0};
  cmsMLUgetASCII(Oracle<cmsMLU>(p, Sig("cprt")), "en", "US", ascii, sizeof ascii);
  EXPECT_STREQ(ascii, "No rights reserved");
  EXPECT_EQ(MLUText(Read(p, "ReadMLU", {th::Int(Sig("cprt"))})), "No rights reserved");
  EXPECT_EQ(MLUText(Read(p, "ReadTag", {th::Int(Sig("cprt"))})), "No rights reserved");

  // The 2 is the room to allocate at first, not the number of colours: after one Append the list
  // read back below has a Count of 1. The 3 is the number of colorants in a colour, matching the
  // second array appended.
  th::Value list =
      host.New("LCMS2NamedColorListZVK", {th::Nil(), th::Int(2), th::Int(3), th::Str("pre"), th::Str("suf")});
  const char* kAppend = decl::LCMS2NamedColorListZVK::Append_Colorant;
  ASSERT_TRUE(host.Call(list, kAppend, {th::Str("ink"), IntArray({100, 200, 300}), IntArray({1, 2, 3})}).asBool());
  // Nil is refused here and not taken as a removal, unlike for WriteToneCurve above.
  EXPECT_FALSE(Write(p, "WriteNamedColorList", {th::Int(Sig("ncl2")), th::Nil()})) << "nil writes nothing";
  ASSERT_TRUE(Write(p, "WriteNamedColorList", {th::Int(Sig("ncl2")), list}));
  const cmsNAMEDCOLORLIST* oracle = Oracle<cmsNAMEDCOLORLIST>(p, Sig("ncl2"));
  ASSERT_NE(oracle, nullptr);
  // cmsNamedColorInfo is told no buffer sizes, so the arrays have to be big enough beforehand:
  // cmsMAX_PATH for the name, three PCS values and cmsMAXCHANNELS colorants. The null arguments
  // skip the prefix and suffix.
  char name[cmsMAX_PATH] = {0};
  cmsUInt16Number pcs[3], colorant[cmsMAXCHANNELS];
  ASSERT_TRUE(cmsNamedColorInfo(oracle, 0, name, nullptr, nullptr, pcs, colorant));
  EXPECT_STREQ(name, "ink");
  // 300 is the last number of the first array passed to Append, which shows that the PCS values
  // come before the colorants and that the two are not swapped.
  EXPECT_EQ(pcs[2], 300);
  th::Value back = Read(p, "ReadNamedColorList", {th::Int(Sig("ncl2"))});
  ASSERT_FALSE(back.isNil());
  EXPECT_EQ(host.Get(back, "Count").asInt(), 1);
  EXPECT_EQ(host.StringUTF8(host.Call(back, "Name", {th::Int(0)}).str()), "ink");
}

TEST_F(RoundTrip, SignaturesAndColorantOrder) {
  th::Value p = Placeholder();
  ASSERT_TRUE(Write(p, "WriteSignature", {th::Int(Sig("tech")), th::Int(cmsSigCRTDisplay)}));
  EXPECT_EQ(*Oracle<cmsSignature>(p, Sig("tech")), cmsSigCRTDisplay);
  EXPECT_EQ(Read(p, "ReadSignature", {th::Int(Sig("tech"))}).asInt(), cmsSigCRTDisplay);
  th::Value v = Read(p, "ReadTag", {th::Int(Sig("tech"))});
  // ReadTag has to return an object, so the number comes wrapped in a Variant, and its text is the
  // signature as a decimal number.
  ASSERT_TRUE(th::IsVariant(v.obj()));
  EXPECT_EQ(th::VariantText(v.obj()), std::to_string(cmsSigCRTDisplay));
  // The typed reader gives a plain integer and so reports absence as 0. ReadTag can tell the cases
  // apart, as it gives nil.
  EXPECT_EQ(Read(p, "ReadSignature", {th::Int(Sig("rig0"))}).asInt(), 0) << "absent";
  EXPECT_TRUE(Read(p, "ReadTag", {th::Int(Sig("rig0"))}).isNil()) << "absent";

  // lcms2 reads sixteen bytes; a shorter block is never read past its end.
  EXPECT_FALSE(Write(p, "WriteColorantOrder", {th::Nil()}));
  // The length is passed to std::string because the second byte is zero and would end a plain C
  // string. The three bytes given are filled up with thirteen of 0xFF to make sixteen.
  ASSERT_TRUE(Write(p, "WriteColorantOrder", {Block(std::string("\x02\x00\x01", 3))}));
  const std::string expected = std::string("\x02\x00\x01", 3) + std::string(13, '\xFF');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Oracle<cmsUInt8Number>(p, Sig("clro"))), 16), expected);
  EXPECT_EQ(BlockBytes(Read(p, "ReadColorantOrder")), expected);
  EXPECT_EQ(BlockBytes(Read(p, "ReadTag", {th::Int(Sig("clro"))})), expected);
  th::Value reopened = Reopen(p);
  // The filler has to survive saving as well, so the order read from the reopened profile is again
  // all sixteen bytes and not the three that were given.
  EXPECT_EQ(BlockBytes(Read(reopened, "ReadColorantOrder")), expected);
}

TEST_F(RoundTrip, ICCData) {
  const std::string bytes = "%!PS colour space";
  // The object made by DataObject is checked first, because the writes below reuse it and change
  // its Size in place.
  th::Value d = DataObject(bytes, 1);
  ASSERT_FALSE(d.isNil());
  EXPECT_EQ(host.Get(d, "Size").asInt(), int64_t(bytes.size()));
  EXPECT_EQ(host.Get(d, "Flags").asInt(), 1);
  EXPECT_EQ(BlockBytes(host.Get(d, "Data")), bytes);

  th::Value p = Placeholder();
  EXPECT_FALSE(Write(p, "WriteICCData", {th::Int(Sig("psd0")), th::Nil()}));
  ASSERT_TRUE(Write(p, "WriteICCData", {th::Int(Sig("psd0")), d}));
  th::Value back = Read(p, "ReadICCData", {th::Int(Sig("psd0"))});
  EXPECT_EQ(BlockBytes(host.Get(back, "Data")), bytes);
  EXPECT_EQ(host.ClassOf(Read(p, "ReadTag", {th::Int(Sig("psd0"))}).obj()), "LCMS2ICCDataZVK");

  // A size above the block's: the extra bytes are zero.
  host.Set(d, "Size", th::Int(int64_t(bytes.size()) + 3));
  // The block holds 17 bytes and Size now says 20, so lcms2 must receive a length of 20 with three
  // zero bytes at the end, not whatever lies behind the block in memory.
  ASSERT_TRUE(Write(p, "WriteICCData", {th::Int(Sig("psd1")), d}));
  const cmsICCData* oracle = Oracle<cmsICCData>(p, Sig("psd1"));
  ASSERT_NE(oracle, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(oracle->data), oracle->len), bytes + std::string(3, '\0'));

  // lcms2 copies the value with a 32-bit size that would wrap.
  host.Set(d, "Size", th::Int((int64_t{512} << 20) + 1));
  // The size is 536870913, one byte over 512 MiB, while the block still holds 17 bytes. The write
  // must give false and leave no tag behind.
  EXPECT_FALSE(Write(p, "WriteICCData", {th::Int(Sig("psd2")), d}));
  EXPECT_FALSE(cmsIsTag(HandleOf(p), cmsSigPs2CRD2Tag));

  // lcms2 2.14 has no type for the 'data' tag; the members leave it alone,
  // also a 'data' tag that lcms2 holds raw.
  host.Set(d, "Size", th::Int(int64_t(bytes.size())));
  // Size is back to the true length by now, so this refusal is due to the tag and not to the
  // oversized value before it.
  EXPECT_FALSE(Write(p, "WriteICCData", {th::Int(Sig("data")), d}));
  // A raw write needs no type for the tag, so it can put three bytes where the typed members
  // cannot.
  ASSERT_TRUE(cmsWriteRawTag(HandleOf(p), cmsSigDataTag, "raw", 3));
  EXPECT_TRUE(Read(p, "ReadICCData", {th::Int(Sig("data"))}).isNil());
  EXPECT_TRUE(Read(p, "ReadTag", {th::Int(Sig("data"))}).isNil());
  EXPECT_FALSE(Write(p, "WriteICCData", {th::Int(Sig("data")), d}));
  // The buffer starts zeroed and is longer than the three bytes read, which gives the text the
  // terminator EXPECT_STREQ needs. The bytes must be unchanged after the refused typed write just
  // above.
  char raw[8] = {0};
  EXPECT_EQ(cmsReadRawTag(HandleOf(p), cmsSigDataTag, raw, sizeof raw), 3u);
  EXPECT_STREQ(raw, "raw");
}

TEST_F(RoundTrip, ConditionsScreeningAndUcrBg) {
  th::Value p = Placeholder();
  // Observer, geometry and illuminant type get the different numbers 1, 2 and 3, so a mix-up of
  // the integer fields would show in the comparisons below.
  th::Value meas = host.New("LCMS2ICCMeasurementConditionsZVK",
                            {th::Int(1), XYZ(0.1, 0.2, 0.3), th::Int(2), th::Dbl(0.5), th::Int(3)});
  ASSERT_TRUE(Write(p, "WriteICCMeasurementConditions", {meas}));
  const cmsICCMeasurementConditions* m = Oracle<cmsICCMeasurementConditions>(p, Sig("meas"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Observer, 1u);
  EXPECT_EQ(m->Backing.Z, 0.3);
  EXPECT_EQ(m->Geometry, 2u);
  EXPECT_EQ(m->Flare, 0.5);
  EXPECT_EQ(m->IlluminantType, 3u);
  th::Value mBack = Read(p, "ReadICCMeasurementConditions");
  EXPECT_EQ(host.Get(mBack, "Flare").asDouble(), 0.5);
  EXPECT_EQ(host.Get(mBack, "IlluminantType").asInt(), 3);
  ExpectXYZ({0.1, 0.2, 0.3}, host.Get(mBack, "Backing"), "backing");
  EXPECT_NE(host.Get(mBack, "Backing").obj(), host.Get(meas, "Backing").obj()) << "a new object";

  // The first XYZ is the illuminant and the nil one the surround. The surround must come back as
  // an object of zeros, not as nil.
  th::Value view = host.New("LCMS2ICCViewingConditionsZVK", {XYZ(96.42, 100, 82.49), th::Nil(), th::Int(1)});
  ASSERT_TRUE(Write(p, "WriteICCViewingConditions", {view}));
  const cmsICCViewingConditions* v = Oracle<cmsICCViewingConditions>(p, Sig("view"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->IlluminantXYZ.X, 96.42);
  EXPECT_EQ(v->SurroundXYZ.Y, 0.0) << "a nil XYZ writes zeros";
  th::Value vBack = Read(p, "ReadTag", {th::Int(Sig("view"))});
  EXPECT_EQ(host.Get(vBack, "IlluminantType").asInt(), 1);
  ExpectXYZ({96.42, 100, 82.49}, host.Get(vBack, "IlluminantXYZ"), "illuminant");
  ExpectXYZ({0, 0, 0}, host.Get(vBack, "SurroundXYZ"), "surround");

  th::Value s = host.NewInstance("LCMS2ScreeningZVK");
  host.Set(s, "Flag", th::Int(cmsFREQUENCE_UNITS_LINES_CM));
  // Forty is more than lcms2's fixed array of channels can hold. The count has to be cut to 16, or
  // lcms2 would later run past the array's end.
  host.Set(s, "Channels", th::Int(40));
  th::Value c = host.New("LCMS2ScreeningChannelZVK", {th::Dbl(150), th::Dbl(45), th::Int(cmsSPOT_ELLIPSE)});
  // Slot 15 is the last valid index, so filling it and leaving the others nil checks both the
  // upper end of the copy and the zeros for empty slots.
  host.Assign(s, "Channel", {th::Int(15)}, c);
  ASSERT_TRUE(Write(p, "WriteScreening", {s}));
  const cmsScreening* scrn = Oracle<cmsScreening>(p, Sig("scrn"));
  ASSERT_NE(scrn, nullptr);
  EXPECT_EQ(scrn->nChannels, 16u) << "at most sixteen channels";
  EXPECT_EQ(scrn->Channels[15].Frequency, 150.0);
  EXPECT_EQ(scrn->Channels[0].Frequency, 0.0) << "a nil slot writes zeros";
  th::Value sBack = Read(p, "ReadScreening");
  EXPECT_EQ(host.Get(sBack, "Channels").asInt(), 16);
  EXPECT_EQ(host.Get(sBack, "Flag").asInt(), cmsFREQUENCE_UNITS_LINES_CM);
  th::Value slot = host.Call(sBack, "Channel", {th::Int(15)});
  EXPECT_EQ(host.Get(slot, "SpotShape").asInt(), cmsSPOT_ELLIPSE);
  EXPECT_NE(slot.obj(), c.obj());

  // Both curves are needed: lcms2 takes a value without one and then fails
  // when it saves the profile.
  th::Value ucr = Gamma(1.0), bg = Gamma(2.2), desc = MLU("GCR");
  EXPECT_FALSE(Write(p, "WriteUcrBg", {th::Nil()}));
  EXPECT_FALSE(Write(p, "WriteUcrBg", {NewUcrBg(th::Nil(), bg, desc)}));
  EXPECT_FALSE(Write(p, "WriteUcrBg", {NewUcrBg(ucr, th::Nil(), desc)}));
  // None of the three refusals may leave a partly written tag. This has to be checked before the
  // complete value is written next.
  EXPECT_FALSE(cmsIsTag(HandleOf(p), cmsSigUcrBgTag));
  ASSERT_TRUE(Write(p, "WriteUcrBg", {NewUcrBg(ucr, bg, desc)}));
  th::Value u = Read(p, "ReadUcrBg");
  ASSERT_FALSE(u.isNil());
  // At 0.5 the two curves give about 0.218 and 0.5, far enough apart that swapping Ucr and Bg on
  // either side would fail.
  EXPECT_NEAR(Eval(host.Get(u, "Bg"), 0.5), std::pow(0.5, 2.2), 1e-3);
  EXPECT_NEAR(Eval(host.Get(u, "Ucr"), 0.5), 0.5, 1e-3);
  EXPECT_EQ(MLUText(host.Get(u, "Desc")), "GCR");
  EXPECT_NE(host.Get(u, "Bg").obj(), bg.obj()) << "copies, not the objects written";
}

TEST_F(RoundTrip, SequencesAndDictionaries) {
  th::Value p = Placeholder();
  th::Value seq = host.New("LCMS2SequenceZVK", {th::Nil(), th::Int(2)});
  // Element 1 is used and element 0 left as created, so an index that is ignored or off by one
  // shows. The description is fetched, changed and then assigned back to the same index.
  th::Value d = host.Call(seq, "Description", {th::Int(1)});
  host.Set(d, "DeviceMfg", th::Int(Sig("ACME")));
  host.Set(d, "Technology", th::Int(cmsSigCRTDisplay));
  host.Assign(seq, "Description", {th::Int(1)}, d);
  // The text goes straight into lcms2's own element after the assignment, so the assignment cannot
  // replace it.
  PutText(HandleOf<cmsSEQ>(seq)->seq[1].Model, "Proofer 9");
  ASSERT_TRUE(Write(p, "WriteSequence", {th::Int(Sig("pseq")), seq}));
  const cmsSEQ* oracle = Oracle<cmsSEQ>(p, Sig("pseq"));
  ASSERT_NE(oracle, nullptr);
  // This has to stop the test when the count is wrong, since the next line reads seq[1].
  ASSERT_EQ(oracle->n, 2u);
  EXPECT_EQ(oracle->seq[1].deviceMfg, Sig("ACME"));
  th::Value back = Read(p, "ReadSequence", {th::Int(Sig("pseq"))});
  ASSERT_FALSE(back.isNil());
  EXPECT_EQ(host.Get(back, "Count").asInt(), 2);
  th::Value d1 = host.Call(back, "Description", {th::Int(1)});
  EXPECT_EQ(host.Get(d1, "Technology").asInt(), cmsSigCRTDisplay);
  EXPECT_EQ(MLUText(host.Get(d1, "Model")), "Proofer 9");
  EXPECT_TRUE(Write(p, "WriteSequence", {th::Int(Sig("pseq")), th::Nil()})) << "nil removes the tag";
  EXPECT_TRUE(Read(p, "ReadSequence", {th::Int(Sig("pseq"))}).isNil());

  th::Value dict = host.New("LCMS2DictionaryZVK", {th::Nil()});
  ASSERT_TRUE(host.Call(dict, "AddEntry", {th::Str("key"), th::Str("value"), th::Nil(), th::Nil()}).asBool());
  ASSERT_TRUE(Write(p, "WriteDict", {th::Int(Sig("meta")), dict}));
  // cmsDictGetEntryList takes a non-const handle although it just reads, hence the cast of the
  // const pointer that Oracle gives.
  const cmsDICTentry* entry = cmsDictGetEntryList(const_cast<void*>(Oracle<void>(p, Sig("meta"))));
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->Name, L"key");
  th::Value dBack = Read(p, "ReadDict", {th::Int(Sig("meta"))});
  ASSERT_FALSE(dBack.isNil());
  EXPECT_NE(HandleOf(dBack), Oracle<void>(p, Sig("meta"))) << "a copy";
  EXPECT_TRUE(host.Get(dBack, "Context").isNil());
  th::Value e = host.Call(dBack, "EntryList");
  EXPECT_EQ(host.StringUTF8(host.Get(e, "Value").str()), "value");
  EXPECT_TRUE(Read(p, "ReadTag", {th::Int(Sig("meta"))}).isNil()) << "dictionaries are not read as Variants";
}

// A subset of the kinds, saved to a memory block and opened again.
TEST_F(RoundTrip, SavedAndReopened) {
  // Starts from sRGB and not a placeholder, so the tags lcms2 made itself are saved along with the
  // ones added here. All writes come first, so a single save has to carry them together.
  th::Value p = SRGB();
  th::Value seq = host.New("LCMS2SequenceZVK", {th::Nil(), th::Int(1)});
  th::Value d = host.Call(seq, "Description", {th::Int(0)});
  host.Set(d, "DeviceModel", th::Int(Sig("MDL1")));
  host.Assign(seq, "Description", {th::Int(0)}, d);
  PutText(HandleOf<cmsSEQ>(seq)->seq[0].Model, "first profile");
  th::Value s = host.NewInstance("LCMS2ScreeningZVK");
  host.Set(s, "Channels", th::Int(2));
  // With a count of 2 the last used channel is index 1, the one filled here. Index 2 is read after
  // reopening to show that slots past the count still give an object.
  host.Assign(s, "Channel", {th::Int(1)}, host.New("LCMS2ScreeningChannelZVK", {th::Dbl(85), th::Dbl(15), th::Int(3)}));
  ASSERT_TRUE(Write(p, "WriteSequence", {th::Int(Sig("pseq")), seq}));
  ASSERT_TRUE(Write(p, "WriteScreening", {s}));
  ASSERT_TRUE(Write(p, "WriteMLU", {th::Int(Sig("targ")), MLU("IT8.7/2")}));
  ASSERT_TRUE(Write(p, "WriteToneCurve", {th::Int(Sig("kTRC")), Gamma(1.8)}));
  ASSERT_TRUE(Write(p, "WriteSignature", {th::Int(Sig("rig2")), th::Int(Sig("prmg"))}));
  ASSERT_TRUE(Write(p, "WriteUcrBg", {NewUcrBg(Gamma(1.0), Gamma(2.0), MLU("ucr"))}));
  ASSERT_TRUE(Write(p, "WriteICCData", {th::Int(Sig("ps2i")), DataObject("intent", 0)}));
  ASSERT_TRUE(Write(p, "WriteICCMeasurementConditions",
                    {host.New("LCMS2ICCMeasurementConditionsZVK",
                              {th::Int(1), XYZ(0.5, 0.25, 0.125), th::Int(2), th::Dbl(0.5), th::Int(3)})}));

  th::Value r = Reopen(p);
  ASSERT_FALSE(r.isNil());
  th::Value rseq = Read(r, "ReadSequence", {th::Int(Sig("pseq"))});
  th::Value rd = host.Call(rseq, "Description", {th::Int(0)});
  EXPECT_EQ(host.Get(rd, "DeviceModel").asInt(), Sig("MDL1"));
  EXPECT_EQ(MLUText(host.Get(rd, "Model")), "first profile");
  th::Value rs = Read(r, "ReadScreening");
  EXPECT_EQ(host.Get(rs, "Channels").asInt(), 2);
  // The file stores this number in 16.16 fixed point, which holds a whole number such as 85
  // exactly, so no tolerance is needed.
  EXPECT_EQ(host.Get(host.Call(rs, "Channel", {th::Int(1)}), "Frequency").asDouble(), 85.0);
  EXPECT_FALSE(host.Call(rs, "Channel", {th::Int(2)}).isNil()) << "slots beyond the count exist";
  EXPECT_EQ(MLUText(Read(r, "ReadMLU", {th::Int(Sig("targ"))})), "IT8.7/2");
  EXPECT_NEAR(Eval(Read(r, "ReadToneCurve", {th::Int(Sig("kTRC"))}), 0.5), std::pow(0.5, 1.8), 1e-3);
  EXPECT_EQ(Read(r, "ReadSignature", {th::Int(Sig("rig2"))}).asInt(), Sig("prmg"));
  th::Value u = Read(r, "ReadUcrBg");
  // 0.5 squared is 0.25. The small tolerance covers the curve's 16-bit table entries in the file.
  EXPECT_NEAR(Eval(host.Get(u, "Bg"), 0.5), 0.25, 1e-3);
  EXPECT_EQ(MLUText(host.Get(u, "Desc")), "ucr");
  EXPECT_EQ(BlockBytes(host.Get(Read(r, "ReadICCData", {th::Int(Sig("ps2i"))}), "Data")), "intent");
  th::Value m = Read(r, "ReadICCMeasurementConditions");
  EXPECT_EQ(host.Get(m, "Geometry").asInt(), 2);
  // Tag XYZ values are saved in steps of 1/65536, about 0.000015, so 1e-4 leaves room for rounding
  // but not for a wrong field.
  ExpectXYZ({0.5, 0.25, 0.125}, host.Get(m, "Backing"), "backing", 1e-4);
  // The sRGB tags lcms2 made are still there.
  ExpectXYZ(*Oracle<cmsCIEXYZ>(p, Sig("wtpt")), Read(r, "ReadCIEXYZ", {th::Int(Sig("wtpt"))}), "wtpt", 1e-4);
}

}  // namespace

namespace {

// lcms2 keeps a tag written raw as bytes it frees again when the profile
// closes, unless the tag's entry is emptied first; typed writes and removals
// over such a tag must leave the profile sound.
TEST_F(RoundTrip, TypedWritesOverARawTag) {
  th::Value p = Placeholder();
  // Forty letters do not form a curve, so lcms2 can hold them as bytes but has no typed value for
  // this tag.
  const std::string raw(40, 'A');
  ASSERT_TRUE(cmsWriteRawTag(HandleOf(p), cmsSigRedTRCTag, raw.data(), 40));
  // Removal works by the tag's presence and not by its kind, so nil gives true for a raw tag too.
  EXPECT_TRUE(Write(p, "WriteToneCurve", {th::Int(Sig("rTRC")), th::Nil()}));
  EXPECT_FALSE(cmsIsTag(HandleOf(p), cmsSigRedTRCTag));

  ASSERT_TRUE(cmsWriteRawTag(HandleOf(p), cmsSigGreenTRCTag, raw.data(), 40));
  ASSERT_TRUE(Write(p, "WriteToneCurve", {th::Int(Sig("gTRC")), Gamma(1.8)}));
  EXPECT_NEAR(Eval(Read(p, "ReadToneCurve", {th::Int(Sig("gTRC"))}), 0.5), std::pow(0.5, 1.8), 1e-3);
  // Saving makes lcms2 serialise the curve that replaced the bytes, which would go wrong if the
  // entry were still marked as raw.
  EXPECT_FALSE(Reopen(p).isNil());
}

}  // namespace

namespace {

// lcms2's pipeline evaluated at a few CMYK points.
std::vector<float> EvalPipeline(const cmsPipeline* pipeline) {
  // Gives twelve numbers, three for each of four points; v = 0.25, for example, feeds in 0.25,
  // 0.75, 0.125 and 0.1. The pipeline must take four inputs and give no more than three outputs,
  // because cmsPipelineEvalFloat goes by the pipeline's own channel counts and not by the array
  // sizes.
  std::vector<float> out;
  for (float v : {0.0f, 0.25f, 0.6f, 1.0f}) {
    const float in[4] = {v, 1.0f - v, v / 2, 0.1f};
    float result[3] = {0};
    cmsPipelineEvalFloat(in, result, pipeline);
    out.insert(out.end(), result, result + 3);
  }
  return out;
}

TEST_F(RoundTrip, PipelinesAndDates) {
  th::Value printer = OpenTestbed("test1.icc");
  const cmsPipeline* direct = Oracle<cmsPipeline>(printer, Sig("A2B0"));
  ASSERT_NE(direct, nullptr);
  th::Value pipeline = Read(printer, "ReadPipeline", {th::Int(Sig("A2B0"))});
  ASSERT_FALSE(pipeline.isNil());
  EXPECT_NE(HandleOf<cmsPipeline>(pipeline), direct) << "a copy, not the profile's pipeline";
  EXPECT_TRUE(host.Get(pipeline, "Context").isNil());
  const std::vector<float> expected = EvalPipeline(direct);
  // The floats must match exactly: a duplicate holding the same stages computes the same results.
  EXPECT_EQ(EvalPipeline(HandleOf<cmsPipeline>(pipeline)), expected);
  EXPECT_EQ(host.ClassOf(Read(printer, "ReadTag", {th::Int(Sig("A2B1"))}).obj()), "LCMS2PipelineZVK");

  th::Value p = Placeholder();
  // A2B0 leads from device colour to the PCS, so the empty profile's header is made to agree with
  // the pipeline: CMYK for its four inputs and Lab for its three outputs.
  host.Set(p, "ColorSpaceType", th::Int(cmsSigCmykData));
  host.Set(p, "PCS", th::Int(cmsSigLabData));
  ASSERT_TRUE(Write(p, "WritePipeline", {th::Int(Sig("A2B0")), pipeline}));
  EXPECT_EQ(EvalPipeline(HandleOf<cmsPipeline>(Read(p, "ReadPipeline", {th::Int(Sig("A2B0"))}))), expected);
  th::Value reopened = Reopen(p);
  th::Value again = Read(reopened, "ReadPipeline", {th::Int(Sig("A2B0"))});
  ASSERT_FALSE(again.isNil());
  const std::vector<float> saved = EvalPipeline(HandleOf<cmsPipeline>(again));
  // Saving rounds the pipeline's table values to integers, so the reopened one is compared within
  // 0.02, while the unsaved one above had to be equal.
  for (size_t i = 0; i < expected.size(); i++) EXPECT_NEAR(saved[i], expected[i], 0.02) << i;
  EXPECT_TRUE(Write(p, "WritePipeline", {th::Int(Sig("A2B0")), th::Nil()})) << "nil removes the tag";
  EXPECT_TRUE(Read(p, "ReadPipeline", {th::Int(Sig("A2B0"))}).isNil());

  // Xojo code gets dates from profiles only (their fields are read-only), so
  // the record is filled here: Second, Minute, Hour, Day, Month, Year.
  th::Value date = host.NewInstance("LCMS2DateZVK");
  // Writes past the read-only fields into the object's own storage, taken as six 64-bit integers
  // in a row. The order and width of the values have to match that layout exactly, as memcpy
  // converts nothing.
  int64_t* fields = static_cast<int64_t*>(host.Record(date));
  const int64_t values[] = {9, 5, 14, 2, 3, 2023};
  std::memcpy(fields, values, sizeof values);
  ASSERT_TRUE(Write(p, "WriteDate", {th::Int(Sig("calt")), date}));
  const struct tm* t = Oracle<struct tm>(p, Sig("calt"));
  ASSERT_NE(t, nullptr);
  // struct tm counts years from 1900 and months from 0, but days from 1: 2023 becomes 123, March
  // becomes 2 and day 2 stays 2. The readers below must undo the same shifts.
  EXPECT_EQ(t->tm_year, 123);
  EXPECT_EQ(t->tm_mon, 2);
  EXPECT_EQ(t->tm_mday, 2);
  // The loop checks the same fields on two paths: the typed reader on the profile in memory, and
  // ReadTag on a saved and reopened one.
  for (const th::Value& back :
       {Read(p, "ReadDate", {th::Int(Sig("calt"))}), Read(Reopen(p), "ReadTag", {th::Int(Sig("calt"))})}) {
    ASSERT_FALSE(back.isNil());
    EXPECT_EQ(host.Get(back, "Year").asInt(), 2023);
    EXPECT_EQ(host.Get(back, "Month").asInt(), 3);
    EXPECT_EQ(host.Get(back, "Hour").asInt(), 14);
    EXPECT_EQ(host.Get(back, "Second").asInt(), 9);
  }
  // The tag is still written for nil, as with XYZ, so Oracle finds a value here.
  ASSERT_TRUE(Write(p, "WriteDate", {th::Int(Sig("dtim")), th::Nil()}));
  EXPECT_EQ(Oracle<struct tm>(p, Sig("dtim"))->tm_year, 0) << "nil writes the all-zero time";
}

}  // namespace

namespace {

// Raw and typed access to one tag, through the members on both sides: lcms2
// gives nil for a typed read of a tag written raw, and the profile stays
// sound for raw reads, saving and closing.
TEST_F(RoundTrip, RawAndTypedAccessToOneTag) {
  const std::string raw = "raw bytes, not a tag type";
  // The profiles differ in what the tags were before: typed values built in memory, nothing at
  // all, and tags still backed by an opened file. The raw write has to replace any of these.
  for (const char* made : {"sRGB", "placeholder", "opened"}) {
    th::Value p = std::string(made) == "sRGB"          ? SRGB()
                  : std::string(made) == "placeholder" ? Placeholder()
                                                       : OpenTestbed("test5.icc");
    for (const char* sig : {"cprt", "rTRC", "wtpt"}) {
      ASSERT_TRUE(Write(p, "WriteRawTag", {th::Int(Sig(sig)), Block(raw)})) << made << " " << sig;
      EXPECT_TRUE(Read(p, "ReadTag", {th::Int(Sig(sig))}).isNil()) << made << " " << sig;
      // The typed read leaves the bytes written raw as they were.
      EXPECT_EQ(BlockBytes(host.Call(p, "ReadRawTag", {th::Int(Sig(sig))})), raw) << made << " " << sig;
    }
    EXPECT_TRUE(host.Call(p, "GetProfileInfo", {th::Int(cmsInfoCopyright), th::Str("en"), th::Str("US")}).isNil());
    th::Value saved = host.Call(p, "SaveProfileToMemory");
    ASSERT_FALSE(saved.isNil()) << made;
    // The typed reads above came before this save, so finding the same bytes in the reopened
    // profile shows that they left no trace in the saved tags either.
    th::Value reopened = OpenBytes(BlockBytes(saved));
    for (const char* sig : {"cprt", "rTRC", "wtpt"})
      EXPECT_EQ(BlockBytes(host.Call(reopened, "ReadRawTag", {th::Int(Sig(sig))})), raw) << made << " " << sig;
  }

  // A typed value read raw is lcms2's serialisation of it; raw bytes written
  // over it come back as they were written.
  th::Value p = SRGB();
  ASSERT_TRUE(Write(p, "WriteMLU", {th::Int(Sig("cprt")), MLU("typed")}));
  // A serialised tag begins with its four-character type signature, and mluc is the one for
  // multilingual text.
  EXPECT_EQ(BlockBytes(host.Call(p, "ReadRawTag", {th::Int(Sig("cprt"))})).substr(0, 4), "mluc");
  ASSERT_TRUE(Write(p, "WriteRawTag", {th::Int(Sig("cprt")), Block(raw)}));
  EXPECT_EQ(BlockBytes(host.Call(p, "ReadRawTag", {th::Int(Sig("cprt"))})), raw);
  // Goes back from raw to typed on the same tag, so both directions of replacement are covered on
  // one entry.
  ASSERT_TRUE(Write(p, "WriteMLU", {th::Int(Sig("cprt")), MLU("typed again")}));
  EXPECT_EQ(MLUText(Read(p, "ReadMLU", {th::Int(Sig("cprt"))})), "typed again");
}

}  // namespace

namespace {

// A CRD info tag is one text per section ("PS" with "nm", "#0" ... "#3"),
// read as the multilingual text lcms2 makes of it.
TEST_F(RoundTrip, CrdInfoIsReadAsText) {
  // The section names take the place of language and country: PS stands where the language goes,
  // and nm or #0 where the country goes.
  th::Value text = host.New("LCMS2MLUZVK", {th::Nil(), th::Int(2)});
  host.Call(text, "setASCII", {th::Str("PS"), th::Str("nm"), th::Str("Product")});
  host.Call(text, "setASCII", {th::Str("PS"), th::Str("#0"), th::Str("Perceptual CRD")});
  th::Value p = Placeholder();
  ASSERT_TRUE(Write(p, "WriteMLU", {th::Int(Sig("crdi")), text}));
  th::Value saved = host.Call(p, "SaveProfileToMemory");
  const std::string bytes = BlockBytes(saved);
  // A second handle on the same saved bytes lets lcms2 give its own reading, which the host's is
  // then compared with.
  cmsHPROFILE direct = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  ASSERT_NE(direct, nullptr);
  const cmsMLU* expected = static_cast<const cmsMLU*>(cmsReadTag(direct, cmsSigCrdInfoTag));
  ASSERT_NE(expected, nullptr);
  th::Value reopened = OpenBytes(bytes);
  for (const char* member : {"ReadMLU", "ReadTag"}) {
    th::Value mlu = Read(reopened, member, {th::Int(Sig("crdi"))});
    ASSERT_FALSE(mlu.isNil()) << member;
    // No text was set for #1, so what it should give is taken from lcms2's answer and not from a
    // literal.
    for (const char* section : {"nm", "#0", "#1"}) {
      char want[64] = {0};
      cmsMLUgetASCII(expected, "PS", section, want, sizeof want);
      th::Value got = host.Call(mlu, "getASCII", {th::Str("PS"), th::Str(section)});
      // A null host string counts as empty, which matches the zeroed buffer left when lcms2 finds
      // no text.
      EXPECT_EQ(got.str() == nullptr ? "" : host.StringUTF8(got.str()), want) << member << " " << section;
    }
  }
  // Checks one text against its literal as well, since the loop would also pass if both readings
  // were empty.
  th::Value name =
      host.Call(Read(reopened, "ReadMLU", {th::Int(Sig("crdi"))}), "getASCII", {th::Str("PS"), th::Str("nm")});
  EXPECT_EQ(host.StringUTF8(name.str()), "Product");
  // A reader meant for another kind of value must give nil here and not take the text for a colour
  // list.
  EXPECT_TRUE(Read(reopened, "ReadNamedColorList", {th::Int(Sig("crdi"))}).isNil());
  // The expected text belongs to this profile, so it can be closed only after the last comparison.
  cmsCloseProfile(direct);
}

}  // namespace
