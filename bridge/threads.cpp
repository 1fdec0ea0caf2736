// Background jobs on the default-priority global queue.  The calling thread
// never blocks on the workers for long: it polls their done flags, yielding
// to the host at least every millisecond, so the host keeps running its own
// work while a job runs.  Between polls it waits on a condition that the
// last part to finish signals, so a run that ends between two polls is not
// kept waiting for the rest of the millisecond.
#include "rb_threads.h"

#include <dispatch/dispatch.h>
#include <time.h>

#include <new>

#include "rb_host.h"

namespace {

pthread_mutex_t* NewMutex() {
  auto* m = new (std::nothrow) pthread_mutex_t;
  if (m != nullptr && pthread_mutex_init(m, nullptr) != 0) {
    delete m;
    m = nullptr;
  }
  return m;
}

void FreeMutex(pthread_mutex_t*& m) {
  if (m == nullptr) return;
  pthread_mutex_destroy(m);
  delete m;
  m = nullptr;
}

// The flag is atomic as well as guarded, so that it passes safely from the
// worker even when no mutex could be made; the release store makes every
// write of the work visible to the thread that reads the flag as set.
void SetDone(pthread_mutex_t* m, std::atomic<uint8_t>& done) {
  if (m) pthread_mutex_lock(m);
  done.store(1, std::memory_order_release);
  if (m) pthread_mutex_unlock(m);
}

bool IsDone(pthread_mutex_t* m, const std::atomic<uint8_t>& done) {
  if (m) pthread_mutex_lock(m);
  bool d = done.load(std::memory_order_acquire) != 0;
  if (m) pthread_mutex_unlock(m);
  return d;
}

void SleepOneMillisecond() {
  timespec ts{0, 1000000};
  nanosleep(&ts, nullptr);
}

}  // namespace

struct RunWaiter {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int64_t remaining = 0;
  bool ready = false;

  explicit RunWaiter(int64_t parts) : remaining(parts) {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return;
    bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_mutex_init(&mutex, nullptr) == 0;
    if (ok && pthread_cond_init(&cond, &attr) != 0) {
      pthread_mutex_destroy(&mutex);
      ok = false;
    }
    pthread_condattr_destroy(&attr);
    ready = ok;
  }
  ~RunWaiter() {
    if (!ready) return;
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
  }
  RunWaiter(const RunWaiter&) = delete;
  RunWaiter& operator=(const RunWaiter&) = delete;

  // Called by each part when it has finished, after its done flag is set.
  // Nothing of the part's record is touched afterwards.
  void PartFinished() {
    if (!ready) return;
    pthread_mutex_lock(&mutex);
    if (--remaining <= 0) pthread_cond_signal(&cond);
    pthread_mutex_unlock(&mutex);
  }

  // Waits until every part has been through PartFinished, so that the
  // waiter can go.  Called once the done flags are all set, so at most the
  // few instructions between a flag and PartFinished are waited for.
  void WaitAllFinished() {
    if (!ready) return;
    pthread_mutex_lock(&mutex);
    while (remaining > 0) pthread_cond_wait(&cond, &mutex);
    pthread_mutex_unlock(&mutex);
  }

