// Brak::CValueSlot<T>: how an owner (node, camera, light, transform,
// interpolator...) holds one animatable property: a counted reference to a
// value and a `connected` flag.
//
// - Own (connected clear): the value is the owner's own constant; a set
//   stores into it and tells what registered with it, nothing else happens.
// - Connected (flag set): the value came from outside, or the slot is
//   empty. The owner never writes into it: a set replaces it with a new own
//   value after marking the owner changed.
// - A connect always marks the owner changed, then swaps the reference
//   (new one taken before the old one is dropped) and sets the flag.
//
// A small own constant (up to 16 bytes, trivially copyable) lives in the
// slot itself instead of in a JValue<T>, together with the one dependency
// part registered with it. The first call that needs a value object (get,
// or a second dependent) moves it into a new JValue<T>, which the slot then
// holds as an ordinary own value: what code sees through get() is the same
// as if the JValue<T> had been there from the start.
#pragma once

#include "engine/core/values/Value.h"

#include <type_traits>
#include <utility>

namespace Brak {

template <class T>
class CValueSlot {
public:
    // True when own constants of T are kept in the slot.
    static constexpr bool keepsConstantInPlace = std::is_trivially_copyable_v<T> && sizeof(T) <= 16;

    // Empty and connected (nothing given).
    CValueSlot() = default;
    // Own: holds constant.
    explicit CValueSlot(const T& constant) : connected(false) { makeOwn(constant); }
    // Connected to value (null gives an empty slot).
    explicit CValueSlot(JAbstractValue<T>* value) : ref{value} { acquire(value); }
    // Takes over source's content; source is left empty and connected.
    CValueSlot(CValueSlot&& source) noexcept
        : ref(std::exchange(source.ref, {nullptr})), ownConstant(source.ownConstant),
          connected(std::exchange(source.connected, true)), inPlace(std::exchange(source.inPlace, false))
    {
    }
    CValueSlot(const CValueSlot&) = delete;
    CValueSlot& operator=(const CValueSlot&) = delete;
    ~CValueSlot() { dropValue(); }

    // Connect: marks owner changed, takes value (null empties the slot),
    // sets the connected flag. Connecting the value already held is safe.
    void connect(JSceneGraphObject& owner, JAbstractValue<T>* value)
    {
        owner.markChanged();
        acquire(value);
        dropValue();
        ref.value = value;
        connected = true;
    }

    // Set: stores constant into the own value; when connected (or empty),
    // marks owner changed, then replaces the value by a new own one holding
    // constant and clears the connected flag.
    void set(JSceneGraphObject& owner, const T& constant)
    {
        if (!connected) {
            if constexpr (keepsConstantInPlace) {
                if (inPlace) {
                    ownConstant = constant;
                    // What a JValue<T>::setValue does for its dependents.
                    if (ref.dependent)
                        ref.dependent->invalidate();
                    return;
                }
            }
            if (ref.value) {
                static_cast<JValue<T>*>(ref.value)->setValue(constant);
                return;
            }
        }
        owner.markChanged();
        dropValue();
        makeOwn(constant);
        connected = false;
    }

    // The value's current content (evaluated when out of date); fallback
    // when the slot is empty.
    T getValueOr(const T& fallback) const
    {
        if (const T* p = getValuePtr())
            return *p;
        return fallback;
    }

    // Pointer to the value's current content (evaluated when out of date);
    // null when the slot is empty.
    const T* getValuePtr() const
    {
        if constexpr (keepsConstantInPlace)
            if (inPlace)
                return &ownConstant;
        return ref.value ? &ref.value->getValue() : nullptr;
    }

    // The value object (null when empty). An own constant kept in the slot
    // gets its JValue<T> here.
    JAbstractValue<T>* get() const
    {
        if constexpr (keepsConstantInPlace)
            if (inPlace)
                moveIntoValue();
        return ref.value;
    }
    bool isConnected() const { return connected; }
    bool isEmpty() const { return !inPlace && !ref.value; }

    // Registers dependent with the value (no-op when empty).
    void addDependent(CDependentObject& dependent) const
    {
        if constexpr (keepsConstantInPlace) {
            if (inPlace) {
                if (!ref.dependent || ref.dependent == &dependent) {
                    ref.dependent = &dependent;
                    return;
                }
                moveIntoValue();
            }
        }
        if (ref.value)
            dependent.addTo(*ref.value);
    }
    // Unregisters dependent from the value (no-op when empty or exiting).
    void removeDependent(CDependentObject& dependent) const
    {
        if constexpr (keepsConstantInPlace) {
            if (inPlace) {
                if (ref.dependent == &dependent && !programExiting())
                    ref.dependent = nullptr;
                return;
            }
        }
        if (ref.value)
            dependent.removeFrom(*ref.value);
    }

    // The slot of a clone: a connected value is shared, or cloned through
    // the map when it asks for duplication, and stays connected; an own
    // value becomes a new own value holding source's current content.
    void cloneFrom(const CValueSlot& source, CloneMap* cloneMap)
    {
        if (source.connected) {
            CRefPtr<JAbstractValue<T>> copy;
            cloneOrShare<JAbstractValue<T>>(source.ref.value, copy, cloneMap);
            dropValue();
            ref.value = copy.detach();
        } else {
            const T current = source.getValueOr(T());
            dropValue();
            makeOwn(current);
        }
        connected = source.connected;
    }

private:
    static void acquire(JAbstractValue<T>* value)
    {
        if (value)
            static_cast<JClass*>(value)->addRef();
    }

    // Stores constant as the own value: in place when T allows, else in a
    // new JValue<T>. The slot holds nothing when this is called.
    void makeOwn(const T& constant)
    {
        if constexpr (keepsConstantInPlace) {
            ownConstant = constant;
            ref.dependent = nullptr;
            inPlace = true;
        } else {
            ref.value = new JValue<T>(constant);
            acquire(ref.value);
        }
    }

    // Releases the value object, or forgets the constant kept in place.
    void dropValue()
    {
        if (inPlace) {
            inPlace = false;
            ref.value = nullptr;
            return;
        }
        if (JAbstractValue<T>* old = std::exchange(ref.value, nullptr))
            static_cast<JClass*>(old)->release();
    }

    // Moves the constant kept in place into a new JValue<T>, registering
    // the dependent recorded with it.
    void moveIntoValue() const
    {
        if constexpr (keepsConstantInPlace) {
            auto* value = new JValue<T>(ownConstant);
            acquire(value);
            CDependentObject* dependent = ref.dependent;
            inPlace = false;
            ref.value = value;
            if (dependent)
                dependent->addTo(*value);
        }
    }

    struct CNoConstant {};
    // With a constant in place: the one part registered with it (or null).
    // Otherwise: the value, counted (null when empty). Reads may move a
    // constant into a value object, hence mutable.
    mutable union {
        JAbstractValue<T>* value;
        CDependentObject* dependent;
    } ref{nullptr};
    [[no_unique_address]] std::conditional_t<keepsConstantInPlace, T, CNoConstant> ownConstant{};
    bool connected = true;
    mutable bool inPlace = false;
};

} // namespace Brak
