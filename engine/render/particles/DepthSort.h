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
//
// The work is done on a copy: each key is read once and packed with the
// place its pointer had into one word, which the sort moves about; the
// pointers are put in their new order at the end. A small range whose keys
// all differ has only one order by decreasing depth, the one selection sort
// would give, so it is sorted by a fixed network of exchanges without
// branches; selection sort runs only when two keys are equal or one is not
// a number.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace Brak {

namespace depthsort {

// The key's bits in the low half, the place in the list in the high half.
using CEntry = std::uint64_t;

inline float keyOf(CEntry entry) { return std::bit_cast<float>(static_cast<std::uint32_t>(entry)); }

inline CEntry makeEntry(float key, std::size_t place)
{
    return (static_cast<CEntry>(place) << 32) | std::bit_cast<std::uint32_t>(key);
}

// Puts the greater key of a and b first.
inline void exchange(CEntry& a, CEntry& b)
{
    const bool swap = keyOf(a) < keyOf(b);
    const CEntry first = swap ? b : a;
    const CEntry second = swap ? a : b;
    a = first;
    b = second;
}

template <std::size_t N>
struct CNetwork;
template <>
struct CNetwork<2> {
    static constexpr std::array<std::pair<int, int>, 1> pairs{{{0, 1}}};
};
template <>
struct CNetwork<3> {
    static constexpr std::array<std::pair<int, int>, 3> pairs{{{0, 2}, {0, 1}, {1, 2}}};
};
template <>
struct CNetwork<4> {
    static constexpr std::array<std::pair<int, int>, 5> pairs{{{0, 2}, {1, 3}, {0, 1}, {2, 3}, {1, 2}}};
};
template <>
struct CNetwork<5> {
    static constexpr std::array<std::pair<int, int>, 9> pairs{
        {{0, 3}, {1, 4}, {0, 2}, {1, 3}, {0, 1}, {2, 4}, {1, 2}, {3, 4}, {2, 3}}};
};
template <>
struct CNetwork<6> {
    static constexpr std::array<std::pair<int, int>, 12> pairs{
        {{0, 5}, {1, 3}, {2, 4}, {1, 2}, {3, 4}, {0, 3}, {2, 5}, {0, 1}, {2, 3}, {4, 5}, {1, 2}, {3, 4}}};
};
template <>
struct CNetwork<7> {
    static constexpr std::array<std::pair<int, int>, 16> pairs{{{0, 6}, {2, 3}, {4, 5}, {0, 2}, {1, 4}, {3, 6},
        {0, 1}, {2, 5}, {3, 4}, {1, 2}, {4, 6}, {2, 3}, {4, 5}, {1, 2}, {3, 4}, {5, 6}}};
};
template <>
struct CNetwork<8> {
    static constexpr std::array<std::pair<int, int>, 19> pairs{{{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5},
        {2, 6}, {3, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {2, 4}, {3, 5}, {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}}};
};

// Sorts at[0..N) when its keys all differ and returns true; otherwise leaves
// the range as it was and returns false.
template <std::size_t N, std::size_t... I, std::size_t... P>
bool sortDistinct(CEntry* at, std::index_sequence<I...>, std::index_sequence<P...>)
{
    CEntry v[N] = {at[I]...};
    (exchange(v[CNetwork<N>::pairs[P].first], v[CNetwork<N>::pairs[P].second]), ...);
    // Strictly decreasing, which also fails on a key that is not a number.
    bool distinct = true;
    ((distinct &= I + 1 == N || keyOf(v[I]) > keyOf(v[(I + 1) % N])), ...);
    if (!distinct)
        return false;
    ((at[I] = v[I]), ...);
    return true;
}

template <std::size_t N>
bool sortDistinct(CEntry* at)
{
    return sortDistinct<N>(
        at, std::make_index_sequence<N>(), std::make_index_sequence<CNetwork<N>::pairs.size()>());
}

// A range of two to eight entries.
inline void sortSmall(CEntry* at, std::size_t size)
{
    bool done = false;
    switch (size) {
    case 2: done = sortDistinct<2>(at); break;
    case 3: done = sortDistinct<3>(at); break;
    case 4: done = sortDistinct<4>(at); break;
    case 5: done = sortDistinct<5>(at); break;
    case 6: done = sortDistinct<6>(at); break;
    case 7: done = sortDistinct<7>(at); break;
    case 8: done = sortDistinct<8>(at); break;
    default: return;
    }
    if (done)
        return;
    for (CEntry* end = at + size - 1; end > at; --end) {
        CEntry* smallest = at;
        for (CEntry* e = at + 1; e <= end; ++e)
            if (keyOf(*e) < keyOf(*smallest))
                smallest = e;
        std::swap(*smallest, *end);
    }
}

inline void sortEntries(CEntry* entries, std::size_t count)
{
    constexpr std::size_t smallRange = 8;
    struct CRange {
        CEntry* first;
        CEntry* last; // inclusive
    };
    std::array<CRange, 64> pending;
    std::size_t depth = 0;
    CRange range{entries, entries + count - 1};
    for (;;) {
        const std::size_t size = static_cast<std::size_t>(range.last - range.first) + 1;
        if (size <= smallRange) {
            sortSmall(range.first, size);
            if (depth == 0)
                return;
            range = pending[--depth];
            continue;
        }
        // The pivot waits at the front while the rest is split from both
        // ends: greater or equal keys gather at the front, smaller ones at
        // the back. The right scan stops at the pivot at the latest; after
        // the first exchange the left scan stops at the smaller key just
        // put behind j at the latest, so only the first left scan needs a
        // bound.
        std::swap(range.first[size / 2], *range.first);
        const float pivot = keyOf(*range.first);
        CEntry* i = range.first + 1;
        CEntry* j = range.last;
        while (i <= j && keyOf(*i) >= pivot)
            ++i;
        while (keyOf(*j) < pivot)
            --j;
        while (i < j) {
            std::swap(*i, *j);
            ++i;
            --j;
            while (keyOf(*i) >= pivot)
                ++i;
            while (keyOf(*j) < pivot)
                --j;
        }
        // j is the last entry not below the pivot: the pivot goes there.
        std::swap(*range.first, *j);
        // Left: [first, j - 1] (may be empty), right: [j + 1, last].
        const std::ptrdiff_t leftSize = j - range.first;
        const std::ptrdiff_t rightSize = range.last - j;
        const CRange left{range.first, j == range.first ? range.first : j - 1};
        const CRange right{j + 1, range.last};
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

} // namespace depthsort

// Sorts items[0..count) by decreasing key(*items[i]); key returns a float.
// The list holds fewer than 2^32 entries.
template <class T, class Key>
void sortByDepth(T** items, std::size_t count, Key key)
{
    static_assert(std::is_same_v<decltype(key(**items)), float>, "the depth key is a float");
    if (count < 2)
        return;
    assert(count <= 0xFFFFFFFFu);
    // Kept per thread so that a sort each frame does not allocate.
    thread_local std::vector<depthsort::CEntry> entries;
    thread_local std::vector<T*> original;
    entries.resize(count);
    original.assign(items, items + count);
    for (std::size_t i = 0; i < count; ++i)
        entries[i] = depthsort::makeEntry(key(*items[i]), i);
    depthsort::sortEntries(entries.data(), count);
    for (std::size_t i = 0; i < count; ++i)
        items[i] = original[entries[i] >> 32];
}

} // namespace Brak