  // Waits until every part has finished or 1 ms has passed.
  void WaitUpToOneMillisecond() {
    if (!ready) {
      SleepOneMillisecond();
      return;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
    pthread_mutex_lock(&mutex);
    while (remaining > 0) {
      if (pthread_cond_timedwait(&cond, &mutex, &deadline) != 0) break;
    }
    pthread_mutex_unlock(&mutex);
  }
};

namespace {

void Pause(RunWaiter* waiter) {
  if (waiter != nullptr) {
    waiter->WaitUpToOneMillisecond();
  } else {
    SleepOneMillisecond();
  }
}

dispatch_queue_t DefaultQueue() {
  return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
}

// ---------------------------------------------------------------- RunThreaded

extern "C" void RunThreadedJob(void* context) {
  auto* d = static_cast<RunThreadData*>(context);
  if (d->work) {
    d->work(d->data);
  } else {
    ZVK_TRACE("%s%s", "No work?");
  }
  RunWaiter* waiter = d->waiter;
  SetDone(d->mutex, d->done);
  if (waiter) waiter->PartFinished();
}

void RunThreadedBlocks(RunThreadData* d) {
  ZVK_TRACE("%s%s %p", "RunThreadedBlocks", d->data);
  dispatch_async_f(DefaultQueue(), d, RunThreadedJob);
}

void WaitForThreads(RunThreadData* d) {
  ZVK_TRACE("%s%s", "WaitForThreads");
  REALYieldToRB();
  while (!IsDone(d->mutex, d->done)) {
    REALYieldToRB();
    Pause(d->waiter);
    if (d->idle) d->idle(d->data);
  }
  REALYieldToRB();
  if (d->idle) d->idle(d->data);
}

// ---------------------------------------------------------------- RunThreads

extern "C" void ThreadDataJob(void* context) { static_cast<ThreadData*>(context)->Run(); }

void InitThread(int64_t index, ThreadData* t) {
  ZVK_TRACE("%s%s %lld, %lld, %lld", "InitThread", static_cast<long long>(index),
            static_cast<long long>(t->firstLine), static_cast<long long>(t->lastLine));
  t->index = index;
  t->onWorker = 1;
  dispatch_async_f(DefaultQueue(), t, ThreadDataJob);
}

void StartThreads(ThreadData* parts, int64_t n) {
  for (int64_t i = 0; i < n; ++i) InitThread(i, &parts[i]);
}

void WaitForThreads(ThreadData* parts, int64_t n) {
  ZVK_TRACE("%s%s %lld", "WaitForThreads", static_cast<long long>(n));
  REALYieldToRB();
  for (int64_t i = 0; i < n; ++i) {
    while (!IsDone(parts[i].mutex, parts[i].done)) {
      REALYieldToRB();
      Pause(parts[i].waiter);
    }
  }
}

ThreadData* CreateJobs(int64_t n) {
  auto* parts = new (std::nothrow) ThreadData[static_cast<size_t>(n)];
  if (parts == nullptr) return nullptr;
  for (int64_t i = 0; i < n; ++i) parts[i].mutex = NewMutex();
  return parts;
}

void FreeJobs(ThreadData* parts, int64_t n) {
  for (int64_t i = 0; i < n; ++i) FreeMutex(parts[i].mutex);
  delete[] parts;
}

}  // namespace

void ThreadData::Run() {
  if (work) {
    work(firstLine, lastLine, index, onWorker, job);
  } else {
    ZVK_TRACE("%s%s %lld", "No work?", static_cast<long long>(index));
  }
  // The waiting thread may free this record as soon as done is set.
  RunWaiter* w = waiter;
  SetDone(mutex, done);
  if (w) w->PartFinished();
}

void RunThreaded(const void* data, ThreadedWorkFunction work, ThreadedWorkFunction idle) {
  RunThreadData d;
  d.data = data;
  d.work = work;
  d.idle = idle;
  d.mutex = NewMutex();
  RunWaiter waiter(1);
  d.waiter = &waiter;
  RunThreadedBlocks(&d);
  WaitForThreads(&d);
  waiter.WaitAllFinished();
  FreeMutex(d.mutex);
}

bool RunThreads(int64_t threads, int64_t lines, const void* job, ThreadWorkFunction work) {
  // A part count below 1 would divide by zero, and a negative line count
  // would hand out negative line numbers.
  int64_t n = threads < 1 ? 1 : (threads > kMaxThreadParts ? kMaxThreadParts : threads);
  if (lines < 0) lines = 0;

  ThreadData* parts = CreateJobs(n);
  if (parts == nullptr) {
    ZVK_TRACE("%s%s", "Failed to create thread data.");
    return false;
  }
  RunWaiter waiter(n);
  int64_t per = lines / n;
  for (int64_t i = 0; i < n; ++i) {
    parts[i].waiter = &waiter;
    parts[i].firstLine = i * per;
    parts[i].lastLine = i * per + per - 1;
    parts[i].job = job;
    parts[i].work = work;
  }
  parts[n - 1].lastLine = lines - 1;

  StartThreads(parts, n);
  WaitForThreads(parts, n);
  waiter.WaitAllFinished();
  FreeJobs(parts, n);
  return true;
}
