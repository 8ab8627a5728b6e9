// Brak::CSmallVector<T, N>: an ordered vector of trivially copyable elements
// whose first N live in place; it takes heap storage only when it grows
// past them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Brak {

template <class T, std::uint32_t N>
class CSmallVector {
    static_assert(std::is_trivially_copyable_v<T> && N > 0);

public:
    CSmallVector() = default;
    CSmallVector(const CSmallVector&) = delete;
    CSmallVector& operator=(const CSmallVector&) = delete;
    ~CSmallVector()
    {
        if (onHeap())
            delete[] items.heap;
    }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + count; }
    T* begin() { return data(); }
    T* end() { return data() + count; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& operator[](std::size_t i) { return data()[i]; }

    void push_back(const T& v)
    {
        if (count == capacity)
            grow();
        data()[count++] = v;
    }
    // Removes element i; the ones after it move down by one.
    void erase(std::size_t i)
    {
        T* d = data();
        std::copy(d + i + 1, d + count, d + i);
        --count;
    }

private:
    bool onHeap() const { return capacity > N; }
    const T* data() const { return onHeap() ? items.heap : items.local; }
    T* data() { return onHeap() ? items.heap : items.local; }
    void grow()
    {
        T* bigger = new T[capacity * 2];
        std::copy(data(), data() + count, bigger);
        if (onHeap())
            delete[] items.heap;
        items.heap = bigger;
        capacity *= 2;
    }

    union {
        T local[N];
        T* heap;
    } items{};
    std::uint32_t count = 0;
    std::uint32_t capacity = N;
};

} // namespace Brak
