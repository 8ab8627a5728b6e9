// Brak::JSmokeTrail: a fading ribbon of smoke behind a moving source node
// (a damaged aircraft's smoke point, a falling wreck, a rocket).
//
// While a source is set, `render` samples the source's position once per
// frame-clock value. Samples are merged into puffs at least `spacing`
// milliseconds apart: the newest puff (the head) always sits at the source,
// and when the head has moved on far enough in time, it is fixed at the mean
// position, colour and time of the samples taken since the previous fixed
// puff, and a new head follows. Puffs fade out and are removed once older
// than the lifetime; only `render` removes them, so a trail that is never
// drawn keeps its puffs.
//
// `draw` (the ordered batch) writes a camera-facing triangle strip through
// the puffs, widening with age and tinted by the lights on the trail, plus,
// with a puff map, camera-facing quads where the trail is seen end on,
// farthest first, blended with alpha testing off whatever the last draw
// left (both put back after). A source that leaves the scene is released;
// the next `update` after the last puff has gone detaches the trail from
// its parent.
#pragma once

#include "engine/core/math/Vector4.h"
#include "engine/core/scene/Node.h"
#include "engine/core/values/ValueSlot.h"

#include <cstdint>
#include <deque>

namespace Brak {

class JModelTextureMap;

class JSmokeTrail : public JNode, public IRenderContext::COrderedBatch {
public:
    struct CPuff {
        CVector3<float> position; // in the trail's frame
        CVector4<float> colour;
        float distance = 0.0f; // to the previous puff
        int time = 0;          // frame clock, milliseconds
        int rotation = 0;      // one rand() per puff: angle rotation x 2 pi / 32767
    };

    // One ribbon vertex: position, colour (ARGB), texture u, v.
    struct CVertex {
        float x, y, z;
        std::uint32_t colour;
        float u, v;
    };

    // The newest puffs one ribbon draws, and puff quads one draw holds: what
    // fits the 512 KB dynamic vertex ring at two (four) 24-byte vertices each.
    static constexpr std::size_t maxRibbonPuffs = 10922;
    static constexpr std::size_t maxPuffQuads = 5461;

    // Colour (1, 1, 1, 1) own, no source or maps, spacing 100, lifetime 1,
    // growth, base width and texture scale 0.
    JSmokeTrail();
    ~JSmokeTrail() override;

    // The node's, then both texture maps'.
    void setInvalid(bool value) override;
    // Releases a source that left the scene; detaches the trail from its
    // parent once it has neither source nor puffs.
    void update() override;
    // Ages and samples the puffs, then hands the ribbon to the context.
    void render(bool effectPass, IRenderContext& context) override;
    // Adds nothing to the parent's bounds.
    void getBoundingBox(CBoundingBox<float>&) override {}
    // The ordered batch: the ribbon and the puff quads.
    void draw() override;

    // Own colour: stored in place. Shared (controller): replaced by a new
    // own value, the trail marked changed once.
    void setColor(float r, float g, float b, float a);
    // Follows colour (counted); marks the trail changed.
    void setColorController(JAbstractValue<CVector4<float>>* colour);
    // The colour, evaluated when out of date.
    CVector4<float> getColor() const;
    bool isColorShared() const { return colour.isConnected(); }
    const CValueSlot<CVector4<float>>& getColorSlot() const { return colour; }

    void setSource(JNode* node) { source = node; }
    JNode* getSource() const { return source.get(); }
    void setSpacing(int ms) { spacing = ms; }
    int getSpacing() const { return spacing; }
    void setLifetime(int ms) { lifetime = ms; }
    int getLifetime() const { return lifetime; }
    // Half width at a puff = age x growth x 0.001 + base.
    void setWidthGrowth(float v) { widthGrowth = v; }
    float getWidthGrowth() const { return widthGrowth; }
    void setBaseWidth(float v) { baseWidth = v; }
    float getBaseWidth() const { return baseWidth; }
    // Texture u per world unit of puff distance.
    void setTextureScale(float v) { textureScale = v; }
    float getTextureScale() const { return textureScale; }
    void setRibbonMap(JModelTextureMap* map);
    JModelTextureMap* getRibbonMap() const { return ribbonMap.get(); }
    // With a puff map, end-on stretches also get puff quads.
    void setPuffMap(JModelTextureMap* map);
    JModelTextureMap* getPuffMap() const { return puffMap.get(); }

    const std::deque<CPuff>& getPuffs() const { return puffs; }

    // Packs a ribbon channel: 255 at or above 1, 0 below 0, else the
    // nearest integer to x x 255 + 0.5 (ties to even).
    static std::uint32_t packChannel(float x);
    // Packs a puff-quad alpha: nearest(clamp(a x a x 0.5, 0, 1) x 255).
    static std::uint32_t packPuffAlpha(float a);

protected:
    // Drops the puffs, then the node's.
    void invalidate() override;

private:
    void sample(int now);

    std::deque<CPuff> puffs;
    CVector3<float> positionSum;
    CVector4<float> colourSum;
    std::int64_t timeSum = 0;
    int sampleCount = 0;
    CValueSlot<CVector4<float>> colour{CVector4<float>(1, 1, 1, 1)};
    CRefPtr<JModelTextureMap> ribbonMap;
    CRefPtr<JModelTextureMap> puffMap;
    CRefPtr<JNode> source;
    int spacing = 100;
    int lifetime = 1;
    float widthGrowth = 0.0f;
    float baseWidth = 0.0f;
    float textureScale = 0.0f;
};

} // namespace Brak
