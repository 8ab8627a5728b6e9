// Brak::JValueBlender<CVector3<float>>: two vectors mixed linearly by a
// weight. Same inputs and special cases as the rotation blender.
#pragma once

#include "engine/core/values/ValueBlender.h"

namespace Brak {

template <>
class JValueBlender<CVector3<float>> : public JAbstractValue<CVector3<float>> {
public:
    using Vector = CVector3<float>;

    // Follows the three values (connected); second may be null (absent).
    JValueBlender(JAbstractValue<Vector>* firstValue, JAbstractValue<Vector>* secondValue,
                  JAbstractValue<float>* weightValue)
        : first(firstValue), second(secondValue), weight(weightValue)
    {
    }
    // Clone-map copy: each input by the slot rule; an absent second stays
    // absent. Starts out of date.
    JValueBlender(const JValueBlender& source, CloneMap* cloneMap) : JAbstractValue(source, cloneMap)
    {
        first.cloneFrom(source.first, cloneMap);
        second.cloneFrom(source.second, cloneMap);
        weight.cloneFrom(source.weight, cloneMap);
    }
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    // Set/connect per the slot protocol; connecting null empties an input.
    void setFirst(const Vector& constant) { first.set(*this, constant); }
    void connectFirst(JAbstractValue<Vector>* v) { first.connect(*this, v); }
    void setSecond(const Vector& constant) { second.set(*this, constant); }
    void connectSecond(JAbstractValue<Vector>* v) { second.connect(*this, v); }
    void setWeight(float constant) { weight.set(*this, constant); }
    void connectWeight(JAbstractValue<float>* v) { weight.connect(*this, v); }
    const CValueSlot<Vector>& getFirstSlot() const { return first; }
    const CValueSlot<Vector>& getSecondSlot() const { return second; }
    const CValueSlot<float>& getWeightSlot() const { return weight; }

protected:
    // Registers with first and second when present, then weight.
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
    // not read). Otherwise first + (second - first) * weight per component;
    // weights outside 0..1 extrapolate. An emptied first reads as zero, an
    // emptied weight as 0.
    void evaluate() override
    {
        JAbstractValue::evaluate();
        if (second.isEmpty()) {
            value = first.getValueOr(Vector());
            return;
        }
        const float w = weight.getValueOr(0.0f);
        if (w == 1.0f) {
            value = *second.getValuePtr();
            return;
        }
        value = first.getValueOr(Vector());
        const Vector b = *second.getValuePtr();
        value = value + (b - value) * w;
    }

private:
    CValueSlot<Vector> first;
    CValueSlot<Vector> second;
    CValueSlot<float> weight;
};

} // namespace Brak
