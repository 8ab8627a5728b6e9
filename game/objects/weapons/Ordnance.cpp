/*
 * Flies bombs, rockets and torpedoes from release to explosion. launchFrom takes the starting
 * motion from the aircraft, tick advances velocity and position in clock steps, and update, once a
 * frame, looks for hits and ground contact and then moves the scene node. JWeapon2 holds the
 * shared part: the clock registration, the test of the path flown since the last frame, and the
 * explosion chosen by subType. The prediction functions at the end run the same step functions as
 * the flight, so a change to a step changes both.
 */
#include "game/objects/weapons/Ordnance.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/particles/ParticleSystem.h"
#include "engine/render/particles/SmokeTrail.h"
#include "game/objects/base/AircraftWeaponView.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/RandomDirection.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/effects/Explosions.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/WeaponQueries.h"

#include <cmath>
#include <optional>

using namespace Brak;

namespace {

constexpr float kGravity = 9.8f;
// Drag grows with the square of speed, so a falling bomb levels off where 0.0004 x v x v equals
// gravity, near 156 units a second.
constexpr float kBombDrag = 0.0004f;
constexpr float kBombJolt = 3.0f;
constexpr float kRocketThrust = 500.0f;
constexpr float kTorpedoAirDrag = 0.001f;
constexpr float kPi = 3.14159265f;
// Together these two cap a prediction at 1000 s of flight, so its loop ends even if the ground
// height is not reached.
constexpr float kPredictionStep = 0.01f;
constexpr int kPredictionSteps = 100000;
const char* const kRocketSoundName = "rocket";

float dot(const CVector3<float>& a, const CVector3<float>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void removeFromParent(JNode* node)
{
    if (node && node->getParent())
        node->getParent()->removeChild(node);
}

// One bomb step: quadratic drag, the random jolt when asked, gravity.
void bombStep(CVector3<float>& v, CVector3<float>& p, float dt, bool jolt)
{
    CVector3<float> a = v * (-kBombDrag * v.getLength());
    if (jolt)
        a += randomUnitVector() * kBombJolt;
    // Velocity is advanced before position, and the position step uses the new velocity.
    v += a * dt;
    v.y -= kGravity * dt;
    p += v * dt;
}

// The torpedo's step without a target: it keeps to the run speed in the
// water; in the air it falls with light drag while its nose drops toward
// level.
void freeTorpedoStep(CVector3<float>& v, CVector3<float>& p, CVector3<float>& direction, bool inWater, float dt)
{
    if (inWater) {
        // The push is 1 % of the missing speed per second: 40 units a second too slow gives 0.4
        // units a second squared. Above the run speed it turns into a brake.
        v += direction * ((JTorpedo::kRunSpeed - v.getLength()) * 0.01f * dt);
    } else {
        v += v * (-kTorpedoAirDrag * v.getLength() * dt);
        v.y -= kGravity * dt;
        // Only the nose is levelled here, not the path: its y part shrinks by the fraction dt each
        // step, to roughly 37 % after one second, before the vector is made unit length again.
        direction.y -= dt * direction.y;
        direction.normalize();
    }
    p += v * dt;
}

// Where homing ordnance at p flying at speed aims: the target part's node,
// else the intercept point, else (no intercept) the target itself.
CVector3<float> aimPoint(const JGameObject& weapon, const CVector3<float>& p, float speed)
{
    // The target must not be null; both tick methods check it before they call.
    JGameObject* target = weapon.getTarget();
    if (JGameObject::JSubObject* part = weapon.getTargetSubObject(); part && part->node) {
        const CMatrix& m = part->node->getWorldMatrix();
        return CVector3<float>(m._41, m._42, m._43);
    }
    if (std::optional<float> t = solveInterceptTime(p, target->position, target->velocity, speed))
        return target->position + target->velocity * *t;
    return target->position;
}

// Turns the unit direction toward the unit vector u by rate x theta / (D +
// 1000) x dt, theta being the angle between them; false when u lies behind
// (nothing turns).
bool turnToward(CVector3<float>& direction, const CVector3<float>& u, float rate, float distance, float dt)
{
    const float c = dot(direction, u);
    // A cosine of 0 or less means u is 90 degrees or more off. The rocket ignores this answer and
    // flies straight on, while the torpedo gives its target up.
    if (c <= 0.0f)
        return false;
    const CVector3<float> axis = direction.cross(u);
    const float s = axis.getLength();
    // The vectors already agree, and so short an axis could not be normalized reliably; this
    // counts as success.
    if (s <= 1e-05f)
        return true;
    const float theta = std::atan2(s, c);
    // The turn slows with distance and with a shrinking angle. For a rate of 4000, a distance of
    // 1000 and an angle of 0.5, it is 4000 x 0.5 / 2000 = 1 radian a second, or 0.01 radian in a
    // 10 ms step.
    const CMatrix turn = makeRotationAxisMatrix(axis * (1.0f / s), rate * theta / (distance + 1000.0f) * dt);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &direction, &turn);
    direction = CVector3<float>(turned.x, turned.y, turned.z).getNormalized();
    return true;
}

// The rotation taking +z to the unit direction (none for a zero one).
CMatrix rotationFromForward(const CVector3<float>& from, const CVector3<float>& to)
{
    // The negated comparison also catches NaN, and the second test catches an overflowed length;
    // normalizing either would spoil the node's matrix.
    if (!(to.getLengthSquared() > 0.0f) || !std::isfinite(to.getLengthSquared()))
        return CMatrix::identity();
    CQuaternion<float> q;
    quaternionBetweenUnitVectors(q, from, to.getNormalized());
    return CMatrix::createRotationQuaternion(q);
}

// Kept with the sound table, so that unloading the game sounds lets it go.
CRefPtr<JGameSound3D>& rocketSoundSlot() { return getSoundTable().sharedCopies[kRocketSoundName]; }

} // namespace

