// Brak::CRefPtr<T>: the engine's counted pointer to a JClass descendant.
#pragma once

#include "engine/core/scene/JClass.h"

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace Brak {

template <class T>
class CRefPtr {
public:
    CRefPtr() = default;
    CRefPtr(std::nullptr_t) {}
    // Takes a reference to a raw pointer (null allowed).
    CRefPtr(T* object) : ptr(object) { acquire(ptr); }
    CRefPtr(const CRefPtr& other) : ptr(other.ptr) { acquire(ptr); }
    CRefPtr(CRefPtr&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CRefPtr(const CRefPtr<U>& other) : ptr(other.get()) { acquire(ptr); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CRefPtr(CRefPtr<U>&& other) noexcept : ptr(other.detach()) {}

    ~CRefPtr() { dispose(ptr); }

    // The new object gains its reference before the old one loses it, so
    // assigning an object to the pointer that holds its last reference is safe.
    CRefPtr& operator=(const CRefPtr& other) { return assign(other.ptr); }
    CRefPtr& operator=(T* object) { return assign(object); }
    CRefPtr& operator=(std::nullptr_t) { return assign(nullptr); }
    CRefPtr& operator=(CRefPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(ptr, std::exchange(other.ptr, nullptr));
            dispose(old);
        }
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CRefPtr& operator=(const CRefPtr<U>& other) { return assign(other.get()); }

    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }

    void reset() { assign(nullptr); }
    // Gives up the pointer without releasing it; the caller owns the reference.
    T* detach() { return std::exchange(ptr, nullptr); }
    void swap(CRefPtr& other) noexcept { std::swap(ptr, other.ptr); }

    friend bool operator==(const CRefPtr& a, const CRefPtr& b) { return a.ptr == b.ptr; }
    friend bool operator==(const CRefPtr& a, std::nullptr_t) { return a.ptr == nullptr; }
    friend bool operator==(const CRefPtr& a, const T* b) { return a.ptr == b; }

private:
    static void acquire(T* p)
    {
        if (p)
            static_cast<JClass*>(p)->addRef();
    }
    static void dispose(T* p)
    {
        if (p)
            static_cast<JClass*>(p)->release();
    }
    CRefPtr& assign(T* object)
    {
        acquire(object);
        T* old = std::exchange(ptr, object);
        dispose(old);
        return *this;
    }

    T* ptr = nullptr;
};

} // namespace Brak

template <class T>
struct std::hash<Brak::CRefPtr<T>> {
    std::size_t operator()(const Brak::CRefPtr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
