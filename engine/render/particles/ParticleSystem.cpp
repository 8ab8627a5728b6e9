/*
 * Emits, moves and draws camera-facing particle quads for one scene node. Each update advances the
 * system's own clock, drops dead particles from the queue's front, emits those that are due, then
 * moves the survivors and rebuilds the bounds and the live count. render tests those bounds and
 * hands the system to the context as an ordered batch; draw lists the live particles by depth,
 * writes four corners for each and runs the material's passes over them. Births, deaths and
 * emission times are clock milliseconds multiplied by timeScale, so they compare directly with
 * scaledTime(clock).
 */
#include "engine/render/particles/ParticleSystem.h"

#include "engine/core/math/Random.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/Material2.h"
#include "engine/render/particles/DepthSort.h"
#include "platform/d3d9/PassProfile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Brak {

namespace {

// A symmetric variation: (rand() - 16383) x v x 2/32767.
constexpr float spreadFactor = 2.0f / 32767.0f;
constexpr float randomFactor = 1.0f / 32767.0f;
// 2 pi / 32767.
constexpr float rollFactor = 0.00019175345f;
constexpr UINT vertexStride = 28;
constexpr DWORD vertexFormat = D3DFVF_XYZ | D3DFVF_TEX2;

// Yields about -variation to +variation: for 10, a draw of 0 gives -9.9997 and one of 32767 gives
// 10.0003.
float spread(float variation) { return static_cast<float>(Brak::rand() - 16383) * variation * spreadFactor; }

// Rounds to the nearest integer, ties to even; out of range clamps (NaN
// gives 0).
int roundToInt(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0f)
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(std::nearbyint(v));
}

int clampToInt(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

std::vector<JParticleSystem2::CParticle*>& scratchList()
{
    static std::vector<JParticleSystem2::CParticle*> list;
    return list;
}

static_assert(sizeof(JParticleSystem2::CVertex) == vertexStride);

D3DXVECTOR3 normalised(float x, float y, float z)
{
    D3DXVECTOR3 in(x, y, z), out;
    D3DXVec3Normalize(&out, &in);
    return out;
}

} // namespace

JParticleSystem2::JParticleSystem2() = default;

// The copy takes over the clock and the switches but starts without particles, and it refers to
// the same particleGroup as the source. The parameter slots follow in the body, where each is
// cloned through the clone map.
JParticleSystem2::JParticleSystem2(const JParticleSystem2& source, CloneMap* cloneMap)
    : JNode(source, cloneMap), IRenderContext::COrderedBatch(), CStructuredIO<JParticleSystem2>(),
      emitting(source.emitting), removeWhenDone(source.removeWhenDone), start(source.start), stop(source.stop),
      clock(source.clock), particleGroup(source.particleGroup), timeScale(source.timeScale)
{
    emitSize.cloneFrom(source.emitSize, cloneMap);
    xForm.cloneFrom(source.xForm, cloneMap);
    speed.cloneFrom(source.speed, cloneMap);
    speedDampening.cloneFrom(source.speedDampening, cloneMap);
    speedVariation.cloneFrom(source.speedVariation, cloneMap);
    angularVariation.cloneFrom(source.angularVariation, cloneMap);
    sizeBase.cloneFrom(source.sizeBase, cloneMap);
    sizeVariation.cloneFrom(source.sizeVariation, cloneMap);
    growTime.cloneFrom(source.growTime, cloneMap);
    fadeTime.cloneFrom(source.fadeTime, cloneMap);
    lifeTimeBase.cloneFrom(source.lifeTimeBase, cloneMap);
    lifeTimeVariation.cloneFrom(source.lifeTimeVariation, cloneMap);
    rotationBase.cloneFrom(source.rotationBase, cloneMap);
    rotationVariation.cloneFrom(source.rotationVariation, cloneMap);
    rotationSpeed.cloneFrom(source.rotationSpeed, cloneMap);
    rotationSpeedVariation.cloneFrom(source.rotationSpeedVariation, cloneMap);
    force.cloneFrom(source.force, cloneMap);
    drag.cloneFrom(source.drag, cloneMap);
    delay.cloneFrom(source.delay, cloneMap);
    cloneOrShare<JMaterial2>(source.material.get(), material, cloneMap);
}

JParticleSystem2::~JParticleSystem2() = default;

