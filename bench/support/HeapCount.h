// The counting allocator of the benchmark binary: its global operator new
// and delete count heap calls and bytes while counting is on. Live bytes use
// the allocator's usable size, so they include its rounding.
#pragma once

#include <atomic>
#include <cstdint>

namespace benchsupport {

struct CHeapCount {
    std::atomic<bool> on{false};
    std::atomic<std::int64_t> allocations{0};
    std::atomic<std::int64_t> frees{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<std::int64_t> live{0};

    void start()
    {
        allocations = 0;
        frees = 0;
        bytes = 0;
        live = 0;
        on = true;
    }
    void stop() { on = false; }
};

CHeapCount& heapCount();

} // namespace benchsupport
