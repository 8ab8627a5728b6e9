// Brak::JValueBlender<T>: a value blended from two others by a weight.
// This file holds the rotation blender, JValueBlender<CQuaternion<float>>.
#pragma once

#include "engine/core/values/ValueSlot.h"

namespace Brak {

template <class T>
class JValueBlender;

template <>
class JValueBlender<CQuaternion<float>> : public JAbstractValue<CQuaternion<float>> {
public:
    using Rotation = CQuaternion<float>;

    // All three slots empty (and connected); fill them with the setters.
    JValueBlender() = default;
    // Clone-map copy: each slot by the slot rule; starts out of date.
    JValueBlender(const JValueBlender& source, CloneMap* cloneMap) : JAbstractValue(source, cloneMap)
    {
        first.cloneFrom(source.first, cloneMap);
        second.cloneFrom(source.second, cloneMap);
        weight.cloneFrom(source.weight, cloneMap);
    }
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    // Set/connect per the slot protocol; connecting null empties a slot.
    void setFirst(const Rotation& constant) { first.set(*this, constant); }
    void connectFirst(JAbstractValue<Rotation>* v) { first.connect(*this, v); }
    void setSecond(const Rotation& constant) { second.set(*this, constant); }
    void connectSecond(JAbstractValue<Rotation>* v) { second.connect(*this, v); }
    void setWeight(float constant) { weight.set(*this, constant); }
    void connectWeight(JAbstractValue<float>* v) { weight.connect(*this, v); }
    JAbstractValue<Rotation>* getFirst() const { return first.get(); }
    JAbstractValue<Rotation>* getSecond() const { return second.get(); }
    JAbstractValue<float>* getWeight() const { return weight.get(); }

protected:
    // Registers with each present input (first, second, weight).
    void validate() override
    {
        first.addDependent(*this);
        second.addDependent(*this);
        weight.addDependent(*this);
    }
    // Leaves weight, first, second, then the value-level invalidation.
    void invalidate() override
    {
        weight.removeDependent(*this);
        first.removeDependent(*this);
        second.removeDependent(*this);
        JAbstractValue::invalidate();
    }
    // No second: first (weight not read). Weight exactly 1: second (first
    // not read). Otherwise slerp(first, second, weight) with the weight as
    // it is (no clamping; 0 gives first). An empty rotation reads as the
    // identity, an empty weight as 0.
    void evaluate() override
    {
        JAbstractValue::evaluate();
        if (second.isEmpty()) {
            value = first.getValueOr(Rotation::identity());
            return;
        }
        const float w = weight.getValueOr(0.0f);
        if (w == 1.0f) {
            value = *second.getValuePtr();
            return;
        }
        value = first.getValueOr(Rotation::identity());
        const Rotation b = *second.getValuePtr();
        Rotation blended;
        D3DXQuaternionSlerp(&blended, &value, &b, w);
        value = blended;
    }

private:
    CValueSlot<Rotation> first;
    CValueSlot<Rotation> second;
    CValueSlot<float> weight;
};

} // namespace Brak
