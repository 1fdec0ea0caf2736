// Background jobs: how RunThreads splits lines into parts, that the parts
// run on queue workers at the same time, and how the calling thread waits
// (yielding to the host on its own thread, with the idle callback).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "../bridge/bridge_fixture.h"
#include "host_yield.h"
#include "rb_threads.h"

namespace {

using bridge_test::BridgeTest;
using namespace std::chrono_literals;

// What one part saw.  Each slot is written only by its own part, and read by
// the test after RunThreads has returned.
struct PartRecord {
  int runs = 0;
  int64_t first = 0;
  int64_t last = 0;
  int8_t onWorker = 0;
  const void* job = nullptr;
  std::thread::id thread;
};

struct SplitJob {
  PartRecord parts[kMaxThreadParts];
};

void RecordPart(int64_t first, int64_t last, int64_t index, int8_t onWorker, const void* job) {
  auto* j = static_cast<SplitJob*>(const_cast<void*>(job));
  PartRecord& p = j->parts[index];
  ++p.runs;
  p.first = first;
  p.last = last;
  p.onWorker = onWorker;
  p.job = job;
  p.thread = std::this_thread::get_id();
}

class Threads : public BridgeTest {};

TEST_F(Threads, SplitsLinesIntoParts) {
  using Ranges = std::vector<std::pair<int64_t, int64_t>>;
  auto even = [](int n, int64_t per, int64_t lines) {
    Ranges r;
    for (int i = 0; i < n; ++i) r.push_back({i * per, i * per + per - 1});
    r.back().second = lines - 1;
    return r;
  };
  struct Case {
    int64_t threads;
    int64_t lines;
    Ranges expect;
  } cases[] = {
      {1, 10, {{0, 9}}},
      {3, 10, {{0, 2}, {3, 5}, {6, 9}}},
      {4, 10, {{0, 1}, {2, 3}, {4, 5}, {6, 9}}},
      {4, 2, {{0, -1}, {0, -1}, {0, -1}, {0, 1}}},  // fewer lines than parts
      {2, 0, {{0, -1}, {0, -1}}},                   // no lines: empty parts still run
      {32, 1000, even(32, 31, 1000)},
      {100, 1000, even(32, 31, 1000)},  // capped at 32 parts
      {0, 5, {{0, 4}}},                 // no thread count: one part
      {-3, 5, {{0, 4}}},
      {3, -7, {{0, -1}, {0, -1}, {0, -1}}},  // a negative count is no lines
  };
  const std::thread::id caller = std::this_thread::get_id();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threads " << c.threads << ", lines " << c.lines);
    SplitJob job;
    ASSERT_TRUE(RunThreads(c.threads, c.lines, &job, RecordPart));
    for (size_t i = 0; i < kMaxThreadParts; ++i) {
      const PartRecord& p = job.parts[i];
      if (i >= c.expect.size()) {
        EXPECT_EQ(p.runs, 0) << "part " << i;
        continue;
      }
      EXPECT_EQ(p.runs, 1) << "part " << i;
      EXPECT_EQ(p.first, c.expect[i].first) << "part " << i;
      EXPECT_EQ(p.last, c.expect[i].second) << "part " << i;
      EXPECT_EQ(p.onWorker, 1);
      EXPECT_EQ(p.job, &job);
      EXPECT_NE(p.thread, caller) << "part " << i << " ran on the calling thread";
    }
  }
}

// Every part waits until all of them have arrived: this returns only when
// the parts really run at the same time.
struct Barrier {
  explicit Barrier(int n) : expected(n) {}
  std::mutex mutex;
  std::condition_variable cv;
  int arrived = 0;
  const int expected;
  std::atomic<int> timedOut{0};
};

void MeetAtBarrier(int64_t, int64_t, int64_t, int8_t, const void* job) {
  auto* b = static_cast<Barrier*>(const_cast<void*>(job));
  std::unique_lock<std::mutex> lock(b->mutex);
  if (++b->arrived == b->expected) b->cv.notify_all();
  if (!b->cv.wait_for(lock, 30s, [b] { return b->arrived == b->expected; })) ++b->timedOut;
}

TEST_F(Threads, PartsRunAtTheSameTime) {
  // 32 parts is more than most machines have cores, so this also needs the
  // queue to add workers while all of its workers are waiting.
  for (int n : {4, 32}) {
    Barrier barrier(n);
    ASSERT_TRUE(RunThreads(n, 64, &barrier, MeetAtBarrier));
    EXPECT_EQ(barrier.arrived, n);
    EXPECT_EQ(barrier.timedOut.load(), 0) << n << " parts did not all run at once";
  }
}

// The caller must see every write the workers made before they finished.
struct FillJob {
  std::vector<uint32_t>* pixels;
  int64_t width;
};

void FillRows(int64_t first, int64_t last, int64_t, int8_t, const void* job) {
  auto* j = static_cast<const FillJob*>(job);
  for (int64_t y = first; y <= last; ++y)
    for (int64_t x = 0; x < j->width; ++x)
      (*j->pixels)[static_cast<size_t>(y * j->width + x)] = static_cast<uint32_t>(y * 65536 + x);
}

