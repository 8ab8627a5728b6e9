// Brak::CValueSlot<T>: how an owner (node, camera, light, transform,
// interpolator...) holds one animatable property: a counted reference to a
// value and a `connected` flag.
//
// - Own (connected clear): the value is a JValue<T> the owner created; a set
//   stores into it with setValue and nothing else happens.
// - Connected (flag set): the value came from outside, or the slot is
//   empty. The owner never writes into it: a set replaces it with a new own
//   value after marking the owner changed.
// - A connect always marks the owner changed, then swaps the reference
//   (new one taken before the old one is dropped) and sets the flag.
#pragma once

#include "engine/core/values/Value.h"

namespace Brak {

template <class T>
class CValueSlot {
public:
    // Empty and connected (nothing given).
    CValueSlot() = default;
    // Own: a new JValue<T> holding constant.
    explicit CValueSlot(const T& constant) : ref(new JValue<T>(constant)), connected(false) {}
    // Connected to value (null gives an empty slot).
    explicit CValueSlot(JAbstractValue<T>* value) : ref(value) {}

    // Connect: marks owner changed, takes value (null empties the slot),
    // sets the connected flag. Connecting the value already held is safe.
    void connect(JSceneGraphObject& owner, JAbstractValue<T>* value)
    {
        owner.markChanged();
        ref = value;
        connected = true;
    }

    // Set: stores constant into the own value; when connected (or empty),
    // creates a new own value, marks owner changed, swaps it in and clears
    // the connected flag.
    void set(JSceneGraphObject& owner, const T& constant)
    {
        if (!connected && ref) {
            static_cast<JValue<T>*>(ref.get())->setValue(constant);
            return;
        }
        CRefPtr<JAbstractValue<T>> own(new JValue<T>(constant));
        owner.markChanged();
        ref = own;
        connected = false;
    }

    // The value's current content (evaluated when out of date); fallback
    // when the slot is empty.
    T getValueOr(const T& fallback) const { return ref ? ref->getValue() : fallback; }

    // Pointer to the value's current content (evaluated when out of date);
    // null when the slot is empty.
    const T* getValuePtr() const { return ref ? &ref->getValue() : nullptr; }

    JAbstractValue<T>* get() const { return ref.get(); }
    const CRefPtr<JAbstractValue<T>>& getRef() const { return ref; }
    bool isConnected() const { return connected; }
    bool isEmpty() const { return !ref; }

    // Registers dependent with the value (no-op when empty).
    void addDependent(CDependentObject& dependent) const
    {
        if (ref)
            dependent.addTo(*ref);
    }
    // Unregisters dependent from the value (no-op when empty or exiting).
    void removeDependent(CDependentObject& dependent) const
    {
        if (ref)
            dependent.removeFrom(*ref);
    }

    // The slot of a clone: a connected value is shared, or cloned through
    // the map when it asks for duplication, and stays connected; an own
    // value becomes a new own value holding source's current content.
    void cloneFrom(const CValueSlot& source, CloneMap* cloneMap)
    {
        connected = source.connected;
        if (source.connected)
            cloneOrShare<JAbstractValue<T>>(source.ref.get(), ref, cloneMap);
        else
            ref = new JValue<T>(source.ref->getValue());
    }

private:
    CRefPtr<JAbstractValue<T>> ref;
    bool connected = true;
};

} // namespace Brak
