// Reading through tag links: a reader that finds nothing to read gives nil
// and leaves every tag of the profile as it was, as lcms2 called directly
// does, so a link made before its target is written reads the target later.
#include <string>
#include <vector>

#include "tags_fixture.h"

namespace {

using tags::Sig;

class Links : public tags::TagsTest {
 protected:
  // The signatures of a profile's tags and what each links to, in table order.
  std::vector<std::pair<uint32_t, uint32_t>> TagTable(cmsHPROFILE h) {
    std::vector<std::pair<uint32_t, uint32_t>> table;
    for (cmsInt32Number i = 0; i < cmsGetTagCount(h); i++) {
      const cmsTagSignature sig = cmsGetTagSignature(h, static_cast<cmsUInt32Number>(i));
      table.emplace_back(uint32_t(sig), uint32_t(cmsTagLinkedTo(h, sig)));
    }
    return table;
  }
};

TEST_F(Links, AReadThroughADanglingLinkKeepsTheLink) {
  const struct {
    const char* reader;
    const char* sig;
    const char* target;  // a tag of the same kind that the profile lacks
    bool srgb;           // sRGB lacks the target too
  } cases[] = {
      {"ReadCIEXYZ", "bkpt", "lumi", true},    {"ReadToneCurve", "kTRC", "gTRC", false},
      {"ReadMLU", "dmnd", "dmdd", true},       {"ReadNamedColorList", "ncl2", "clrt", true},
      {"ReadSequence", "psid", "pseq", true},  {"ReadPipeline", "D2B0", "B2D0", true},
      {"ReadSignature", "tech", "ciis", true}, {"ReadICCData", "ps2s", "ps2i", true},
      {"ReadTag", "bkpt", "lumi", true},       {"ReadDate", "calt", "dtim", true},
  };
  for (const auto& c : cases) {
    for (bool placeholder : {false, true}) {
      if (!placeholder && !c.srgb) continue;
      th::Value p = placeholder ? Placeholder() : SRGB();
      cmsHPROFILE direct = placeholder ? cmsCreateProfilePlaceholder(nullptr) : cmsCreate_sRGBProfile();
      ASSERT_TRUE(host.Call(p, "LinkTag", {th::Int(Sig(c.sig)), th::Int(Sig(c.target))}).asBool()) << c.sig;
      ASSERT_TRUE(cmsLinkTag(direct, cmsTagSignature(Sig(c.sig)), cmsTagSignature(Sig(c.target))));

      th::Value v = host.Call(p, c.reader, {th::Int(Sig(c.sig))});
      EXPECT_FALSE(v.raised()) << c.reader;
      EXPECT_TRUE(v.isNil() || v.asInt() == 0) << c.reader;
      EXPECT_EQ(cmsReadTag(direct, cmsTagSignature(Sig(c.sig))), nullptr);

      EXPECT_EQ(TagTable(HandleOf(p)), TagTable(direct)) << c.reader << " " << c.sig;
      EXPECT_EQ(host.Call(p, "TagLinkedTo", {th::Int(Sig(c.sig))}).asInt(), int64_t{Sig(c.target)}) << c.reader;
      cmsCloseProfile(direct);
    }
  }

  // Once the target is written, the link reads it.
  th::Value p = SRGB();
  ASSERT_TRUE(host.Call(p, "LinkTag", {th::Int(Sig("bkpt")), th::Int(Sig("lumi"))}).asBool());
  EXPECT_TRUE(host.Call(p, "ReadCIEXYZ", {th::Int(Sig("bkpt"))}).isNil());
  ASSERT_TRUE(host.Call(p, "WriteCIEXYZ", {th::Int(Sig("lumi")), XYZ(80, 81, 82)}).asBool());
  ExpectXYZ({80, 81, 82}, host.Call(p, "ReadCIEXYZ", {th::Int(Sig("bkpt"))}), "bkpt through its link");
  ExpectXYZ({80, 81, 82}, host.Call(p, "ReadTag", {th::Int(Sig("bkpt"))}), "bkpt through ReadTag");
}

}  // namespace