TEST_F(Threads, CallerSeesEveryLineTheWorkersWrote) {
  const int64_t width = 257, lines = 1031;
  std::vector<uint32_t> pixels(static_cast<size_t>(width * lines), 0xDEADBEEF);
  FillJob job{&pixels, width};
  ASSERT_TRUE(RunThreads(7, lines, &job, FillRows));
  size_t wrong = 0;
  for (int64_t y = 0; y < lines; ++y)
    for (int64_t x = 0; x < width; ++x)
      wrong += pixels[static_cast<size_t>(y * width + x)] != static_cast<uint32_t>(y * 65536 + x);
  EXPECT_EQ(wrong, 0u);
}

// A job that keeps running until the caller has yielded a number of times,
// so the waiting loop is seen at work.
struct WaitingJob {
  std::atomic<int> yields{0};
  std::atomic<int> idles{0};
  std::atomic<int> idlesOffCaller{0};
  std::atomic<int> runs{0};
  std::atomic<bool> gaveUp{false};
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<std::thread::id> worker{};  // parts of one run may share the job
  int yieldsToWaitFor = 5;

  void Work() {
    worker.store(std::this_thread::get_id());
    auto until = std::chrono::steady_clock::now() + 30s;
    while (yields.load() < yieldsToWaitFor) {
      if (std::chrono::steady_clock::now() > until) {
        gaveUp = true;
        break;
      }
      std::this_thread::sleep_for(100us);
    }
    ++runs;
  }
};

void WaitingWork(const void* data) { static_cast<WaitingJob*>(const_cast<void*>(data))->Work(); }
void CountIdle(const void* data) {
  auto* j = static_cast<WaitingJob*>(const_cast<void*>(data));
  ++j->idles;
  if (std::this_thread::get_id() != j->caller) ++j->idlesOffCaller;
}
void WaitingPart(int64_t, int64_t, int64_t, int8_t, const void* job) {
  static_cast<WaitingJob*>(const_cast<void*>(job))->Work();
}

TEST_F(Threads, RunThreadedYieldsAndIdlesOnTheCallerWhileWaiting) {
  WaitingJob job;
  th::ScopedYieldHook hook([&job] { ++job.yields; });
  host.ResetCounters();
  RunThreaded(&job, WaitingWork, CountIdle);

  EXPECT_FALSE(job.gaveUp);
  EXPECT_EQ(job.runs.load(), 1);
  EXPECT_NE(job.worker.load(), job.caller);
  int yields = host.Calls("REALYieldToRB");
  EXPECT_EQ(yields, job.yields.load());
  EXPECT_GE(yields, job.yieldsToWaitFor + 1);
  // One yield before the first look and one after the last; in between a
  // yield, a sleep and an idle call per look that found the job running;
  // then a last idle call.
  EXPECT_EQ(job.idles.load(), yields - 1);
  EXPECT_EQ(job.idlesOffCaller.load(), 0);
}

TEST_F(Threads, RunThreadsYieldsWhileWaiting) {
  WaitingJob job;
  th::ScopedYieldHook hook([&job] { ++job.yields; });
  host.ResetCounters();
  ASSERT_TRUE(RunThreads(3, 30, &job, WaitingPart));
  EXPECT_FALSE(job.gaveUp);
  EXPECT_EQ(job.runs.load(), 3);
  EXPECT_GE(host.Calls("REALYieldToRB"), job.yieldsToWaitFor);
}

// A job that is over by the time the caller first looks: the caller's first
// yield holds it until the work has returned, and a little longer for the
// worker to set the done flag.
struct QuickJob {
  std::atomic<bool> finished{false};
  std::atomic<int> idles{0};
};

void QuickWork(const void* data) { static_cast<QuickJob*>(const_cast<void*>(data))->finished = true; }
void QuickIdle(const void* data) { ++static_cast<QuickJob*>(const_cast<void*>(data))->idles; }
void QuickPart(int64_t, int64_t, int64_t, int8_t, const void* job) { QuickWork(job); }

TEST_F(Threads, AFinishedJobCostsNoWaiting) {
  QuickJob job;
  th::ScopedYieldHook hook([&job] {
    auto until = std::chrono::steady_clock::now() + 30s;
    while (!job.finished && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);
  });
  host.ResetCounters();
  RunThreaded(&job, QuickWork, QuickIdle);
  EXPECT_EQ(host.Calls("REALYieldToRB"), 2);  // before and after the one look
  EXPECT_EQ(job.idles.load(), 1);

  job.finished = false;
  host.ResetCounters();
  ASSERT_TRUE(RunThreads(1, 10, &job, QuickPart));
  EXPECT_EQ(host.Calls("REALYieldToRB"), 1);  // no yield after the last part
}

TEST_F(Threads, MissingWorkStillCountsAsDone) {
  RunThreaded(nullptr, nullptr, nullptr);
  ASSERT_TRUE(RunThreads(4, 8, nullptr, nullptr));
}

// Run with REALYieldToRB hidden from the start (see CMakeLists.txt): the
// wait goes on by sleeping, and the host is asked for the service again at
// every yield.
TEST_F(Threads, WaitsWithoutYieldService) {
  if (!host.settings().hidden.count("REALYieldToRB")) GTEST_SKIP() << "needs TESTHOST_HIDE";
  WaitingJob job;
  job.yieldsToWaitFor = 0;
  int before = host.Lookups("REALYieldToRB");
  RunThreaded(&job, WaitingWork, CountIdle);
  ASSERT_TRUE(RunThreads(2, 4, &job, WaitingPart));
  EXPECT_EQ(job.runs.load(), 3);
  EXPECT_EQ(host.Calls("REALYieldToRB"), 0);
  EXPECT_GE(host.Lookups("REALYieldToRB") - before, 3);
}

}  // namespace
