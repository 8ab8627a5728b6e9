// Brak::J3DNoiseController: a vector whose three components wander smoothly
// and independently within [0, 1] as one float input changes: gradient
// noise sampled at the input and at two fixed offsets of it, plus 0.5.
// The input's scale sets the speed (drive it with an alpha of a longer
// duration to slow it down).
#pragma once

#include "engine/core/math/Noise.h"
#include "engine/core/values/ValueSlot.h"

namespace Brak {

class J3DNoiseController : public JAbstractValue<CVector3<float>> {
public:
    // Follows parameter (connected).
    explicit J3DNoiseController(JAbstractValue<float>* parameterValue) : parameter(parameterValue) {}
    // Clone-map copy: a connected parameter is shared (or duplicated), an
    // own one becomes an own constant holding its current value.
    J3DNoiseController(const J3DNoiseController& source, CloneMap* cloneMap) : JAbstractValue(source, cloneMap)
    {
        parameter.cloneFrom(source.parameter, cloneMap);
    }
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    const CValueSlot<float>& getParameterSlot() const { return parameter; }

protected:
    void validate() override { parameter.addDependent(*this); }
    void invalidate() override
    {
        parameter.removeDependent(*this);
        JAbstractValue::invalidate();
    }
    // (noise1(t), noise1(t + 113), noise1(t + 231)) + 0.5; 0.5 at every
    // integer t. An emptied parameter reads as 0.
    void evaluate() override
    {
        JAbstractValue::evaluate();
        const float t = parameter.getValueOr(0.0f);
        value = CVector3<float>(noise1(t) + 0.5f, noise1(t + 113.0f) + 0.5f, noise1(t + 231.0f) + 0.5f);
    }

private:
    CValueSlot<float> parameter;
};

} // namespace Brak
