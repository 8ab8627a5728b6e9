// The aircraft as a combatant: its birth out of the player's sight, the
// reaction to hits (smoke, the damage manoeuvre, radio messages), its death,
// the hit mark and the player's life bonus.
#include "game/objects/aircraft/Aircraft.h"

#include "engine/core/math/Random.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/render/material/ModelTextureMap.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/base/RunMemory.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/pilots/Pilot.h"
#include "game/objects/sound/SoundOnce.h"
#include "game/objects/sound/SoundTable.h"

#include <algorithm>
#include <cmath>

using namespace Brak;

namespace {

using V3 = CVector3<float>;

constexpr int kPilotLevel = 15;
constexpr CameraMode kDeathCameraMode = CameraMode::Movie;

// Ids from 101 to 500 give group 0, 501 and up give 1, and those below 101 give 2: 409 is in 0,
// 515 in 1, 86 in 2. The result indexes lastRadio, so each group remembers its own last message.
int radioGroup(int id)
{
    if (id >= 501)
        return 1;
    if (id >= 101)
        return 0;
    return 2;
}

// One draw of a message of the group of id.
int drawLike(int id)
{
    switch (radioGroup(id)) {
    case 0:
        // An even or odd draw picks between 101..119 and 401..409. Both ranges lie in group 0, so
        // a redraw stays in the group it was asked for.
        return Brak::rand() % 2 ? 101 + Brak::rand() % 19 : 401 + Brak::rand() % 9;
    case 1:
        return 501 + Brak::rand() % 15;
    default:
        return 85 + Brak::rand() % 2;
    }
}

} // namespace

int JAircraft::getLastRadio(int id) { return runMemory().lastRadio[radioGroup(id)]; }

void JAircraft::playRadio(int id)
{
    int& last = runMemory().lastRadio[radioGroup(id)];
    // An id that differs from its group's last plays as given; a repeat is redrawn until it
    // differs. The loop can end because drawLike has at least two ids to pick from in every group.
    while (id == last)
        id = drawLike(id);
    last = id;
    playSoundOnce(getGameWorld(), id);
}

bool JAircraft::tryBorn()
{
    IGameWorld* world = getGameWorld();
    // Computer aircraft appear out of the player's sight.
    if (!isPlayer && world && world->namedFlag("ActionCounter"))
        if (JCamera* camera = world->camera()) {
            // Row 4 of the camera's world matrix is its position and row 3 its viewing direction.
            const CMatrix& view = camera->getWorldMatrix();
            const V3 d = position - V3(view._41, view._42, view._43);
            const float distance = d.getLength();
            // Too close in any direction, even behind the camera. Returning here also keeps a zero
            // distance out of the division below.
            if (distance < 80.0f)
                return false;
            if (distance < 1000.0f) {
                const V3 ahead(view._31, view._32, view._33);
                // The quotient is the cosine of the angle off the view axis, so a positive value
                // means the half-space in front. At 500 units a point behind the camera passes and
                // one ahead waits; from 1000 units on, direction no longer matters.
                if ((ahead.x * d.x + ahead.y * d.y + ahead.z * d.z) / distance > 0.0f)
                    return false;
            }
        }

    if (!JGameObject::tryBorn())
        return false;

    // Born: queried, shown, on the game clock, its pilot active, and the
    // player's life bonus hooked.
    setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf);
    setVisible(true);
    if (world)
        world->addClockClient(this, 0);
    if (missionPilot)
        missionPilot->active = true;
    previousVelocity = V3(0.0f, 0.0f, 0.0f);
    if (isPlayer && world)
        lifeBonusHook = world->results().onBonusChanged().hook(
            [this](BonusKind bonusKind, int oldCount, int newCount) { onBonusChanged(bonusKind, oldCount, newCount); });
    for (const CRefPtr<JGun>& gun : guns)
        gun->setUp();
    for (const CRefPtr<JTower>& tower : towers)
        tower->setUpGun();
    return true;
}

