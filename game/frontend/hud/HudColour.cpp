/*
 * Animates a HUD layer by driving the "color" parameter of its picture sheet's material from
 * timers. The fade and blink functions each build a colour timer and connect an interpolated
 * colour to the material. Blinks and fade-outs also return a separate bool timer, which the caller
 * uses to hide the layer at the end. Both timers are read as soon as they are made, so colour and
 * bool start together.
 */
#include "game/frontend/hud/HudColour.h"

#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Interpolator.h"
#include "engine/core/values/Path.h"
#include "engine/ui/image/PictureSheet.h"

namespace {

using Brak::CRefPtr;
using Brak::CVector4;

constexpr const char* kColour = "color";

// Null for a node that is not a picture sheet. The callers then skip the colour, while fadeNode
// and blinkNode still show the node and time the hold.
Brak::JMaterial2* materialOf(Brak::JNode& node)
{
    auto* sheet = dynamic_cast<Brak::JPictureSheet*>(&node);
    return sheet ? sheet->getMaterial() : nullptr;
}

CRefPtr<Brak::JAlpha> makeTimer(int ms, bool invert, bool ease)
{
    CRefPtr<Brak::JAlpha> timer(new Brak::JAlpha(1, ms, 0));
    timer->setInvert(invert);
    timer->setSineEase(ease);
    // Read once so the time counts from now: a layer on a panel not drawn
    // yet fades in step with the one shown, not from its first draw.
    timer->getValue();
    return timer;
}

// True for the first ms: an inverted timer over twice the time passes 0.5
// at ms (eased or not).
CRefPtr<Brak::JAbstractValue<bool>> holdValue(int ms, bool ease)
{
    // With ms 300 the timer runs 600 ms from 1 down to 0 and reaches 0.5, where the bool changes,
    // after 300.
    CRefPtr<Brak::JAlpha> hold = makeTimer(2 * ms, true, ease);
    return CRefPtr<Brak::JAbstractValue<bool>>(new Brak::JInterpolator<bool>(hold.get()));
}

} // namespace

CRefPtr<Brak::JAbstractValue<bool>> fadeNode(Brak::JNode& node, bool enabled, bool show, int ms)
{
    if (!enabled)
        return nullptr;
    node.setVisible(true);
    // Inverting the timer lets one pair of colours serve both ways: alpha goes from 0 to 1 when
    // showing and from 1 to 0 when hiding.
    CRefPtr<Brak::JAlpha> timer = makeTimer(ms, !show, true);
    CRefPtr<Brak::JInterpolator<CVector4<float>>> colour(
        new Brak::JInterpolator<CVector4<float>>(timer.get(), CVector4<float>(1, 1, 1, 0), CVector4<float>(1, 1, 1, 1)));
    if (Brak::JMaterial2* material = materialOf(node))
        material->connectVectorParameter(kColour, colour.get());
    if (show)
        return nullptr;
    return holdValue(ms, true);
}

std::vector<Brak::CPathKey<CVector4<float>>> blinkKeys(const CVector4<float>& base, const CVector4<float>& flash,
                                                        int count)
{
    // With count 2 the keys are 0 base, 0.25 flash, 0.5 base, 0.75 flash, 1 base. A count of 0
    // leaves only the first key and never reaches the division.
    std::vector<Brak::CPathKey<CVector4<float>>> keys{{0.0f, base}};
    for (int i = 0; i < count; ++i) {
        keys.push_back({(float(i) + 0.5f) / float(count), flash});
        keys.push_back({float(i + 1) / float(count), base});
    }
    return keys;
}

CRefPtr<Brak::JAbstractValue<bool>> blinkNode(Brak::JNode& node, const CVector4<float>& base,
                                               const CVector4<float>& flash, int count, int ms)
{
    const auto keys = blinkKeys(base, flash, count);
    CRefPtr<Brak::JPath<CVector4<float>>> path(new Brak::JPath<CVector4<float>>(keys.data(), keys.size()));
    node.setVisible(true);
    CRefPtr<Brak::JAlpha> timer = makeTimer(ms, false, true);
    CRefPtr<Brak::JPathInterpolator<CVector4<float>>> colour(
        new Brak::JPathInterpolator<CVector4<float>>(timer.get(), path.get()));
    if (Brak::JMaterial2* material = materialOf(node))
        material->connectVectorParameter(kColour, colour.get());
    return holdValue(ms, false);
}

void setNodeAlpha(Brak::JNode& node, float alpha)
{
    if (Brak::JMaterial2* material = materialOf(node)) {
        // A constant replaces a connected fade; an own one is written in place.
        material->setVectorParameter(kColour, CVector4<float>(1, 1, 1, alpha));
    }
}

void reparentNode(Brak::JNode& node, Brak::JGroup& newParent, bool visible)
{
    // Holds a reference across the move, because the old parent's may be the last one and
    // removeChild would then free the node.
    CRefPtr<Brak::JNode> keep(&node);
    node.setVisible(visible);
    if (Brak::JGroup* parent = node.getParent())
        parent->removeChild(&node);
    newParent.addChild(&node);
    newParent.attachChild(node);
}
