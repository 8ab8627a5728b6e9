// Brak::JValueBlender<T>: a value blended from two others by a weight.
// The rotation blender (JValueBlender<CQuaternion<float>>) slerps; the
// vector blender (VectorBlender.h) mixes linearly. Both share the inputs
// and the special cases of the base below.
#pragma once

#include "engine/core/values/ValueSlot.h"

namespace Brak {

template <class T>
class JValueBlender;

namespace detail {

// Inputs first, second (may be absent) and weight. No second: first (the
// weight is not read). Weight exactly 1: second (first is not read).
// Otherwise Mix::mix(first, second, weight) with the weight as it is (no
// clamping). An empty first reads as Mix::empty(), an empty weight as 0.
template <class T, class Mix>
class CBlenderBase : public JAbstractValue<T> {
public:
    // Set/connect per the slot protocol; connecting null empties an input.
    void setFirst(const T& constant) { first.set(*this, constant); }
    void connectFirst(JAbstractValue<T>* v) { first.connect(*this, v); }
    void setSecond(const T& constant) { second.set(*this, constant); }
    void connectSecond(JAbstractValue<T>* v) { second.connect(*this, v); }
    void setWeight(float constant) { weight.set(*this, constant); }
    void connectWeight(JAbstractValue<float>* v) { weight.connect(*this, v); }
    JAbstractValue<T>* getFirst() const { return first.get(); }
    JAbstractValue<T>* getSecond() const { return second.get(); }
    JAbstractValue<float>* getWeight() const { return weight.get(); }
    const CValueSlot<T>& getFirstSlot() const { return first; }
    const CValueSlot<T>& getSecondSlot() const { return second; }
    const CValueSlot<float>& getWeightSlot() const { return weight; }

protected:
    // All three inputs empty (and connected).
    CBlenderBase() = default;
    // Follows the three values (connected); second may be null (absent).
    CBlenderBase(JAbstractValue<T>* firstValue, JAbstractValue<T>* secondValue, JAbstractValue<float>* weightValue)
        : first(firstValue), second(secondValue), weight(weightValue)
    {
    }
    // Clone-map copy: each input by the slot rule (an absent second stays
    // absent); starts out of date.
    CBlenderBase(const CBlenderBase& source, CloneMap* cloneMap) : JAbstractValue<T>(source, cloneMap)
    {
        first.cloneFrom(source.first, cloneMap);
        second.cloneFrom(source.second, cloneMap);
        weight.cloneFrom(source.weight, cloneMap);
    }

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
        JAbstractValue<T>::invalidate();
    }
    void evaluate() override
    {
        JAbstractValue<T>::evaluate();
        if (second.isEmpty()) {
            this->value = first.getValueOr(Mix::empty());
            return;
        }
        const float w = weight.getValueOr(0.0f);
        if (w == 1.0f) {
            this->value = *second.getValuePtr();
            return;
        }
        const T a = first.getValueOr(Mix::empty());
        this->value = Mix::mix(a, *second.getValuePtr(), w);
    }

private:
    CValueSlot<T> first;
    CValueSlot<T> second;
    CValueSlot<float> weight;
};

// Spherical interpolation of rotations; an empty rotation is the identity.
struct CSlerpMix {
    static CQuaternion<float> empty() { return CQuaternion<float>::identity(); }
    static CQuaternion<float> mix(const CQuaternion<float>& a, const CQuaternion<float>& b, float w)
    {
        CQuaternion<float> blended;
        D3DXQuaternionSlerp(&blended, &a, &b, w);
        return blended;
    }
};

} // namespace detail

template <>
class JValueBlender<CQuaternion<float>> : public detail::CBlenderBase<CQuaternion<float>, detail::CSlerpMix> {
public:
    using Rotation = CQuaternion<float>;

    // All three inputs empty (and connected); fill them with the setters.
    JValueBlender() = default;
    JValueBlender(const JValueBlender& source, CloneMap* cloneMap) : CBlenderBase(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }
};

} // namespace Brak
