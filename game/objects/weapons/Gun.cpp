/*
 * Turns a gun record into a stream of tracers and decides when those tracers, or a dice roll, hurt
 * the target. tracerSetup works out the emission numbers and makeTracers builds the particle
 * system from them. JGun::setUp has to run before update fires anything, since update stops early
 * while there are no tracers. Each update then reads the trigger, aims, switches the effects and
 * last calls decideHit, which runs on its own timer. The target is a plain pointer; the destroy
 * listener clears it when the target goes, so setTarget and the destructor keep that registration
 * in step.
 */
#include "game/objects/weapons/Gun.h"

#include "engine/core/math/Random.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/render/core/Frame.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/particles/ParticleTrail.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/weapons/WeaponQueries.h"

#include <climits>
#include <cmath>

using namespace Brak;

namespace {

// Nearest integer, ties to even, held within int (NaN gives 0): a hostile
// record must not make the conversion undefined.
int roundToInt(double v)
{
    if (!(v == v))
        return 0;
    const double r = std::nearbyint(v);
    if (r <= double(INT_MIN))
        return INT_MIN;
    if (r >= double(INT_MAX))
        return INT_MAX;
    return int(r);
}

CVector3<float> translationOf(const CMatrix& m) { return {m._41, m._42, m._43}; }

} // namespace

CTracerSetup tracerSetup(const JGunKeysItem& item)
{
    // For 10 bullets a second at speed 500 and maxDistance 1000, secondsPerBullet is 0.1, bullets
    // are 50 units apart, so 20 particles span the range; each lives 2000 ms and one leaves every
    // 100 ms. With 0 bullets a second the interval is infinite and roundToInt holds it at INT_MAX.
    CTracerSetup s{};
    s.secondsPerBullet = 1.0f / float(item.bulletsPerSecond);
    s.particles = roundToInt(double(item.maxDistance / (s.secondsPerBullet * item.bulletSpeed)));
    s.lifeMs = roundToInt(double(item.maxDistance / item.bulletSpeed * 1000.0f));
    s.intervalMs = roundToInt(double(s.secondsPerBullet * 1000.0f));
    return s;
}

CRefPtr<JParticleSystem> makeTracers(const JGunKeysItem& item, JNode* emitter, const char* texture, int trailSetting)
{
    const CTracerSetup s = tracerSetup(item);
    CRefPtr<JMaterial2> material(new JMaterial2());
    material->setModeWord(JMaterial2::BlendMode, 2);
    material->setModeWord(JMaterial2::CullMode, 1);
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(loadImage(texture, nullptr).get()));
    material->connectParameter("mainMap", map.get());
    // A negative count is raised to 0 first, as the unsigned cast would turn it into a huge number
    // of particles.
    CRefPtr<JParticleTrail> trail(new JParticleTrail(std::uint32_t(std::max(s.particles, 0)), s.lifeMs,
                                                     item.bulletSpeed, CVector3<float>(4.0f, 4.0f, 0.0f),
                                                     trailSetting));
    CRefPtr<JParticleSystem> trails(new JParticleSystem(s.intervalMs, emitter, trail.get(), material.get()));
    // Emission stays off until JGun::update sees a held trigger. The system hangs under the
    // world's group and not under the gun, so removing the gun does not take it along: shutDown
    // and the destructor detach it themselves.
    trails->emitting = false;
    if (IGameWorld* world = getGameWorld())
        appendChild(*world->group(), trails.get());
    return trails;
}

JGun::JGun(JGameObject* ownerObject, JGunItem* gunItem)
    : owner(ownerObject), item(gunItem), rounds(float(gunItem->ammunition))
{
    setFlagBits(0, ~0u, FlagAssign, FlagSelf);
    setFlagBits(2, 0u, FlagAssign, FlagSelf);
}

JGun::~JGun()
{
    // The target's listener list holds this gun's address, which must not outlive the gun.
    if (target)
        target->removeDestroyListener(this);
    if (trails && trails->getParent())
        trails->getParent()->removeChild(trails.get());
}

