// The texts module functions hand back: how each is encoded for the host,
// and the trace line a tag text that is not ASCII writes while debugging.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "host_arrays.h"
#include "testhost.h"

namespace {

using bridge_test::LogCapture;

class ModuleTexts : public th::HostTest {
 protected:
  void TearDown() override {
    host.SetModule("Debugging", th::Bool(false));
    th::HostTest::TearDown();
  }
};

// lcms2's intent descriptions are its own zero-terminated texts, handed on
// as UTF-8 (an intent plug-in may describe itself in any language).
TEST_F(ModuleTexts, IntentDescriptionsAreUTF8) {
  const cmsUInt32Number n = cmsGetSupportedIntents(0, nullptr, nullptr);
  std::vector<char*> names(n);
  cmsGetSupportedIntents(n, nullptr, names.data());
  th::Value texts = host.CallModule("GetSupportedIntentDescriptions");
  ASSERT_EQ(th::ArrayCount(th::ArrayOf(texts)), n);
  for (cmsUInt32Number i = 0; i < n; i++) {
    REALstring s = th::ArrayStringAt(th::ArrayOf(texts), i);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(host.StringBytes(s), names[i]) << i;
    EXPECT_EQ(host.StringEncoding(s), th::kUTF8) << names[i];
  }
}

// A tag of bytes 0x80 and above is still given as its bytes, as ASCII, and
// while debugging is on it is reported once; ASCII tags are not.
TEST_F(ModuleTexts, TagStringTracesATagThatIsNotAscii) {
  struct Case {
    uint32_t tag;
    std::string text;
    bool traced;
  };
  const Case cases[] = {
      {0xA9414243,
       "\xA9"
       "ABC",
       true},
      {0x4142C3A9, "AB\xC3\xA9", true},
      {0x41FF0042, "A\xFF", true},
      {0x72545243, "rTRC", false},
      {0x00FF4142, "", false},
  };
  for (bool debugging : {false, true}) {
    host.SetModule("Debugging", th::Bool(debugging));
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.tag << (debugging ? " debugging" : ""));
      LogCapture log;
      th::Value s = host.CallModule("TagString", {th::Int(c.tag)});
      EXPECT_EQ(host.StringBytes(s), c.text);
      if (!c.text.empty()) EXPECT_EQ(host.StringEncoding(s), th::kASCII);
      std::vector<std::string> expected;
      if (debugging && c.traced) expected.push_back("ZVK Debug: Error: text is not ascii " + c.text);
      EXPECT_EQ(log.lines(), expected);
    }
  }
}

}  // namespace
