#include "engine/render/material/ImageSequence.h"

#include "engine/core/script/DispatchMap.h"
#include "engine/core/script/ValueProperties.h"

#include <cmath>

namespace Brak {

JImageSequence::JImageSequence(JAbstractValue<float>* alphaValue, std::uint32_t frameCount, TextureValue* const* source)
    : alpha(alphaValue)
{
    frames.resize(frameCount);
    for (std::uint32_t i = 0; i < frameCount; ++i)
        frames[i] = source ? source[i] : nullptr;
}

namespace {

// A linked alpha is cloned through the map; an own alpha is copied.
CValueSlot<float> copyAlpha(const CValueSlot<float>& source, CloneMap* cloneMap)
{
    if (!source.isConnected())
        return CValueSlot<float>(source.getValueOr(0.0f));
    CRefPtr<JAbstractValue<float>> copy;
    if (source.get())
        cloneObject(source.get(), copy, cloneMap);
    return CValueSlot<float>(copy.get());
}

} // namespace

JImageSequence::JImageSequence(const JImageSequence& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap), alpha(copyAlpha(source.alpha, cloneMap))
{
    frames.resize(source.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (source.frames[i])
            cloneObject(source.frames[i].get(), frames[i], cloneMap);
    }
}

JImageSequence::~JImageSequence() = default;

void JImageSequence::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JImageSequence::setAlpha(float value) { alpha.set(*this, value); }

void JImageSequence::setAlphaValue(JAbstractValue<float>* value) { alpha.connect(*this, value); }

void JImageSequence::setInvalid(bool value)
{
    JAbstractValue::setInvalid(value);
    for (const CRefPtr<TextureValue>& frame : frames) {
        if (frame)
            frame->setInvalid(value);
    }
}

std::uint32_t JImageSequence::frameIndex(std::uint32_t count, float alphaValue)
{
    if (count == 0 || std::isnan(alphaValue))
        return 0;
    // The difference is taken exactly (as the FPU's wide registers do): in
    // float, 3 - 0.49999988 would round to the tie 2.5 and move the 0.75
    // edge of four frames one step up. Ties round to even.
    const double shifted = double(count) * double(alphaValue) - double(0.49999988f);
    const double nearest = std::nearbyint(shifted);
    if (!(nearest > 0.0))
        return 0;
    if (nearest >= double(count - 1))
        return count - 1;
    return static_cast<std::uint32_t>(nearest);
}

void JImageSequence::validate()
{
    JAbstractValue::validate();
    for (const CRefPtr<TextureValue>& frame : frames) {
        if (frame)
            addTo(*frame);
    }
    alpha.addDependent(*this);
}

void JImageSequence::invalidate()
{
    JAbstractValue::invalidate();
    for (const CRefPtr<TextureValue>& frame : frames) {
        if (frame)
            removeFrom(*frame);
    }
    alpha.removeDependent(*this);
}

void JImageSequence::evaluate()
{
    ensureValid();
    setValid(true);
    const float a = alpha.getValueOr(0.0f);
    if (frames.empty())
        return;
    TextureValue* frame = frames[frameIndex(static_cast<std::uint32_t>(frames.size()), a)].get();
    _com_ptr_t<IDirect3DBaseTexture9> texture;
    if (frame)
        texture = frame->getValue();
    if (value != texture)
        value = texture;
}

namespace {

using namespace dispatch;

const CDispatchMap::CEntry sequenceMembers[] = {
    {-1, u"Alpha",
     slotNumberOrValue<JImageSequence, &JImageSequence::getAlphaSlot, &JImageSequence::setAlpha,
                       &JImageSequence::setAlphaValue, zeroFloat>},
    {0, nullptr, nullptr},
};

const CDispatchMap sequenceMap(sequenceMembers);

} // namespace

const CDispatchMap* JImageSequence::getDispatchMap() const { return &sequenceMap; }

} // namespace Brak