void JGun::setUp()
{
    // The aim node comes first because the tracers emit from it and the light's place is measured
    // from it; aim later turns this node, and the tracers' direction with it.
    aimNode = new JNode(CMatrix::identity());
    appendChild(*this, aimNode.get());

    trails = makeTracers(*item, aimNode.get(), kGunTrailImage, 20);

    makeGunFlame(flash);
    appendChild(*this, flash.get());
    flash->setVisible(false);

    // Black, bright at half the loop, black again: a 100 ms flicker.
    static const CPathKey<CVector3<float>> keys[] = {
        {0.0f, CVector3<float>(0, 0, 0)}, {0.5f, CVector3<float>(16, 12, 4)}, {1.0f, CVector3<float>(0, 0, 0)}};
    CRefPtr<JPath<CVector3<float>>> path(new JPath<CVector3<float>>(keys, 3));
    CRefPtr<JAlpha> alpha(new JAlpha(-1, 100, 0));
    lightColour = new JPathInterpolator<CVector3<float>>(alpha.get(), path.get());

    muzzleLight = new JPointLight(CVector3<float>(0, 0, 0), CVector3<float>(0, 0, 0), CVector3<float>(0, 0, 0),
                                  CVector3<float>(0, 0, 0), CVector3<float>(1.0f, 0.0f, 10.0f));
    appendChild(*owner, muzzleLight.get());
    muzzleLight->connectDiffuse(lightColour.get());
    // The light is a child of the owner, so the aim node's place is converted to the owner's
    // frame. The translation is multiplied on the right and therefore moves the light 0.3 along
    // the owner's z axis.
    CMatrix frame;
    JNode::getFrameMatrix(frame, aimNode.get(), owner);
    muzzleLight->setTransform(frame * CMatrix::createTranslation(CVector3<float>(0, 0, 0.3f)));
}

void JGun::setTarget(JGameObject* newTarget, JGameObject::JSubObject* part)
{
    // Leaving before joining keeps a single registration even when the same target is set again.
    if (target)
        target->removeDestroyListener(this);
    target = newTarget;
    targetPart = part;
    if (target)
        target->addDestroyListener(this);
}

void JGun::onDestroy(JGameObject* obj)
{
    // The part belongs to the target, so both pointers are dropped together.
    if (obj == target) {
        target = nullptr;
        targetPart = nullptr;
    }
}

void JGun::shutDown()
{
    setTarget(nullptr);
    if (trails && trails->getParent())
        trails->getParent()->removeChild(trails.get());
}

bool JGun::segmentHitsGround(const CVector3<float>& a, const CVector3<float>& b)
{
    const float h = getTerrainView().getHeight(a.x, a.z);
    // The product is negative only when the two ends lie on opposite sides of height h: with h 10,
    // ends at 12 and 8 give 2 x -2 = -4, a crossing. An end exactly at h gives 0, which does not
    // count.
    return (a.y - h) * (b.y - h) < 0.0f;
}

void JGun::trailSegment(const CVector3<float>& start, const CVector3<float>& end, bool& stop)
{
    if (segmentHitsGround(start, end))
        stop = true;
}

void JGun::update()
{
    ensureValid();
    JGroup::update();
    frameTime = float(getFrameElapsed()) * 0.001f;
    if (!trails)
        return; // not set up yet

    const bool firing = trigger && !playerPromptOpen();
    bool power = false;
    IGameWorld* world = getGameWorld();
    if (firing && owner->isPlayer && world) {
        // Bullets are counted as fractions of a frame: 10 a second over a 20 ms frame is 0.2. The
        // bonus is drawn on only while it is held, but the shots are counted either way.
        const float amount = float(item->bulletsPerSecond) * frameTime;
        if (playerBonusWeaponHeld() && world->results().usePowerGun(amount) > 0.0f)
            power = true;
        world->results().countWeaponFired(1, amount);
    }

    aim(firing);

    if (firing) {
        trails->emitting = true;
        rounds -= float(item->bulletsPerSecond) * frameTime;
        const CVector3<float> ownerVelocity = owner->getVelocity();
        trails->setVelocity(ownerVelocity);
        flash->setVisible(true);
        flash->setVelocity(ownerVelocity);
        // A draw of 0 gives f = 0.7 and a draw of 32767 gives 1.2. Squaring it for x and y makes
        // the width swing from 0.49 to 1.44 while the length only follows f.
        const float f = 0.7f + 0.5f * (float(Brak::rand()) / 32767.0f);
        flash->setTransform(CMatrix::createScaling(CVector3<float>(f * f, f * f, f * f)));
        // The owner is added to the light's nodes only on the frame firing begins and removed only
        // on the frame it ends, so each add has one matching remove.
        if (!wasFiring)
            muzzleLight->addLitNode(*owner);
    } else {
        trails->emitting = false;
        flash->setVisible(false);
        if (wasFiring)
            muzzleLight->removeLitNode(*owner);
    }
    wasFiring = firing;

    // This runs with the trigger released too, since tracers already in flight can still reach the
    // target.
    decideHit(firing, power);
}