void JParticleSystem2::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JParticleSystem2::setInvalid(bool value)
{
    JNode::setInvalid(value);
    if (material)
        material->setInvalid(value);
}

void JParticleSystem2::setMaterial(JMaterial2* m) { material = m; }

void JParticleSystem2::setTimeScale(float scale)
{
    // Keeps clock x timeScale unchanged, so the births and deaths already stored stay valid: clock
    // 1000 going from scale 1 to 2 becomes 500, and 500 x 2 is 1000 again. The 9.2e18 bound keeps
    // llrint within 64 bits.
    const float kept = static_cast<float>(clock) * timeScale / scale;
    // A scale of 0 (or one that overflows) leaves no clock to keep.
    if (std::isfinite(kept) && std::fabs(kept) < 9.2e18f)
        clock = static_cast<int>(static_cast<std::uint32_t>(std::llrint(kept)));
    else
        clock = 0;
    timeScale = scale;
}

int JParticleSystem2::scaledTime(int time) const { return roundToInt(static_cast<float>(time) * timeScale); }

// The matrix from the system's space to the group's, applied to new particles. With the system at
// world x 10 and an unrotated, unscaled group at 4, the system's origin lands at 6. In the
// identity cases particles are born in the system's own coordinates.
CMatrix JParticleSystem2::getEmitterFrame()
{
    JNode* group = particleGroup.get();
    if (!group || group == this || group->getFrameNode() == getFrameNode() || holdsInFrame(*group))
        return CMatrix::identity();
    return getWorldMatrix() * group->getInverseWorldMatrix();
}

bool JParticleSystem2::holdsInFrame(JNode& group)
{
    JNode* frame = getFrameNode();
    if (!frame) {
        frame = this;
        while (frame->getParent())
            frame = frame->getParent();
    }
    for (JNode* node = group.getParent(); node; node = node->getParent())
        if (node == frame)
            return true;
    return false;
}

JNode* JParticleSystem2::getParticleFrame()
{
    JNode* group = particleGroup.get();
    if (!group || group == this || group->getFrameNode() == getFrameNode())
        return this;
    return group;
}

void JParticleSystem2::update()
{
    const int step = std::max(getFrameElapsed(), 0);
    const int frameClock = static_cast<int>(Brak::getClock().getTime());
    const int oldScaled = scaledTime(clock);
    // Unsigned addition lets the clock wrap without signed overflow. oldScaled is taken first
    // because emission may have to restart from it.
    clock = static_cast<int>(static_cast<std::uint32_t>(clock) + static_cast<std::uint32_t>(step));
    const int newScaled = scaledTime(clock);

    // Stops at the first live particle. Lifetime variation can leave dead ones behind it, so the
    // later loops test death again.
    while (!particles.empty() && particles.front().death <= newScaled)
        particles.pop_front();

    if (removeWhenDone && (!emitting || newScaled >= stop) && particles.empty()) {
        // Leaving the parent may release the last reference: nothing of
        // this system may be touched afterwards.
        if (JGroup* owner = getParent())
            owner->removeChild(this);
        return;
    }

    // After a gap, emission restarts at the beginning of this step: with 5 s missed, a 10 ms
    // delay, a 16 ms step and scale 1, two particles are born, not 500.
    if (newScaled >= start) {
        // A system that did not emit in the previous frame does not catch up.
        if (lastEmissionFrame != static_cast<int>(static_cast<std::uint32_t>(frameClock) - static_cast<std::uint32_t>(step)))
            nextEmission = oldScaled;
        // A self-removing system whose group has left its scene tree stops emitting; the removal
        // above then follows once its particles have died.
        if (particleGroup && emitting && removeWhenDone) {
            const CRefPtr<JNode> root = getSceneRoot();
            bool inScene = false;
            for (JNode* node = particleGroup.get(); node; node = node->getParent()) {
                if (node == root.get()) {
                    inScene = true;
                    break;
                }
            }
            if (!inScene)
                emitting = false;
        }
        if (emitting && nextEmission < stop)
            emit(newScaled);
    }

    if (particles.empty()) {
        liveCount = 0;
        return;
    }

    const float dt = static_cast<float>(step) * timeScale;
    const CVector3<float> f = force.getValueOr(CVector3<float>());
    const bool forceActs = f.x * f.x + f.y * f.y + f.z * f.z > FLT_MIN;
    const CVector3<float> dv(f.x * dt, f.y * dt, f.z * dt);
    // Old velocity x dt plus this half-square term is the exact path under a constant force
    // without drag: a force of -0.001 over 10 ms adds -0.05 to the position and -0.01 to the
    // velocity.
    const CVector3<float> dp(f.x * dt * dt * 0.5f, f.y * dt * dt * 0.5f, f.z * dt * dt * 0.5f);
    const float dragValue = drag.getValueOr(0.0f);
    // The exponential makes the slowing independent of step length: with drag 0.01, two steps of
    // 10 ms and one of 20 ms both leave 0.819 of the speed.
    const float k = dragValue != 0.0f ? std::exp(-dragValue * dt) : 1.0f;
    CBoundingBox<float> box;
    float largest = -FLT_MAX;
    int count = 0;
    for (CParticle& p : particles) {
        if (p.death <= newScaled)
            continue;
        p.position += p.velocity * dt;
        if (forceActs) {
            p.position += dp;
            p.velocity += dv;
        }
        if (dragValue != 0.0f)
            p.velocity *= k;
        box.extend(p.position);
        largest = std::max(largest, p.size);
        ++count;
    }
    if (count > 0) {
        // A corner sits at size x (right + up), which is sqrt(2) x size from the centre, so this
        // margin holds it at any roll: size 3 needs 4.24.
        const float r = std::sqrt(2.0f * largest * largest);
        box.min -= CVector3<float>(r, r, r);
        box.max += CVector3<float>(r, r, r);
    }
    bounds = box;
    liveCount = count;
}

