// Brak::JParticleSystem2: a scene node that emits, moves and draws
// camera-facing textured quads (explosions, fires, smoke, steam, dust).
//
// Game code clones a cached template (ParticleCache.h), places the clone in
// the scene and switches `emitting` on and off. Each frame `update` advances
// the system's clock, drops dead particles, emits new ones from the
// program's one random generator and integrates them; `render` culls the
// particles' bounds and hands the system to the render context as one
// ordered batch, whose `draw` sorts the particles farthest first and draws
// them with one ring lock and one draw per material pass. With
// `removeWhenDone` set, a system that has stopped emitting leaves its parent
// once its last particle has died.
//
// Times: the system's clock counts frame milliseconds; scaled time is the
// clock times the time scale, rounded once (ties to even). Particle times,
// start, stop and the next emission are scaled milliseconds. Particles live
// in the particle group's frame (the system's own frame without a group):
// they are culled, sorted and turned to the camera there, and drawn where
// that frame puts them.
//
// Where they are born: a system placed in a frame of its own (under a
// moving aircraft, or a holder beside the group) emits from its own place,
// seen from the group. A system that merely hangs in a frame which holds
// the group (an explosion's emitter under the game instance, whose group is
// placed at the blast) has no place of its own there: it emits from the
// group's origin, so its particles start at the group and follow it.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/scene/Group.h"
#include "engine/core/text/StructuredIO.h"
#include "engine/core/values/ValueSlot.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <vector>

class CStructuredDataText;

