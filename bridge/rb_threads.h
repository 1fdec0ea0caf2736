// Background jobs: work handed to the process-wide concurrent queue while the
// calling (host) thread waits, yielding to the host every millisecond so the
// application stays responsive.
#pragma once

#include <cstdint>

// The work of one part of RunThreads: lines firstLine .. lastLine inclusive
// (lastLine = firstLine - 1 for an empty part), the part's index, whether it
// runs on a queue worker, and the caller's job record.
typedef void (*ThreadWorkFunction)(int64_t firstLine, int64_t lastLine, int64_t index, int8_t onWorker,
                                   const void* job);
// The work (and the optional idle callback) of RunThreaded.
typedef void (*ThreadedWorkFunction)(const void* data);

// Counts the parts of a run that have finished and wakes the waiting thread
// as soon as the last one has, rather than at its next poll.  It lives in
// the caller's frame, and the caller does not leave before every part has
// been counted, so no part can touch it after it is gone.
struct RunWaiter;

// The state of one RunThreaded call; lives in the caller's frame.
struct RunThreadData {
  const void* data = nullptr;
  ThreadedWorkFunction work = nullptr;
  ThreadedWorkFunction idle = nullptr;
  RunWaiter* waiter = nullptr;
};

// The state of one part of a RunThreads call.
struct ThreadData {
  int64_t index = 0;
  int8_t onWorker = 0;
  bool done = false;  // guarded by the waiter's mutex
  int64_t firstLine = 0;
  int64_t lastLine = -1;
  const void* job = nullptr;
  ThreadWorkFunction work = nullptr;
  RunWaiter* waiter = nullptr;

  // Runs the part on the calling thread, then marks it done.  The record is
  // not touched again after that: the waiting thread may free it at once.
  void Run();
};

// Runs work(data) once on a background worker and returns when it has
// finished.  While waiting, the calling thread yields to the host, waits up
// to 1 ms (less when the work finishes meanwhile) and calls idle(data) (when
// given) in turn, and once more of each after the work has finished.
void RunThreaded(const void* data, ThreadedWorkFunction work, ThreadedWorkFunction idle);

// Runs work over lines 0 .. lines-1 split into min(threads, 32) contiguous
// parts, in parallel on queue workers, and returns when every part has
// finished.  The last part takes the remainder of the division.  threads
// below 1 counts as 1 and lines below 0 as 0.  Returns false, having run
// nothing, when the parts could not be set up.
bool RunThreads(int64_t threads, int64_t lines, const void* job, ThreadWorkFunction work);

// The most parts RunThreads splits work into.
constexpr int64_t kMaxThreadParts = 32;