// Walks t from nextEmission in steps of the delay up to the smaller of stop and newScaled, and
// keeps the first step at or past that limit for the next call. With nextEmission 100, newScaled
// 130 and a delay of 12.5 ms, births fall at 100, 112 and 125, and nextEmission becomes 138.
void JParticleSystem2::emit(int newScaled)
{
    // Without a positive Delay or a lifetime there is nothing to emit.
    const float* delaySeconds = delay.getValuePtr();
    const int* lifeBase = lifeTimeBase.getValuePtr();
    if (!delaySeconds || !lifeBase)
        return;
    const float delayMs = *delaySeconds * 1000.0f;
    if (!(delayMs > 0.0f) || !std::isfinite(delayMs))
        return;
    const int lifeTime = *lifeBase;

    CMatrix frame = getEmitterFrame();
    if (const CMatrix* transform = xForm.getValuePtr())
        frame = *transform * frame;
    const D3DXVECTOR2 rectangle = emitSize.getValueOr(D3DXVECTOR2(0, 0));
    const float baseSpeed = speed.getValueOr(0.0f) * 0.001f;
    const float speedVar = speedVariation.getValueOr(0.0f) * 0.001f;
    const float dampening = speedDampening.getValueOr(0.0f);
    const float halfAngle = angularVariation.getValueOr(0.0f) * 0.5f;
    const float baseSpin = rotationSpeed.getValueOr(0.0f) * 0.001f;
    const float spinVar = rotationSpeedVariation.getValueOr(0.0f) * 0.001f;
    const int lifeVar = lifeTimeVariation.getValueOr(0);
    const float baseSize = sizeBase.getValueOr(1.0f);
    const float sizeVar = sizeVariation.getValueOr(0.0f);
    const float baseRotation = rotationBase.getValueOr(0.0f);
    const float rotationVar = rotationVariation.getValueOr(0.0f);

    // Counted apart from the queue's length because dead particles can wait in the queue; each of
    // the two numbers has its own limit.
    int alive = 0;
    for (const CParticle& p : particles)
        alive += p.death > newScaled ? 1 : 0;

    float t = static_cast<float>(nextEmission);
    const float limit = static_cast<float>(std::min(stop, newScaled));
    while (t < limit) {
        if (alive >= maxLiveParticles || particles.size() >= maxQueuedParticles) {
            // Jumping to the limit gives up the births still due, so they are not made up in a
            // burst once there is room again.
            t = limit;
            break;
        }
        CParticle p;
        p.random = static_cast<float>(Brak::rand()) * randomFactor;
        // The emit size is a half extent: 4 by 2 gives x from about -4 to 4 and y from -2 to 2.
        // One draw per statement fixes the order in which random numbers are used.
        D3DXVECTOR3 position(spread(rectangle.x), 0.0f, 0.0f);
        position.y = spread(rectangle.y);
        D3DXVECTOR3 velocity(0.0f, 0.0f, baseSpeed + spread(speedVar));
        // Tilts the forward velocity by up to half of angularVariation to either side, then rolls
        // it by up to pi about z. Rolling first would leave a vector along z unchanged and confine
        // the spread to one plane.
        if (halfAngle != 0.0f) {
            D3DXMATRIX rotation;
            D3DXMatrixRotationY(&rotation, spread(halfAngle));
            D3DXVec3TransformCoord(&velocity, &velocity, &rotation);
            D3DXMatrixRotationZ(&rotation, static_cast<float>(Brak::rand() - 16383) * rollFactor);
            D3DXVec3TransformCoord(&velocity, &velocity, &rotation);
        }
        if (dampening != 0.0f)
            velocity *= 1.0f - std::max(std::fabs(position.x), std::fabs(position.y)) * dampening;
        D3DXVec3TransformNormal(&p.velocity, &velocity, &frame);
        D3DXVec3TransformCoord(&p.position, &position, &frame);
        p.birth = roundToInt(t);
        // In 64 bits the product cannot overflow. A lifetime of 1000 with a variation of 200 ends
        // 800 to 1200 ms after birth.
        const std::int64_t variation =
            static_cast<std::int64_t>(Brak::rand() - 16383) * lifeVar / 16383;
        p.death = clampToInt(static_cast<std::int64_t>(p.birth) + lifeTime + variation);
        p.size = baseSize + spread(sizeVar);
        p.rotation = baseRotation + spread(rotationVar);
        p.spin = baseSpin + spread(spinVar);
        particles.push_back(p);
        if (p.death > newScaled)
            ++alive;
        // A delay too small to move t on would never end the loop.
        const float next = t + delayMs;
        if (!(next > t)) {
            t = limit;
            break;
        }
        t = next;
    }
    nextEmission = roundToInt(t);
    lastEmissionFrame = static_cast<int>(Brak::getClock().getTime());
}

