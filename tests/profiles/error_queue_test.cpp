// The error callback itself, linked in: reports raised on another thread
// wait for the host thread, and texts keep their encoding.
#include <gtest/gtest.h>

#include <thread>

#include "context_arg.h"
#include "fixtures.h"
#include "module_functions.h"
#include "rb_host.h"

// Calls the lcms2 log callback directly, as lcms2 would, and reads what the Xojo handler recorded
// in Reports(). The fixture first gives the linked-in code its resolver, host version and host
// thread, then installs a handler. A call on the host thread reaches the handler at once, while
// one from another thread waits until DeliverQueuedErrorReports runs.
extern "C" void mycmsLogErrorHandlerFunction(cmsContext ContextID, cmsUInt32Number ErrorCode, const char* Text);

namespace {

using fixtures::Reports;

void* Resolve(const char* name) { return th::Host::Get().Resolve(name); }

class ErrorQueue : public fixtures::ProfileTest {
 protected:
  void SetUp() override {
    fixtures::ProfileTest::SetUp();
    gResolver = Resolve;
    rbversion_rbversion = host.version();
    RememberHostThread();
    handler_ = NewHandler();
    SetLogErrorHandler(handler_.obj());
  }
  // Clears the handler through the same linked-in function that set it, and drops the fixture's
  // own reference before the base class ends the host test.
  void TearDown() override {
    SetLogErrorHandler(nullptr);
    handler_ = th::Value();
    fixtures::ProfileTest::TearDown();
  }
  th::Value handler_;
};

TEST_F(ErrorQueue, ReportsFromAnotherThreadWaitForTheHostThread) {
  std::thread worker([] {
    mycmsLogErrorHandlerFunction(nullptr, cmsERROR_RANGE, "first");
    mycmsLogErrorHandlerFunction(nullptr, cmsERROR_READ, "second");
  });
  // Joining first means both reports are queued before delivery starts, and in a known order.
  worker.join();
  // Nothing ran on the worker (the ledger would flag a foreign-thread call).
  EXPECT_TRUE(Reports().empty());
  DeliverQueuedErrorReports();
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].text, "first");
  EXPECT_EQ(Reports()[0].code, static_cast<uint32_t>(cmsERROR_RANGE));
  EXPECT_TRUE(Reports()[0].onMainThread);
  EXPECT_EQ(Reports()[1].text, "second");
  // A second delivery finds an empty queue, so the count stays at 2.
  DeliverQueuedErrorReports();
  EXPECT_EQ(Reports().size(), 2u);
}

// Valid UTF-8 is labelled as such; a byte like FF, which UTF-8 does not allow, falls back to ASCII
// with the bytes unchanged.
TEST_F(ErrorQueue, TextEncodings) {
  struct Case {
    const char* text;
    bool nil;
    uint32_t encoding;
  } cases[] = {
      {"plain", false, th::kASCII},
      {"caf\xC3\xA9", false, th::kUTF8},
      {"bad \xFF byte", false, th::kASCII},
      {"", true, 0},
      {nullptr, true, 0},
  };
  for (const Case& c : cases) {
    Reports().clear();
    mycmsLogErrorHandlerFunction(nullptr, 1, c.text);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].textNil, c.nil);
    // A nil case has no text to compare, and comparing a std::string with a null pointer is
    // undefined.
    if (!c.nil) {
      EXPECT_EQ(Reports()[0].text, c.text);
      EXPECT_EQ(Reports()[0].encoding, c.encoding) << c.text;
    }
  }
}

}  // namespace
