// Brak::JParticleGeometry: the component a particle system (Brak::
// JParticleSystem, GeometryParticleSystem.h) emits into. It holds, ages and
// draws the particles; the system decides when and where they are born.
//
// Brak::JParticleStream is the shared body of the engine's two geometries,
// tracer trails (ParticleTrail.h) and rain (ParticleRain.h): a queue of
// particle records, oldest first, appended at the back and trimmed at the
// front, and four parameters (lifetime, speed, spread, trail length), each
// an own constant or a connected outside value (a controller).
//
// Times are integer milliseconds of the engine frame clock. A geometry
// draws at most once per frame-clock value, however many passes or systems
// ask it to.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/scene/NodeComponent.h"
#include "engine/core/values/ValueSlot.h"

#include <cstdint>
#include <deque>

namespace Brak {

class JParticleGeometry : public JNodeComponent {
public:
    explicit JParticleGeometry(std::uint32_t maxParticles);
    // Clone-map copy: the component and maxParticles; default bounds, no
    // count.
    JParticleGeometry(const JParticleGeometry& other, CloneMap* cloneMap);
    ~JParticleGeometry() override;

    // Appends one particle born time offset (<= 0) ms before the frame clock
    // at the emitter matrix e (rows: side, up, forward, position), carried
    // by carrierVelocity (units per second).
    virtual void emitParticle(const CMatrix& e, int timeOffset, const CVector3<float>& carrierVelocity) = 0;
    virtual bool isEmpty() const = 0;
    virtual void clear() = 0;
    // Expires and draws the particles with the device states in force.
    virtual void drawParticles() = 0;

    std::uint32_t getMaxParticles() const { return maxParticles; }
    void setMaxParticles(std::uint32_t count) { maxParticles = count; }
    // The bounds of every particle's path, in the system's frame.
    const CBoundingBox<float>& getBounds() const { return bounds; }
    std::uint32_t getEmittedCount() const { return emittedCount; }

protected:
    std::uint32_t maxParticles;
    CBoundingBox<float> bounds{CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1)};
    std::uint32_t emittedCount = 0;
};

class JParticleStream : public JParticleGeometry {
public:
    struct CParticle {
        CVector3<float> start;           // position at birth, system frame
        CVector3<float> velocity;        // units per millisecond
        CVector3<float> carrierVelocity; // the emitter's, units per millisecond
        int birth = 0;                   // frame clock
        int lifetime = 0;                // milliseconds
    };

    // Own constant parameters; empty queue.
    JParticleStream(std::uint32_t maxParticles, int lifetimeMs, float speed, const CVector3<float>& spread,
        int trailLengthMs);
    // Clone-map copy: an outside parameter is shared (or cloned when it asks
    // for it) and stays outside, an own one becomes a new own value holding
    // the current value; empty queue.
    JParticleStream(const JParticleStream& other, CloneMap* cloneMap);
    ~JParticleStream() override;

    // start = e x (0.1 r(), 0.1 r(), 0.1 r()); velocity along e's axes by
    // speed and spread, per millisecond; at maxParticles the oldest goes.
    void emitParticle(const CMatrix& e, int timeOffset, const CVector3<float>& carrierVelocity) override;
    bool isEmpty() const override { return particles.empty(); }
    void clear() override { particles.clear(); }

    void setLifetime(int ms) { lifetime.set(*this, ms); }
    void connectLifetime(JAbstractValue<int>* v) { lifetime.connect(*this, v); }
    const CValueSlot<int>& getLifetimeSlot() const { return lifetime; }
    void setSpeed(float v) { speed.set(*this, v); }
    void connectSpeed(JAbstractValue<float>* v) { speed.connect(*this, v); }
    const CValueSlot<float>& getSpeedSlot() const { return speed; }
    void setSpread(const CVector3<float>& v) { spread.set(*this, v); }
    void connectSpread(JAbstractValue<CVector3<float>>* v) { spread.connect(*this, v); }
    const CValueSlot<CVector3<float>>& getSpreadSlot() const { return spread; }
    void setTrailLength(int ms) { trailLength.set(*this, ms); }
    void connectTrailLength(JAbstractValue<int>* v) { trailLength.connect(*this, v); }
    const CValueSlot<int>& getTrailLengthSlot() const { return trailLength; }

    const std::deque<CParticle>& getParticles() const { return particles; }
    std::uint32_t getLastDrawn() const { return lastDrawn; }

    // r() = rand() x (2 / 32766) - 1, in [-1, 1.00006].
    static float random();

protected:
    // The first step of every draw: validates, refuses a second draw at the
    // same frame-clock value and drops the particles that have died. False
    // when nothing is left to draw.
    bool expire();

    std::deque<CParticle> particles;
    std::uint32_t lastDrawn = 0xFFFFFFFFu;
    CValueSlot<float> speed;
    CValueSlot<CVector3<float>> spread;
    CValueSlot<int> trailLength;
    CValueSlot<int> lifetime;
};

} // namespace Brak
