// Brak::JParticleTrail: particles drawn as camera-facing streak quads, the
// tracers of guns. Each streak runs from where the particle was trailLength
// milliseconds ago (its start point while it is younger) to where it is
// now; carried motion is ignored. A system whose geometry is a trail also
// answers hit queries with the segments its particles flew in the last
// frame step (GeometryParticleSystem.h).
#pragma once

#include "engine/render/particles/ParticleGeometry.h"

namespace Brak {

class JParticleTrail : public JParticleStream {
public:
    // One streak corner: position, texture u, v (20 bytes, FVF 0x102).
    struct CVertex {
        float x, y, z;
        float u, v;
    };
    // Half the width of a streak.
    static constexpr float halfWidth = 0.15f;
    // The newest particles one draw holds: four 20-byte corners each in the
    // 512 KB dynamic vertex ring.
    static constexpr std::size_t maxDrawnParticles = 6553;

    // All four parameters own constants; empty queue.
    JParticleTrail(std::uint32_t maxParticles, int lifetimeMs, float speed, const CVector3<float>& spread,
        int trailLengthMs);
    JParticleTrail(const JParticleTrail& other, CloneMap* cloneMap);
    ~JParticleTrail() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // One quad per particle, oldest first, one indexed draw.
    void drawParticles() override;

    // True when the last-frame segment of some particle, taken through
    // matrix, meets box.
    bool intersectsBox(const CMatrix& matrix, const CBoundingBox<float>& box);

    // The segment p flew during the last step ms before now (system frame):
    // from its position now back to where it was step ms earlier, or to its
    // start when it is younger than that.
    static void lastSegment(const CParticle& p, int now, int step, CVector3<float>& from, CVector3<float>& to);
};

} // namespace Brak