// ---- JWeapon2 ----

JWeapon2::JWeapon2(const JWeapon2Item& item, int weaponKindCounted)
    : JGameObject(""), ordnanceKind(item.ordnanceKind), subType(item.subType)
{
    kind = ObjectKind::Ordnance;
    weaponKind = weaponKindCounted;
    blastDamage = item.maxDetonation;
    blastFalloff = item.blastFalloff;
    blastRadius = item.hitRadius;
    if (item.model) {
        CRefPtr<JSceneGraphObject> copy;
        // Each weapon flies its own copy of the record's model. If the copy is not a JNode, model
        // stays null and the weapon flies without one.
        item.model->clone(copy, nullptr);
        model = dynamic_cast<JNode*>(copy.get());
        if (model) {
            model->setVisible(true);
            appendChild(*this, model.get());
        }
    }
}

JWeapon2::~JWeapon2()
{
    // This covers a weapon destroyed without disable having run; otherwise the clock would keep
    // its address.
    if (onClock)
        if (IGameWorld* world = getGameWorld())
            world->removeClockClient(this, 1);
}

float JWeapon2::directHitDamage(int subType)
{
    switch (subType) {
    case 1:
        return 3.0f;
    case 2:
        return 4.0f;
    case 3:
        return 6.5f;
    case 4:
        return 3.0f;
    default:
        return 0.0f;
    }
}

bool JWeapon2::tryBorn()
{
    const bool born = JGameObject::tryBorn();
    // The flag prevents a second registration if this is called again. Without a world the weapon
    // is not put on the clock.
    if (born && !onClock)
        if (IGameWorld* world = getGameWorld()) {
            world->addClockClient(this, 1);
            onClock = true;
        }
    return born;
}

void JWeapon2::disable()
{
    setTrackedObject(nullptr);
    if (onClock) {
        if (IGameWorld* world = getGameWorld())
            world->removeClockClient(this, 1);
        onClock = false;
    }
    JGameObject::disable();
}

void JWeapon2::update()
{
    JGameObject::update();
    // The whole stretch since the last frame is tested, not just the end point: at 300 units a
    // second a 50 ms frame covers 15 units, enough to jump past a small target.
    if (lifeState != LifeState::Active || !findSegmentHit(previousPosition, position))
        return;
    const CSegmentHit& found = getSegmentHit();
    JGameObject* victim = found.tested;
    // A powered subType 3 does 6.5 x 4 = 26. A subType outside 1 to 4 does 0, so no hit is sent,
    // yet the weapon still ends below.
    const float damage = directHitDamage(subType) * (powered ? 4.0f : 1.0f);
    if (damage > 0.0f) {
        // The part: the nearest node from the one hit up that carries a
        // sub-object of the victim.
        JNode* part = nullptr;
        for (JNode* n = getSegmentQuery().hitNode; n && !part; n = n->getParent())
            if (victim->getNodeSubObject(n))
                part = n;
        const CVector3<float> point = found.point;
        CHitRecord hit;
        hit.kind = HitKind::Other;
        hit.damage = damage;
        hit.victim = victim;
        hit.attacker = this;
        hit.point = &point;
        hit.part = part;
        victim->applyHit(hit);
    }
    explosionKind = 2;
    explodeBySubType();
}

