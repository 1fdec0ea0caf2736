// REALYieldToRB in the test host: every call is counted (host.Calls) and a
// call from any thread but the host's is a ledger violation.  A test can
// also run its own code at each yield, for instance to see what the caller
// does while it waits.
#pragma once

#include <functional>

namespace th {

// Runs hook at every REALYieldToRB, on the yielding thread, after the call
// was counted and outside the host's lock.  An empty hook removes it.
void SetYieldHook(std::function<void()> hook);

// Removes the hook when it goes out of scope.
class ScopedYieldHook {
 public:
  explicit ScopedYieldHook(std::function<void()> hook) { SetYieldHook(std::move(hook)); }
  ~ScopedYieldHook() { SetYieldHook(nullptr); }
  ScopedYieldHook(const ScopedYieldHook&) = delete;
  ScopedYieldHook& operator=(const ScopedYieldHook&) = delete;
};

}  // namespace th
