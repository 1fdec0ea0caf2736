// Allocations that fail on request: the k-th allocation the plug-in asks of
// the host gives what a host out of memory gives, so that tests reach the
// plug-in's out-of-memory paths one allocation at a time.  The plug-in's own
// buffers take part through a service no real host has: it asks before each
// one whether the host would refuse it.
#include "internal.h"

namespace th::detail {

bool AllocationFails(const std::string& what) {
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  if (++st.allocations != st.failAllocation) return false;
  st.failedAllocation = what + " (allocation " + std::to_string(st.allocations) + ")";
  return true;
}

namespace {

// Asked from whatever thread the plug-in allocates on, so it takes the host
// lock itself instead of opening a service scope, which would note a call
// from a worker thread as a violation.
RBBoolean RefusesAllocation(uint64_t bytes) {
  {
    std::lock_guard<std::recursive_mutex> g(S().mutex);
    S().calls["TestHostRefusesAllocation"]++;
  }
  return AllocationFails("a buffer of " + std::to_string(bytes) + " bytes of the plug-in's own") ? 1 : 0;
}

void Install(ServiceTable& t) {
  RBBoolean (*fn)(uint64_t) = &RefusesAllocation;
  t.AddRaw("TestHostRefusesAllocation", reinterpret_cast<void*>(fn));
}
ServiceRegistrar registrar(&Install);

}  // namespace
}  // namespace th::detail

namespace th {
using namespace detail;

void Host::FailAllocation(uint64_t k) {
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  st.allocations = 0;
  st.failAllocation = k;
  st.failedAllocation.clear();
}

uint64_t Host::Allocations() const {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  return S().allocations;
}
const std::string& Host::FailedAllocation() const { return S().failedAllocation; }

}  // namespace th