namespace Brak {

class JMaterial2;

class alignas(16) JParticleSystem2 : public JNode,
                                     public IRenderContext::COrderedBatch,
                                     public CStructuredIO<JParticleSystem2> {
public:
    struct CParticle {
        CVector3<float> position;
        CVector3<float> velocity; // world units per scaled millisecond
        int birth = 0;
        int death = 0;
        float size = 0.0f;     // half width before growth and fading
        float rotation = 0.0f; // radians
        float spin = 0.0f;     // radians per scaled millisecond
        float depth = 0.0f;    // camera-space depth, the sort key of draw
        float random = 0.0f;   // 0..1, handed to the effect
    };

    // One corner of a particle quad: position, texture set 0 (the corner),
    // texture set 1 (age / life, the particle's random number).
    struct CVertex {
        float x, y, z;
        float u0, v0;
        float u1, v1;
    };

    // Particles alive at one time that one draw can hold: 112 bytes each in
    // the 512 KB dynamic vertex ring. Emission stops at this count.
    static constexpr int maxLiveParticles = 4681;
    // Queue entries, dead ones behind a live front included, beyond which
    // emission stops too: particles that die as they are born (a lifetime
    // of 0 or less) would otherwise pile up without bound.
    static constexpr std::size_t maxQueuedParticles = 2 * maxLiveParticles;

    JParticleSystem2();
    // Clone-map copy: parameters by the slot rule, the material shared or
    // cloned, clock, flags, group, start, stop and scale copied; no
    // particles, default bounds.
    JParticleSystem2(const JParticleSystem2& source, CloneMap* cloneMap);
    ~JParticleSystem2() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    // The node's, then the material's.
    void setInvalid(bool value) override;
    void update() override;
    void render(bool effectPass, IRenderContext& context) override;
    void getBoundingBox(CBoundingBox<float>&) override {}
    // The ordered batch: sorts and draws the live particles.
    void draw() override;

    // The first steps of draw: the particles alive now (at most the live
    // count of the last update) with their camera-space depth, farthest
    // first. list is emptied first.
    void listForDraw(std::vector<CParticle*>& list);
    // Four corners per listed particle, grown, faded and turned about the
    // view axis, facing the camera, placed in the system's frame.
    void writeQuads(const std::vector<CParticle*>& list, CVertex* out);

    // Fills the system from a description (ParticleCache.h describes the
    // format); files named by it are looked up in folder. False when it has
    // no "Particle" section (an empty file, or one that starts with a key
    // the reader does not know): the system keeps its defaults.
    bool readDescription(CStructuredDataText& reader, const char* folder);

    // Setters: the value becomes the system's own constant. Angles in
    // radians, times in milliseconds, Delay in seconds.
    void setEmitSize(const D3DXVECTOR2& v) { emitSize.set(*this, v); }
    void setXForm(const CMatrix& v) { xForm.set(*this, v); }
    void setSpeed(float v) { speed.set(*this, v); }
    void setSpeedDampening(float v) { speedDampening.set(*this, v); }
    void setSpeedVariation(float v) { speedVariation.set(*this, v); }
    void setAngularVariation(float v) { angularVariation.set(*this, v); }
    void setSizeBase(float v) { sizeBase.set(*this, v); }
    void setSizeVariation(float v) { sizeVariation.set(*this, v); }
    void setGrowTime(int v) { growTime.set(*this, v); }
    void setFadeTime(int v) { fadeTime.set(*this, v); }
    void setLifeTimeBase(int v) { lifeTimeBase.set(*this, v); }
    void setLifeTimeVariation(int v) { lifeTimeVariation.set(*this, v); }
    void setRotationBase(float v) { rotationBase.set(*this, v); }
    void setRotationVariation(float v) { rotationVariation.set(*this, v); }
    void setRotationSpeed(float v) { rotationSpeed.set(*this, v); }
    void setRotationSpeedVariation(float v) { rotationSpeedVariation.set(*this, v); }
    void setForce(const CVector3<float>& v) { force.set(*this, v); }
    void setDrag(float v) { drag.set(*this, v); }
    void setDelay(float v) { delay.set(*this, v); }

    // Slots, for controllers and tests.
    const CValueSlot<D3DXVECTOR2>& getEmitSizeSlot() const { return emitSize; }
    const CValueSlot<CMatrix>& getXFormSlot() const { return xForm; }
    const CValueSlot<float>& getSpeedSlot() const { return speed; }
    const CValueSlot<float>& getSpeedDampeningSlot() const { return speedDampening; }
    const CValueSlot<float>& getSpeedVariationSlot() const { return speedVariation; }
    const CValueSlot<float>& getAngularVariationSlot() const { return angularVariation; }
    const CValueSlot<float>& getSizeBaseSlot() const { return sizeBase; }
    const CValueSlot<float>& getSizeVariationSlot() const { return sizeVariation; }
    const CValueSlot<int>& getGrowTimeSlot() const { return growTime; }
    const CValueSlot<int>& getFadeTimeSlot() const { return fadeTime; }
    const CValueSlot<int>& getLifeTimeBaseSlot() const { return lifeTimeBase; }
    const CValueSlot<int>& getLifeTimeVariationSlot() const { return lifeTimeVariation; }
    const CValueSlot<float>& getRotationBaseSlot() const { return rotationBase; }
    const CValueSlot<float>& getRotationVariationSlot() const { return rotationVariation; }
    const CValueSlot<float>& getRotationSpeedSlot() const { return rotationSpeed; }
    const CValueSlot<float>& getRotationSpeedVariationSlot() const { return rotationSpeedVariation; }
    const CValueSlot<CVector3<float>>& getForceSlot() const { return force; }
    const CValueSlot<float>& getDragSlot() const { return drag; }
    const CValueSlot<float>& getDelaySlot() const { return delay; }
    // Connects a parameter to an outside value (controllers, tests).
    void connectSizeBase(JAbstractValue<float>* v) { sizeBase.connect(*this, v); }

    // The clock becomes clock x old / new scale (rounded), so the scaled
    // time stays; then the scale is stored.
    void setTimeScale(float scale);
    float getTimeScale() const { return timeScale; }
    int getClock() const { return clock; }
    // The clock times the scale, rounded to the nearest integer (ties to even).
    int getScaledTime() const { return scaledTime(clock); }

    void setParticleGroup(JNode* group) { particleGroup = group; }
    JNode* getParticleGroup() const { return particleGroup.get(); }
    void setMaterial(JMaterial2* m);
    JMaterial2* getMaterial() const { return material.get(); }

    const std::deque<CParticle>& getParticles() const { return particles; }
    int getLiveCount() const { return liveCount; }
    const CBoundingBox<float>& getBounds() const { return bounds; }
    int getLastEmissionFrame() const { return lastEmissionFrame; }
    int getNextEmission() const { return nextEmission; }

    bool emitting = true;
    bool removeWhenDone = true;
    int start = INT_MIN;
    int stop = INT_MAX;

private:
    int scaledTime(int time) const;
    // Step 7 of update: appends the particles due in [nextEmission, limit).
    void emit(int newScaled);
    // The matrix from the system's frame into the particle group's; the
    // identity when the group lies inside the system's frame.
    CMatrix getEmitterFrame();
    // Whether the group hangs below the system's frame node (or, with no
    // frame node, below the top of the system's tree).
    bool holdsInFrame(JNode& group);
    // The node whose frame the particles live in: the particle group, or
    // the system itself without one or when both share a frame.
    JNode* getParticleFrame();

    std::deque<CParticle> particles;
    int lastEmissionFrame = -1;
    int nextEmission = 0;
    CBoundingBox<float> bounds{CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1)};
    int liveCount = 0;
    CValueSlot<D3DXVECTOR2> emitSize{D3DXVECTOR2(0, 0)};
    CValueSlot<CMatrix> xForm;
    CValueSlot<float> speed{0.0f};
    CValueSlot<float> speedDampening{0.0f};
    CValueSlot<float> speedVariation{0.0f};
    CValueSlot<float> angularVariation{0.0f};
    CValueSlot<float> sizeBase{1.0f};
    CValueSlot<float> sizeVariation{0.0f};
    CValueSlot<int> growTime{0};
    CValueSlot<int> fadeTime{0};
    CValueSlot<int> lifeTimeBase;
    CValueSlot<int> lifeTimeVariation{0};
    CValueSlot<float> rotationBase{0.0f};
    CValueSlot<float> rotationVariation{0.0f};
    CValueSlot<float> rotationSpeed{0.0f};
    CValueSlot<float> rotationSpeedVariation{0.0f};
    CValueSlot<CVector3<float>> force{CVector3<float>(0, 0, 0)};
    CValueSlot<float> drag{0.0f};
    CRefPtr<JMaterial2> material;
    int clock = 0;
    CRefPtr<JNode> particleGroup;
    CValueSlot<float> delay;
    float timeScale = 1.0f;
};

} // namespace Brak
