/*
 * Runs an anti-aircraft gun that fires either tracers or timed shells at one target. setUp()
 * builds the tracers and the sound, and update() does nothing until it has run. update() then
 * turns trigger, shellMode and the timers into tracer emission or a new JFlakProjectile, and
 * settles tracer hits at intervals through hit(). leadFor() is a separate query that turns a task
 * into an aiming solution. A shell carries its own course and fuse, so once built it no longer
 * needs the gun or the target.
 */
#include "game/objects/weapons/Flak.h"

#include "engine/core/math/Random.h"
#include "engine/render/core/Frame.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/base/RandomDirection.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/effects/Explosions.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/Gun.h"
#include "game/objects/weapons/WeaponQueries.h"

#include <algorithm>
#include <cmath>

using namespace Brak;

JFlak::JFlak(JGameObject* ownerObject, JFlakItem* flakItem)
    : owner(ownerObject), item(flakItem), reloadTimer(Brak::randomRange(2.5f, 4.5f))
{
    setFlagBits(0, ~0u, FlagAssign, FlagSelf);
    setFlagBits(2, 0u, FlagAssign, FlagSelf);
}

JFlak::JFlak(JGameObject* ownerObject) : JFlak(ownerObject, &requireEquipmentItem<JFlakItem>("flak1")) {}

JFlak::~JFlak()
{
    // The target still lists this flak as a listener and would otherwise call a destroyed object.
    if (target)
        target->removeDestroyListener(this);
    if (trails && trails->getParent())
        trails->getParent()->removeChild(trails.get());
}

void JFlak::setUp()
{
    // The tracers leave from the flak's own frame, through a child node so
    // that the tracers do not hold the flak that holds them.
    emitter = new JNode(CMatrix::identity());
    appendChild(*this, emitter.get());
    trails = makeTracers(*item, emitter.get(), kFlakTrailImage, 50);
    CRefPtr<JSceneGraphObject> copy;
    createGameSound("ship_gun", nullptr)->clone(copy, nullptr);
    firingSound = static_cast<JGameSound3D*>(copy.get());
    firingSound->setVisible(false);
    appendChild(*this, firingSound.get());
}

void JFlak::setTarget(JGameObject* newTarget)
{
    if (target)
        target->removeDestroyListener(this);
    target = newTarget;
    if (target)
        target->addDestroyListener(this);
}

void JFlak::onDestroy(JGameObject* obj)
{
    if (obj == target)
        target = nullptr;
}

// Tries to aim at the task's aircraft; an empty result means an unsuitable task or target, no
// intercept, or an aim point outside the cone or range. The flak must have a parent, whose matrix
// is the mount.
std::optional<JFlak::CLead> JFlak::leadFor(IUnitTask& task, LeadFrom from, float cone)
{
    if (!task.active || task.served || task.type != IUnitTask::Destroy)
        return std::nullopt;
    CLead lead;
    lead.target = task.getTarget();
    if (!lead.target || lead.target->lifeState != LifeState::Active || lead.target->kind != ObjectKind::Aircraft)
        return std::nullopt;
    const JGameObject& aircraft = *lead.target;
    lead.mountWorld = getParent()->getWorldMatrix();
    const CMatrix& own = getWorldMatrix();
    const CVector3<float> gun(own._41, own._42, own._43);
    const CMatrix& mount = lead.mountWorld;
    // The choice sets the start of the intercept computation; toAim and distance are measured from
    // the gun either way.
    lead.from = from == LeadFrom::Mount ? CVector3<float>(mount._41, mount._42, mount._43) : gun;
    const std::optional<float> t = solveInterceptTime(lead.from, aircraft.position, aircraft.velocity, item->bulletSpeed);
    if (!t)
        return std::nullopt;
    // An aircraft flying 100 units a second with t = 2 is led by 200 units.
    lead.aim = aircraft.position + aircraft.velocity * *t;
    lead.toAim = lead.aim - gun;
    lead.distance = lead.toAim.getLength();
    lead.forward = CVector3<float>(mount._31, mount._32, mount._33).getNormalized();
    const CVector3<float> toward = lead.toAim * (1.0f / lead.distance);
    const float cosine = lead.forward.x * toward.x + lead.forward.y * toward.y + lead.forward.z * toward.z;
    // Rounding can push the cosine just past 1, where acos gives NaN. The result, and so cone, is
    // in radians.
    const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
    // Negated so that a NaN angle, as from a distance of 0, fails too.
    if (!(angle < cone && lead.distance < item->maxDistance))
        return std::nullopt;
    return lead;
}

void JFlak::shutDown()
{
    setTarget(nullptr);
    if (firingSound)
        removeChild(firingSound.get());
    if (trails && trails->getParent())
        trails->getParent()->removeChild(trails.get());
}

