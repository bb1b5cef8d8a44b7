// Counts every allocation of the program through replacements of the global
// operator new and delete, for checks that a hot path allocates nothing.
// The replacements are definitions: include this header in exactly one
// source file of a program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace strata_test {

inline std::atomic<int64_t> g_allocations{0};

// Allocations made by the program so far.
inline int64_t AllocationCount() {
  return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace strata_test

// The replacements pair malloc with free; an optimising compiler that
// inlines them would take the pairing for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  strata_test::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
