#pragma once

// Replaces the global allocation functions of the test program that includes this header (include
// it in exactly one source file of a program) so that a test can prove a code path allocates nothing.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The replacements pair malloc with free, which the compiler cannot see once it inlines them.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace quillotone::testing
{
inline std::atomic<bool> countAllocations { false };
inline std::atomic<long> allocationCount { 0 };

inline void count()
{
    if (countAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

inline void* countedAllocation (std::size_t size)
{
    count();
    void* p = std::malloc (size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Over-aligned blocks come from malloc too (not every C library has aligned_alloc): the block is
// placed at the first aligned address past a pointer to what malloc returned, which the matching
// delete reads back.
inline void* countedAlignedAllocation (std::size_t size, std::size_t alignment)
{
    count();
    alignment = std::max (alignment, alignof (void*));
    auto* raw = static_cast<char*> (std::malloc (size + alignment + sizeof (void*)));
    if (raw == nullptr)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t> (raw + sizeof (void*));
    auto* aligned = reinterpret_cast<char*> ((start + alignment - 1) / alignment * alignment);
    std::memcpy (aligned - sizeof (void*), &raw, sizeof (void*));
    return aligned;
}

inline void alignedFree (void* p) noexcept
{
    if (p == nullptr)
        return;
    void* raw = nullptr;
    std::memcpy (&raw, static_cast<char*> (p) - sizeof (void*), sizeof (void*));
    std::free (raw);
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
void* operator new (std::size_t size, std::align_val_t a) { return quillotone::testing::countedAlignedAllocation (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return quillotone::testing::countedAlignedAllocation (size, static_cast<std::size_t> (a)); }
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
void operator delete (void* p, std::align_val_t) noexcept { quillotone::testing::alignedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { quillotone::testing::alignedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { quillotone::testing::alignedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { quillotone::testing::alignedFree (p); }
