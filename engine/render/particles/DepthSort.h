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
            // The keys are read once; they move along with their entries.
            float keys[smallRange];
            T** at = items + range.first;
            for (std::size_t i = 0; i < size; ++i)
                keys[i] = key(*at[i]);
            for (std::size_t end = size - 1; end > 0; --end) {
                std::size_t smallest = 0;
                for (std::size_t i = 1; i <= end; ++i)
                    if (keys[i] < keys[smallest])
                        smallest = i;
                std::swap(at[smallest], at[end]);
                std::swap(keys[smallest], keys[end]);
            }
            if (depth == 0)
                return;
            range = pending[--depth];
            continue;
        }
        // The pivot waits at the front while the rest is split from both
        // ends: greater or equal keys gather at the front, smaller ones at
        // the back. The right scan stops at the pivot at the latest.
        std::swap(items[range.first + size / 2], items[range.first]);
        const float pivot = key(*items[range.first]);
        std::size_t i = range.first + 1;
        std::size_t j = range.last;
        for (;;) {
            while (i <= j && key(*items[i]) >= pivot)
                ++i;
            while (key(*items[j]) < pivot)
                --j;
            if (i >= j)
                break;
            std::swap(items[i], items[j]);
            ++i;
            --j;
        }
        // j is the last entry not below the pivot: the pivot goes there.
        const std::size_t store = j;
        std::swap(items[range.first], items[store]);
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
