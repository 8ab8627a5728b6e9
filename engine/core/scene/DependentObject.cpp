/*
 * Implements the set of dependents as three layouts that share one union: two slots in place, a
 * heap array of 4 or 8, then a hash table with linear probing. insert picks the next layout and
 * reshape moves the members over; erase keeps the layout until the set is empty, when release
 * returns it to the in-place form.
 */
#include "engine/core/scene/DependentObject.h"

#include <algorithm>

std::uint32_t CDependentSet::findSlot(const CDependentObject* p) const
{
    CDependentObject* const* slots = data();
    if (!hashed()) {
        for (std::uint32_t i = 0; i < used; ++i)
            if (slots[i] == p)
                return i;
        return notFound;
    }
    const std::uint32_t mask = capacity() - 1;
    for (std::uint32_t i = home(p);; i = (i + 1) & mask) {
        if (slots[i] == p)
            return i;
        // Ends because insert keeps the table at most half full, so a probe meets an empty slot.
        if (!slots[i])
            return notFound;
    }
}

void CDependentSet::placeInTable(CDependentObject* p)
{
    const std::uint32_t mask = capacity() - 1;
    std::uint32_t i = home(p);
    while (items.heap[i])
        i = (i + 1) & mask;
    items.heap[i] = p;
}

void CDependentSet::reshape(std::uint8_t newLog2)
{
    // Gather the members, then lay them out in the new storage.
    const std::uint32_t count = used;
    CDependentObject* gathered[1u << largestArrayLog2];
    CDependentObject** old = onHeap() ? items.heap : nullptr;
    CDependentObject** members = gathered;
    CDependentObject** spare = nullptr;
    if (hashed()) {
        spare = new CDependentObject*[count];
        members = spare;
    }
    std::uint32_t n = 0;
    // Has to run before capacityLog2 changes, since forEach reads the old storage by its old
    // shape.
    forEach([&](CDependentObject* d) { members[n++] = d; });

    if (old)
        delete[] old;
    capacityLog2 = newLog2;
    if (!onHeap()) {
        std::copy(members, members + count, items.local);
    } else {
        items.heap = new CDependentObject*[capacity()]();
        if (hashed())
            for (std::uint32_t i = 0; i < count; ++i)
                placeInTable(members[i]);
        else
            std::copy(members, members + count, items.heap);
    }
    delete[] spare;
}

bool CDependentSet::insert(CDependentObject* p)
{
    if (findSlot(p) != notFound)
        return false;
    if (!hashed()) {
        if (used == capacity()) {
            // Capacity goes 2, 4, 8 and then straight to 32, as log2 4 is past the largest array
            // and becomes 5.
            const std::uint8_t log2 = onHeap() ? capacityLog2 + 1 : 2;
            reshape(log2 > largestArrayLog2 ? firstTableLog2 : log2);
        }
    } else if ((used + 1) * 2 > capacity()) {
        reshape(capacityLog2 + 1);
    }
    if (hashed())
        placeInTable(p);
    else
        data()[used] = p;
    ++used;
    return true;
}

bool CDependentSet::erase(const CDependentObject* p)
{
    std::uint32_t i = findSlot(p);
    if (i == notFound)
        return false;
    CDependentObject** slots = data();
    --used;
    if (!hashed()) {
        // The last member fills the gap, so an array stays dense but its order changes.
        slots[i] = slots[used];
        slots[used] = nullptr;
    } else {
        // Backward-shift deletion keeps every probe chain unbroken.
        const std::uint32_t mask = capacity() - 1;
        slots[i] = nullptr;
        for (std::uint32_t j = (i + 1) & mask; slots[j]; j = (j + 1) & mask) {
            const std::uint32_t k = home(slots[j]);
            // Move slots[j] into the hole unless its home lies in (i, j].
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                slots[i] = slots[j];
                slots[j] = nullptr;
                i = j;
            }
        }
    }
    if (used == 0)
        release();
    return true;
}

void CDependentSet::release()
{
    if (onHeap())
        delete[] items.heap;
    items.local[0] = items.local[1] = nullptr;
    capacityLog2 = 0;
    used = 0;
}