void JGun::aim(bool firing)
{
    if (!target || target->lifeState != LifeState::Active || !firing) {
        aimNode->setTransform(CMatrix::identity());
        return;
    }
    CVector3<float> direction(0, 0, 1);
    if (owner->isPlayer) {
        CMatrix parentToWorld;
        JNode::getFrameMatrix(parentToWorld, getParent(), nullptr);
        const CVector3<float> muzzle = translationOf(getWorldMatrix());
        CVector3<float> aimPoint = target->position;
        // A chosen part is aimed at where it is now; only an aircraft without a chosen part is
        // led. From a muzzle at the origin with bullet speed 500, a target at (0, 0, 400) moving
        // at (300, 0, 0) is met after 1 s, so the aim point is (300, 0, 400).
        if (targetPart && targetPart->node) {
            aimPoint = translationOf(targetPart->node->getWorldMatrix());
        } else if (target->kind == ObjectKind::Aircraft) {
            // Without a solution the gun aims at the target itself.
            if (const auto t = solveInterceptTime(muzzle, target->position, target->velocity, item->bulletSpeed))
                aimPoint = target->position + target->velocity * *t;
        }
        CVector3<float> worldDirection = aimPoint - muzzle;
        // A zero vector has no direction to normalize; the aim node keeps its previous rotation.
        if (worldDirection.getLengthSquared() == 0.0f)
            return;
        worldDirection.normalize();
        const CMatrix toLocal = parentToWorld.getInverse();
        CVector3<float> local;
        D3DXVec3TransformNormal(&local, &worldDirection, &toLocal);
        // The quaternion below needs a unit vector, and the inverse matrix may carry a scale.
        direction = local.getNormalized();
    } else {
        // The computer's spread is 0: the draws are made, the tracers leave
        // straight.
        constexpr float spread = 0.0f;
        const float x = Brak::randomRange(-spread, spread);
        // The limit keeps (x, y) inside a disc of radius spread: a spread of 0.05 with x at 0.03
        // allows y up to 0.04. The fmax keeps rounding from putting a negative number under the
        // root.
        const float yLimit = std::sqrt(std::fmax(spread * spread - x * x, 0.0f));
        const float y = Brak::randomRange(-yLimit, yLimit);
        direction = CVector3<float>(x, y, 1.0f).getNormalized();
    }
    CQuaternion<float> rotation;
    quaternionBetweenUnitVectors(rotation, CVector3<float>(0, 0, 1), direction);
    aimNode->setTransform(CMatrix::createRotationQuaternion(rotation));
}

void JGun::decideHit(bool firing, bool power)
{
    // The timer restarts at the full interval without carrying the remainder over: frames of 16 ms
    // decide on every third one, and one long frame makes one decision. It starts at 0, so the
    // first frame decides at once.
    hitTimer -= frameTime;
    if (hitTimer > 0.0f)
        return;
    hitTimer = hitInterval;
    IGameWorld* world = getGameWorld();
    if (!target || !world)
        return;
    JGameObject* user = world->playerAircraft();
    CHitRecord hit;
    hit.kind = HitKind::Bullet;
    hit.victim = target;
    hit.attacker = owner;
    // Between computer objects neither aim nor distance matters, only that the gun is firing.
    if (!owner->isPlayer && target != user) {
        if (!firing || drawHitRoll() >= 0.01f)
            return;
        hit.damage = Brak::randomRange(item->minDamage, item->maxDamage) * owner->damageFactor;
    } else {
        if (target->lifeState == LifeState::Disabled)
            return;
        JNode* node = targetPart && targetPart->node ? targetPart->node : static_cast<JNode*>(target);
        if (queryTracerHits(*trails, node, ~0u) == 0)
            return;
        if (target == user)
            userHitFeedback(*target);
        const float difficulty = float(world->difficulty());
        // For difficulty 0, 1 and 2 the player's gun is scaled by 1, 0.65 and 0.3, and a gun
        // hitting the user by 1, 2 and 3. A base damage of 2 from a powered player gun at
        // difficulty 1, with damageFactor 1, gives 2 x 4 x 0.65 = 5.2.
        const float d = owner->isPlayer ? 1.0f - 0.35f * difficulty : difficulty + 1.0f;
        hit.damage = Brak::randomRange(item->minDamage, item->maxDamage) * (power ? 4.0f : 1.0f) *
                     owner->damageFactor * d;
        hit.part = targetPart ? targetPart->node : nullptr;
    }
    // The target may leave during the hit; hold it meanwhile.
    CRefPtr<JGameObject> held(target);
    target->applyHit(hit);
}