void JWeapon2::explodeBySubType()
{
    // The table is indexed by subType - 1, so subType 3 explodes at size 3 and subType 4 at size
    // 1. Other values finish without an explosion.
    static const float sizes[] = {1.0f, 2.0f, 3.0f, 1.0f};
    if (subType >= 1 && subType <= 4)
        explode(true, 0.0f, 1.0f, sizes[subType - 1]);
    else
        finish();
}

// A true answer means the weapon has been ended, and the caller must not go on to place its node.
bool JWeapon2::reactToTerrain(std::uint32_t answer)
{
    if (answer == 0)
        return false;
    if (answer == 1) {
        explosionKind = 4;
    } else {
        ITerrainView& terrain = getTerrainView();
        // The position is lifted to 1 unit above the ground height before exploding, as it may
        // already be below the surface.
        position.y = terrain.getHeight(position.x, position.z) + 1.0f;
        explosionKind = terrain.isWaterAt(position.x, position.z) ? 3 : 1;
    }
    explodeBySubType();
    return true;
}

void JWeapon2::placeNode(const CVector3<float>& unitDirection)
{
    // Has to come after the hit test in JWeapon2::update, because it moves previousPosition up to
    // the current position. The bomb passes its plain velocity, which rotationFromForward
    // normalizes.
    setTransform(rotationFromForward(CVector3<float>(0, 0, 1), unitDirection) * CMatrix::createTranslation(position));
    setVelocity(velocity);
    previousPosition = position;
}

// ---- JBomb ----

JBomb::JBomb(const JBombItem& item) : JWeapon2(item, 3) {}

void JBomb::launchFrom(IAircraftWeaponView& aircraft, const CVector3<float>& at)
{
    // Both positions start at the release point, so the first hit test does not sweep in from
    // somewhere else.
    position = previousPosition = at;
    velocity = aircraft.getVelocity();
}

void JBomb::tick(int stepMs)
{
    if (lifeState != LifeState::Active)
        return;
    const float dt = float(stepMs) * 0.001f;
    bombStep(velocity, position, dt, true);
    // Time is summed in whole milliseconds and converted afterwards, so rounding errors do not
    // pile up over many steps.
    fallMs += stepMs;
    fallTime = float(fallMs) * 0.001f;
}

void JBomb::update()
{
    JWeapon2::update();
    // The base update may have exploded the bomb on a victim; going on could explode it a second
    // time on the ground.
    if (lifeState != LifeState::Active)
        return;
    if (reactToTerrain(getTerrainView().containsPoint(position)))
        return;
    if (model) {
        // A wobble that settles as the bomb falls.
        const float k = std::exp(-0.25f * fallTime);
        model->setTransform(makeRotationAxisMatrix(CVector3<float>(1, 0, 0), k * std::sin(4.4924774f * fallTime)) *
                            makeRotationAxisMatrix(CVector3<float>(0, 1, 0), k * std::sin(2.0f * kPi * fallTime)));
    }
    placeNode(velocity);
}

// ---- JRocket ----

JRocket::JRocket(const JRocketItem& item)
    : JWeapon2(item, 2), poweredTime(item.poweredTime()), cruiseSpeed(item.velocity)
{
    makeGunFlame(flame);
    appendChild(*this, flame.get());
    // The newest rocket takes the one rocket sound.
    CRefPtr<JGameSound3D>& sound = rocketSoundSlot();
    if (!sound)
        if (JGameSound3D* table = createGameSound(kRocketSoundName, nullptr)) {
            CRefPtr<JSceneGraphObject> copy;
            table->clone(copy, nullptr);
            sound = static_cast<JGameSound3D*>(copy.get());
        }
    if (sound) {
        // The sound is taken off its previous rocket before it joins this one, and shown again
        // because that rocket may have hidden it when its motor ran out.
        const CRefPtr<JGameSound3D> keep = sound;
        removeFromParent(keep.get());
        keep->setVisible(true);
        appendChild(*this, keep.get());
    }
    if (IGameWorld* world = getGameWorld()) {
        CRefPtr<JSmokeTrail> trail;
        makeSmokeTrail(trail, this);
        appendChild(*world->group(), trail.get());
    }
}

