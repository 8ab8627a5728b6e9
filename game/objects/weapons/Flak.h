// JFlak: the anti-aircraft gun of a building, ship or vehicle. It fires
// tracers, or in shell mode JFlakProjectile shells that fly to a lead point
// and burst. While firing it shows its tracers and plays "ship_gun"; every
// 0.04 s it decides a hit: tracers are tested against the user's aircraft,
// other targets are hit by a 1 % roll. It never lowers its record's
// ammunition; with none it shows nothing and fires no shells, but still
// rolls its hits. Nothing happens while the owner is not active.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/render/particles/GeometryParticleSystem.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/UnitTask.h"
#include "game/objects/weapons/EquipmentItems.h"

#include <optional>

class JGameSound3D;

class JFlak : public Brak::JGroup, public Brak::JParticleSystem::ITrailsEnumClient, public IDestroyEvent {
public:
    // The owner is not counted; the record is. Not found by scene queries.
    JFlak(JGameObject* owner, JFlakItem* item);
    // With the record "flak1"; std::runtime_error when it is missing or
    // not a flak record.
    explicit JFlak(JGameObject* owner);
    ~JFlak() override;

    // Tracers from the flak node (attached to the game world's group) and
    // the hidden firing sound.
    void setUp();
    void setTarget(JGameObject* newTarget);
    void update() override;
    // Leaves the target, removes the firing sound and the tracers.
    void shutDown();
    void onDestroy(JGameObject* obj) override;

    // Where the gun's shots meet a target: the aim point, the line to it
    // from the gun and its length, the point the lead was solved from, and
    // the mount's world matrix and unit forward axis.
    struct CLead {
        JGameObject* target = nullptr;
        Brak::CVector3<float> aim;
        Brak::CVector3<float> toAim;
        float distance = 0.0f;
        Brak::CVector3<float> from;
        Brak::CMatrix mountWorld;
        Brak::CVector3<float> forward;
    };
    // The lead is solved from the gun's place or from its mount's.
    enum class LeadFrom { Gun, Mount };
    // The owner's flak loop for this gun: it stops firing, then, unless out
    // of action or off its mount, is offered in order the owner's active,
    // unserved "destroy" tasks whose target is an active aircraft within
    // cone (radians) of the mount's forward axis and within the gun's
    // reach. engage(task, lead) aims and fires; true takes no further task.
    template <class Engage>
    void engageTasks(float cone, LeadFrom from, Engage&& engage);

    // Flak tracers are never cut at the ground.
    bool segmentHitsGround(const Brak::CVector3<float>&, const Brak::CVector3<float>&) { return false; }
    void trailSegment(const Brak::CVector3<float>&, const Brak::CVector3<float>&, bool&) override {}

    bool trigger = false;
    // Fire shells instead of scoring tracer hits.
    bool shellMode = false;
    // Set by the owner's damage reaction; owners stop engaging with it.
    bool outOfAction = false;
    // Radius of the random error of each shell's aim point.
    float aimError = 0.0f;
    float reloadMin = 2.5f;
    float reloadMax = 4.5f;

    JGameObject* getOwner() const { return owner; }
    JGameObject* getTarget() const { return target; }
    JFlakItem* getItem() const { return item.get(); }
    Brak::JParticleSystem* getTrails() const { return trails.get(); }
    JGameSound3D* getFiringSound() const { return firingSound.get(); }
    float getReloadTimer() const { return reloadTimer; }

private:
    void hit();
    // The lead on the task's target when the task is one the gun may take.
    std::optional<CLead> leadFor(IUnitTask& task, LeadFrom from, float cone);

    Brak::CRefPtr<Brak::JNode> emitter;
    Brak::CRefPtr<Brak::JParticleSystem> trails;
    float frameTime = 0.0f;
    bool wasFiring = false;
    float hitTimer = 0.0f;
    JGameObject* target = nullptr;
    JGameObject* owner;
    Brak::CRefPtr<JFlakItem> item;
    float reloadTimer;
    Brak::CRefPtr<JGameSound3D> firingSound;
};

template <class Engage>
void JFlak::engageTasks(float cone, LeadFrom from, Engage&& engage)
{
    trigger = false;
    shellMode = false;
    if (outOfAction || !getParent())
        return;
    for (const Brak::CRefPtr<IUnitTask>& task : owner->tasks)
        if (const std::optional<CLead> lead = leadFor(*task, from, cone))
            if (engage(*task, *lead))
                return;
}

// A flak shell: flies at 300 units a second from the flak towards the lead
// point on its target (plus a random error of the flak's aim error) and
// bursts there, when its time to impact runs out: a flak explosion and a
// blast (0.5, fall-off -0.025, radius 30, no attacker). Then it leaves its
// parent. Without a lead solution it flies at the target's position.
class JFlakProjectile : public Brak::JNode {
public:
    static constexpr float speed = 300.0f;

    // Aimed at the flak's target; the flak must have one.
    explicit JFlakProjectile(JFlak& flak);
    // A smoke trail (puffs living 3000 ms, growing 0.7 a second), then the
    // trail and the shell under the game world's group.
    void launch();
    void update() override;

    Brak::CVector3<float> velocity;
    float timeToImpact = 0.0f;
    // Where the shell bursts (its start plus velocity x time to impact).
    Brak::CVector3<float> aimPoint;
};