void JFlak::update()
{
    if (owner->lifeState != LifeState::Active || !trails)
        return;
    ensureValid();
    frameTime = float(getFrameElapsed()) * 0.001f;
    // Runs down even while the trigger is released, so a rested gun fires its shell at once.
    reloadTimer -= frameTime;
    const bool firing = !playerPromptOpen() && trigger;
    const bool loaded = item->ammunition > 0;
    trails->emitting = firing && loaded && !shellMode;
    if (shellMode && firing && loaded && target && reloadTimer <= 0.0f) {
        CRefPtr<JFlakProjectile> shell(new JFlakProjectile(*this));
        shell->launch();
        trails->emitting = false;
        reloadTimer = Brak::randomRange(reloadMin, reloadMax);
    }
    firingSound->setVisible(trails->emitting);
    JGroup::update();

    wasFiring = firing;
    hitTimer -= frameTime;
    if (hitTimer > 0.0f)
        return;
    hitTimer = JGun::hitInterval;
    if (shellMode)
        return;
    IGameWorld* world = getGameWorld();
    if (!world || !target)
        return;
    // The player's active aircraft is hit by counting real tracers, which can still strike after
    // the trigger is released; other targets need firing and a roll below 0.01.
    if (target == world->playerAircraft() && target->lifeState == LifeState::Active) {
        if (queryTracerHits(*trails, target, ~0u) == 0)
            return;
        userHitFeedback(*target);
        hit();
    } else if (firing && drawHitRoll() < 0.01f) {
        hit();
    }
}

void JFlak::hit()
{
    CHitRecord record;
    record.kind = HitKind::Bullet;
    // A range of 10 to 20 with a damageFactor of 1.5 gives 15 to 30.
    record.damage = Brak::randomRange(item->minDamage, item->maxDamage) * owner->damageFactor;
    record.victim = target;
    record.attacker = owner;
    // applyHit may destroy the victim, and onDestroy then clears target; this reference keeps the
    // object alive until the call returns.
    CRefPtr<JGameObject> held(target);
    target->applyHit(record);
}

JFlakProjectile::JFlakProjectile(JFlak& flak) : JNode(CMatrix::identity())
{
    const CMatrix& frame = flak.getParent() ? flak.getWorldMatrix() : CMatrix::identity();
    const CVector3<float> muzzle(frame._41, frame._42, frame._43);
    const CVector3<float> error = randomUnitVector() * flak.aimError;
    JGameObject& target = *flak.getTarget();
    CVector3<float> lead = target.position;
    if (const auto t = solveInterceptTime(muzzle, target.position, target.velocity, speed)) {
        lead = target.position + target.velocity * *t;
        timeToImpact = *t;
    } else {
        // No lead solution: straight at the target, at the shell's speed.
        timeToImpact = (target.position - muzzle).getLength() / speed;
    }
    // The error has length aimError and shifts the course only: timeToImpact still belongs to the
    // exact lead.
    aimPoint = lead + error;
    const CVector3<float> toAim = aimPoint - muzzle;
    const float length = toAim.getLength();
    // A zero length would divide by zero, so the shell then stays put until its time runs out.
    velocity = length > 0.0f ? toAim * (speed / length) : CVector3<float>(0, 0, 0);
    setTransform(CMatrix::createTranslation(muzzle));
}

void JFlakProjectile::launch()
{
    CRefPtr<JSmokeTrail> trail;
    makeSmokeTrail(trail, this);
    trail->setLifetime(3000);
    trail->setWidthGrowth(0.7f);
    if (IGameWorld* world = getGameWorld()) {
        // Trail and shell become siblings in the world's group, so the trail stays when the shell
        // removes itself.
        appendChild(*world->group(), trail.get());
        appendChild(*world->group(), this);
    }
}

void JFlakProjectile::update()
{
    const float frameTime = float(getFrameElapsed()) * 0.001f;
    timeToImpact -= frameTime;
    const CMatrix& m = getTransformSlot().getValueOr(CMatrix::identity());
    CVector3<float> position(m._41, m._42, m._43);
    if (timeToImpact > 0.0f) {
        position += velocity * frameTime;
        setTransform(CMatrix::createTranslation(position));
        return;
    }
    // removeChild may drop the last other reference; this one keeps the shell alive to the end of
    // the method.
    CRefPtr<JNode> hold(this);
    if (IGameWorld* world = getGameWorld()) {
        CRefPtr<JGroup> explosion;
        makeFlakExplosion(explosion);
        // The last frame adds no movement, so the burst is at the position reached in the frame
        // before.
        explosion->setTransform(CMatrix::createTranslation(position));
        appendChild(*world->group(), explosion.get());
        world->broadcastExplosion(position, 0.5f, -0.025f, 30.0f, nullptr);
    }
    if (JGroup* parent = getParent())
        parent->removeChild(this);
}