void JRocket::launchFrom(IAircraftWeaponView& aircraft, const CVector3<float>& at)
{
    position = previousPosition = at;
    direction = aircraft.getForward();
    const float speed = aircraft.getSpeed();
    // The rocket keeps the aircraft's speed but moves exactly along the nose, so any sideways
    // drift is dropped.
    velocity = speed > 1e-05f ? direction * speed : CVector3<float>(0, 0, 0);
}

void JRocket::tick(int stepMs)
{
    if (lifeState != LifeState::Active)
        return;
    const float dt = float(stepMs) * 0.001f;
    if (flightTime < poweredTime) {
        // Thrust and drag are combined and cancel out at cruiseSpeed: at half of it the gain is (1
        // - 0.25) x 500 = 375 units a second squared, and above it the rocket slows. cruiseSpeed
        // must not be 0.
        const float ratio = velocity.getLength() / cruiseSpeed;
        velocity += direction * ((1.0f - ratio * ratio) * kRocketThrust * dt);
        const float speed = velocity.getLength();
        if (target) {
            const CVector3<float> offset = aimPoint(*this, position, speed) - position;
            const float d = offset.getLength();
            if (d > 0.0f)
                turnToward(direction, offset * (1.0f / d), 4000.0f, d, dt);
        }
        // Steering changes only the direction; the speed taken before the turn is laid along the
        // new nose.
        velocity = direction * speed;
    } else {
        const float speed = velocity.getLength();
        // With the motor out the same drag remains, 500 units a second squared at cruiseSpeed. It
        // is left out when the rocket has almost no horizontal speed.
        if (std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z) > 0.001f)
            velocity += velocity * (-kRocketThrust * speed / (cruiseSpeed * cruiseSpeed) * dt);
        velocity.y -= kGravity * dt;
    }
    position += velocity * dt;
    flightMs += stepMs;
    flightTime = float(flightMs) * 0.001f;
}

void JRocket::update()
{
    JWeapon2::update();
    if (lifeState != LifeState::Active)
        return;
    if (reactToTerrain(getTerrainView().containsPoint(position)))
        return;
    if (flightTime >= poweredTime) {
        flame->setVisible(false);
        JGameSound3D* sound = rocketSoundSlot().get();
        // A newer rocket may have taken the shared sound, and this one must not silence it.
        if (sound && sound->getParent() == this)
            sound->setVisible(false);
    }
    const float scale = 0.7f + 0.1f * float(Brak::rand()) / 32767.0f;
    // The half turn about x points the flame's forward axis backwards from the rocket.
    flame->setTransform(CMatrix::createScaling(CVector3<float>(scale, scale, scale)) *
                        makeRotationAxisMatrix(CVector3<float>(1, 0, 0), kPi));
    placeNode(direction);
}

JGameSound3D* getRocketSound()
{
    auto& copies = getSoundTable().sharedCopies;
    // Using find avoids adding an empty entry just by asking, which operator[] would do.
    auto it = copies.find(kRocketSoundName);
    return it == copies.end() ? nullptr : it->second.get();
}

// ---- JTorpedo ----

JTorpedo::JTorpedo(const JTorpedoItem& item) : JWeapon2(item, 4), lifeTime(item.lifeTime) {}

void JTorpedo::launchFrom(IAircraftWeaponView& aircraft, const CVector3<float>& at)
{
    position = previousPosition = at;
    direction = referenceDirection = aircraft.getForward();
    velocity = aircraft.getVelocity();
    launchFrame = aircraft.getWorldMatrix();
    // Only the aircraft's attitude is kept; update supplies the position itself.
    launchFrame._41 = launchFrame._42 = launchFrame._43 = 0.0f;
}

