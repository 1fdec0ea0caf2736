// A small stand-in for the part of libdispatch this project uses: the
// process-wide concurrent queues and dispatch_async_f.  Names and signatures
// are those of the system library, so code written against them builds on
// either.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dispatch_queue_s* dispatch_queue_t;
typedef void (*dispatch_function_t)(void* context);
typedef long dispatch_queue_priority_t;

#define DISPATCH_QUEUE_PRIORITY_HIGH 2
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0
#define DISPATCH_QUEUE_PRIORITY_LOW (-2)
#define DISPATCH_QUEUE_PRIORITY_BACKGROUND INT16_MIN

// The global concurrent queue of a priority.  Every priority shares one pool
// of worker threads here; flags must be 0.  The queue is never released.
CF_EXPORT dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);

// Hands work(context) to the queue and returns at once.  The work always runs
// on a worker thread, never inline on the caller.
CF_EXPORT void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work);

// Test support, not part of libdispatch: the pool's current numbers.
typedef struct {
  long baseWidth;  // workers kept at most while jobs flow (the core count)
  long threads;    // workers alive now
  long idle;       // of those, waiting for a job
  long pending;    // jobs queued and not yet taken
  long grown;      // workers ever added beyond baseWidth to unblock the queue
} PlatformDispatchStats;
CF_EXPORT void PlatformDispatchGetStats(PlatformDispatchStats* stats);

#ifdef __cplusplus
}
#endif
