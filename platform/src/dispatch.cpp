// libdispatch stand-in: one process-wide pool of worker threads behind every
// global queue.
//
// The pool keeps as many workers running as the machine has cores.  Workers
// are started on demand up to that width.  When every worker is taken and
// jobs are waiting, a supervisor looks at how much processor time the busy
// workers actually get: a worker that is blocked (for instance waiting for
// another job still in the queue) gets none, and for each such stall the
// pool adds a worker, so that jobs that wait on jobs cannot deadlock.  Extra
// workers leave again once they have been idle for a while.
#include <dispatch/dispatch.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Job {
  dispatch_function_t work;
  void* context;
};

struct Worker {
  clockid_t clock{};
  bool hasClock = false;
  bool busy = false;
  int64_t sampledCpuNs = 0;
};

constexpr auto kStallWindow = std::chrono::milliseconds(5);
// A busy worker that got less processor time than this during a stall
// window counts as blocked.
constexpr int64_t kRunningCpuNs = 1000000;
constexpr auto kExtraWorkerLinger = std::chrono::seconds(1);

int64_t CpuNs(const Worker& w) {
  if (!w.hasClock) return -1;
  timespec ts{};
  if (clock_gettime(w.clock, &ts) != 0) return -1;
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Pool {
 public:
  Pool() : baseWidth_(std::max(1u, std::thread::hardware_concurrency())) {}

  void Enqueue(dispatch_function_t work, void* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    long freeIdle = idle_ - static_cast<long>(jobs_.size());
    jobs_.push_back(Job{work, context});
    if (freeIdle > 0) {
      workCv_.notify_one();
    } else if (static_cast<long>(workers_.size()) < baseWidth_) {
      SpawnLocked(false);
    }
    StartSupervisorLocked();
    supervisorCv_.notify_one();
  }

  void Stats(PlatformDispatchStats* s) {
    std::lock_guard<std::mutex> lock(mutex_);
    s->baseWidth = baseWidth_;
    s->threads = static_cast<long>(workers_.size());
    s->idle = idle_;
    s->pending = static_cast<long>(jobs_.size());
    s->grown = grown_;
  }

 private:
  // Called with the lock held.  A failed thread start leaves the job queued;
  // the supervisor tries again at its next look.
  void SpawnLocked(bool extra) {
    auto* w = new Worker;
    workers_.push_back(w);
    try {
      std::thread([this, w] { WorkerMain(w); }).detach();
      if (extra) ++grown_;
    } catch (const std::system_error&) {
      workers_.pop_back();
      delete w;
    }
  }

  void StartSupervisorLocked() {
    if (supervisorStarted_) return;
    try {
      std::thread([this] { SupervisorMain(); }).detach();
      supervisorStarted_ = true;
    } catch (const std::system_error&) {
    }
  }

  void WorkerMain(Worker* w) {
    clockid_t clock;
    bool hasClock = pthread_getcpuclockid(pthread_self(), &clock) == 0;
    std::unique_lock<std::mutex> lock(mutex_);
    w->clock = clock;
    w->hasClock = hasClock;
    for (;;) {
      while (jobs_.empty()) {
        ++idle_;
        bool extra = static_cast<long>(workers_.size()) > baseWidth_;
        bool timedOut = false;
        if (extra) {
          timedOut = workCv_.wait_for(lock, kExtraWorkerLinger) == std::cv_status::timeout;
        } else {
          workCv_.wait(lock);
        }
        --idle_;
        if (timedOut && jobs_.empty() && static_cast<long>(workers_.size()) > baseWidth_) {
          workers_.erase(std::find(workers_.begin(), workers_.end(), w));
          delete w;
          return;
        }
      }
      Job job = jobs_.front();
      jobs_.pop_front();
      w->busy = true;
      lock.unlock();
      job.work(job.context);
      lock.lock();
      w->busy = false;
    }
  }

  bool StalledLocked() const { return !jobs_.empty() && idle_ == 0; }

  void SupervisorMain() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        supervisorCv_.wait(lock);  // Enqueue wakes it
        continue;
      }
      if (!StalledLocked()) {
        // A worker was woken for a job and has not taken it yet; look again
        // shortly, as nobody tells when it has.
        supervisorCv_.wait_for(lock, kStallWindow);
        continue;
      }
      for (Worker* w : workers_) w->sampledCpuNs = w->busy ? CpuNs(*w) : -1;
      supervisorCv_.wait_for(lock, kStallWindow);
      if (!StalledLocked()) continue;
      long running = 0;
      for (Worker* w : workers_) {
        if (!w->busy || w->sampledCpuNs < 0) continue;
        int64_t now = CpuNs(*w);
        if (now >= 0 && now - w->sampledCpuNs >= kRunningCpuNs) ++running;
      }
      if (running < baseWidth_) SpawnLocked(static_cast<long>(workers_.size()) >= baseWidth_);
    }
  }

  const long baseWidth_;
  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable supervisorCv_;
  std::deque<Job> jobs_;
  std::vector<Worker*> workers_;
  long idle_ = 0;
  long grown_ = 0;
  bool supervisorStarted_ = false;
};

// Made on first use and never destroyed: detached workers may still be
// waiting on it while the process exits.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

struct dispatch_queue_s {
  long priority;
};

namespace {

dispatch_queue_s gQueues[] = {{DISPATCH_QUEUE_PRIORITY_HIGH},
                              {DISPATCH_QUEUE_PRIORITY_DEFAULT},
                              {DISPATCH_QUEUE_PRIORITY_LOW},
                              {DISPATCH_QUEUE_PRIORITY_BACKGROUND}};

}  // namespace

extern "C" {

dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags) {
  if (flags != 0) return nullptr;
  for (auto& q : gQueues)
    if (q.priority == identifier) return &q;
  return nullptr;
}

void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
  if (queue == nullptr || work == nullptr) return;
  ThePool().Enqueue(work, context);
}

void PlatformDispatchGetStats(PlatformDispatchStats* stats) {
  if (stats) ThePool().Stats(stats);
}

}  // extern "C"
