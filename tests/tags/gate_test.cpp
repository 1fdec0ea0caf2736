// Which tags a member with a tag argument touches, and the nil-Handle rule
// over every typed tag member.
#include <string>
#include <vector>

#include "tags_fixture.h"
#include "zvk_declarations.h"

namespace {

using tags::Sig;

// Calls the typed tag members of a profile object by name through the test host and checks what
// comes back. The first test works on a real sRGB profile and runs a table of reads, then a table
// of writes, where a tag of the wrong kind must be refused quietly. Its closing checks look at the
// same profile, so they depend on the writes having run. The second test uses a profile instance
// without a Handle, where the same kind of call must raise instead.
class Gate : public tags::TagsTest {};

// The sRGB profile lcms2 builds holds 'wtpt', 'rTRC' and 'desc' among others.
TEST_F(Gate, OnlyATagOfTheMembersKindGoesThrough) {
  struct Case {
    const char* member;
    int64_t tag;
    bool result;  // an object, or true, or a nonzero value
    const char* what;
  };
  // Sets bit 32 and leaves the lower bits alone: 'rTRC' is 0x72545243, so the sum is 0x172545243,
  // which cut to 32 bits is 'rTRC' again.
  const int64_t above32 = int64_t{1} << 32;
  const Case cases[] = {
      {"ReadToneCurve", Sig("rTRC"), true, "accepted tag and kind"},
      {"ReadToneCurve", Sig("rTRC") + above32, true, "only the low 32 bits count"},
      {"ReadToneCurve", Sig("wtpt"), false, "an XYZ tag"},
      {"ReadToneCurve", Sig("zzzz"), false, "a signature not in the table"},
      {"ReadToneCurve", 0, false, "the end row is never matched"},
      {"ReadCIEXYZ", Sig("wtpt"), true, "accepted tag and kind"},
      {"ReadCIEXYZ", Sig("rTRC"), false, "a curve tag"},
      {"ReadMLU", Sig("desc"), true, "accepted tag and kind"},
      {"ReadNamedColorList", Sig("desc"), false, "a text tag"},
      {"ReadSequence", Sig("vcgt"), false, "a tag these members leave alone"},
      {"ReadTag", Sig("wtpt"), true, "any kind"},
      {"ReadTag", Sig("rTRC") + above32, true, "only the low 32 bits count"},
      {"ReadTag", Sig("zzzz"), false, "a signature not in the table"},
      {"ReadTag", Sig("vcgt"), false, "kind 0"},
  };
  th::Value p = SRGB();
  for (const Case& c : cases) {
    th::Value r = host.Call(p, c.member, {th::Int(c.tag)});
    // A refusal is an ordinary nil result, so a raised exception fails the case even where no
    // object is expected.
    EXPECT_FALSE(r.raised()) << c.member << ": " << c.what;
    EXPECT_EQ(!r.isNil(), c.result) << c.member << ": " << c.what;
  }
  // This member returns an integer, so its refusal shows as 0 and can't go through the nil test of
  // the table.
  EXPECT_EQ(host.Call(p, "ReadSignature", {th::Int(Sig("wtpt"))}).asInt(), 0);

  struct WriteCase {
    const char* member;
    int64_t tag;
    th::Value value;
    bool result;
    const char* what;
  };
  // Each value is of the kind its member takes, which leaves the tag as the only ground for
  // refusal.
  const WriteCase writes[] = {
      {"WriteCIEXYZ", Sig("lumi") + above32, XYZ(80, 80, 80), true, "only the low 32 bits count"},
      {"WriteCIEXYZ", Sig("rTRC"), XYZ(1, 2, 3), false, "a curve tag"},
      {"WriteToneCurve", Sig("zzzz"), Gamma(1.8), false, "a signature not in the table"},
      {"WriteToneCurve", Sig("vcgt"), Gamma(1.8), false, "kind 0"},
      {"WriteSignature", Sig("wtpt"), th::Int(7), false, "an XYZ tag"},
      {"WriteMLU", Sig("rTRC"), MLU("x"), false, "a curve tag"},
  };
  for (const WriteCase& w : writes) {
    th::Value r = host.Call(p, w.member, {th::Int(w.tag), w.value});
    EXPECT_FALSE(r.raised()) << w.member << ": " << w.what;
    EXPECT_EQ(r.asBool(), w.result) << w.member << ": " << w.what;
  }
  // The refused writes left their tags as they were.
  EXPECT_NE(Oracle<cmsToneCurve>(p, Sig("rTRC")), nullptr);
  // The refused curve write must not have created the tag.
  EXPECT_FALSE(cmsIsTag(HandleOf(p), cmsTagSignature(Sig("vcgt"))));
  // The write used 'lumi' with bit 32 set; reading it back by the plain signature shows that it
  // was stored under the low 32 bits.
  ExpectXYZ({80, 80, 80}, host.Call(p, "ReadCIEXYZ", {th::Int(Sig("lumi"))}), "lumi");
}

// Many write rows pass nil as the value too, yet the message must name the Handle, so a member has
// to test the Handle before its other arguments.
TEST_F(Gate, EveryMemberRaisesForANilHandle) {
  const int64_t curve = Sig("rTRC"), xyz = Sig("wtpt"), text = Sig("desc");
  struct Case {
    const char* declaration;
    th::Args args;
  };
  // Plain names do for most rows; the two WriteChromaticAdaptation overloads share a name and need
  // their full declarations to be told apart.
  const std::vector<Case> cases = {
      {"ReadPipeline", {th::Int(Sig("A2B0"))}},
      {"ReadCIEXYZ", {th::Int(xyz)}},
      {"ReadChromaticAdaptation", {}},
      {"ReadToneCurve", {th::Int(curve)}},
      {"ReadDate", {th::Int(Sig("dtim"))}},
      {"ReadMLU", {th::Int(text)}},
      {"ReadChromaticity", {}},
      {"ReadColorantOrder", {}},
      {"ReadNamedColorList", {th::Int(Sig("ncl2"))}},
      {"ReadSignature", {th::Int(Sig("tech"))}},
      {"ReadICCData", {th::Int(Sig("ps2s"))}},
      {"ReadICCMeasurementConditions", {}},
      {"ReadSequence", {th::Int(Sig("pseq"))}},
      {"ReadScreening", {}},
      {"ReadUcrBg", {}},
      {"ReadICCViewingConditions", {}},
      {"ReadDict", {th::Int(Sig("meta"))}},
      {"ReadTag", {th::Int(xyz)}},
      {"WritePipeline", {th::Int(Sig("A2B0")), th::Nil()}},
      {"WriteCIEXYZ", {th::Int(xyz), XYZ(1, 1, 1)}},
      {decl::LCMS2ProfileZVK::WriteChromaticAdaptation_Rows, {th::Nil()}},
      {decl::LCMS2ProfileZVK::WriteChromaticAdaptation_Matrix, {th::Nil()}},
      {"WriteToneCurve", {th::Int(curve), Gamma(2.2)}},
      {"WriteDate", {th::Int(Sig("dtim")), th::Nil()}},
      {"WriteMLU", {th::Int(text), MLU("x")}},
      {"WriteChromaticity", {th::Nil()}},
      {"WriteColorantOrder", {Block("\x01\x02")}},
      {"WriteNamedColorList", {th::Int(Sig("ncl2")), th::Nil()}},
      {"WriteSignature", {th::Int(Sig("tech")), th::Int(1)}},
      {"WriteICCData", {th::Int(Sig("ps2s")), th::Nil()}},
      {"WriteICCMeasurementConditions", {th::Nil()}},
      {"WriteSequence", {th::Int(Sig("pseq")), th::Nil()}},
      {"WriteScreening", {th::Nil()}},
      {"WriteUcrBg", {th::Nil()}},
      {"WriteICCViewingConditions", {th::Nil()}},
      {"WriteDict", {th::Int(Sig("meta")), th::Nil()}},
  };
  // One instance serves all rows, since a call that raises must leave the Handle nil for the next.
  th::Value p = host.NewInstance(kProfile);
  for (const Case& c : cases) {
    th::Value r = host.Call(p, c.declaration, c.args);
    EXPECT_FALSE(r.failed()) << c.declaration << ": " << r.error();
    ExpectRaised(r, "NilObjectException", "Handle is nil");
    // Besides raising, a member must hand back the zero of its return type: 0 for an integer such
    // as a signature, false for a Boolean, nil for the rest.
    const bool neutral = r.kind() == th::Value::Kind::Int    ? r.asInt() == 0
                         : r.kind() == th::Value::Kind::Bool ? !r.asBool()
                                                             : r.isNil();
    EXPECT_TRUE(neutral) << c.declaration;
  }
}

}  // namespace
