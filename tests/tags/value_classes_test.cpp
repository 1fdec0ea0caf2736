// The tag value classes on their own: constructors keep the objects they are
// given, the sixteen screening slots and their index errors, copies of a
// screening channel.
#include <string>

#include "tags_fixture.h"
#include "zvk_declarations.h"

namespace {

class ValueClasses : public tags::TagsTest {
 protected:
  th::Value Channel(double frequency, double angle, int64_t shape) {
    return host.New("LCMS2ScreeningChannelZVK", {th::Dbl(frequency), th::Dbl(angle), th::Int(shape)});
  }
  // Doubles are compared exactly, since a channel is expected to store them unchanged. A nil
  // channel ends only this helper, not the test.
  void ExpectChannel(const th::Value& c, double frequency, double angle, int64_t shape) {
    ASSERT_FALSE(c.isNil());
    EXPECT_EQ(host.Get(c, "Frequency").asDouble(), frequency);
    EXPECT_EQ(host.Get(c, "ScreenAngle").asDouble(), angle);
    EXPECT_EQ(host.Get(c, "SpotShape").asInt(), shape);
  }
};

TEST_F(ValueClasses, ScreeningChannelsAreCopiedByValue) {
  th::Value c = Channel(120.5, 45.0, cmsSPOT_ROUND);
  ExpectChannel(c, 120.5, 45.0, cmsSPOT_ROUND);
  // NewWith names the constructor to run, here the one that takes another channel.
  th::Value copy = host.NewWith("LCMS2ScreeningChannelZVK", decl::LCMS2ScreeningChannelZVK::Constructor_Other, {c});
  th::Value clone = host.Call(c, "Clone");
  // The original changes only after both copies exist. A copy that shared its state would now show
  // 1.0 in place of 120.5.
  host.Set(c, "Frequency", th::Dbl(1.0));
  ExpectChannel(copy, 120.5, 45.0, cmsSPOT_ROUND);
  ExpectChannel(clone, 120.5, 45.0, cmsSPOT_ROUND);
  // A nil other copies nothing and raises nothing.
  th::Value empty =
      host.NewWith("LCMS2ScreeningChannelZVK", decl::LCMS2ScreeningChannelZVK::Constructor_Other, {th::Nil()});
  EXPECT_FALSE(empty.raised());
  // The object is still created, with all three fields at zero.
  ExpectChannel(empty, 0.0, 0.0, 0);
}

TEST_F(ValueClasses, ScreeningHasSixteenSlotsWhateverItsCount) {
  th::Value s = host.NewInstance("LCMS2ScreeningZVK");
  th::Value c = Channel(60.0, 15.0, cmsSPOT_LINE);
  // The count is set to 1, so slots 3 and 15 in the loop lie beyond it and must work all the same.
  host.Set(s, "Channels", th::Int(1));
  for (int64_t i : {0, 3, 15}) {
    EXPECT_FALSE(host.Assign(s, "Channel", {th::Int(i)}, c).raised()) << i;
    EXPECT_EQ(host.Call(s, "Channel", {th::Int(i)}).obj(), c.obj()) << "the very object, slot " << i;
  }
  host.Assign(s, "Channel", {th::Int(3)}, th::Nil());
  EXPECT_TRUE(host.Call(s, "Channel", {th::Int(3)}).isNil());
  // Filling three slots and emptying one has left the count as it was set.
  EXPECT_EQ(host.Get(s, "Channels").asInt(), 1);

  // These are the nearest indexes outside the range: 16 is "too big" and -1 is "too small".
  // Reading and assigning must raise the same message, and the read also returns nil.
  for (int64_t i : {int64_t{16}, int64_t{-1}}) {
    const std::string message = std::string("The parameter index to method Channel is too ") +
                                (i < 0 ? "small" : "big") + ". Range is 0 to 15, but value is " + std::to_string(i) +
                                ".";
    th::Value r = host.Call(s, "Channel", {th::Int(i)});
    ExpectRaised(r, "OutOfBoundsException", message);
    EXPECT_TRUE(r.isNil());
    ExpectRaised(host.Assign(s, "Channel", {th::Int(i)}, c), "OutOfBoundsException", message);
  }
  // Slot 15 still holds its object after the rejected assignments.
  EXPECT_EQ(host.Call(s, "Channel", {th::Int(15)}).obj(), c.obj());
}

TEST_F(ValueClasses, HoldersKeepTheVeryObjectsGiven) {
  // The checks below compare object pointers, so a holder that copied its arguments would fail
  // even with equal numbers. The surround object goes into two holders, view and then meas.
  th::Value white = XYZ(0.9642, 1.0, 0.8249), surround = XYZ(0.2, 0.2, 0.2);
  th::Value view = host.New("LCMS2ICCViewingConditionsZVK", {white, surround, th::Int(2)});
  EXPECT_EQ(host.Get(view, "IlluminantXYZ").obj(), white.obj());
  EXPECT_EQ(host.Get(view, "SurroundXYZ").obj(), surround.obj()) << "Backing is stored as the surround";
  EXPECT_EQ(host.Get(view, "IlluminantType").asInt(), 2);

  th::Value meas =
      host.New("LCMS2ICCMeasurementConditionsZVK", {th::Int(1), surround, th::Int(2), th::Dbl(0.25), th::Int(3)});
  EXPECT_EQ(host.Get(meas, "Observer").asInt(), 1);
  EXPECT_EQ(host.Get(meas, "Backing").obj(), surround.obj());
  EXPECT_EQ(host.Get(meas, "Geometry").asInt(), 2);
  EXPECT_EQ(host.Get(meas, "Flare").asDouble(), 0.25);
  EXPECT_EQ(host.Get(meas, "IlluminantType").asInt(), 3);
  // A later change to a held object shows through its holder.
  host.Set(surround, "x", th::Dbl(0.5));
  EXPECT_EQ(host.Get(host.Get(meas, "Backing"), "x").asDouble(), 0.5);

  th::Value ucr = Gamma(1.0), bg = Gamma(2.2), desc = MLU("black");
  th::Value u = host.New("LCMS2UcrBgZVK", {ucr, bg, desc});
  EXPECT_EQ(host.Get(u, "Ucr").obj(), ucr.obj());
  EXPECT_EQ(host.Get(u, "Bg").obj(), bg.obj());
  EXPECT_EQ(host.Get(u, "Desc").obj(), desc.obj());
  // Built without arguments, the holder has nil for its Ucr curve.
  th::Value empty = host.New("LCMS2UcrBgZVK", {});
  EXPECT_TRUE(host.Get(empty, "Ucr").isNil());
}

TEST_F(ValueClasses, ICCDataBytesAreReadOnly) {
  th::Value d = host.NewInstance("LCMS2ICCDataZVK");
  host.Set(d, "Size", th::Int(7));
  host.Set(d, "Flags", th::Int(1));
  EXPECT_EQ(host.Get(d, "Size").asInt(), 7);
  EXPECT_EQ(host.Get(d, "Flags").asInt(), 1);
  EXPECT_TRUE(host.Get(d, "Data").isNil());
  // Size and Flags accept a new value, but Data must refuse one. The failure is expected, and the
  // host's call errors are taken straight after it.
  EXPECT_TRUE(host.Set(d, "Data", Block("abc")).failed());
  host.TakeCallErrors();
}

}  // namespace
