// When the host makes no object of a value class, the members that would
// return or hold one give nil and raise nothing.  Run in a process of its
// own, with the host refusing LCMS2CIELabZVK and LCMS2Vec3ZVK.
#include "values_fixture.h"

namespace {

class NoInstances : public values_test::ValuesTest {};

TEST_F(NoInstances, ConversionsGiveNil) {
  th::Value xyz = XYZ({0.5, 0.5, 0.5});
  th::Value results[] = {
      host.Call(xyz, "Lab", {th::Nil()}),
      host.CallModule("XYZ2Lab", {xyz, th::Nil()}),
      host.Get(LCh({50, 10, 10}), "Lab"),
      host.CallModule("LCh2Lab", {LCh({50, 10, 10})}),
  };
  for (const th::Value& r : results) {
    EXPECT_TRUE(r.isNil());
    EXPECT_FALSE(r.raised());
  }
}

TEST_F(NoInstances, MatricesKeepRowsTheyCannotMakeNil) {
  th::Value m = host.New("LCMS2Mat3ZVK");
  ASSERT_FALSE(m.isNil());
  th::Value clone = host.Call(m, "Clone");
  ASSERT_FALSE(clone.isNil());
  EXPECT_FALSE(clone.raised());
  for (const char* row : {"V0", "V1", "V2"}) {
    EXPECT_TRUE(host.Get(m, row).isNil()) << row;
    EXPECT_TRUE(host.Get(clone, row).isNil()) << row;
  }
}

}  // namespace