void JParticleSystem2::render(bool, IRenderContext& context)
{
    if (liveCount == 0 || !material)
        return;
    ensureValid();
    JNode* frame = getParticleFrame();
    if (!getLocalFrustum(frame).intersectsBox(bounds, 0xFFFFFFFFu))
        return;
    pushEffectLights(*this);
    D3DXVECTOR3 centre((bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
        (bounds.min.z + bounds.max.z) * 0.5f);
    if (const CMatrix* toCamera = getCameraSpaceMatrix(frame))
        D3DXVec3TransformCoord(&centre, &centre, toCamera);
    context.addBatch(CVector3<float>(centre), *this);
    popEffectLights(*this);
}

void JParticleSystem2::listForDraw(std::vector<CParticle*>& list)
{
    const int now = scaledTime(clock);
    list.clear();
    list.reserve(static_cast<std::size_t>(std::max(liveCount, 0)));
    ensureValid();
    float d1 = 0, d2 = 0, d3 = 1, d4 = 0;
    if (const CMatrix* m = getCameraSpaceMatrix(getParticleFrame())) {
        // The third column of the camera matrix yields depth alone, which spares a full transform
        // per particle. Without a matrix, depth is the particle's own z.
        d1 = m->_13;
        d2 = m->_23;
        d3 = m->_33;
        d4 = m->_43;
    }
    const std::size_t most = static_cast<std::size_t>(std::max(liveCount, 0));
    for (CParticle& p : particles) {
        if (list.size() == most)
            break;
        if (p.death <= now)
            continue;
        p.depth = d1 * p.position.x + d2 * p.position.y + d3 * p.position.z + d4;
        list.push_back(&p);
    }
    sortByDepth(list.data(), list.size(), [](const CParticle& p) { return p.depth; });
}

void JParticleSystem2::writeQuads(const std::vector<CParticle*>& list, CVertex* vertex)
{
    const int now = scaledTime(clock);
    D3DXVECTOR3 right(1, 0, 0), up(0, 1, 0), view(0, 0, 1);
    JNode* frame = getParticleFrame();
    // With row vectors, the matrix columns are the camera's axes seen from the particles' frame.
    // Normalising removes their scale, so size is measured in that frame's units.
    if (const CMatrix* m = getCameraSpaceMatrix(frame)) {
        right = normalised(m->_11, m->_21, m->_31);
        up = normalised(m->_12, m->_22, m->_32);
        view = normalised(m->_13, m->_23, m->_33);
    }
    // The corners are made in the particles' frame; the draw places them
    // in the system's.
    const bool moved = frame != this;
    const CMatrix toSystem = moved ? frame->getWorldMatrix() * getInverseWorldMatrix() : CMatrix::identity();
    CVertex* const first = vertex;
    // Two half diagonals describe the square, since the opposite corners are their negatives. Size
    // 1 reaches from -1 to 1 along right and up, a side of 2.
    const D3DXVECTOR3 diagonalA = right + up;
    const D3DXVECTOR3 diagonalB = right - up;
    const int grow = growTime.getValueOr(0);
    const int fade = fadeTime.getValueOr(0);
    for (const CParticle* p : list) {
        const int age = now - p->birth;
        const int remaining = p->death - now;
        float s = p->size;
        // With a grow time of 200, an age of 50 gives a quarter of the size. For ages from 0 up, a
        // grow time of 0 skips the division.
        if (age < grow)
            s = s * static_cast<float>(age) / static_cast<float>(grow);
        // Growing and fading multiply when both apply. listForDraw left out the dead, so remaining
        // is at least 1 and a fade time of 0 does not divide.
        if (remaining < fade)
            s = s * static_cast<float>(remaining) / static_cast<float>(fade);
        D3DXVECTOR3 a = diagonalA * s;
        D3DXVECTOR3 b = diagonalB * s;
        const float angle = p->rotation + static_cast<float>(age) * p->spin;
        if (angle != 0.0f) {
            D3DXMATRIX rotation;
            D3DXMatrixRotationAxis(&rotation, &view, angle);
            D3DXVec3TransformCoord(&a, &a, &rotation);
            D3DXVec3TransformCoord(&b, &b, &rotation);
        }
        // The second texture pair carries the share of life passed, 0.25 at age 250 of 1000,
        // beside the random number drawn at birth, so a material can vary its look over life and
        // between particles.
        const float u1 = static_cast<float>(age) / static_cast<float>(p->death - p->birth);
        const float v1 = p->random;
        const D3DXVECTOR3& at = p->position;
        *vertex++ = {at.x + a.x, at.y + a.y, at.z + a.z, 1, 0, u1, v1};
        *vertex++ = {at.x + b.x, at.y + b.y, at.z + b.z, 1, 1, u1, v1};
        *vertex++ = {at.x - a.x, at.y - a.y, at.z - a.z, 0, 1, u1, v1};
        *vertex++ = {at.x - b.x, at.y - b.y, at.z - b.z, 0, 0, u1, v1};
    }
    if (moved)
        for (CVertex* v = first; v != vertex; ++v) {
            const CVector3<float> p = CVector3<float>(v->x, v->y, v->z).transformCoord(toSystem);
            v->x = p.x;
            v->y = p.y;
            v->z = p.z;
        }
}

void JParticleSystem2::draw()
{
    d3d9::CPassScope pass("particles and trails");
    std::vector<CParticle*>& list = scratchList();
    listForDraw(list);
    if (list.empty() || !material)
        return;
    const UINT count = static_cast<UINT>(list.size());
    writeQuads(list, static_cast<CVertex*>(lockDynamicVertices(4 * count, vertexStride)));
    const int first = unlockDynamicVertices();

    IDirect3DDevice9& device = requireDevice();
    beginScene();
    setQuadIndices(count);
    setDynamicVertexStream(0, vertexStride);
    device.SetFVF(vertexFormat);
    material->beginPasses(this, 0);
    // Each pass draws the same vertices again; first is added to every index, which moves them to
    // where this batch begins in the buffer. Three particles make 12 vertices and 6 triangles.
    while (material->nextPass()) {
        device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, first, 0, 4 * count, 0, 2 * count);
        CRenderStats& stats = getRenderStats();
        stats.drawCalls += 1;
        stats.primitives += static_cast<int>(2 * count);
        stats.vertices += static_cast<int>(4 * count);
    }
    material->endPasses();
}

} // namespace Brak
