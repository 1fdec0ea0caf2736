// Shared fixture of the picture tests: the library's objects linked in and
// pointed at the test host.  The application kind is a per-process setting
// (TESTHOST_APP), so each suite runs once per kind.
#pragma once

#include <gtest/gtest.h>

#include "../bridge/bridge_fixture.h"
#include "host_pictures.h"
#include "rb_pictures.h"

namespace pictures_test {

class PicturesTest : public bridge_test::BridgeTest {
 protected:
  void SetUp() override {
    hostVersion_ = host.settings().version;
    BridgeTest::SetUp();
    // Each test probes the application kind afresh.
    CheckedApplication = IsDesktop = IsConsole = 0;
    th::ResetDrawPictureCallCounts();
  }
  void TearDown() override {
    EXPECT_EQ(th::OutstandingDescriptionLocks(), 0) << "a picture was left locked";
    host.settings().version = hostVersion_;
    rbversion_rbversion = host.version();
    BridgeTest::TearDown();
  }
  // The host becomes that version, with only what that version has, and
  // the library is told so.
  void AtVersion(double version) {
    host.settings().version = version;
    rbversion_rbversion = version;
  }
  bool desktop() const { return host.settings().app == th::AppKind::Desktop; }
  // As when the host names no application class: both pixel paths are tried.
  static void TryBothPaths() {
    CheckedApplication = 1;
    IsDesktop = IsConsole = 0;
  }
  static void ExpectBalanced(const th::Value& pic) {
    th::PictureCounts c = th::PictureCountsOf(pic.obj());
    EXPECT_EQ(c.locks, c.unlocks) << "description locks and unlocks differ";
    EXPECT_EQ(c.lockedNow, 0);
  }
  static th::Value Picture(th::PictureSpec spec) { return th::NewPicture(spec); }

 private:
  double hostVersion_ = 0;
};

}  // namespace pictures_test
