#include "bench/support/HeapCount.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace benchsupport {

namespace {

CHeapCount counter;

void* countedAlloc(std::size_t size, std::size_t alignment)
{
    if (size == 0)
        size = 1;
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                     : std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    if (counter.on.load(std::memory_order_relaxed)) {
        counter.allocations.fetch_add(1, std::memory_order_relaxed);
        counter.bytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
        counter.live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}

void countedFree(void* p)
{
    if (!p)
        return;
    if (counter.on.load(std::memory_order_relaxed)) {
        counter.frees.fetch_add(1, std::memory_order_relaxed);
        counter.live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    std::free(p);
}

} // namespace

CHeapCount& heapCount() { return counter; }

} // namespace benchsupport

using benchsupport::countedAlloc;
using benchsupport::countedFree;

void* operator new(std::size_t size) { return countedAlloc(size, 0); }
void* operator new[](std::size_t size) { return countedAlloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAlloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlloc(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAlloc(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAlloc(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }
