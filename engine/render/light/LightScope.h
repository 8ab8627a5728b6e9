// Light scopes: which lights shine on what is drawn.
//
// A light shines on the subtrees of the nodes it is attached to. While the
// tree is drawn, each node that opens a scope computes the lights in force
// inside it as the symmetric difference of the outer set and its own
// lights, so a light attached again inside its own subtree is off there.
// Scopes nest per node: only the outermost entry computes anything, only the
// outermost exit restores. An entry keeps the set it computed before while
// it is entered inside the same outer set (each set carries a stamp that
// changes with it) and no light was attached to or detached from any node
// since. Applying a scope nested in the applied one, or its outer scope
// from it, switches only the inner node's own lights.
//
// Two paths reach the hardware. The fixed-function path (a group drawn into
// the plain context) switches the node's lights on as device lights and off
// again on exit; the effect path (a group drawn into a sorting renderer,
// and every effect renderer for itself) only records the scope node. Before
// a draw, activateLightSet / collectEffectLights / the totals apply the
// draw's scope: the lights that differ between the applied scope and the
// draw's are toggled, found by marking, never by sorting. The lights
// switched on form the active set, whose order is the order of the effect
// arrays. Device records are rebuilt at most once per camera and frame, and
// so are the lights' effect entries, which later fills copy.
//
// A caller that keeps what it uploaded (an effect keeps its parameters)
// holds a CEffectLightCache: its counting pass answers "unchanged" while the
// same scope is applied in the same camera-space epoch (one camera in one
// frame) and no light was switched other than by applying scopes, nor a
// scope's set changed. So a scope's lights are collected once per frame for
// each effect, however many draws it has.
//
// A device loss switches lit lights off and gives their device slots back;
// the next reset hands out fresh slots, first free slot first, and the next
// scope application switches them on again. The frame root's fixed-function
// scope ends every frame with no scope applied.
//
// Main thread only. One engine-wide instance is installed by the render
// core; tests may install their own (a subclass that records the device
// calls) and reset the engine's between cases.
#pragma once

#include "engine/core/scene/Light.h"
#include "engine/core/scene/RenderCore.h"

#include <cstdint>
#include <vector>

namespace Brak {

// What a caller last collected; the default equals nothing collected.
struct CEffectLightCache {
    JNode* scope = nullptr;
    std::uint64_t version = 0;
    std::uint32_t epoch = 0;
};

class CLightScope : public ILightScope, public ILightDevice {
public:
    CLightScope() = default;
    CLightScope(const CLightScope&) = delete;
    CLightScope& operator=(const CLightScope&) = delete;
    virtual ~CLightScope() = default;

    // Scope entry and exit of both paths.
    void pushEffectLights(JNode& node) override;
    void popEffectLights(JNode& node) override;
    void enableDeviceLights(JNode& node) override;
    void disableDeviceLights(JNode& node) override;
    // A scope applied to the device is switched off first.
    void forgetScope(JNode& node) override;

    // The device light table and the active set.
    int takeLightIndex(JLight& light) override;
    void returnLightIndex(int index) override;
    void setLightActive(JLight& light, bool on) override;
    JNode* getAppliedScope() override { return appliedScope; }
    // SetLight / LightEnable on the render core's device, when there is one.
    void setLight(int index, const D3DLIGHT9& record) override;
    void lightEnable(int index, bool on) override;

    // Makes node's scope the applied one (validates node first).
    void applyScope(JNode& node);
    void activateLightSet(JNode& node);
    bool collectEffectLights(JNode& node, JNode*& cache, EffectLightArrays& arrays);
    bool collectEffectLights(JNode& node, CEffectLightCache& cache, EffectLightArrays& arrays);
    CVector3<float> getTotalLightDiffuse(JNode& node);
    CVector3<float> getTotalLightAmbient(JNode& node);

    const std::vector<JLight*>& getDeviceLightTable() const { return table; }
    // Each once, in no particular order within a kind of light.
    const std::vector<JLight*>& getActiveLights() const { return active; }
    JNode* getCurrentScope() const { return currentScope; }

    // Back to empty: no slots, lights or scopes. The lights' own flags are
    // theirs to mend.
    void reset();

private:
    // node's set inside the current scope: the symmetric difference of the
    // current scope's set and node's own lights.
    void computeScopeSet(JNode& node, JNode::CRenderState& state);
    // The stamp of the current scope's set; 0 outside every scope.
    std::uint64_t outerSetStamp() const;
    void toggleAll(const JNode::CLightList& lights);
    // Counts or fills: the work of both collections once the cache said no.
    void addActiveLights(EffectLightArrays& arrays);

    std::vector<JLight*> table;
    std::vector<JLight*> active;
    // Active lights by the effect entries they take.
    int activeDirectional = 0;
    int activePoint = 0;
    JNode* currentScope = nullptr;
    JNode* appliedScope = nullptr;
    const JCamera* lastRefreshCamera = nullptr;
    std::int64_t lastRefreshFrame = -1;
    // Rises when a light is switched other than by applying a scope, or a
    // scope's set of lights changes: what applying a scope gives changes.
    std::uint64_t lightsVersion = 1;
    bool applying = false;
    std::vector<JLight*> scratch;
};

// Installs scope (null: the engine's own) as the light scope and the light
// device of the scene graph.
void installLights(CLightScope* scope = nullptr);
// The engine's own instance.
CLightScope& getEngineLights();

// The installed lights' operations; no work while none are installed (the
// collection then answers false, the totals zero).
//
// activateLightSet: applies node's scope for a fixed-function draw, raises
// the largest active-light count of the frame statistics and refreshes the
// device records once per camera and frame.
void activateLightSet(JNode& node);
// Applies node's scope and, unless nothing changed since cache (a counting
// pass, total 0, with cache equal to the applied scope), lets every active
// light add itself to arrays; a counting pass then sets total. The caller
// counts with null arrays, allocates, then fills with nextDirectional 0 and
// nextPoint the directional count.
bool collectEffectLights(JNode& node, JNode*& cache, EffectLightArrays& arrays);
// The same for a caller that keeps its uploads across effect begins: a
// counting pass answers false while nothing changed since cache.
bool collectEffectLights(JNode& node, CEffectLightCache& cache, EffectLightArrays& arrays);
// A cache value that equals no scope: what an effect begin resets its
// cache to, so that its first collection fills.
JNode* getStaleLightScope();
// Sum of the active lights' diffuse colours: directional lights, and point
// and spot lights without linear and quadratic attenuation divided by their
// constant factor (taken as 1 when it is 0). Others add nothing.
CVector3<float> getTotalLightDiffuse(JNode& node);
// Sum of the active lights' ambient colours.
CVector3<float> getTotalLightAmbient(JNode& node);

} // namespace Brak
