// Brak::JAlphaDrivenValue<T>: the common part of the values that an alpha
// (a time or a 0..1 progress, itself a float value) drives: interpolators
// and path interpolators. It holds the alpha slot and registers with it.
#pragma once

#include "engine/core/values/ValueSlot.h"

namespace Brak {

template <class T>
class JAlphaDrivenValue : public JAbstractValue<T> {
public:
    // Connect: marks this value changed and follows alpha (null empties the
    // slot, which then reads as 0).
    void connectAlpha(JAbstractValue<float>* newAlpha) { alpha.connect(*this, newAlpha); }
    // Set: stores into the own alpha without marking changed; replaces a
    // connected alpha by a new own one after marking changed.
    void setAlpha(float constant) { alpha.set(*this, constant); }
    // The alpha value (null when empty) and whether it came from outside.
    JAbstractValue<float>* getAlpha() const { return alpha.get(); }
    bool isAlphaConnected() const { return alpha.isConnected(); }

protected:
    // Connected to an outside alpha.
    explicit JAlphaDrivenValue(JAbstractValue<float>* external) : alpha(external) {}
    // An own alpha holding constant.
    explicit JAlphaDrivenValue(float constant) : alpha(constant) {}
    // Clone-map copy: a connected alpha is shared (or cloned when it asks
    // for duplication); an own alpha is frozen into a new own constant
    // holding its current value. The copy starts out of date.
    JAlphaDrivenValue(const JAlphaDrivenValue& source, CloneMap* cloneMap) : JAbstractValue<T>(source, cloneMap)
    {
        alpha.cloneFrom(source.alpha, cloneMap);
    }

    // Registers with the alpha only.
    void validate() override { alpha.addDependent(*this); }
    // Leaves the alpha, then the value-level invalidation.
    void invalidate() override
    {
        alpha.removeDependent(*this);
        JAbstractValue<T>::invalidate();
    }
    // The alpha's current value; 0 when the slot is empty.
    float readAlpha() const { return alpha.getValueOr(0.0f); }

    CValueSlot<float> alpha;
};

} // namespace Brak
