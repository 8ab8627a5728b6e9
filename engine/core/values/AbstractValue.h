// Brak::JAbstractValue_1<T> and Brak::JAbstractValue<T>: the base of every
// animatable value of type T. See README.md in this folder for the
// evaluation and propagation protocol.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/scene/DependentObject.h"
#include "engine/core/scene/NodeComponent.h"
#include "engine/core/scene/ProgramExit.h"

namespace Brak {

// The value a default-constructed value of type T holds: zero for plain
// records and numbers, the box (-1..1) for bounding boxes.
template <class T>
struct CValueDefault {
    static T make() { return T{}; }
};

template <>
struct CValueDefault<CBoundingBox<float>> {
    static CBoundingBox<float> make() { return {{-1, -1, -1}, {1, 1, 1}}; }
};

// A value component: a node component, the lazy-evaluation part and the
// value itself. Two independent marks govern it: the scene object's
// `invalid` flag (not registered with its inputs) and the dependency
// part's `valid` mark (the value is current).
template <class T>
class JAbstractValue_1 : public JNodeComponent, public CDependentObject {
public:
    using ValueType = T;

    // Not valid, not registered, value = CValueDefault<T>.
    JAbstractValue_1() : value(CValueDefault<T>::make()) {}
    // Clone-map copy: records source -> this in the map, fresh dependency
    // part (no dependents, not valid); the value is left at its default
    // for the derived copy to fill.
    JAbstractValue_1(const JAbstractValue_1& source, CloneMap* cloneMap)
        : JNodeComponent(source, cloneMap), CDependentObject(), value(CValueDefault<T>::make())
    {
    }

    // Plain copy: the component part by plain copy, no dependents of its
    // own yet, the value and the valid mark copied.
    JAbstractValue_1(const JAbstractValue_1& source)
        : JNodeComponent(source), CDependentObject(source), value(source.value)
    {
        setValid(source.isValid());
    }
    // Assignment keeps this value's dependents and tells them of the new
    // value, as a write does; the value is then current.
    JAbstractValue_1& operator=(const JAbstractValue_1& source)
    {
        if (this == &source)
            return *this;
        JNodeComponent::operator=(source);
        CDependentObject::invalidate();
        value = source.value;
        setValid(true);
        return *this;
    }

    // The current value: evaluates first when the valid mark is clear. The
    // reference stays good until the next write or evaluation.
    const T& getValue()
    {
        if (!isValid())
            evaluate();
        return value;
    }

    // The value's own dependents (values and caches computed from it); the
    // component-level users are JNodeComponent::getDependents.
    const CDependentSet& getValueDependents() const
    {
        return CDependentObject::getDependents();
    }
    using JNodeComponent::getDependents;

    // Device-object values: stores pointer (counted; null drops the object),
    // marks every value dependent out of date and leaves the value current.
    // Classes that fill or evaluate after storing clear the mark again.
    void setComValue(const T& pointer)
    {
        value = pointer;
        setValid(true);
        CDependentObject::invalidate();
        setValid(true);
    }

protected:
    // Unless the program is exiting: when valid, clears the mark and marks
    // every value dependent out of date. Then always marks the component's
    // users changed.
    void invalidate() override
    {
        if (!programExiting())
            CDependentObject::invalidate();
        JNodeComponent::invalidate();
    }

    // Registers with the inputs when not registered, then sets the valid
    // mark. Computed values call this first, then compute `value`.
    virtual void evaluate()
    {
        ensureValid();
        setValid(true);
    }

    T value;
};

// The type every reader, slot and scene-file reference holds. Device-object
// types specialise it (DeviceValues.h).
template <class T>
class JAbstractValue : public JAbstractValue_1<T> {
public:
    JAbstractValue() = default;
    JAbstractValue(const JAbstractValue& source, CloneMap* cloneMap) : JAbstractValue_1<T>(source, cloneMap) {}
};

} // namespace Brak

#include "engine/core/values/DeviceValues.h"
