/*
 * Stores, ages and draws the camera-facing sheets of a torpedo's wake. emitParticle places a
 * jittered sheet in the store and widens the bounds; drawParticles finds two axes across the view,
 * writes four corners for each live sheet into the dynamic vertex ring and draws them with the
 * shared quad indices. Position and birth are fixed at emission, while size and opacity are worked
 * out from the age at each fill. The fill also removes dead sheets from the front of the store, so
 * drawing changes it.
 */
#include "game/objects/effects/SheetParticles.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/Node.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/FoundStates.h"
#include "engine/render/core/RenderDevice.h"
#include "game/objects/effects/ModelParticles.h"
#include "game/objects/effects/ParticleStore.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Brak {

namespace {

constexpr UINT vertexStride = 24;
constexpr DWORD vertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

static_assert(sizeof(JTorpedoSheets::CVertex) == vertexStride);

// -1..1 from the shared generator.
float signedRandom() { return static_cast<float>(Brak::rand()) * 2.0f / 32767.0f - 1.0f; }

// The camera's viewing direction in the frame the world transform belongs
// to (null: the world frame).
CVector3<float> viewAxisIn(JNode* frame)
{
    // Used as it stands only for the camera's own frame, where no matrix is needed.
    CVector3<float> axis(0, 0, -1);
    if (!frame) {
        const CMatrix cameraWorld = getViewMatrix().getInverse();
        axis = CVector3<float>(cameraWorld._31, cameraWorld._32, cameraWorld._33);
    } else if (const CMatrix* fromCamera = JNode::getInverseCameraSpaceMatrix(frame)) {
        // The third row is the image of the camera's z axis in the frame.
        axis = CVector3<float>(fromCamera->_31, fromCamera->_32, fromCamera->_33);
    } else {
        return axis; // the camera's own frame
    }
    const float length = axis.getLength();
    // A scaled frame makes the row longer or shorter than 1, which would change the sheets' size.
    // A zero or non-finite length gives the zero vector instead of a division.
    return length > 0.0f && std::isfinite(length) ? axis * (1.0f / length) : CVector3<float>();
}

// In the order of the corners in drawParticles: u grows along the first axis and v along the
// second.
constexpr float textureCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

} // namespace

JSheetParticles<CTorpedoParticle>::JSheetParticles(std::uint32_t capacity) : JParticleGeometry(capacity)
{
    if (capacity < 1 || capacity > kMaxQuads)
        throw std::invalid_argument("sheet particle capacity " + std::to_string(capacity) + " is not in 1.." +
                                    std::to_string(kMaxQuads));
}

// Only the base is copied, so lastDrawClock starts afresh and a clone can fill at the same clock
// value as its original.
JSheetParticles<CTorpedoParticle>::JSheetParticles(const JSheetParticles& other, CloneMap* cloneMap)
    : JParticleGeometry(other, cloneMap)
{
}

JSheetParticles<CTorpedoParticle>::~JSheetParticles() = default;

void JSheetParticles<CTorpedoParticle>::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JSheetParticles<CTorpedoParticle>::emitParticle(const CMatrix& e, int timeOffset, const CVector3<float>&)
{
    // One statement per axis fixes which random number goes to which axis; as arguments of one
    // call their order would be unspecified.
    CVector3<float> jitter;
    jitter.x = 0.05f * signedRandom();
    jitter.y = 0.05f * signedRandom();
    jitter.z = 0.05f * signedRandom();
    CTorpedoParticle p;
    p.position = jitter.transformCoord(e);
    // A negative offset wraps in the cast and so subtracts: -20 at clock 1000 gives birth 980.
    p.birth = getClock().getTime() + static_cast<std::uint32_t>(timeOffset);
    p.variant = Brak::rand() & 3;

    const CVector3<float> r(reach, reach, reach);
    const CBoundingBox<float> box(p.position - r, p.position + r);
    // An empty store starts the bounds anew; otherwise they only grow, even when old sheets are
    // dropped.
    if (particles.empty()) {
        bounds = box;
    } else {
        bounds.extend(box);
        while (!particles.empty() && particles.size() >= maxParticles)
            particles.pop_front();
    }
    particles.push_back(p);
    ++emittedCount;
}

void JSheetParticles<CTorpedoParticle>::drawParticles()
{
    ensureValid();
    // Returns before the clock is noted, so a later call at the same clock value can still draw
    // once a frame's transform is in force.
    if (particles.empty() || !isWorldTransformFromFrame())
        return;
    const std::uint32_t now = getClock().getTime();
    if (now == lastDrawClock)
        return;
    lastDrawClock = now;
    drawnCount = 0;

    CVector3<float> a, b;
    buildPerpendicularAxes(viewAxisIn(getAppliedFrame()), a, b);

    // Bounds both the lock and the number of writes, so vertex cannot run past the locked range.
    // 5461 sheets x 4 corners x 24 bytes = 524256, just under the ring's 524288.
    const std::size_t limit = std::min(particles.size(), maxDrawnParticles);
    auto* vertex = static_cast<CVertex*>(lockDynamicVertices(static_cast<UINT>(4 * limit), vertexStride));
    drawnCount = static_cast<int>(
        writeNewestLive(particles, now, CTorpedoParticle::lifetime, limit, [&](const CTorpedoParticle& p, float t) {
            const float size = 3.0f * t + 0.8f;
            // At age 150, t = 0.5: the half side is 2.3 and the opacity 0.875 x 229.5 = 200.8,
            // packed as alpha 100. The cube keeps a sheet dense early and fades it late.
            const std::uint32_t colour = packWhiteAlpha((1.0f - t * t * t) * 229.5f);
            const CVector3<float> sa = a * size, sb = b * size;
            const CVector3<float> corners[4] = {p.position - sa - sb, p.position - sa + sb, p.position + sa + sb,
                p.position + sa - sb};
            for (int k = 0; k < 4; ++k) {
                // Variant 1 gives corner 0 the texture corner (0, 1), and corner 3 wraps round to
                // (0, 0).
                const float* uv = textureCorners[(k + p.variant) & 3];
                *vertex++ = {corners[k].x, corners[k].y, corners[k].z, colour, uv[0], uv[1]};
            }
        }));
    // Unlocked before the test below, so that the lock is closed even when each sheet was dead.
    // The result is the base vertex that shifts the quad indices to this fill.
    const int base = unlockDynamicVertices();
    if (drawnCount == 0)
        return;

    IDirect3DDevice9& device = requireDevice();
    beginScene();
    // Blended and without depth writes, as the model sheets.
    CFoundStates found(device);
    found.set(D3DRS_ALPHABLENDENABLE, TRUE);
    found.set(D3DRS_ALPHATESTENABLE, FALSE);
    found.set(D3DRS_ZWRITEENABLE, FALSE);
    const UINT quads = static_cast<UINT>(drawnCount);
    setQuadIndices(quads);
    device.SetFVF(vertexFormat);
    setDynamicVertexStream(0, vertexStride);
    device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, 4 * quads, 0, 2 * quads);
    countDraw(2 * quads, 4 * quads);
}

} // namespace Brak
