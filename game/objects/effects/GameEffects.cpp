#include "game/objects/effects/GameEffects.h"

#include "engine/core/scene/Group.h"
#include "engine/core/values/Clock.h"

#include <algorithm>
#include <stdexcept>

using namespace Brak;

namespace {

// Milliseconds to black, and diffuse per remaining millisecond.
constexpr float kFadePerMs = 0.002f;

} // namespace

void JGameEffects::attachTo(JNode* node)
{
    if (!node)
        return;
    litNodes.insert(node);
    for (CFlashLight& entry : flashLights)
        entry.light->addLitNode(*node);
}

void JGameEffects::detachFrom(JNode* node)
{
    if (!node)
        return;
    litNodes.erase(node);
    for (CFlashLight& entry : flashLights)
        entry.light->removeLitNode(*node);
}

void JGameEffects::addFlashLight(JPointLight* light)
{
    if (!light)
        throw std::invalid_argument("Flash light: null light");
    for (JNode* node : litNodes)
        light->addLitNode(*node);
    flashLights.push_back(CFlashLight{500, CRefPtr<JPointLight>(light)});
}

void JGameEffects::update()
{
    const std::uint32_t now = getClock().getTime();
    const std::uint32_t elapsed = now - lastUpdateMs;
    for (CFlashLight& entry : flashLights) {
        entry.remainingMs -= static_cast<std::int32_t>(elapsed);
        const float k = static_cast<float>(entry.remainingMs) * kFadePerMs;
        entry.light->setDiffuse(CVector3<float>(4.0f * k, 2.0f * k, k));
    }
    // Lights share one lifetime and are queued in creation order, so only
    // the front can be the first to expire.
    while (!flashLights.empty() &&
           (flashLights.size() > static_cast<std::size_t>(std::max(maxFlashLights, 0)) ||
               flashLights.front().remainingMs < 0)) {
        JPointLight& light = *flashLights.front().light;
        for (JNode* node : litNodes)
            light.removeLitNode(*node);
        if (JGroup* parent = light.getParent())
            parent->removeChild(&light);
        flashLights.pop_front();
    }
    lastUpdateMs = now;
}

void updateGameEffects()
{
    if (JGameEffects* effects = getGameEffects())
        effects->update();
}

CRefPtr<JPointLight>& makeFlashLight(CRefPtr<JPointLight>& out, float distance)
{
    JGameEffects* effects = getGameEffects();
    if (!effects)
        throw std::logic_error("Flash light requested before the effect preload");
    const CVector3<float> black(0.0f, 0.0f, 0.0f);
    const CVector3<float> white(1.0f, 1.0f, 1.0f);
    CRefPtr<JPointLight> light(new JPointLight(black, white, white, black, CVector3<float>(1.0f, 0.0f, 0.0f)));
    light->setAttenuation(CVector3<float>(0.5f, 0.0f, 0.5f / (distance * distance)));
    effects->addFlashLight(light.get());
    out = std::move(light);
    return out;
}
