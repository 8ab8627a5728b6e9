// Brak::JModelParticles<P>: a particle geometry that draws every particle as
// a copy of one small model, a flat square of side 2 in the plane y = 0,
// scaled, turned and faded with its age. The record type P says where a copy
// sits and how opaque it starts:
//
// - melt sheets (CMeltSheetParticleT<MeltParams2>): squares that spread, turn
//   one radian over their life and fade at the system's origin: water
//   explosions;
// - swirls (CSwirlParticle<SwirlParams1 | SwirlParams2>): squares left at the
//   emitter's position and orientation, more opaque the faster the emitter
//   moved across the ground: the water behind ships.
//
// Particles are kept first in, first out in a store of fixed capacity: all
// share one lifetime, so the oldest dies first. A draw writes the live ones
// into the dynamic vertex ring and issues one indexed draw over an index
// buffer made once per device for the whole capacity. A geometry is filled
// at most once per frame-clock value, however many passes or views draw it.
//
// Age of a particle at frame clock c: c - birth, unsigned, so ages survive
// the clock's wrap. With t = age / lifetime, the size is
// (G sqrt(t) + 500) / 100 and the colour white with alpha byte
// nearest((1 - t) A) / 2 (A per record; the nearest integer rounds halves to
// even).
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/scene/Node.h"
#include "engine/core/values/DeviceNotify.h"
#include "engine/render/particles/ParticleGeometry.h"
#include "platform/d3d9/D3D9.h"

#include <cmath>
#include <cstdint>
#include <deque>

namespace Brak {

namespace Common {

// Parameter sets; times in milliseconds, the box half-size in units.
struct MeltParams2 {
    static constexpr std::uint32_t lifetime = 3000;
    static constexpr float growth = 3000.0f;
    static constexpr float halfSize = 4970.0f;
    // Radians turned over the life.
    static constexpr float spin = 1.0f;
    static constexpr float opacity = 229.5f;
};

struct SwirlParams1 {
    static constexpr std::uint32_t lifetime = 3800;
    static constexpr float growth = 3000.0f;
    static constexpr float halfSize = 4970.0f;
};

struct SwirlParams2 {
    static constexpr std::uint32_t lifetime = 15000;
    static constexpr float growth = 5000.0f;
    static constexpr float halfSize = 7810.0f;
};

// A sheet at the system's origin: only its birth.
template <class Params>
struct CMeltSheetParticleT {
    using CParams = Params;
    std::uint32_t birth = 0;

    static CMeltSheetParticleT make(std::uint32_t birth, const CMatrix&, const CVector3<float>&) { return {birth}; }
    // The whole reach of a sheet, wherever the emitter is.
    static CBoundingBox<float> box(const CMatrix&)
    {
        const float h = Params::halfSize;
        return CBoundingBox<float>(CVector3<float>(-h, -h, -h), CVector3<float>(h, h, h));
    }
    float opacity() const { return Params::opacity; }
    // Model point -> system frame at life fraction t: turned t x spin about y.
    CMatrix placement(float t) const { return CMatrix::createRotationY(t * Params::spin); }
};

// A sheet where the emitter was, as the emitter was turned, with a strength
// from its speed over the ground.
template <class Params>
struct CSwirlParticle {
    using CParams = Params;
    std::uint32_t birth = 0;
    alignas(16) CMatrix emitter = CMatrix::identity();
    // 0..1: min(1, sqrt(0.1 |(vx, 0, vz)|)), v in units per second.
    float strength = 0.0f;

