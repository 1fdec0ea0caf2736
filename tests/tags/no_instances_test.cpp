// Readers when the host makes no object of some classes: what cannot be made
// is nil, the rest is still made, and nothing raises or leaks.  Run in a
// process of its own, with the host refusing the classes named in
// CMakeLists.txt.
#include <utility>

#include "tags_fixture.h"

namespace {

using tags::Sig;

class NoInstances : public tags::TagsTest {};

TEST_F(NoInstances, PartsTheHostCannotMakeStayNil) {
  th::Value p = OpenTestbed("test5.icc");
  cmsScreening screening{};
  screening.nChannels = 1;
  ASSERT_TRUE(cmsWriteTag(HandleOf(p), cmsSigScreeningTag, &screening));
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", "ucr");
  cmsUcrBg ucrbg = {curve, curve, text};
  ASSERT_TRUE(cmsWriteTag(HandleOf(p), cmsSigUcrBgTag, &ucrbg));
  cmsFreeToneCurve(curve);
  cmsMLUfree(text);
  const char data[sizeof(cmsICCData) + 4] = {};
  ASSERT_TRUE(cmsWriteTag(HandleOf(p), cmsSigPs2CSATag, data));

  const std::pair<const char*, const char*> refused[] = {
      {"ReadCIEXYZ", "wtpt"}, {"ReadToneCurve", "rTRC"}, {"ReadICCData", "ps2s"}};
  for (const auto& [member, sig] : refused) {
    th::Value r = host.Call(p, member, {th::Int(Sig(sig))});
    EXPECT_FALSE(r.raised()) << member;
    EXPECT_TRUE(r.isNil()) << member;
  }
  th::Value view = host.Call(p, "ReadICCViewingConditions");
  ASSERT_FALSE(view.isNil());
  EXPECT_TRUE(host.Get(view, "IlluminantXYZ").isNil());
  th::Value meas = host.Call(p, "ReadICCMeasurementConditions");
  ASSERT_FALSE(meas.isNil());
  EXPECT_TRUE(host.Get(meas, "Backing").isNil());
  th::Value s = host.Call(p, "ReadScreening");
  ASSERT_FALSE(s.isNil());
  EXPECT_EQ(host.Get(s, "Channels").asInt(), 1);
  EXPECT_TRUE(host.Call(s, "Channel", {th::Int(0)}).isNil());
  th::Value u = host.Call(p, "ReadUcrBg");
  ASSERT_FALSE(u.isNil());
  EXPECT_TRUE(host.Get(u, "Ucr").isNil());
  EXPECT_EQ(MLUText(host.Get(u, "Desc")), "ucr");
}

}  // namespace