void JTorpedo::tick(int stepMs)
{
    if (lifeState != LifeState::Active)
        return;
    const float dt = float(stepMs) * 0.001f;
    // runTime grows only in the water, so a torpedo in the air does not expire, and one that still
    // has a target runs past lifeTime.
    if (runTime >= lifeTime && !target) {
        if (wake)
            wake->emitting = false;
        finish();
        return;
    }
    if (inWater && target) {
        velocity += direction * ((kRunSpeed - velocity.getLength()) * 0.01f * dt);
        CVector3<float> offset = aimPoint(*this, position, velocity.getLength()) - position;
        // Steering is horizontal only, so a target's height does not pull the torpedo up or down.
        offset.y = 0.0f;
        const float d = offset.getLength();
        // A target 90 degrees or more off the nose is dropped, and from then on lifeTime can end
        // the run.
        if (d > 0.0f && !turnToward(direction, offset * (1.0f / d), 500.0f, d, dt))
            setTarget(nullptr);
        else
            velocity = direction * velocity.getLength();
        position += velocity * dt;
    } else {
        freeTorpedoStep(velocity, position, direction, inWater, dt);
    }
    if (inWater) {
        runMs += stepMs;
        runTime = float(runMs) * 0.001f;
    }
}

void JTorpedo::update()
{
    JWeapon2::update();
    if (lifeState != LifeState::Active)
        return;
    ITerrainView& terrain = getTerrainView();
    const float h = terrain.getHeight(position.x, position.z);
    const bool water = terrain.isWaterAt(position.x, position.z);
    if (inWater && !water) {
        explosionKind = 4;
        explodeBySubType();
        return;
    }
    const std::uint32_t answer = terrain.containsPoint(position);
    if (answer == 1) {
        explosionKind = 4;
        // A torpedo already running only has its explosionKind set here and carries on.
        if (!inWater) {
            explodeBySubType();
            return;
        }
    } else if (answer != 0) {
        position.y = h + 0.1f;
        if (water) {
            if (!inWater) {
                // Entering the water stops the fall and starts the wake. Setting inWater lets tick
                // steer toward the target and count the run time.
                velocity.y = 0.0f;
                makeTorpedoWake(wake, *this);
                if (IGameWorld* world = getGameWorld())
                    appendChild(*world->group(), wake.get());
                inWater = true;
                // The whistle and any other sound it carried go.
                for (std::size_t i = getChildCount(); i-- > 0;)
                    if (dynamic_cast<JGameSound3D*>(getChild(i)))
                        removeChildAt(i);
            }
        } else if (!inWater) {
            explosionKind = 1;
            explodeBySubType();
            return;
        }
    }
    // At launch the middle rotation is none, so the torpedo hangs exactly as the aircraft did,
    // roll included; later it turns by the angle between the launch direction and the present one.
    setTransform(launchFrame * rotationFromForward(referenceDirection, direction) *
                 CMatrix::createTranslation(position));
    setVelocity(velocity);
    previousPosition = position;
}

void JTorpedo::finish()
{
    // The wake hangs under the world's group and would stay behind. It is null if the torpedo
    // never reached the water, which the helper accepts.
    removeFromParent(wake.get());
    JGameObject::finish();
}

// ---- prediction ----

CVector3<float> predictBombImpact(const CVector3<float>& velocity, const CVector3<float>& position)
{
    // The height is read once, under the starting point, and the ground is taken as level from
    // there. A start at or below it returns at once.
    const float h = getTerrainView().getHeight(position.x, position.z);
    CVector3<float> v = velocity;
    CVector3<float> p = position;
    for (int i = 0; i < kPredictionSteps && p.y > h; ++i)
        bombStep(v, p, kPredictionStep, false);
    return CVector3<float>(p.x, h, p.z);
}

CVector3<float> predictTorpedoEntry(const CVector3<float>& velocity, const CVector3<float>& position)
{
    const float h = getTerrainView().getHeight(position.x, position.z);
    CVector3<float> v = velocity;
    CVector3<float> p = position;
    // In the air the nose does not affect velocity or position; the fallback only gives the step a
    // vector it can normalize.
    CVector3<float> direction =
        velocity.getLengthSquared() > 0.0f ? velocity.getNormalized() : CVector3<float>(0.0f, 0.0f, 1.0f);
    for (int i = 0; i < kPredictionSteps && p.y > h; ++i)
        freeTorpedoStep(v, p, direction, false, kPredictionStep);
    // Unlike the bomb's result, y is not set to h and may lie below it by up to one step's fall,
    // 0.5 units at a sinking speed of 50.
    return p;
}
