// The library's own buffers whose size follows its input (texts, tag and
// profile bytes, lists of codes): zero-filled, from calloc, freed with
// std::free.  A test host may answer for the memory, refusing a buffer as a
// host out of memory would, so that tests reach every way out of a failed
// allocation; a real host has no such say, and the library then asks the
// resolver once per process and never again.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// `count` elements of `size` bytes, all zero; nil when there is no memory
// for them (or count x size overflows).
void* AllocateZeroed(size_t count, size_t size);

// Whether the host refuses a buffer of `bytes` (only a test host does), for
// lists that come from the C++ library's own allocator: the caller then
// fails as for std::bad_alloc.
bool AllocationRefused(size_t bytes);

// Owns a buffer from AllocateZeroed.
struct FreeAllocated {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Allocated = std::unique_ptr<T, FreeAllocated>;

// The same for a std::vector: a refused buffer throws std::bad_alloc, which
// the member's guard turns into its failure value.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = AllocateZeroed(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <typename U>
  bool operator==(const ZeroedAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const ZeroedAllocator<U>&) const {
    return false;
  }
};
template <typename T>
using BufferVector = std::vector<T, ZeroedAllocator<T>>;
