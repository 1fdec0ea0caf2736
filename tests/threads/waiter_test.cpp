// The caller of a background run leaves only once every part has been
// counted off, so no part can reach the run's records after the caller has
// freed them.  Many short runs in a row, with the records on the caller's
// stack and the heap, give AddressSanitizer and ThreadSanitizer the chance
// to see a part that touches them late.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "../bridge/bridge_fixture.h"
#include "rb_threads.h"

namespace {

struct Counter {
  std::atomic<int64_t> lines{0};
  std::atomic<int> runs{0};
};

void CountLines(int64_t first, int64_t last, int64_t, int8_t, const void* job) {
  auto* c = static_cast<Counter*>(const_cast<void*>(job));
  c->lines += last - first + 1;
}

void CountRun(const void* data) { ++static_cast<Counter*>(const_cast<void*>(data))->runs; }

class Waiter : public bridge_test::BridgeTest {};

TEST_F(Waiter, EveryPartIsDoneBeforeTheCallerLeaves) {
  for (int i = 0; i < 300; i++) {
    Counter c;  // freed when the iteration ends
    ASSERT_TRUE(RunThreads(kMaxThreadParts, 40 + i % 7, &c, CountLines));
    EXPECT_EQ(c.lines.load(), 40 + i % 7);
    RunThreaded(&c, CountRun, nullptr);
    EXPECT_EQ(c.runs.load(), 1);
  }
}

}  // namespace