void JAircraft::onHit(CHitRecord& hit)
{
    IGameWorld* world = getGameWorld();
    // The life is already lowered, so this only brings smoke and the damaged flag into line with
    // it. It comes before the tests below because it may clear damaged, which they read.
    updateDamageSmoke(life);

    // Shot down: the smoke trails let go, the death camera, one explosion.
    if (life <= 0.0f) {
        for (CRefPtr<JSmokeTrail>& trail : smokeTrails)
            if (trail) {
                trail->setSource(nullptr);
                trail = nullptr;
            }
        // The death camera is left out while the letterbox is shown; having no world counts as not
        // shown.
        if (isPlayer && !(world && world->letterboxShown()))
            if (IPlayerControlView* control = getPlayerControlView())
                control->setCameraMode(kDeathCameraMode);
        // Once only: the ground probe or a collision may have exploded it.
        if (explosionKind != 0)
            return;
        if (hit.kind != HitKind::Impact) {
            // Kind 2 is a death by anything but an impact; an impact gives 3 over water and 1
            // elsewhere. Any nonzero kind makes the guard above turn later hits away.
            explosionKind = 2;
            getTerrainView().removeObject(*this);
            explode(true, 1.0f, -1.0f, -1.0f);
        } else {
            explosionKind = getTerrainView().isWaterAt(position.x, position.z) ? 3 : 1;
            getTerrainView().removeObject(*this);
            // The ground explosion is scaled by the size: 0 would hide it.
            explode(true, 1.0f, -1.0f, -1.0f);
        }
        return;
    }

    // Still flying: the first heavy damage scores once and stops the maneuvers.
    const std::string flown = missionPilot ? missionPilot->getAircraftName() : typeName;
    const bool v1 = flown == "v1";
    JGameObject* player = world ? world->playerAircraft() : nullptr;
    // Hits by the player's aircraft on its own country do not count. A non-null attacker equal to
    // player also proves player non-null before its country is read.
    const bool byPlayer = hit.attacker && hit.attacker == player && player->country != country;
    // The threshold is redrawn at each hit, between 20% and 25% of the maximum: with maxLife 200,
    // somewhere from 40 to 50. Once set, damaged blocks a second score until updateDamageSmoke
    // clears it above half life.
    if (!damaged && (0.2f + 0.05f * randomFloat(1.0f)) * maxLife >= life) {
        damaged = true;
        if (!isPlayer && byPlayer && world) {
            world->results().countPlayerAircraftHit();
            world->results().scoreDestroyed(scoreId, maintarget);
        }
        if (pilot)
            pilot->dropManeuvers(kPilotLevel);
        if (randomFloat(1.0f) * 100.0f > 20.0f && !isPlayer && player && player->lifeState == LifeState::Active &&
            player->life > 0.0f && !v1 && byPlayer)
            playRadio(drawLike(101));
    } else if (isPlayer) {
        // Warns at a threshold drawn between 40% and 60% of the maximum. The flag lives in the run
        // memory, not in the aircraft, so a new aircraft does not reset it.
        if (!runMemory().playerMessageSent && (0.4f + 0.2f * randomFloat(1.0f)) * maxLife >= life && !v1) {
            runMemory().playerMessageSent = true;
            playRadio(drawLike(501));
        }
    } else if ((0.6f + 0.1f * randomFloat(1.0f)) * maxLife >= life && !v1 && !(player && player->country == country) &&
               !tauntSent && randomFloat(100.0f) > 50.0f) {
        // Set only when the message is really sent, so a hit that fails the 50% draw leaves the
        // chance open for the next one.
        tauntSent = true;
        playRadio(drawLike(85));
    }
}

