// CDependentObject: the lazy-evaluation part embedded in values, cameras and
// node matrix caches. A valid mark plus the set of parts that depend on it.
#pragma once

#include "engine/core/scene/ProgramExit.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

class CDependentObject;

// The parts registered with one dependency part, in no particular order.
// Two fit in place; up to eight live in a small array, more in an
// open-addressed hash table, so a value shared by thousands of users still
// registers and unregisters in constant time. Nothing may be inserted or
// erased while a walk over the set runs.
class CDependentSet {
public:
    CDependentSet() = default;
    CDependentSet(const CDependentSet&) = delete;
    CDependentSet& operator=(const CDependentSet&) = delete;
    ~CDependentSet() { release(); }

    // False when p was already present.
    bool insert(CDependentObject* p);
    // False when p was not present.
    bool erase(const CDependentObject* p);
    std::size_t count(const CDependentObject* p) const { return findSlot(p) != notFound ? 1 : 0; }
    std::size_t size() const { return used; }
    bool empty() const { return used == 0; }

    // Calls f(CDependentObject*) for every member.
    template <class F>
    void forEach(F&& f) const
    {
        CDependentObject* const* slots = data();
        const std::uint32_t n = hashed() ? capacity() : used;
        for (std::uint32_t i = 0; i < n; ++i)
            if (slots[i])
                f(slots[i]);
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CDependentObject*;
        using difference_type = std::ptrdiff_t;
        using pointer = CDependentObject* const*;
        using reference = CDependentObject* const&;

        const_iterator() = default;
        reference operator*() const { return *at; }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator++()
        {
            ++at;
            skipEmpty();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at == other.at; }

    private:
        friend class CDependentSet;
        const_iterator(CDependentObject* const* first, CDependentObject* const* last) : at(first), end(last)
        {
            skipEmpty();
        }
        void skipEmpty()
        {
            while (at != end && !*at)
                ++at;
        }
        CDependentObject* const* at = nullptr;
        CDependentObject* const* end = nullptr;
    };
    const_iterator begin() const { return const_iterator(data(), data() + slotCount()); }
    const_iterator end() const { return const_iterator(data() + slotCount(), data() + slotCount()); }

private:
    static constexpr std::uint32_t inPlace = 2;
    static constexpr std::uint8_t largestArrayLog2 = 3; // arrays of 4 and 8
    static constexpr std::uint8_t firstTableLog2 = 5;   // a table starts with 32 slots
    static constexpr std::uint32_t notFound = ~0u;

    bool onHeap() const { return capacityLog2 != 0; }
    bool hashed() const { return capacityLog2 > largestArrayLog2; }
    std::uint32_t capacity() const { return onHeap() ? 1u << capacityLog2 : inPlace; }
    std::uint32_t slotCount() const { return hashed() ? capacity() : used; }
    CDependentObject* const* data() const { return onHeap() ? items.heap : items.local; }
    CDependentObject** data() { return onHeap() ? items.heap : items.local; }
    std::uint32_t home(const CDependentObject* p) const
    {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        return static_cast<std::uint32_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - capacityLog2));
    }
    std::uint32_t findSlot(const CDependentObject* p) const;
    void placeInTable(CDependentObject* p);
    void reshape(std::uint8_t newLog2);
    void release();

    union {
        CDependentObject* local[inPlace];
        CDependentObject** heap;
    } items{};
    std::uint32_t used = 0;
    std::uint8_t capacityLog2 = 0; // 0: in place

    // The owning part's valid mark, kept in what would be padding.
    friend class CDependentObject;
    bool ownerMark = false;
};

class CDependentObject {
public:
    CDependentObject() = default;
    // A copy starts with no dependents and not valid: nothing registered
    // with it yet, and its cache must be rebuilt.
    CDependentObject(const CDependentObject&) {}
    CDependentObject& operator=(const CDependentObject&) { return *this; }

    // Clears the valid mark and passes the change to every dependent; does
    // nothing when already clear (stops recursion, keeps diamonds cheap).
    void invalidate()
    {
        if (!dependents.ownerMark)
            return;
        dependents.ownerMark = false;
        dependents.forEach([](CDependentObject* dependent) { dependent->invalidate(); });
    }

    // Registers this part as a dependent of source (no reference taken).
    void addTo(CDependentObject& source) { source.dependents.insert(this); }
    // Unregisters it; does nothing once the program is exiting (source may
    // already be destroyed).
    void removeFrom(CDependentObject& source)
    {
        if (!Brak::programExiting())
            source.dependents.erase(this);
    }

    bool isValid() const { return dependents.ownerMark; }
    void setValid(bool value) { dependents.ownerMark = value; }
    const CDependentSet& getDependents() const { return dependents; }

private:
    CDependentSet dependents;
};

static_assert(sizeof(CDependentObject) == 3 * sizeof(void*));
