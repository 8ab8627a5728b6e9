/*
 * Multiplies two colour values component by component and keeps the product as its own value.
 * Validation registers the product with whichever inputs exist, evaluation reads them, and
 * invalidation takes the registrations back. A missing input counts as white, so the other one
 * passes through unchanged.
 */
#include "game/frontend/hud/MulColor.h"

#include "engine/core/scene/ProgramExit.h"

namespace {

using Brak::CRefPtr;

// The input of a copy: shared or cloned through the map, or a constant of
// its current value.
void copyInput(JMulColor::ColourValue* input, bool follow, CRefPtr<JMulColor::ColourValue>& out,
               Brak::CloneMap* cloneMap)
{
    if (!input) {
        out = nullptr;
        return;
    }
    if (follow) {
        Brak::cloneOrShare<JMulColor::ColourValue>(input, out, cloneMap);
        return;
    }
    // The constant is cut off from the input, so later changes of that input do not reach the
    // copy.
    out = new Brak::JValue<Brak::CVector4<float>>(input->getValue());
}

} // namespace

JMulColor::JMulColor(ColourValue* firstValue, ColourValue* secondValue) : first(firstValue), second(secondValue) {}

JMulColor::JMulColor(const JMulColor& source, Brak::CloneMap* cloneMap)
    : ColourValue(source, cloneMap), cloneFirst(source.cloneFirst), cloneSecond(source.cloneSecond)
{
    copyInput(source.first.get(), source.cloneFirst, first, cloneMap);
    copyInput(source.second.get(), source.cloneSecond, second, cloneMap);
}

JMulColor::~JMulColor()
{
    second = nullptr;
    first = nullptr;
}

void JMulColor::clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JMulColor::validate()
{
    ColourValue::validate();
    if (first)
        addTo(*first);
    if (second)
        addTo(*second);
}

void JMulColor::invalidate()
{
    // At program exit the inputs are left untouched and only the base invalidation runs.
    if (!Brak::programExiting()) {
        if (first)
            removeFrom(*first);
        if (second)
            removeFrom(*second);
    }
    ColourValue::invalidate();
}

void JMulColor::evaluate()
{
    ColourValue::evaluate();
    const Brak::CVector4<float> a = first ? first->getValue() : Brak::CVector4<float>(1, 1, 1, 1);
    const Brak::CVector4<float> b = second ? second->getValue() : Brak::CVector4<float>(1, 1, 1, 1);
    // Alpha is multiplied too: (1, 0.5, 0, 1) and (0.5, 0.5, 1, 0.5) give (0.5, 0.25, 0, 0.5).
    value = Brak::CVector4<float>(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
}
