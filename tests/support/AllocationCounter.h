#pragma once

// Replaces the global allocation functions of the test program that includes this header (include
// it in exactly one source file of a program) so that a test can prove a code path allocates nothing.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free, which the compiler cannot see once it inlines them.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace quillotone::testing
{
inline std::atomic<bool> countAllocations { false };
inline std::atomic<long> allocationCount { 0 };

inline void* countedAllocation (std::size_t size, std::size_t alignment = 0)
{
    if (countAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    void* p = nullptr;
    if (alignment > alignof (std::max_align_t))
        p = std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    else
        p = std::malloc (size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Counts the heap allocations made while it lives.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() { allocationCount = 0; countAllocations = true; }
    ~ScopedAllocationCount() { countAllocations = false; }
    long count() const { return allocationCount.load(); }
};
} // namespace quillotone::testing

void* operator new (std::size_t size) { return quillotone::testing::countedAllocation (size); }
void* operator new[] (std::size_t size) { return quillotone::testing::countedAllocation (size); }
void* operator new (std::size_t size, std::align_val_t a) { return quillotone::testing::countedAllocation (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return quillotone::testing::countedAllocation (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return quillotone::testing::countedAllocation (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return quillotone::testing::countedAllocation (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
