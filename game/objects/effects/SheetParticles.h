// Brak::JSheetParticles<CTorpedoParticle>: the wake of a torpedo, small
// square sheets that face the camera, grow and fade over 300 ms. Each sheet
// is born within 0.05 units of the emitter on every axis (in the emitter's
// frame) and shows the texture turned by a quarter turn per variant 0..3.
//
// With t = age / 300 (age = frame clock - birth, unsigned), a sheet has the
// half side 3t + 0.8 and the colour white with alpha byte
// nearest((1 - t^3) x 229.5) / 2. The store, the once-per-clock fill and the
// one draw per frame are those of the model particles (ModelParticles.h);
// the sheets share the render core's quad indices.
//
// Facing the camera needs to know which frame the device's world transform
// belongs to: after a plain world matrix the sheets draw nothing.
#pragma once

#include "engine/render/particles/ParticleGeometry.h"

#include <cstdint>
#include <deque>

namespace Brak {

struct CTorpedoParticle {
    static constexpr std::uint32_t lifetime = 300;

    CVector3<float> position; // system frame
    std::uint32_t birth = 0;  // frame clock
    int variant = 0;          // 0..3: quarter turns of the texture
};

template <class P>
class JSheetParticles;

template <>
class JSheetParticles<CTorpedoParticle> : public JParticleGeometry {
public:
    // One sheet corner: position, colour, texture u, v (24 bytes, FVF 0x142).
    struct CVertex {
        float x, y, z;
        std::uint32_t colour;
        float u, v;
    };
    // The newest sheets one draw holds: the 512 KB dynamic vertex ring.
    static constexpr std::size_t maxDrawnParticles = 5461;
    // Room around a sheet's position in the bounds.
    static constexpr float reach = 4.26f;

    // capacity 1..16384 (what the quad indices address), else
    // std::invalid_argument.
    explicit JSheetParticles(std::uint32_t capacity);
    // Clone-map copy: the capacity; no particles.
    JSheetParticles(const JSheetParticles& other, CloneMap* cloneMap);
    ~JSheetParticles() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Draws four random numbers: three for the jitter, one for the variant.
    void emitParticle(const CMatrix& e, int timeOffset, const CVector3<float>& carrierVelocity) override;
    bool isEmpty() const override { return particles.empty(); }
    void clear() override { particles.clear(); }
    // Once per frame clock, while the world transform is a frame's: the
    // live sheets (the newest maxDrawnParticles) as camera-facing quads in
    // one draw; the dead ones at the front of the store are dropped.
    void drawParticles() override;

    const std::deque<CTorpedoParticle>& getParticles() const { return particles; }
    std::uint32_t getLastDrawClock() const { return lastDrawClock; }
    int getDrawnCount() const { return drawnCount; }

private:
    std::deque<CTorpedoParticle> particles;
    std::uint32_t lastDrawClock = 0xFFFFFFFFu;
    int drawnCount = 0;
};

using JTorpedoSheets = JSheetParticles<CTorpedoParticle>;

} // namespace Brak
