// The root of every engine and game object: an intrusive reference count.
//
// Ownership rule, once for the whole engine: a new object has count 0 and
// is owned by nobody. A Brak::CRefPtr that takes it adds a reference and
// drops it when it lets go; the last release calls finalRelease and then
// deletes the object. Nothing outside CRefPtr pairs addRef/release by hand.
// Counts are plain integers: objects live on the main thread only.
#pragma once

#include <cstdint>

class JClass {
public:
    JClass() = default;
    // A copy is a new object: it starts unowned.
    JClass(const JClass&) : refCount(0) {}
    JClass& operator=(const JClass&) { return *this; }
    virtual ~JClass() = default;

    // Adds one reference; returns the new count.
    std::uint32_t addRef() { return ++refCount; }

    // Drops one reference; at zero runs finalRelease, then deletes the
    // object. References taken and dropped inside finalRelease never delete
    // it a second time. Returns the new count. Inline: every reference
    // handed on drops one.
    std::uint32_t release()
    {
        const std::uint32_t count = --refCount;
        if (count != 0 || releasing)
            return count;
        destroy();
        return 0;
    }

    std::uint32_t getRefCount() const { return refCount; }

protected:
    // Called once when the last reference goes, before the destructor.
    virtual void finalRelease() {}

private:
    // The last release: finalRelease, then delete.
    void destroy();

    std::uint32_t refCount = 0;
    bool releasing = false;
};
