/*
 * Replaces the global operator new and delete with versions that count. The forms of new end in
 * one of two CountedAllocate overloads, plain or aligned, and all forms of delete end in
 * CountedFree, so the two counters stay comparable whichever form a caller uses. The query
 * functions only read these counters. Memory taken from malloc directly isn't counted.
 */
#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> allocations_made{0};
std::atomic<int64_t> allocations_freed{0};

void* CountedAllocate(std::size_t size) {
  // malloc(0) may return null, which would be mistaken for exhausted memory, so an empty request
  // asks for one byte.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  // Counted only after success, so a failed request doesn't look like a live allocation. Relaxed
  // order is enough, as the counters guard no other data.
  allocations_made.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

void* CountedAllocate(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment, so it's rounded up: 100 bytes
  // at alignment 64 become (100 + 63) / 64 * 64 = 128.
  void* memory = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (memory == nullptr) throw std::bad_alloc();
  allocations_made.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

void CountedFree(void* memory) noexcept {
  // Deleting null is allowed and matches no allocation, so it mustn't be counted.
  if (memory == nullptr) return;
  allocations_freed.fetch_add(1, std::memory_order_relaxed);
  // free accepts memory from both malloc and aligned_alloc, which is why one function serves every
  // form of delete.
  std::free(memory);
}

}  // namespace

namespace qarn::contract {

// Reads the two counters one after the other, so the result is exact only while no other thread
// allocates or frees.
int64_t LiveHeapAllocations() {
  return allocations_made.load(std::memory_order_relaxed) -
         allocations_freed.load(std::memory_order_relaxed);
}

int64_t HeapAllocationsMade() { return allocations_made.load(std::memory_order_relaxed); }

}  // namespace qarn::contract

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return CountedAllocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return CountedAllocate(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // This form reports failure by returning null; an exception leaving the noexcept function would
  // end the program.
  try {
    return CountedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { CountedFree(memory); }
void operator delete[](void* memory) noexcept { CountedFree(memory); }
void operator delete(void* memory, std::size_t) noexcept { CountedFree(memory); }
void operator delete[](void* memory, std::size_t) noexcept { CountedFree(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { CountedFree(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { CountedFree(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { CountedFree(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  CountedFree(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { CountedFree(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { CountedFree(memory); }
