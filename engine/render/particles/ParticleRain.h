// Brak::JParticleRain: particles drawn as coloured lines, the rain of the
// weather. Drops move with the emitter's velocity at their birth plus their
// own; each line runs from the drop's head back along its own velocity for
// the trail length, and grows fainter with depth (full brightness from
// 200 units in front of the camera inwards, half at 400).
#pragma once

#include "engine/render/particles/ParticleGeometry.h"

namespace Brak {

class JParticleRain : public JParticleStream {
public:
    // One line end: position and colour (ARGB), 16 bytes, FVF 0x42.
    struct CVertex {
        float x, y, z;
        std::uint32_t colour;
    };
    // The newest drops one draw holds: two 16-byte ends each in the 512 KB
    // dynamic vertex ring.
    static constexpr std::size_t maxDrawnParticles = 16384;

    // The trail's arguments: all four parameters own constants.
    JParticleRain(std::uint32_t maxParticles, int lifetimeMs, float speed, const CVector3<float>& spread,
        int trailLengthMs);
    JParticleRain(const JParticleRain& other, CloneMap* cloneMap);
    ~JParticleRain() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Two line ends per drop, oldest first, one line-list draw.
    void drawParticles() override;

    // The head and tail colours of a drop at brightness k (200 / depth).
    static std::uint32_t headColour(float k);
    static std::uint32_t tailColour(float k);
    // 255 at or above 1, 0 at or below 0, else the nearest integer to
    // x x 255 + 0.5 (ties to even).
    static std::uint32_t packChannel(float x);
};

} // namespace Brak
