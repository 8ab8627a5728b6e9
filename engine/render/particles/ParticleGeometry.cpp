/*
 * Keeps the queue of particle records that the drawing subclasses read. Emission turns an emitter
 * matrix and randomly varied parameters into a start point and a velocity per millisecond, and
 * stores them with a birth time, so a position follows from the age and no record has to be moved
 * each frame. A draw begins with expire, which trims the dead from the front and tells whether to
 * go on.
 */
#include "engine/render/particles/ParticleGeometry.h"

#include "engine/core/math/Random.h"
#include "engine/core/values/Clock.h"

#include <cfloat>
#include <cmath>

namespace Brak {

namespace {

// 2 / 32766 in single precision.
constexpr float randomScale = 2.0f / 32766.0f;

// v / |v|; the zero vector stays zero.
CVector3<float> direction(float x, float y, float z)
{
    // A non-finite length gives zero too, so a broken matrix row adds no speed instead of carrying
    // NaN into the velocity and the bounds.
    const CVector3<float> v(x, y, z);
    const float length = v.getLength();
    if (!(length > 0.0f) || !std::isfinite(length))
        return CVector3<float>();
    return v * (1.0f / length);
}

} // namespace

JParticleGeometry::JParticleGeometry(std::uint32_t count) : maxParticles(count) {}

JParticleGeometry::JParticleGeometry(const JParticleGeometry& other, CloneMap* cloneMap)
    : JNodeComponent(other, cloneMap), maxParticles(other.maxParticles)
{
}

JParticleGeometry::~JParticleGeometry() = default;

JParticleStream::JParticleStream(std::uint32_t count, int lifetimeMs, float speedValue,
    const CVector3<float>& spreadValue, int trailLengthMs)
    : JParticleGeometry(count), speed(speedValue), spread(spreadValue), trailLength(trailLengthMs),
      lifetime(lifetimeMs)
{
}

JParticleStream::JParticleStream(const JParticleStream& other, CloneMap* cloneMap)
    : JParticleGeometry(other, cloneMap)
{
    speed.cloneFrom(other.speed, cloneMap);
    spread.cloneFrom(other.spread, cloneMap);
    trailLength.cloneFrom(other.trailLength, cloneMap);
    lifetime.cloneFrom(other.lifetime, cloneMap);
}

JParticleStream::~JParticleStream() = default;

float JParticleStream::random() { return static_cast<float>(Brak::rand()) * randomScale - 1.0f; }

void JParticleStream::emitParticle(const CMatrix& e, int timeOffset, const CVector3<float>& carrierVelocity)
{
    // The draws in this order: the start jitter x, y, z, then forward, up
    // and side speeds.
    D3DXVECTOR3 jitter(0.1f * random(), 0.0f, 0.0f);
    jitter.y = 0.1f * random();
    jitter.z = 0.1f * random();
    CVector3<float> start;
    D3DXVec3TransformCoord(&start, &jitter, &e);

    const float baseSpeed = speed.getValueOr(0.0f);
    const CVector3<float> variation = spread.getValueOr(CVector3<float>());
    const CVector3<float> forward = direction(e._31, e._32, e._33);
    const CVector3<float> up = direction(e._21, e._22, e._23);
    const CVector3<float> side = direction(e._11, e._12, e._13);
    CVector3<float> velocity = forward * (baseSpeed + variation.z * random());
    velocity += up * (variation.y * random());
    velocity += side * (variation.x * random());
    velocity *= 0.001f;

    const int life = lifetime.getValueOr(0);
    if (particles.empty()) {
        bounds = CBoundingBox<float>();
    } else {
        // Makes room for one more. The empty test ends the loop when maxParticles is 0. The bounds
        // go on covering the dropped particles, since they restart just when the queue was empty
        // on entry.
        while (!particles.empty() && particles.size() >= maxParticles)
            particles.pop_front();
    }
    bounds.extend(start);
    bounds.extend(start + velocity * static_cast<float>(life));

    CParticle p;
    p.start = start;
    p.velocity = velocity;
    p.carrierVelocity = carrierVelocity * 0.001f;
    // The unsigned sum takes a negative offset without signed overflow: at clock 1000 an offset of
    // -16 gives birth 984.
    p.birth = static_cast<int>(getClock().getTime() + static_cast<std::uint32_t>(timeOffset));
    p.lifetime = life;
    particles.push_back(p);
    ++emittedCount;
}

bool JParticleStream::expire()
{
    ensureValid();
    if (particles.empty())
        return false;
    const std::uint32_t now = getClock().getTime();
    if (lastDrawn == now)
        return false;
    // An empty queue returned before this mark, so particles emitted later at the same clock value
    // can still be drawn.
    lastDrawn = now;
    const std::int64_t clock = static_cast<int>(now);
    // Born at 1000 with lifetime 500, a particle goes at 1501, not at 1500. The 64-bit sum cannot
    // overflow. A dead particle behind a longer-lived front waits for it.
    while (!particles.empty() &&
           static_cast<std::int64_t>(particles.front().birth) + particles.front().lifetime < clock)
        particles.pop_front();
    return !particles.empty();
}

} // namespace Brak