    static CSwirlParticle make(std::uint32_t birth, const CMatrix& e, const CVector3<float>& velocity)
    {
        CSwirlParticle p;
        p.birth = birth;
        p.emitter = e;
        const float across = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        p.strength = std::fmin(1.0f, std::sqrt(0.1f * across));
        return p;
    }
    static CBoundingBox<float> box(const CMatrix& e)
    {
        const float h = Params::halfSize;
        const CVector3<float> p(e._41, e._42, e._43);
        return CBoundingBox<float>(p - CVector3<float>(h, h, h), p + CVector3<float>(h, h, h));
    }
    float opacity() const { return 255.0f * strength; }
    // The emitter matrix as it was (RotationY(0) is the identity), its
    // translation placing the sheet.
    CMatrix placement(float) const { return emitter; }
};

} // namespace Common

template <class P>
class JModelParticles : public JParticleGeometry, public ID3DDeviceNotify {
public:
    // One model corner: position, normal, colour, texture u, v (36 bytes,
    // FVF 0x152).
    struct CVertex {
        float x, y, z;
        float nx, ny, nz;
        std::uint32_t colour;
        float u, v;
    };
    static constexpr std::uint32_t modelVertexCount = 4;
    static constexpr std::uint32_t modelIndexCount = 6;
    static constexpr std::uint32_t primitivesPerParticle = 2;
    // The largest capacity 16-bit indices address.
    static constexpr std::uint32_t maxCapacity = 16384;
    // The newest particles one draw holds: the 512 KB dynamic vertex ring.
    static constexpr std::size_t maxDrawnParticles = 3640;

    // The built-in square, corners in order (-1, 0, -1), (-1, 0, 1),
    // (1, 0, 1), (1, 0, -1), normal up, texture (0, 0), (0, 1), (1, 1),
    // (1, 0); indices 0, 1, 2, 0, 2, 3.
    static const CVertex modelVertices[modelVertexCount];
    static const std::uint16_t modelIndices[modelIndexCount];

    // capacity 1..16384, else std::invalid_argument. The model source is
    // kept but not read: the model is always the built-in square.
    JModelParticles(std::uint32_t capacity, JNode* modelSource);
    // Clone-map copy: the capacity and the model source; no particles.
    JModelParticles(const JModelParticles& other, CloneMap* cloneMap);
    ~JModelParticles() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Appends a particle born timeOffset ms from the frame clock (the oldest
    // goes when the store is full) and widens the bounds by its reach.
    void emitParticle(const CMatrix& e, int timeOffset, const CVector3<float>& carrierVelocity) override;
    bool isEmpty() const override { return particles.empty(); }
    void clear() override { particles.clear(); }
    // Once per frame clock: writes the live particles (the newest
    // maxDrawnParticles), drops the dead ones at the front of the store and
    // draws them in one call with the device states in force.
    void drawParticles() override;

    // Device objects (registry 0, while valid): the index buffer holds the
    // model indices for every slot of the capacity. A failed creation raises
    // the COM error E_POINTER, with the device's error in the debug output.
    void onCreateDevice() override;
    void onDestroyDevice() override;

    const std::deque<P>& getParticles() const { return particles; }
    IDirect3DIndexBuffer9* getIndexBuffer() const { return indexBuffer; }
    std::uint32_t getLastDrawClock() const { return lastDrawClock; }
    int getDrawnCount() const { return drawnCount; }
    JNode* getModelSource() const { return modelSource.get(); }

protected:
    void validate() override;
    void invalidate() override;

private:
    void releaseIndexBuffer();

    std::deque<P> particles;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    // Particle slots the index buffer holds.
    std::uint32_t indexSlots = 0;
    std::uint32_t lastDrawClock = 0xFFFFFFFFu;
    int drawnCount = 0;
    CRefPtr<JNode> modelSource;
};

using JMeltSheetParticles = JModelParticles<Common::CMeltSheetParticleT<Common::MeltParams2>>;
using JSwirlParticles1 = JModelParticles<Common::CSwirlParticle<Common::SwirlParams1>>;
using JSwirlParticles2 = JModelParticles<Common::CSwirlParticle<Common::SwirlParams2>>;

extern template class JModelParticles<Common::CMeltSheetParticleT<Common::MeltParams2>>;
extern template class JModelParticles<Common::CSwirlParticle<Common::SwirlParams1>>;
extern template class JModelParticles<Common::CSwirlParticle<Common::SwirlParams2>>;

// White with opacity a (0..255): (nearest(a) << 23) | 0x00FFFFFF, so the
// alpha byte is half of a; halves round to even.
std::uint32_t packWhiteAlpha(float a);

} // namespace Brak
