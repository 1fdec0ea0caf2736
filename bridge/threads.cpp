// Background jobs on the default-priority global queue.  The calling thread
// never blocks on the workers for long: it polls whether they are done,
// yielding to the host at least every millisecond, so the host keeps running
// its own work while a job runs.  Between polls it waits on a condition that
// the last part to finish signals, so a run that ends between two polls is
// not kept waiting for the rest of the millisecond.
//
// One mutex per run guards every done flag and the count of parts still
// running.  A part marks itself done and counts itself off in one critical
// section, and the caller leaves only once the count is zero, so a part
// never reaches a record (its own or the waiter) that the caller has freed.
#include <dispatch/dispatch.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "rb_allocation.h"
#include "rb_host.h"
#include "rb_threads.h"

struct RunWaiter {
  std::mutex mutex;
  std::condition_variable finished;
  int64_t remaining;

  explicit RunWaiter(int64_t parts) : remaining(parts) {}
  RunWaiter(const RunWaiter&) = delete;
  RunWaiter& operator=(const RunWaiter&) = delete;

  // Called by each part when it has finished; `done` is its flag.  Nothing
  // of the part's record or of the waiter is touched after the unlock.
  void PartFinished(bool* done) {
    std::lock_guard<std::mutex> lock(mutex);
    if (done != nullptr) *done = true;
    if (--remaining <= 0) finished.notify_all();
  }

  bool IsDone(const bool* done) {
    std::lock_guard<std::mutex> lock(mutex);
    return done != nullptr ? *done : remaining <= 0;
  }

  // Waits until every part has finished or 1 ms has passed.
  void WaitUpToOneMillisecond() {
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait_for(lock, std::chrono::milliseconds(1), [this] { return remaining <= 0; });
  }

  // Waits until every part has been counted off, so that the waiter and the
  // parts' records can go.
  void WaitAllFinished() {
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return remaining <= 0; });
  }
};

namespace {

// A waiter for `parts` parts; nil when none could be made (the run is then
// not started).
std::unique_ptr<RunWaiter> NewWaiter(int64_t parts) {
  try {
    return std::unique_ptr<RunWaiter>(new RunWaiter(parts));
  } catch (...) {
    return nullptr;
  }
}

dispatch_queue_t DefaultQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0); }

// Work may come from C++ code; nothing it throws leaves the worker.
template <typename Work>
void RunGuarded(Work work) {
  try {
    work();
  } catch (...) {
    ZVK_TRACE("%s%s", "background work threw");
  }
}

// ---------------------------------------------------------------- RunThreaded

extern "C" void RunThreadedJob(void* context) {
  auto* d = static_cast<RunThreadData*>(context);
  if (d->work) {
    RunGuarded([d] { d->work(d->data); });
  } else {
    ZVK_TRACE("%s%s", "No work?");
  }
  d->waiter->PartFinished(nullptr);
}

void WaitForThreads(RunThreadData* d) {
  ZVK_TRACE("%s%s", "WaitForThreads");
  REALYieldToRB();
  while (!d->waiter->IsDone(nullptr)) {
    REALYieldToRB();
    d->waiter->WaitUpToOneMillisecond();
    if (d->idle) d->idle(d->data);
  }
  REALYieldToRB();
  if (d->idle) d->idle(d->data);
}

// ---------------------------------------------------------------- RunThreads

extern "C" void ThreadDataJob(void* context) { static_cast<ThreadData*>(context)->Run(); }

void StartThreads(ThreadData* parts, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    ThreadData* t = &parts[i];
    ZVK_TRACE("%s%s %lld, %lld, %lld", "InitThread", static_cast<long long>(i), static_cast<long long>(t->firstLine),
              static_cast<long long>(t->lastLine));
    t->index = i;
    t->onWorker = 1;
    dispatch_async_f(DefaultQueue(), t, ThreadDataJob);
  }
}

void WaitForThreads(ThreadData* parts, int64_t n, RunWaiter* waiter) {
  ZVK_TRACE("%s%s %lld", "WaitForThreads", static_cast<long long>(n));
  REALYieldToRB();
  for (int64_t i = 0; i < n; ++i) {
    while (!waiter->IsDone(&parts[i].done)) {
      REALYieldToRB();
      waiter->WaitUpToOneMillisecond();
    }
  }
}

}  // namespace

void ThreadData::Run() {
  if (work) {
    RunGuarded([this] { work(firstLine, lastLine, index, onWorker, job); });
  } else {
    ZVK_TRACE("%s%s %lld", "No work?", static_cast<long long>(index));
  }
  // The waiting thread may free this record as soon as it is counted off.
  waiter->PartFinished(&done);
}

void RunThreaded(const void* data, ThreadedWorkFunction work, ThreadedWorkFunction idle) {
  std::unique_ptr<RunWaiter> waiter = NewWaiter(1);
  if (!waiter) {
    // Without a waiter the work cannot be watched from here; it runs on
    // this thread instead of not at all.
    ZVK_TRACE("%s%s", "RunThreaded runs inline");
    if (work) RunGuarded([&] { work(data); });
    if (idle) idle(data);
    return;
  }
  RunThreadData d;
  d.data = data;
  d.work = work;
  d.idle = idle;
  d.waiter = waiter.get();
  ZVK_TRACE("%s%s %p", "RunThreadedBlocks", data);
  dispatch_async_f(DefaultQueue(), &d, RunThreadedJob);
  WaitForThreads(&d);
  waiter->WaitAllFinished();
}

bool RunThreads(int64_t threads, int64_t lines, const void* job, ThreadWorkFunction work) {
  // A part count below 1 would divide by zero, and a negative line count
  // would hand out negative line numbers.
  int64_t n = threads < 1 ? 1 : (threads > kMaxThreadParts ? kMaxThreadParts : threads);
  if (lines < 0) lines = 0;

  std::unique_ptr<ThreadData[]> parts(AllocationRefused(static_cast<size_t>(n) * sizeof(ThreadData))
                                          ? nullptr
                                          : new (std::nothrow) ThreadData[static_cast<size_t>(n)]);
  std::unique_ptr<RunWaiter> waiter = parts ? NewWaiter(n) : nullptr;
  if (!parts || !waiter) {
    ZVK_TRACE("%s%s", "Failed to create thread data.");
    return false;
  }
  int64_t per = lines / n;
  for (int64_t i = 0; i < n; ++i) {
    parts[i].waiter = waiter.get();
    parts[i].firstLine = i * per;
    parts[i].lastLine = i * per + per - 1;
    parts[i].job = job;
    parts[i].work = work;
  }
  parts[n - 1].lastLine = lines - 1;

  StartThreads(parts.get(), n);
  WaitForThreads(parts.get(), n, waiter.get());
  waiter->WaitAllFinished();
  return true;
}
