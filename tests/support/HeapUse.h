// Heap bytes a piece of code takes, read through the sanitizers' allocator
// hooks (every allocation, libraries' too). A build without the sanitizers
// counts nothing and answers -1.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

extern "C" {
__attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
__attribute__((weak)) std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace testsupport {

struct CHeapUse {
    // The most held at once beyond what was held before; -1 when not counted.
    std::int64_t peak = -1;
    // Every allocation summed (a bound of the peak); -1 when not counted.
    std::int64_t allocated = -1;
};

namespace heapuse {
inline std::atomic<bool> counting{false};
inline std::atomic<std::int64_t> live{0}, peak{0}, allocated{0};

inline void onMalloc(const volatile void*, std::size_t size)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    allocated += std::int64_t(size);
    const std::int64_t now = live += std::int64_t(size);
    std::int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

inline void onFree(const volatile void* p)
{
    // Frees of blocks made before count too: the peak is a lower bound.
    if (p && counting.load(std::memory_order_relaxed))
        live -= std::int64_t(__sanitizer_get_allocated_size(p));
}
} // namespace heapuse

// What run takes of the heap.
inline CHeapUse heapUse(const std::function<void()>& run)
{
    using namespace heapuse;
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                               __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    live = 0;
    peak = 0;
    allocated = 0;
    counting = hooked;
    try {
        run();
    } catch (...) {
        counting = false;
        throw;
    }
    counting = false;
    return hooked ? CHeapUse{peak.load(), allocated.load()} : CHeapUse{};
}

} // namespace testsupport
