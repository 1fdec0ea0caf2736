// AllocateZeroed and the test host's say in it.
#include <atomic>

#include "rb_allocation.h"
#include "rb_host.h"

namespace {

using RefusesAllocation_t = RBBoolean (*)(uint64_t bytes);

// Looked up once, at the first buffer after the resolver came: unlike the
// host's services, a missing one is remembered, so that a real host pays one
// lookup per process and nothing per buffer.
RefusesAllocation_t Refuses() {
  static std::atomic<int> state{0};  // 0 not asked, 1 asked
  static std::atomic<RefusesAllocation_t> fn{nullptr};
  if (state.load(std::memory_order_acquire) == 0 && gResolver != nullptr) {
    fn.store(reinterpret_cast<RefusesAllocation_t>(REALLookupService("TestHostRefusesAllocation")),
             std::memory_order_relaxed);
    state.store(1, std::memory_order_release);
  }
  return fn.load(std::memory_order_relaxed);
}

}  // namespace

bool AllocationRefused(size_t bytes) {
  RefusesAllocation_t refuses = Refuses();
  return refuses != nullptr && refuses(static_cast<uint64_t>(bytes));
}

void* AllocateZeroed(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  if (AllocationRefused(count * size)) return nullptr;
  return std::calloc(count, size);
}
