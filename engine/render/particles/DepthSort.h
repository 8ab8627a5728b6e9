// The depth sort of transparent pieces drawn back to front (particles,
// smoke puffs): pointers sorted by decreasing depth, farthest first.
//
// A quicksort with the middle element as pivot: keys greater than or equal
// to the pivot go left, smaller keys right. Pending ranges wait on an
// explicit stack, the larger range pushed and the smaller processed at once,
// so the stack never holds more than log2(count) ranges. A range of at most
// eight entries is finished by selection sort, which repeatedly moves the
// entry with the smallest depth (the first of equals) to the end of the
// range. Equal depths come out in the order this scheme gives; the same
// input list always gives the same output.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace Brak {

// Sorts items[0..count) by decreasing key(*items[i]); key returns a float.
template <class T, class Key>
void sortByDepth(T** items, std::size_t count, Key key)
{
    constexpr std::size_t smallRange = 8;
    struct CRange {
        std::size_t first;
        std::size_t last; // inclusive
    };
    std::array<CRange, 64> pending;
    std::size_t depth = 0;
    if (count < 2)
        return;
    CRange range{0, count - 1};
    for (;;) {
        const std::size_t size = range.last - range.first + 1;
        if (size <= smallRange) {
            for (std::size_t end = range.last; end > range.first; --end) {
                std::size_t smallest = range.first;
                float smallestKey = key(*items[smallest]);
                for (std::size_t i = range.first + 1; i <= end; ++i) {
                    const float k = key(*items[i]);
                    if (k < smallestKey) {
                        smallest = i;
                        smallestKey = k;
                    }
                }
                std::swap(items[smallest], items[end]);
            }
            if (depth == 0)
                return;
            range = pending[--depth];
            continue;
        }
        // The pivot waits at the end while the rest is split: greater or
        // equal keys gather at the front.
        std::swap(items[range.first + size / 2], items[range.last]);
        const float pivot = key(*items[range.last]);
        std::size_t store = range.first;
        for (std::size_t i = range.first; i < range.last; ++i) {
            if (key(*items[i]) >= pivot) {
                std::swap(items[i], items[store]);
                ++store;
            }
        }
        std::swap(items[store], items[range.last]);
        // Left: [first, store - 1] (may be empty), right: [store + 1, last].
        const std::size_t leftSize = store - range.first;
        const std::size_t rightSize = range.last - store;
        CRange left{range.first, store == range.first ? range.first : store - 1};
        CRange right{store + 1, range.last};
        if (leftSize < 2 && rightSize < 2) {
            if (depth == 0)
                return;
            range = pending[--depth];
        } else if (leftSize < 2) {
            range = right;
        } else if (rightSize < 2) {
            range = left;
        } else if (leftSize >= rightSize) {
            pending[depth++] = left;
            range = right;
        } else {
            pending[depth++] = right;
            range = left;
        }
    }
}

} // namespace Brak
