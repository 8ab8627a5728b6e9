// The aircraft's frame: model animation, sounds, auto-aim, collision,
// landing, repair and rearming, trails and the muzzle flash. The physics
// runs apart, in the fixed-step tick.
#include "game/objects/aircraft/Aircraft.h"

#include "engine/render/model/ModelGroup.h"

#include "engine/core/math/Random.h"
#include "engine/render/core/Frame.h"
#include "engine/render/model/ModelGroup.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/weapons/Ordnance.h"

#include <algorithm>
#include <cmath>

using namespace Brak;

namespace {

using V3 = CVector3<float>;

constexpr int kInvulnerableRow = 2;
// The angle within which the own side's objects are taken too.
constexpr float kOwnSideAngle = 0.0490874f;
// In units of 2 m: contrails begin at 3600 m and are fully opaque above 4000 m.
constexpr float kContrailLow = 1800.0f;
constexpr float kContrailHigh = 2000.0f;
constexpr float kWingSmokeRoll = 0.1745329f;
constexpr float kWingSmokeFull = 0.5235988f;

float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// findSegmentHit's reach: objects farther than this from both ends of a
// segment are not tested.
constexpr float kSegmentReach = 2000.0f;

// Projects p onto the line and clamps t to the segment's ends. For a = (0,0,0), b = (10,0,0), p =
// (13,4,0), t = 1.3 becomes 1 and the result is 9 + 16 = 25. A segment of no length gives the
// distance to a.
float segmentPointDistanceSquared(const V3& a, const V3& b, const V3& p)
{
    const V3 ab = b - a;
    const float length2 = ab.getLengthSquared();
    const float t = length2 > 0.0f ? std::clamp(dot(p - a, ab) / length2, 0.0f, 1.0f) : 0.0f;
    return (a + ab * t - p).getLengthSquared();
}

// Row-vector convention: the translation sits in the fourth row, and the matrix is taken as
// affine, without a divide by w.
V3 transformPoint(const V3& p, const CMatrix& m)
{
    return V3(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
              p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
}

V3 translationOf(const CMatrix& m) { return V3(m._41, m._42, m._43); }

// The angle between direction d (any length) and unit forward f.
float angleTo(const V3& d, const V3& f) { return std::atan2(d.cross(f).getLength(), dot(d, f)); }

// Trails hang under the world's group and not under the aircraft, so they do not take on its
// transform. Without a world the trail stays unattached.
void attachTrail(JSmokeTrail* trail)
{
    if (IGameWorld* world = getGameWorld()) {
        world->group()->addChild(trail);
        world->group()->attachChild(*trail);
    }
}

// Takes the caller's slot by reference and empties it; update reads an empty slot as the cue to
// make a new trail. The source is cut first, since the world's group can keep the trail alive
// after this reference is gone.
void stopTrail(CRefPtr<JSmokeTrail>& trail)
{
    if (trail) {
        trail->setSource(nullptr);
        trail = nullptr;
    }
}

} // namespace

// A larger radius narrows the cone: 0 gives 0.0785 rad, 1 gives 0.0131. Above 1.2 the angle turns
// negative, and no candidate can then be taken.
float autoaimConeAngle(float autoaimRadius) { return (0.6f - autoaimRadius * 0.5f) * 0.1308997f; }

// Run from update while halfSpan is negative. It leaves halfSpan at 0 or more even without a
// model, so it is not repeated each frame.
void JAircraft::measureBounds()
{
    CBoundingBox<float> box;
    if (JGameObject::model)
        JGameObject::model->getBoundingBox(box);
    halfSpan = box.isEmpty() ? 0.0f : (box.max.x - box.min.x) * 0.5f;
    // The whole object's bounds in its own frame; without a box the extent
    // is unknown.
    CBoundingBox<float> all;
    getBoundingBox(all);
    if (all.isEmpty())
        boundRadius = -1.0f;
    else {
        // The box need not be centred on the origin, so the larger magnitude is taken on each
        // axis. A box from (-6,-1,-3) to (4,2,2) gives (6,2,3) and a radius of 7, which holds in
        // whatever direction the aircraft is turned.
        const V3 far(std::max(std::fabs(all.min.x), std::fabs(all.max.x)),
                     std::max(std::fabs(all.min.y), std::fabs(all.max.y)),
                     std::max(std::fabs(all.min.z), std::fabs(all.max.z)));
        boundRadius = far.getLength();
    }
}

void JAircraft::gatherSegmentCandidates(const V3& from, const V3& to, IGameWorld* world)
{
    segmentCandidates.clear();
    if (!world)
        return;
    // What findSegmentHit would test for any of the three segments, less
    // what cannot be hit: objects without children, and aircraft whose
    // bounds the swept span passes by far.
    const float reach = kSegmentReach + halfSpan;
    // from and to are the ends of the centre's path, and the wing tips run halfSpan beside it;
    // hence the widened reach. It is squared once so that the loop needs no roots.
    const float reach2 = reach * reach;
    const float step = float(std::max(Brak::getFrameElapsed(), 0)) * 0.001f;
    for (const CRefPtr<JGameObject>& ref : world->objects()) {
        JGameObject* obj = ref.get();
        if (!obj || obj == this || obj->getChildCount() == 0)
            continue;
        const V3 at = obj->position;
        if ((from - at).getLengthSquared() > reach2 && (to - at).getLengthSquared() > reach2)
            continue;
        if (obj->kind == ObjectKind::Aircraft) {
            const auto& other = static_cast<const JAircraft&>(*obj);
            // A negative radius means the extent is unknown; such an aircraft is kept as a
            // candidate and not ruled out by distance.
            if (other.boundRadius >= 0.0f) {
                // Slack for a pose a tick behind the position.
                const float slack = 5.0f + other.velocity.getLength() * (step + 0.02f);
                const float clear = halfSpan + other.boundRadius + slack;
                if (segmentPointDistanceSquared(from - other.velocity * step, to, at) > clear * clear)
                    continue;
            }
        }
        segmentCandidates.push_back(obj);
    }
}

// One frame, in an order that matters: controls and sounds, weapons, gear, the base class, target
// choice, then the collision sweep, which can end the frame. Landing service, trails and timers
// come after it and run only for an aircraft that did not crash.
void JAircraft::update()
{
    // Only a living aircraft.
    if (lifeState != LifeState::Active)
        return;
    ensureValid();
    IGameWorld* world = getGameWorld();
    IPlayerControlView* control = isPlayer ? getPlayerControlView() : nullptr;
    const float effects = getAudioVolumes().Effects;

    // The HUD's damage flag.
    if (isPlayer)
        getAircraftHudFlags().damaged = life < maxLife;

    // Hidden, with its engine and gun sounds, while the debug viewer runs.
    if (world && world->viewerEnabled() && isVisible()) {
        setVisible(false);
        if (sounds[Engine])
            sounds[Engine]->setVisible(false);
        if (sounds[Gun])
            sounds[Gun]->setVisible(false);
    }

    // Once per game time.
    const int now = world ? world->gameTimeMs() : 0;
    // A second call at the same game time stops here, so timers, rearming and releases do not
    // advance twice. The damage flag and the viewer's hiding stand above this test and still take
    // effect while game time is stopped.
    if (now == lastUpdateMs)
        return;
    const int frameMs = world ? world->frameTimeMs() : 0;
    const float dt = float(frameMs) * 0.001f;
    lastUpdateMs = now;
    JAutoPilot* p = pilot.get();
    const float throttle = p ? p->throttle : 0.0f;
    const float inputScale = p ? p->getInputScale() : 0.0f;
    const float speed = velocity.getLength();

    // Control surfaces, engine and propellers, flames and the dive sound, only
    // close to the camera.
    if (lodLevel == 0 && p) {
        // An input of 1 turns the ailerons and rudders by 30 degrees and the elevators by 20; the
        // rudders turn the opposite way to their input.
        for (const NodeRef& node : ailerons)
            node->setTransform(CMatrix::createRotationY(p->rollInput * 0.5235988f));
        for (const NodeRef& node : elevators)
            node->setTransform(CMatrix::createRotationY(p->pitchInput * 0.3490659f));
        for (const NodeRef& node : rudders)
            node->setTransform(CMatrix::createRotationY(p->yawInput * -0.5235988f));
        JGameSound3D* engine = sounds[Engine].get();
        if (!params->jet) {
            const bool running = throttle >= 0.1f;
            if (running != engineRunning) {
                engineRunning = running;
                setPropellerSpinning(running);
                if (engine)
                    engine->setVisible(running);
            }
            if (engine) {
                // The offset keeps the base above 0 at closed throttle, and the fifth root lifts
                // the low end: throttle 0 gives a pitch of about 0.55, half about 0.88 and full 1.
                engine->setPitch(std::pow(throttle * 0.95f + 0.05f, 0.2f));
                // Has the last word over the switch above: at throttle 0.05 the blades are shown
                // still, yet the engine is heard.
                engine->setVisible(throttle > 0.0f || inputScale > 0.0f);
            }
            if (isPlayer && sounds[Wind]) {
                const float maxSpeed = params->maxVel;
                sounds[Wind]->setVolume(maxSpeed > 0.0f ? speed / maxSpeed * effects : 0.0f);
            }
            if (engineRunning) {
                // 2 radians per second, multiplied onto each disc's present transform, so the turn
                // accumulates at the same rate whatever the frame time.
                const CMatrix spin = CMatrix::createRotationY(2.0f * dt);
                for (const NodeRef& disc : discs)
                    if (disc)
                        disc->setTransform(spin * disc->getTransformSlot().getValueOr(CMatrix::identity()));
            } else {
                const float angle = inputScale * 2.5132742f + (speed >= 25.0f ? 0.31415927f : 0.0f);
                const CMatrix turn = CMatrix::createRotationY(angle);
                for (const NodeRef& blade : blades)
                    if (blade)
                        blade->setTransform(turn * blade->getTransformSlot().getValueOr(CMatrix::identity()));
            }
        } else {
            const bool open = throttle > 0.0f;
            if (engine)
                engine->setVisible(open);
            for (Brak::JModelGroup* fire : fireGroups)
                if (fire)
                    fire->setVisible(open);
        }
        if (JGameSound3D* diving = sounds[Diving].get()) {
            const float attitude = flight.pitch;
            if (attitude >= -0.5235988f)
                diving->setVisible(false);
            else {
                diving->setVisible(true);
                // Fades in between 30 and 60 degrees nose down: 1.9098593 is 1 / 0.5235988,
                // negated because the attitude is negative here. At 45 degrees down the volume is
                // half the effects volume.
                diving->setVolume(attitude > -1.0471976f ? (attitude + 0.5235988f) * effects * -1.9098593f
                                                         : effects);
            }
        }
    }

    // Guns, ordnance release, towers.
    if (p) {
        setGunsFiring(p->gunTrigger);
        updateOrdnanceRelease(p->weaponRelease, dt);
    }
    updateTowerTargets();

    // The player's undercarriage.
    if (isPlayer && !onGround && p) {
        // Acts only when the pilot's wish differs from the state last applied. The sounds are
        // switched inside the loop, so an aircraft without gear controllers stays silent.
        if (p->gearDown != gearDown) {
            for (const CRefPtr<JAnimationSetController>& controller : gearControllers) {
                if (!controller)
                    continue;
                if (sounds[GearOn])
                    sounds[GearOn]->setVisible(p->gearDown);
                if (sounds[GearOff])
                    sounds[GearOff]->setVisible(!p->gearDown);
                controller->setState(p->gearDown, true);
            }
            gearDown = p->gearDown;
        }
        const bool firstMoving = gearControllers[0] && gearControllers[0]->isMoving();
        // The legs stay visible while the first controller moves, so retracting gear is seen
        // folding before it is hidden. Index 2 is shown in every case, as are all legs of a
        // noHideShassi type.
        for (std::size_t i = 0; i < 3; ++i)
            if (gearControllers[i] && gearNodes[i])
                gearNodes[i]->setVisible(params->noHideShassi || i == 2 || gearDown || firstMoving);
    }

    // Where the selected ordnance would land; a bomb's fall without any.
    impactPoint = selectedKind == OrdnanceKind::Torpedo ? predictTorpedoEntry(velocity, position)
                                                        : predictBombImpact(velocity, position);
    // A prediction can come out infinite or NaN, so impactPoint is meaningful only while this flag
    // is set.
    hasImpactPoint = selectedKind != OrdnanceKind::None && std::isfinite(impactPoint.x) &&
                     std::isfinite(impactPoint.y) && std::isfinite(impactPoint.z);

    // The gun trigger to force feedback.
    if (control && p)
        control->forceFeedbackSwitch(p->gunTrigger);

    JGameObject::update();

    // The player's auto-aim.
    if (isPlayer && world) {
        float bound = autoaimConeAngle(world->autoaimRadius());
        // The target is chosen afresh each frame; with nothing in the cone it stays null.
        setTarget(nullptr);
        JTower* tower = getCurrentTower();
        if (tower && tower->getGun())
            tower->getGun()->setTarget(nullptr);
        const V3 forward = flight.nose;
        const float reach = guns.empty() ? 0.0f : guns[0]->getItem()->maxDistance;
        float towerBound = kOwnSideAngle;
        JGun* towerGun = tower ? tower->getGun() : nullptr;
        const V3 towerAt = tower ? translationOf(tower->getWorldMatrix()) : V3();
        const V3 towerForward = tower ? V3(tower->getWorldMatrix()._31, tower->getWorldMatrix()._32,
                                           tower->getWorldMatrix()._33)
                                      : V3();
        // Offers one point to the guns and to the tower, which choose independently. Each
        // acceptance shrinks the bound to the accepted angle, so the candidate nearest the line of
        // aim wins, not the closest one. With a bound of 0.078, a point at 0.05 is taken, a later
        // one at 0.06 refused, and one at 0.02 takes over.
        auto offer = [&](JGameObject& obj, JSubObject* part, const V3& at) {
            if (!guns.empty()) {
                const V3 d = at - position;
                const float distance = d.getLength();
                if (distance > 0.0f) {
                    const float angle = angleTo(d * (1.0f / distance), forward);
                    // The own side has to pass a second, fixed limit: at 0.06 rad an enemy can be
                    // taken, a friend cannot. The tower needs no such test, because its bound
                    // starts at that limit for both sides.
                    if (angle < bound && distance < reach && (obj.country != country || angle < kOwnSideAngle)) {
                        if (part)
                            setTargetPart(&obj, part);
                        else
                            setTarget(&obj);
                        bound = angle;
                    }
                }
            }
            if (towerGun && tower->canAimAt(at)) {
                const V3 d = at - towerAt;
                const float distance = d.getLength();
                // The axis comes from a world matrix that may carry scale, so it is normalised;
                // the length test below keeps a collapsed matrix from dividing by zero.
                const float length = towerForward.getLength();
                if (distance > 0.0f && length > 0.0f) {
                    const float angle = angleTo(d * (1.0f / distance), towerForward * (1.0f / length));
                    if (angle < towerBound) {
                        towerGun->setTarget(&obj, part);
                        towerBound = angle;
                    }
                }
            }
        };
        for (const CRefPtr<JGameObject>& ref : world->objects()) {
            JGameObject& obj = *ref;
            if (&obj == this)
                continue;
            // An object with sub-objects is offered part by part and never as a whole, so once its
            // targetable parts are destroyed it can no longer be locked. Of the others, only
            // aircraft are offered.
            if (!obj.subObjects.empty()) {
                for (auto& [node, sub] : obj.subObjects)
                    if (sub->isTargetable() && sub->strength > 0.0f && node)
                        offer(obj, sub.get(), translationOf(node->getWorldMatrix()));
            } else if (obj.kind == ObjectKind::Aircraft && obj.lifeState != LifeState::Disabled) {
                offer(obj, nullptr, static_cast<JAircraft&>(obj).aimPoint);
            }
        }
    }

    // Collision, from the previous frame's pose to this one.
    if (halfSpan < 0.0f)
        measureBounds();
    // matrixCache still holds the pose stored by an earlier update. It is refreshed only after the
    // collision test; doing so sooner would shrink the swept paths to points and let a fast
    // aircraft pass through thin objects.
    const V3 previous = translationOf(matrixCache);
    bool hit = false;
    if (isPlayer) {
        const CMatrix current = getWorldMatrix();
        for (const NodeRef& node : collisionPoints) {
            // Each body point is carried from the old pose to the new one, so the player's
            // rotation is swept too. The loop stops at the first hit, leaving that hit in the
            // record read below.
            const V3 local = bodyPointOf(*node);
            if ((hit = findSegmentHit(transformPoint(local, matrixCache), transformPoint(local, current))))
                break;
        }
    } else {
        // The other aircraft get a cheaper test of three parallel paths. Both ends use the present
        // right vector, so a roll within the frame is not swept.
        const V3 side = flight.right * halfSpan;
        // Gathered once and shared by the three segments, which saves walking the world's objects
        // for each.
        gatherSegmentCandidates(previous, position, world);
        // The centre, then the right and the left wing tip.
        const V3 starts[3] = {previous, previous + side, previous - side};
        const V3 ends[3] = {position, position + side, position - side};
        hit = findSegmentHit(starts, ends, 3, &segmentCandidates) >= 0;
    }

    // A crash into what was hit.
    const CSegmentHit& record = getSegmentHit();
    // A hit without an owner is no crash here, and flying into a bonus does no harm. The cheat
    // spares only the player's aircraft.
    if (hit && record.owner && record.owner->kind != ObjectKind::Bonus && !(isPlayer && world && world->cheatOn(kInvulnerableRow))) {
        V3 at = record.point;
        CHitRecord crash;
        crash.kind = HitKind::Other;
        crash.damage = 1.5f + randomFloat(1.0f);
        crash.victim = this;
        crash.attacker = record.owner;
        // Points at a local copy, valid only for the duration of applyHit.
        crash.point = &at;
        applyHit(crash);
        // A hit that killed has exploded already.
        if (explosionKind == 0) {
            // A collision destroys the aircraft even when the damage alone left it alive. The kind
            // is set before explode is called, and a nonzero value marks an explosion already
            // begun.
            explosionKind = 2;
            explode(true, 1.0f, -1.0f, -1.0f);
            getTerrainView().removeObject(*this);
        }
        return;
    }

    // Landing, repair and rearming of the player.
    matrixCache = getWorldMatrix();
    if (isPlayer && world) {
        const int landing = world->landingSide();
        // An exact comparison: the slightest creep counts as moving and holds back repair and
        // rearming.
        const bool still = speed == 0.0f;
        // Both flags are written every frame, true or false, so they clear themselves when the
        // aircraft moves off.
        world->setNamedFlag("AtEnemyLanded", landing == 2 && still);
        world->setNamedFlag("PlayerLanded", landing == 1 && still);
        repairing = false;
        if (landing == 1 && still) {
            if (life < maxLife) {
                repairing = true;
                // Life rises by 0.2 per second up to maxLife: a frame of 50 ms adds 0.01.
                updateDamageSmoke(std::clamp(life + dt * 0.2f, 0.0f, maxLife));
            }
            int have = 0;
            int full = 0;
            // Starts at 1 because index 0 is the spare slot, which is neither refilled nor
            // counted.
            for (int k = 1; k < 4; ++k) {
                if (counts[k] < params->counts[k])
                    repairing = true;
                have += counts[k];
                full += params->counts[k];
            }
            // A nonzero previous velocity means the aircraft came to rest in this very frame, so
            // the wait starts now. After that, each full second adds one store of every kind that
            // is short: lacking 2 bombs and 4 rockets takes four rounds.
            if (previousVelocity.getLengthSquared() != 0.0f)
                rearmTimerMs = now;
            else if (now - rearmTimerMs > 1000) {
                for (int k = 1; k < 4; ++k)
                    if (counts[k] < params->counts[k])
                        ++counts[k];
                rearmTimerMs = now;
            }
            // Counted again, so that the progress includes a store added just above.
            have = 0;
            for (int k = 1; k < 4; ++k)
                have += counts[k];
            // Stores and life weigh half each: 2 of 4 stores at half life give 0.25 + 0.25 = 0.5.
            const float lifeShare = maxLife > 0.0f ? life / maxLife : 0.0f;
            // Without ordnance the progress is the life alone.
            repairProgress = full > 0 ? 0.5f * float(have) / float(full) + 0.5f * lifeShare : lifeShare;
        }
    }

    // Stored only after the rearming check, which needs the last frame's value to notice the
    // moment of stopping.
    previousVelocity = velocity;

    // Contrails high up.
    if (!contrailNodes.empty()) {
        const float y = position.y;
        if (y < kContrailLow) {
            for (CRefPtr<JSmokeTrail>& trail : contrails)
                stopTrail(trail);
        } else {
            // Linear between the two heights, so trails fade in without a jump: 0 at 1800, 0.5 at
            // 1900, 1 at 2000.
            const float alpha = y > kContrailHigh ? 1.0f : y * 0.005f - 9.0f;
            for (std::size_t i = 0; i < contrailNodes.size() && i < contrails.size(); ++i) {
                CRefPtr<JSmokeTrail>& trail = contrails[i];
                // Made once per node and kept; only the colour is renewed each frame, because its
                // alpha follows the height.
                if (!trail) {
                    makeSmokeTrail(trail, contrailNodes[i].get());
                    trail->setLifetime(5000);
                    trail->setBaseWidth(0.5f);
                    trail->setWidthGrowth(1.0f);
                    attachTrail(trail.get());
                }
                trail->setColor(0.8f, 0.8f, 0.8f, alpha);
            }
        }
    }

    // Wing-tip smoke in steep banks.
    if (smokeNodes[0]) {
        const float roll = std::fabs(flight.bank);
        if (roll >= kWingSmokeRoll && !onGround) {
            const float alpha = roll < kWingSmokeFull ? (roll - kWingSmokeRoll) * 2.864789f : 0.6f;
            for (std::size_t i = 0; i < smokeNodes.size(); ++i) {
                if (!smokeNodes[i])
                    continue;
                CRefPtr<JSmokeTrail>& trail = smokeTrails[i];
                if (!trail) {
                    makeSmokeTrail(trail, smokeNodes[i].get());
                    trail->setLifetime(3000);
                    trail->setWidthGrowth(0.3f);
                    attachTrail(trail.get());
                }
                trail->setColor(0.8f, 0.8f, 0.8f, alpha);
            }
        } else {
            for (CRefPtr<JSmokeTrail>& trail : smokeTrails)
                stopTrail(trail);
        }
    }

    // On its wheels the aircraft keeps its gear: not at rest, so the gear
    // key is refused until it is airborne. The gear sounds loop while the
    // gear moves, in the air or on the ground.
    gearAtRest = !onGround && !gearLost && !(gearControllers[0] && gearControllers[0]->isMoving());
    // All three controllers count here, unlike gearAtRest above, which asks only the first; the
    // sounds last until the slowest leg has stopped.
    bool gearMoving = false;
    for (const CRefPtr<JAnimationSetController>& controller : gearControllers)
        gearMoving = gearMoving || (controller && controller->isMoving());
    if (!gearMoving)
        for (const int sound : {GearOn, GearOff})
            if (sounds[sound] && sounds[sound]->isVisible())
                sounds[sound]->setVisible(false);

    // The muzzle flash, then the hit mark.
    if (muzzleFlash) {
        // The flash shrinks with its timer: 50 ms left gives 0.051. The floor of 0.001 keeps the
        // scaling matrix invertible once the timer has run out.
        const float scale = flashTimerMs > 0 ? float(flashTimerMs) * 0.001f + 0.001f : 0.001f;
        muzzleFlash->setTransform(CMatrix::createScaling(V3(scale, scale, scale)));
    }
    flashTimerMs -= frameMs;
    if (hitMarkMs > 0) {
        // The sound is switched off once, in the frame that brings the timer to 0 or below; later
        // frames fail the test above.
        hitMarkMs -= frameMs;
        if (hitMarkMs <= 0 && sounds[BulletImpact])
            sounds[BulletImpact]->setVisible(false);
    }
}
