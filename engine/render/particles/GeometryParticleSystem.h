// Brak::JParticleSystem: a scene node that emits particles at a fixed
// interval along the motion of an emitter node into a particle geometry
// (ParticleGeometry.h) and draws them through one effect material: the
// tracers of guns, rain.
//
// Times: the system keeps its own clock, advanced by the frame step in
// `update`; emission times are on that clock, particle birth times on the
// engine frame clock. Each update emits the particles due in the frame step
// at the emitter matrices interpolated across it, never more than
// maxParticles intervals' worth (a long stall clears the geometry instead of
// replaying it). The first update after validation, a change of emitter or
// a stop only re-anchors the emission times.
//
// An opaque material takes the system as one of its sorted batches; any
// other is drawn in distance order through the render context. A system
// whose geometry is a trail answers hit queries: which model groups the
// segments its particles flew in the last frame step cross.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/scene/Node.h"
#include "engine/core/values/ValueSlot.h"

#include <cstdint>

namespace Brak {

class JMaterial2;
class JParticleGeometry;

class JParticleSystem : public JNode, public IRenderContext::COrderedBatch {
public:
    // Receives trail segments from enumerateTrails; setting stop ends the walk.
    class ITrailsEnumClient {
    public:
        virtual void trailSegment(const CVector3<float>& start, const CVector3<float>& end, bool& stop) = 0;

    protected:
        ~ITrailsEnumClient() = default;
    };

    // Interval in milliseconds (an own constant), emitter (may be null),
    // geometry and material (counted, may be null). Flag 0 becomes 2.
    JParticleSystem(int intervalMs, JNode* emitter, JParticleGeometry* geometry, JMaterial2* material);
    ~JParticleSystem() override;

    // Emission for the frame step (see the top of this file).
    void update() override;
    // Nothing while the geometry is empty; else queued through an opaque
    // material, or added to context at the geometry's centre in camera space.
    void render(bool effectPass, IRenderContext& context) override;
    // The material's passes around the geometry's draw.
    void draw() override;

    // The hit query of a trail geometry: collects the model groups (and
    // boxed groups) under root that queryMask selects and whose bounds meet
    // the particles' bounds, then tests each particle's last-frame segment
    // (world space) against them until one hits. The segment-query record
    // holds the hit node and point; the answer is its result word (0: no
    // hit, also for an empty trail or a geometry that is not a trail).
    std::uint32_t queryTrailHits(JNode* root, std::uint32_t queryMask, bool flag);
    // Hands each trail particle's last-frame segment, in clientNode's frame,
    // to client, oldest first, until it sets its stop flag.
    void enumerateTrails(JNode* clientNode, ITrailsEnumClient& client);

    JParticleGeometry* getGeometry() const { return geometry.get(); }
    JMaterial2* getMaterial() const { return material.get(); }
    JNode* getEmitter() const { return emitter.get(); }
    void setEmitter(JNode* node) { emitter = node; }

    // Milliseconds between particles; a value below 1 counts as 1.
    int getInterval() const;
    void setInterval(int ms) { interval.set(*this, ms); }
    void connectInterval(JAbstractValue<int>* value) { interval.connect(*this, value); }
    const CValueSlot<int>& getIntervalSlot() const { return interval; }

    int getTime() const { return time; }
    int getLastEmission() const { return lastEmission; }
    // False until the first update after validation or a change of emitter.
    bool isAnchored() const { return anchored; }

    // Both mark the system changed first, so emission re-anchors.
    void setDuration(int ms)
    {
        markChanged();
        duration = ms;
    }
    void setStartTime(int ms)
    {
        markChanged();
        startTime = ms;
    }

    // Emission time in milliseconds from startTime; -1 without end.
    int duration = -1;
    // The system time at which emission may begin.
    int startTime = 0;
    bool emitting = true;
    // A stopped system whose geometry is empty leaves its parent.
    bool removeWhenDone = false;

protected:
    // The node's, then the emission re-anchors at the next update.
    void validate() override;

private:
    void emit(int t0, int t1, int step, const CMatrix& e1);
    void collectCandidates(JNode* node);
    // Whether box (in node's frame) meets the query box in this system's frame.
    bool meetsQueryBox(JNode* node, const CBoundingBox<float>& box);

    int lastEmission = 0;
    JNode* lastEmitter = nullptr;
    bool anchored = false;
    CMatrix previousEmitterMatrix = CMatrix::identity();
    CRefPtr<JMaterial2> material;
    CRefPtr<JParticleGeometry> geometry;
    CValueSlot<int> interval;
    CRefPtr<JNode> emitter;
    int time = 0;
};

} // namespace Brak
