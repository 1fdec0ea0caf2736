// The libdispatch stand-in: work never runs on the caller, enqueueing never
// waits for a worker, and jobs that wait for later jobs do not deadlock the
// pool.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> passed{0};
  std::atomic<int> timedOut{0};
  std::atomic<int> onCaller{0};
  std::thread::id caller = std::this_thread::get_id();

  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    cv.notify_all();
  }
  bool WaitAllPassed(int n) {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (passed.load() < n)
      if (std::chrono::steady_clock::now() > until)
        return false;
      else
        std::this_thread::sleep_for(1ms);
    return true;
  }
};

void WaitAtGate(void* context) {
  auto* g = static_cast<Gate*>(context);
  if (std::this_thread::get_id() == g->caller) ++g->onCaller;
  bool opened;
  {
    std::unique_lock<std::mutex> lock(g->mutex);
    opened = g->cv.wait_for(lock, 30s, [g] { return g->open; });
  }
  if (!opened) ++g->timedOut;
  // The last touch of the gate: the test may end as soon as all passed.
  ++g->passed;
}

void OpenGate(void* context) { static_cast<Gate*>(context)->Open(); }

dispatch_queue_t Queue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

TEST(Dispatch, GlobalQueues) {
  EXPECT_NE(Queue(), nullptr);
  EXPECT_EQ(Queue(), Queue());
  EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 1), nullptr);
}

TEST(Dispatch, EnqueueingNeverWaitsAndNeverRunsInline) {
  // Far more blocked jobs than workers: every enqueue returns while the
  // jobs are still waiting, which they could not if any ran inline.
  Gate gate;
  const int n = 500;
  for (int i = 0; i < n; ++i) dispatch_async_f(Queue(), &gate, WaitAtGate);
  EXPECT_LT(gate.passed.load(), 1);
  gate.Open();
  ASSERT_TRUE(gate.WaitAllPassed(n));
  EXPECT_EQ(gate.onCaller.load(), 0);
  EXPECT_EQ(gate.timedOut.load(), 0);
}

TEST(Dispatch, JobsWaitingForALaterJobDoNotDeadlock) {
  PlatformDispatchStats stats{};
  PlatformDispatchGetStats(&stats);
  ASSERT_GE(stats.baseWidth, 1);
  // Every worker is taken by a job that waits for the one queued last.
  Gate gate;
  const int blocked = static_cast<int>(stats.baseWidth) + 2;
  for (int i = 0; i < blocked; ++i) dispatch_async_f(Queue(), &gate, WaitAtGate);
  dispatch_async_f(Queue(), &gate, OpenGate);
  ASSERT_TRUE(gate.WaitAllPassed(blocked));
  EXPECT_EQ(gate.timedOut.load(), 0);
  PlatformDispatchGetStats(&stats);
  EXPECT_GT(stats.grown, 0);
}

}  // namespace
