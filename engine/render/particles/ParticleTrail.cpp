/*
 * Builds one textured streak quad per particle in the dynamic vertex ring, widened to face the
 * camera, and draws them with a single indexed call. Positions are not stored: the draw and the
 * hit query both derive them from a particle's start, velocity and age at the frame clock. The
 * draw looks back by the trail length, while the hit query looks back by the last frame's step.
 */
#include "engine/render/particles/ParticleTrail.h"

#include "engine/core/scene/Node.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/particles/CameraPosition.h"

#include <algorithm>
#include <cmath>

namespace Brak {

namespace {

constexpr UINT vertexStride = 20;
constexpr DWORD vertexFormat = D3DFVF_XYZ | D3DFVF_TEX1;

static_assert(sizeof(JParticleTrail::CVertex) == vertexStride);

} // namespace

JParticleTrail::JParticleTrail(std::uint32_t count, int lifetimeMs, float speedValue,
    const CVector3<float>& spreadValue, int trailLengthMs)
    : JParticleStream(count, lifetimeMs, speedValue, spreadValue, trailLengthMs)
{
}

JParticleTrail::JParticleTrail(const JParticleTrail& other, CloneMap* cloneMap) : JParticleStream(other, cloneMap) {}

JParticleTrail::~JParticleTrail() = default;

void JParticleTrail::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JParticleTrail::lastSegment(const CParticle& p, int now, int step, CVector3<float>& from, CVector3<float>& to)
{
    // With birth 1000, now 1050 and step 16 the age is 50, so the segment runs from start +
    // velocity * 50 back to start + velocity * 34. At age 10 the step would reach before birth
    // (-6), so the segment ends at the start point.
    const int age = now - p.birth;
    from = p.start + p.velocity * static_cast<float>(age);
    const int back = age - step;
    to = back < 0 ? p.start : p.start + p.velocity * static_cast<float>(back);
}

bool JParticleTrail::intersectsBox(const CMatrix& matrix, const CBoundingBox<float>& box)
{
    const int now = static_cast<int>(getClock().getTime());
    // A negative elapsed time would put the far end ahead of the particle, so it counts as 0 and
    // the segment shrinks to a point.
    const int step = std::max(getFrameElapsed(), 0);
    for (const CParticle& p : particles) {
        CVector3<float> from, to;
        lastSegment(p, now, step, from, to);
        if (box.intersectSegment(from.transformCoord(matrix), to.transformCoord(matrix)))
            return true;
    }
    return false;
}

void JParticleTrail::drawParticles()
{
    if (!expire())
        return;
    const int now = static_cast<int>(getClock().getTime());
    const std::size_t total = particles.size();
    // The queue runs oldest first, so the cap skips entries at the front: of 7000 particles the
    // oldest 447 are left out.
    const std::size_t n = std::min(total, maxDrawnParticles);
    const auto first = particles.cbegin() + static_cast<std::ptrdiff_t>(total - n);

    // The eye is taken in the frame of the particle positions, so the two can be subtracted
    // directly.
    const CVector3<float> eye = cameraPositionIn(getAppliedFrame());
    auto* vertex = static_cast<CVertex*>(lockDynamicVertices(static_cast<UINT>(4 * n), vertexStride));
    const int length = trailLength.getValueOr(0);
    CVector3<float> side;
    for (auto it = first; it != particles.cend(); ++it) {
        const CParticle& p = *it;
        const int age = now - p.birth;
        const CVector3<float> head = p.start + p.velocity * static_cast<float>(age);
        const int back = age - length;
        const CVector3<float> tail = back < 0 ? p.start : p.start + p.velocity * static_cast<float>(back);
        // A particle at rest, or one seen exactly along its line, has no
        // side of its own: it keeps the previous particle's.
        const CVector3<float> across = (eye - head).cross(p.velocity);
        // The cross product is at right angles to both the line of sight and the flight, which
        // turns the quad's flat side to the camera. Scaled to halfWidth on either side, the streak
        // is 0.3 wide.
        const float size = across.getLength();
        if (size > 0.0f && std::isfinite(size)) {
            const CVector3<float> s = across * (halfWidth / size);
            // A tiny but positive size can make the division overflow, so the scaled vector is
            // tested as well before it replaces the last good side.
            if (std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z))
                side = s;
        }
        // The corners go round the quad in order, as its two indexed triangles need, with v 0 at
        // the head and 1 at the tail.
        const CVector3<float> c0 = tail + side, c1 = head + side, c2 = head - side, c3 = tail - side;
        *vertex++ = {c0.x, c0.y, c0.z, 0.0f, 1.0f};
        *vertex++ = {c1.x, c1.y, c1.z, 0.0f, 0.0f};
        *vertex++ = {c2.x, c2.y, c2.z, 1.0f, 0.0f};
        *vertex++ = {c3.x, c3.y, c3.z, 1.0f, 1.0f};
    }
    const int base = unlockDynamicVertices();

    IDirect3DDevice9& device = requireDevice();
    beginScene();
    device.SetFVF(vertexFormat);
    setDynamicVertexStream(0, vertexStride);
    const UINT quads = static_cast<UINT>(n);
    setQuadIndices(quads);
    // The ring position is passed as the base vertex, so the quad indices can start from 0. Ten
    // quads make 40 vertices and 20 triangles.
    device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, 4 * quads, 0, 2 * quads);
    CRenderStats& stats = getRenderStats();
    stats.drawCalls += 1;
    stats.primitives += static_cast<int>(2 * quads);
    stats.vertices += static_cast<int>(4 * quads);
}

} // namespace Brak