void JAircraft::updateDamageSmoke(float newLife)
{
    // Recovery above half life ends the smoke and the damaged state together. Exactly half still
    // smokes: with maxLife 200, 100 burns and 101 does not.
    if (newLife > maxLife * 0.5f) {
        if (damageSmoke) {
            damageSmoke->setSource(nullptr);
            damageSmoke = nullptr;
        }
        if (damaged) {
            damaged = false;
            if (pilot)
                pilot->dropManeuvers(kPilotLevel);
        }
    } else if (!damageSmoke) {
        // The smoke rises from the model's "smoke" node when there is one, otherwise from the
        // aircraft itself.
        JNode* source = this;
        if (JGameObject::model)
            if (auto* scene = dynamic_cast<JScene*>(JGameObject::model.get())) {
                const auto it = scene->namedNodes.find("smoke");
                if (it != scene->namedNodes.end())
                    source = it->second.get();
            }
        makeSmokeTrail(damageSmoke, source);
        CRefPtr<JModelTextureMap> map(new JModelTextureMap(loadImage("FX/SmokPuffWhite.tga", nullptr).get()));
        map->setFilters(2, 2, 2);
        damageSmoke->setRibbonMap(map.get());
        damageSmoke->setLifetime(6000);
        damageSmoke->setWidthGrowth(0.6f);
        // Dark grey throughout; only the alpha changes, fading from 0.8 to nothing.
        static const CPathKey<CVector4<float>> keys[] = {{0.0f, CVector4<float>(0.1f, 0.1f, 0.1f, 0.8f)},
                                                         {1.0f, CVector4<float>(0.1f, 0.1f, 0.1f, 0.0f)}};
        CRefPtr<JPath<CVector4<float>>> path(new JPath<CVector4<float>>(keys, 2));
        CRefPtr<JAlpha> alpha(new JAlpha(1, 999, 0));
        damageSmoke->setColorController(new JPathInterpolator<CVector4<float>>(alpha.get(), path.get()));
        damageSmoke->setTransform(CMatrix::createScaling(V3(4.5f, 4.5f, 4.5f)));
        if (IGameWorld* world = getGameWorld()) {
            // The trail hangs under the world's group rather than the aircraft, so smoke already
            // left behind does not move with it.
            world->group()->addChild(damageSmoke.get());
            world->group()->attachChild(*damageSmoke);
        }
    }
    life = newLife;
}

void JAircraft::onBonusChanged(BonusKind bonusKind, int oldCount, int newCount)
{
    // These stocks count towards the available ordnance, so the number of models shown may change.
    if (bonusKind == BonusKind::SgMissile || bonusKind == BonusKind::PowerWeapon) {
        updateOrdnanceModels();
        return;
    }
    // Only a gain heals. A falling count, as when a bonus is spent below, stops here and cannot
    // heal again.
    if (bonusKind != BonusKind::Life || newCount <= oldCount)
        return;
    IGameWorld* world = getGameWorld();
    // One bonus is used up for 30% of the maximum, capped at full life. With maxLife 200, life 70
    // becomes 130, which also puts out the smoke, and 170 becomes 200.
    if (world && world->results().takeBonus(BonusKind::Life, -1) > 0)
        updateDamageSmoke(std::clamp(life + 0.3f * maxLife, 0.0f, maxLife));
}

void JAircraft::showHitMark(const V3& point)
{
    hitMarkMs = 200;
    JGameSound3D* mark = sounds[BulletImpact].get();
    if (!mark)
        return;
    V3 at = point;
    // The point is in the aircraft's frame but the mark is placed in its parent's, so it is
    // converted as a row vector with the translation in row 4.
    if (JGroup* parent = mark->getParent()) {
        CMatrix toParent;
        JNode::getRelativeMatrix(toParent, this, parent);
        at = V3(point.x * toParent._11 + point.y * toParent._21 + point.z * toParent._31 + toParent._41,
                point.x * toParent._12 + point.y * toParent._22 + point.z * toParent._32 + toParent._42,
                point.x * toParent._13 + point.y * toParent._23 + point.z * toParent._33 + toParent._43);
    }
    // Only the translation is replaced; any rotation or scale the mark already has is kept.
    CMatrix m = mark->getTransformSlot().getValueOr(CMatrix::identity());
    m._41 = at.x;
    m._42 = at.y;
    m._43 = at.z;
    mark->setTransform(m);
    mark->setVisible(true);
}

void JAircraft::clearTasks()
{
    if (!missionPilot)
        return;
    missionPilot->tasks.clear();
    // Cleared along with the list, so the pilot does not keep a current task that is no longer in
    // it.
    missionPilot->currentTask = nullptr;
}

void JAircraft::addTask(IUnitTask* task)
{
    if (missionPilot)
        missionPilot->addTask(task);
}
