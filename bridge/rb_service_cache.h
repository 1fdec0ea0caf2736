// How a service wrapper finds its host service: one cache per service,
// filled on the first successful lookup and kept for the process.  A missing
// service is not remembered, so the next call asks the resolver again.
#pragma once

#include <atomic>

#include "rb_host.h"

namespace zvk {

// A cache is read from any thread (lcms2 may report errors from a worker),
// so it is an atomic word; every thread that looks a service up stores the
// same address.
template <typename Fn>
inline Fn FindService(std::atomic<void*>& cache, const char* name) {
  void* p = cache.load(std::memory_order_acquire);
  if (p == nullptr) {
    p = REALLookupService(name);
    if (p != nullptr) cache.store(p, std::memory_order_release);
  }
  return reinterpret_cast<Fn>(p);
}

}  // namespace zvk

// Declares the cache of one service and an accessor cacheFn() that returns
// the service's entry point or NULL.  Use inside an unnamed namespace.
#define ZVK_SERVICE(cache, serviceName, type) \
  std::atomic<void*> cache{nullptr};          \
  inline type cache##Fn() { return zvk::FindService<type>(cache, serviceName); }

// Calls the service when the host has it; else does nothing / returns 0.
#define CALL_VOID(cache, ...) \
  if (auto fn = cache##Fn()) fn(__VA_ARGS__)
#define CALL_RESULT(cache, ...)                      \
  if (auto fn = cache##Fn()) return fn(__VA_ARGS__); \
  return {}
