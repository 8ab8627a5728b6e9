#include "engine/render/light/LightScope.h"

#include "engine/render/core/RenderDevice.h"

#include <algorithm>
#include <cstdint>

namespace Brak {

namespace {

CLightScope*& installed()
{
    static CLightScope* scope = nullptr;
    return scope;
}

// The installed lights while the scene graph still uses them.
CLightScope* current()
{
    CLightScope* scope = installed();
    if (!scope || getLightDevice() != static_cast<ILightDevice*>(scope))
        return nullptr;
    return scope;
}

// A handful of pointers: a loop beats a call to memcmp.
template <class A, class B>
bool sameLights(const A& a, const B& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

void CLightScope::toggleAll(const JNode::CLightList& lights)
{
    for (JLight* light : lights)
        light->toggleDeviceLight();
}

void CLightScope::pushEffectLights(JNode& node)
{
    JNode::CRenderState& state = node.getRenderState();
    if (state.scopeDepth == 0) {
        state.savedScope = currentScope;
        // A set computed inside the same outer set, with no light attached
        // or detached anywhere since, is what computing it again gives. The
        // node had lights when it was computed, so it still has: its light
        // set need not be looked into.
        const std::uint64_t litVersion = getLitNodesVersion();
        const JNode::CLightSet& own = node.getLights();
        if (!own.hasStorage()) {
            state.activeScope = currentScope;
        } else if (state.setLitVersion == litVersion && state.setOuter == currentScope &&
            state.setOuterStamp == outerSetStamp()) {
            state.activeScope = &node;
            currentScope = &node;
        } else if (own.empty()) {
            state.activeScope = currentScope;
        } else {
            const std::uint64_t outerStamp = outerSetStamp();
            computeScopeSet(node, state);
            state.setOuter = currentScope;
            state.setOuterStamp = outerStamp;
            state.setLitVersion = litVersion;
            state.activeScope = &node;
            currentScope = &node;
        }
    }
    ++state.scopeDepth;
}

std::uint64_t CLightScope::outerSetStamp() const
{
    const JNode::CRenderState* outer = currentScope ? currentScope->findRenderState() : nullptr;
    return outer ? outer->setStamp : 0;
}

void CLightScope::computeScopeSet(JNode& node, JNode::CRenderState& state)
{
    // Built aside: a set that differs from the node's last one changes what
    // applying it gives.
    std::vector<JLight*>& lights = scratch;
    lights.clear();
    state.sharedOff.clear();
    const JNode::CLightSet& own = node.getLights();
    if (currentScope) {
        // Lights in both sets carry the mark when met among the node's own:
        // they stay out, and so do they from the outer.
        const JNode::CLightList& outer = currentScope->getRenderState().effectiveLights;
        for (JLight* light : outer)
            light->setScopeMark(&node);
        for (const CRefPtr<JLight>& light : own) {
            if (light->getScopeMark() != &node)
                lights.push_back(light.get());
            else
                light->setScopeMark(nullptr);
        }
        state.ownOnly = std::uint32_t(lights.size());
        for (JLight* light : outer) {
            if (light->getScopeMark() == &node) {
                lights.push_back(light);
                light->setScopeMark(nullptr);
            } else {
                state.sharedOff.push_back(light);
            }
        }
    } else {
        for (const CRefPtr<JLight>& light : own)
            lights.push_back(light.get());
        state.ownOnly = std::uint32_t(lights.size());
    }
    if (!sameLights(lights, state.effectiveLights)) {
        state.effectiveLights.assign(lights.begin(), lights.end());
        state.setStamp = newLightSetStamp();
        ++lightsVersion;
    }
}

void CLightScope::popEffectLights(JNode& node)
{
    JNode::CRenderState& state = node.getRenderState();
    if (--state.scopeDepth == 0)
        currentScope = state.savedScope;
}

void CLightScope::enableDeviceLights(JNode& node)
{
    JNode::CRenderState& state = node.getRenderState();
    if (state.scopeDepth > 0) {
        ++state.scopeDepth;
        return;
    }
    for (const CRefPtr<JLight>& light : node.getLights()) {
        light->ensureValid();
        light->toggleDeviceLight();
    }
    state.activeScope = nullptr;
    state.scopeDepth = 1;
}

void CLightScope::disableDeviceLights(JNode& node)
{
    JNode::CRenderState& state = node.getRenderState();
    if (--state.scopeDepth != 0)
        return;
    if (appliedScope) {
        JNode* applied = appliedScope;
        appliedScope = nullptr;
        toggleAll(applied->getRenderState().effectiveLights);
    }
    for (const CRefPtr<JLight>& light : node.getLights())
        light->toggleDeviceLight();
}

void CLightScope::forgetScope(JNode& node)
{
    if (currentScope == &node)
        currentScope = nullptr;
    if (appliedScope == &node) {
        appliedScope = nullptr;
        toggleAll(node.getRenderState().effectiveLights);
    }
}

int CLightScope::takeLightIndex(JLight& light)
{
    const auto free = std::find(table.begin(), table.end(), nullptr);
    if (free != table.end()) {
        *free = &light;
        return int(free - table.begin());
    }
    table.push_back(&light);
    return int(table.size() - 1);
}

void CLightScope::returnLightIndex(int index)
{
    if (index >= 0 && std::size_t(index) < table.size())
        table[std::size_t(index)] = nullptr;
}

void CLightScope::setLightActive(JLight& light, bool on)
{
    if (!applying)
        ++lightsVersion;
    const auto it = std::find(active.begin(), active.end(), &light);
    int step = 0;
    if (on) {
        if (it == active.end()) {
            active.push_back(&light);
            step = 1;
        }
    } else if (it != active.end()) {
        *it = active.back();
        active.pop_back();
        step = -1;
    }
    if (light.getEffectKind() == JLight::EffectKind::Directional)
        activeDirectional += step;
    else if (light.getEffectKind() == JLight::EffectKind::Point)
        activePoint += step;
}

void CLightScope::setLight(int index, const D3DLIGHT9& record)
{
    if (IDirect3DDevice9* device = getDevice())
        device->SetLight(DWORD(index), &record);
}

void CLightScope::lightEnable(int index, bool on)
{
    if (IDirect3DDevice9* device = getDevice())
        device->LightEnable(DWORD(index), on ? TRUE : FALSE);
}

void CLightScope::applyScope(JNode& node)
{
    node.ensureValid();
    const JNode::CRenderState* state = node.findRenderState();
    JNode* scope = state ? state->activeScope : nullptr;
    JNode* applied = appliedScope;
    if (scope == applied)
        return;
    appliedScope = scope;
    applying = true;
    struct CDone {
        bool& flag;
        ~CDone() { flag = false; }
    } done{applying};
    if (!scope) {
        toggleAll(applied->getRenderState().effectiveLights);
        return;
    }
    // Scopes that are applied or about to be have their render state.
    const JNode::CRenderState& into = *scope->findRenderState();
    const JNode::CLightList& wanted = into.effectiveLights;
    if (!applied) {
        toggleAll(wanted);
        return;
    }
    // Into a scope nested in the applied one, or back out of it, while the
    // inner set is as computed from the outer: only the inner node's own
    // lights change, in the order the comparison below would switch them.
    const JNode::CRenderState& from = *applied->findRenderState();
    const std::uint64_t litVersion = getLitNodesVersion();
    if (into.setOuter == applied && into.setOuterStamp == from.setStamp && into.setLitVersion == litVersion) {
        toggleAll(into.sharedOff);
        for (std::uint32_t i = 0; i < into.ownOnly; ++i)
            wanted[i]->toggleDeviceLight();
        return;
    }
    if (from.setOuter == scope && from.setOuterStamp == into.setStamp && from.setLitVersion == litVersion) {
        for (std::uint32_t i = 0; i < from.ownOnly; ++i)
            from.effectiveLights[i]->toggleDeviceLight();
        toggleAll(from.sharedOff);
        return;
    }
    // Lights of both sets keep their state; only the others are toggled.
    for (JLight* light : wanted)
        light->setScopeMark(scope);
    for (JLight* light : applied->getRenderState().effectiveLights) {
        if (light->getScopeMark() != scope)
            light->toggleDeviceLight();
        else
            light->setScopeMark(nullptr);
    }
    for (JLight* light : wanted) {
        if (light->getScopeMark() == scope) {
            light->setScopeMark(nullptr);
            light->toggleDeviceLight();
        }
    }
}

void CLightScope::activateLightSet(JNode& node)
{
    applyScope(node);
    CRenderStats& stats = getRenderStats();
    stats.d3dLights = std::max(stats.d3dLights, int(active.size()));
    const JCamera* camera = getCurrentCamera();
    const std::int64_t frame = getRenderFrameCounter();
    if (camera == lastRefreshCamera && frame == lastRefreshFrame)
        return;
    lastRefreshCamera = camera;
    lastRefreshFrame = frame;
    for (JLight* light : active) {
        light->ensureValid();
        light->refreshDeviceLight();
    }
}

bool CLightScope::collectEffectLights(JNode& node, JNode*& cache, EffectLightArrays& arrays)
{
    applyScope(node);
    if (arrays.total == 0 && cache == appliedScope)
        return false;
    cache = appliedScope;
    addActiveLights(arrays);
    return true;
}

bool CLightScope::collectEffectLights(JNode& node, CEffectLightCache& cache, EffectLightArrays& arrays)
{
    applyScope(node);
    const std::uint32_t epoch = getCameraSpaceEpoch();
    if (arrays.total == 0 && cache.scope == appliedScope && cache.version == lightsVersion && cache.epoch == epoch)
        return false;
    cache = CEffectLightCache{appliedScope, lightsVersion, epoch};
    addActiveLights(arrays);
    return true;
}

void CLightScope::addActiveLights(EffectLightArrays& arrays)
{
    const bool counting = !arrays.diffuse && !arrays.ambient && !arrays.direction && !arrays.position &&
        !arrays.attenuation && arrays.total == 0;
    if (counting) {
        // What the lights would add to the counters.
        arrays.nextDirectional += activeDirectional;
        arrays.nextPoint += activePoint;
    } else {
        for (JLight* light : active)
            if (!light->addKeptEffectEntry(arrays))
                light->addToEffectLights(arrays);
    }
    if (arrays.total == 0)
        arrays.total = arrays.nextDirectional + arrays.nextPoint + arrays.nextSpot;
}

CVector3<float> CLightScope::getTotalLightDiffuse(JNode& node)
{
    applyScope(node);
    CVector3<float> sum;
    for (JLight* light : active) {
        const CVector3<float> diffuse = light->getDiffuseSlot().getValueOr(CVector3<float>());
        if (light->getEffectKind() == JLight::EffectKind::Point) {
            const auto* point = static_cast<const JPointLight*>(light);
            const CVector3<float> a = point->getAttenuationSlot().getValueOr(CVector3<float>());
            if (a.y != 0.0f || a.z != 0.0f)
                continue;
            // No attenuation at all shines as a constant factor of 1.
            sum = sum + diffuse * (a.x != 0.0f ? 1.0f / a.x : 1.0f);
        } else if (light->getEffectKind() == JLight::EffectKind::Directional) {
            sum = sum + diffuse;
        }
    }
    return sum;
}

CVector3<float> CLightScope::getTotalLightAmbient(JNode& node)
{
    applyScope(node);
    CVector3<float> sum;
    for (JLight* light : active)
        sum = sum + light->getAmbientSlot().getValueOr(CVector3<float>());
    return sum;
}

void CLightScope::reset()
{
    table.clear();
    active.clear();
    activeDirectional = 0;
    activePoint = 0;
    currentScope = nullptr;
    appliedScope = nullptr;
    lastRefreshCamera = nullptr;
    lastRefreshFrame = -1;
    ++lightsVersion;
    applying = false;
}

CLightScope& getEngineLights()
{
    // Never destroyed: scene nodes released by other statics at exit still
    // reach it.
    static CLightScope* lights = new CLightScope;
    return *lights;
}

void installLights(CLightScope* scope)
{
    CLightScope& lights = scope ? *scope : getEngineLights();
    installed() = &lights;
    setLightScope(&lights);
    setLightDevice(&lights);
}

void activateLightSet(JNode& node)
{
    if (CLightScope* lights = current())
        lights->activateLightSet(node);
}

bool collectEffectLights(JNode& node, JNode*& cache, EffectLightArrays& arrays)
{
    CLightScope* lights = current();
    return lights && lights->collectEffectLights(node, cache, arrays);
}

bool collectEffectLights(JNode& node, CEffectLightCache& cache, EffectLightArrays& arrays)
{
    CLightScope* lights = current();
    return lights && lights->collectEffectLights(node, cache, arrays);
}

JNode* getStaleLightScope()
{
    // The address of something that is no node.
    static char marker;
    return reinterpret_cast<JNode*>(&marker);
}

CVector3<float> getTotalLightDiffuse(JNode& node)
{
    CLightScope* lights = current();
    return lights ? lights->getTotalLightDiffuse(node) : CVector3<float>();
}

CVector3<float> getTotalLightAmbient(JNode& node)
{
    CLightScope* lights = current();
    return lights ? lights->getTotalLightAmbient(node) : CVector3<float>();
}

} // namespace Brak
