// _com_ptr_t<I>: a counted COM interface pointer. Copying adds a reference,
// destruction and reassignment release the held one. I must derive from
// IUnknown.
#pragma once

#include "platform/com/Unknown.h"

#include <cstddef>
#include <utility>

template <class I>
class _com_ptr_t {
public:
    _com_ptr_t() = default;
    _com_ptr_t(std::nullptr_t) {}
    // Takes a new reference to p (null allowed).
    explicit _com_ptr_t(I* p) : ptr(p) { acquire(ptr); }
    // Adopts p's existing reference when addRef is false.
    _com_ptr_t(I* p, bool addRef) : ptr(p)
    {
        if (addRef)
            acquire(ptr);
    }
    _com_ptr_t(const _com_ptr_t& other) : ptr(other.ptr) { acquire(ptr); }
    _com_ptr_t(_com_ptr_t&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    ~_com_ptr_t() { dispose(ptr); }

    // The new interface gains its reference before the old one loses it.
    _com_ptr_t& operator=(const _com_ptr_t& other) { return assign(other.ptr); }
    _com_ptr_t& operator=(_com_ptr_t&& other) noexcept
    {
        if (this != &other)
            dispose(std::exchange(ptr, std::exchange(other.ptr, nullptr)));
        return *this;
    }
    _com_ptr_t& operator=(I* p) { return assign(p); }
    _com_ptr_t& operator=(std::nullptr_t) { return assign(nullptr); }

    // Takes over p's reference without adding one.
    void Attach(I* p) { dispose(std::exchange(ptr, p)); }
    // Gives up the interface without releasing it.
    I* Detach() { return std::exchange(ptr, nullptr); }
    // Releases the interface and holds null.
    void Release() { assign(nullptr); }

    I* GetInterfacePtr() const { return ptr; }
    I* operator->() const { return ptr; }
    I& operator*() const { return *ptr; }
    operator I*() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

    friend bool operator==(const _com_ptr_t& a, const _com_ptr_t& b) { return a.ptr == b.ptr; }
    friend bool operator==(const _com_ptr_t& a, std::nullptr_t) { return a.ptr == nullptr; }

private:
    static void acquire(I* p)
    {
        if (p)
            static_cast<IUnknown*>(p)->AddRef();
    }
    static void dispose(I* p)
    {
        if (p)
            static_cast<IUnknown*>(p)->Release();
    }
    _com_ptr_t& assign(I* p)
    {
        acquire(p);
        dispose(std::exchange(ptr, p));
        return *this;
    }

    I* ptr = nullptr;
};
