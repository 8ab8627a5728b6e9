// Ordnance choice and counts, the sights, the gun towers and their targets.
#include "game/objects/aircraft/Aircraft.h"

#include "game/objects/base/Aiming.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/WeaponQueries.h"

using namespace Brak;

namespace {

// With no game world there is no cheat in force, so callers need no world check of their own.
bool cheatOn(int row)
{
    IGameWorld* world = getGameWorld();
    return world && world->cheatOn(row);
}

// The unlimited-ordnance cheat row.
constexpr int kUnlimitedOrdnance = 14;

// A new sight of kind for aircraft over its record; null when the record
// is not of that kind.
CRefPtr<JWeapon2Sight> makeSight(OrdnanceKind kind, IAircraftWeaponView& aircraft, const JWeapon2Item& item)
{
    switch (kind) {
    case OrdnanceKind::Bomb:
        if (auto* bomb = dynamic_cast<const JBombItem*>(&item)) {
            CRefPtr<JBombsight> sight(new JBombsight(aircraft, *bomb));
            // No salvo running.
            sight->salvoCount = JBombsight::kSalvoSize;
            return sight;
        }
        break;
    case OrdnanceKind::Rocket:
        if (auto* rocket = dynamic_cast<const JRocketItem*>(&item))
            return CRefPtr<JWeapon2Sight>(new JRocketsight(aircraft, *rocket));
        break;
    case OrdnanceKind::Torpedo:
        if (auto* torpedo = dynamic_cast<const JTorpedoItem*>(&item))
            return CRefPtr<JWeapon2Sight>(new JTorpedosight(aircraft, *torpedo));
        break;
    default:
        break;
    }
    return nullptr;
}

} // namespace

int JAircraft::stockOf(OrdnanceKind kind, bool withBonus)
{
    // This test comes first because numberOf(kind) indexes the count arrays below.
    if (!isStockedOrdnance(kind))
        return 0;
    const int k = numberOf(kind);
    // Under the cheat the load from the parameters stands in for what is left, so shots fired do
    // not lower the result.
    int count = cheatOn(kUnlimitedOrdnance) ? params->counts[k] : counts[k];
    IGameWorld* world = getGameWorld();
    // Bonus pieces count only for the player, and only for a kind the parameters give this
    // aircraft at least one of. With a load of 2, 1 left and 3 bonus pieces the result is 4; with
    // a load of 0 the bonus is left out.
    if (withBonus && isPlayer && world && params->counts[k] > 0)
        count += world->results().getBonusCount(bonusKindServing(kind));
    return count;
}

int JAircraft::getWeaponAvailable(OrdnanceKind kind, bool keyGated)
{
    // The bonus is left out in one case: the caller asks for key gating and the key is not held.
    // Without keyGated it is counted whatever the key does.
    return stockOf(kind, !(keyGated && !playerBonusWeaponHeld()));
}

// True means that a bonus piece paid for the shot. False covers the rest, a shot from the
// aircraft's own stock as well as an empty stock or a kind that is not stocked, so it does not
// tell whether anything was left.
bool JAircraft::consumeWeapon(OrdnanceKind kind)
{
    if (!isStockedOrdnance(kind))
        return false;
    IPlayerControlView* control = getPlayerControlView();
    IGameWorld* world = getGameWorld();
    // takeBonus stands last in the condition because it has an effect: it may run only once the
    // player, the world and the bonus mode are settled.
    if (isPlayer && world && (playerBonusWeaponHeld() || (control && control->bonusWeaponMode())) &&
        world->results().takeBonus(bonusKindServing(kind), 1) == 1)
        return true;
    int& count = counts[numberOf(kind)];
    // The test for at least 1 keeps the count from going negative.
    if (count >= 1 && !cheatOn(kUnlimitedOrdnance))
        --count;
    return false;
}

bool JAircraft::selectWeapon(OrdnanceKind kind)
{
    // setCurrentSight reads selectedKind, so it has to be stored before the call.
    selectedKind = kind;
    static const char* const names[] = {nullptr, "bomb_1m", "rocket", "torpedo"};
    // A kind that is not stocked gives a null item, which makes setCurrentSight take the old
    // sights down and build none.
    JWeapon2Item* item = isStockedOrdnance(kind) ? findEquipmentItemAs<JWeapon2Item>(names[numberOf(kind)]) : nullptr;
    const bool built = setCurrentSight(item);
    updateOrdnanceModels();
    return built;
}

void JAircraft::switchWeapon()
{
    const OrdnanceKind start = selectedKind;
    OrdnanceKind kind = start;
    // Three tries reach each kind once. From rocket (2) they go 3, 1, 2, so the last try is the
    // starting kind itself.
    for (int tries = 0; tries < 3; ++tries) {
        // Bomb, rocket, torpedo and round again; from none to bombs.
        kind = ordnanceKindFrom(numberOf(kind) % 3 + 1);
        if (selectWeapon(kind))
            return;
    }
    // No kind gave a sight, so the selection returns to where it began; this matters when it began
    // at none, as the tries end on torpedo.
    selectWeapon(start);
}

bool JAircraft::setCurrentSight(JWeapon2Item* item)
{
    // The sights go from their hardpoints, and nothing else does.
    for (const CRefPtr<JWeapon2Sight>& sight : sights)
        if (JGroup* parent = sight->getParent())
            parent->removeChild(sight.get());
    sights.clear();
    currentSight = -1;

    const OrdnanceKind kind = selectedKind;
    if (item) {
        for (std::size_t i = 0; i < params->hardpoints.size(); ++i) {
            // There are never more sights than pieces in stock, bonus included: with 2 left and
            // four fitting hardpoints, the first two in list order get one.
            if (int(sights.size()) >= stockOf(kind, true))
                break;
            const int n = JAircraftParameters::hardpointCount(params->hardpoints[i], kind);
            if (n == 0)
                continue;
            // subType differs from hardpoint to hardpoint, so it is written to a clone and the
            // equipment table's item stays as it is.
            CRefPtr<JWeapon2Item> copy = item->clone();
            copy->subType = n;
            CRefPtr<JWeapon2Sight> sight = makeSight(kind, *this, *copy);
            if (!sight)
                continue;
            sights.push_back(sight);
            // The model may have fewer hardpoint nodes than the parameters list, or one that is no
            // group; the sight then hangs on the aircraft itself.
            JNode* node = i < hardpointNodes.size() ? hardpointNodes[i].get() : nullptr;
            auto* group = dynamic_cast<JGroup*>(node);
            appendChild(group ? *group : static_cast<JGroup&>(*this), sight.get());
        }
    }
    // The last sight built becomes the current one; with none built this gives -1, which
    // getTrackedWeapon tests for.
    currentSight = int(sights.size()) - 1;
    if (isPlayer)
        if (IGameWorld* world = getGameWorld())
            world->setActiveSight(kind);
    return !sights.empty();
}

JTower* JAircraft::getCurrentTower() const
{
    return currentTower >= 0 && currentTower < int(towers.size()) ? towers[std::size_t(currentTower)].get() : nullptr;
}

void JAircraft::switchTower()
{
    JTower* tower = getCurrentTower();
    if (!tower)
        return;
    // The trigger is released while tower still is the current one, so the tower being left does
    // not go on firing. The null test above also ensures that the modulo below never divides by
    // zero.
    tower->setTrigger(false);
    currentTower = (currentTower + 1) % int(towers.size());
    onTowerSwitch.raise();
}

// objects is either null, which clears the list, or an array with at least tracked.size() entries,
// where single entries may be null.
void JAircraft::setTrackedObjects(JGameObject* const* objects)
{
    for (std::size_t i = 0; i < tracked.size(); ++i) {
        JGameObject* obj = objects ? objects[i] : nullptr;
        tracked[i] = obj && obj->lifeState == LifeState::Active ? obj : nullptr;
    }
}

JGameObject* JAircraft::getTrackedWeapon() const
{
    if (sights.empty() || currentSight < 0)
        return nullptr;
    return sights[std::size_t(currentSight)]->lastOrdnance.get();
}

void JAircraft::updateTowerTargets()
{
    // The active objects to the front, in order.
    std::size_t kept = 0;
    // kept never passes i, so a moved entry cannot overwrite one not yet read: A, null, B leaves A
    // and B in the first two slots with kept at 2.
    for (std::size_t i = 0; i < tracked.size(); ++i) {
        CRefPtr<JGameObject> obj = std::move(tracked[i]);
        if (obj && obj->lifeState == LifeState::Active)
            tracked[kept++] = std::move(obj);
    }

    // Each object to the first free tower that reaches it.
    std::vector<bool> given(towers.size(), false);
    // Earlier objects choose first, and an object that no free tower reaches is passed over for
    // this update.
    for (std::size_t k = 0; k < kept; ++k) {
        JGameObject* obj = tracked[k].get();
        for (std::size_t t = 0; t < towers.size(); ++t) {
            if (given[t])
                continue;
            JTower& tower = *towers[t];
            // The intercept point depends on the tower's pivot and its gun's bullet speed, so it
            // is worked out anew for each pair.
            CVector3<float> aim;
            computeInterceptPoint(aim, tower.getPivotPosition(), obj->position, obj->velocity,
                                  tower.getGun()->getItem()->bulletSpeed);
            if (tower.canAimAt(aim)) {
                tower.getGun()->setTarget(obj);
                given[t] = true;
                break;
            }
        }
    }

    // Triggers: the current tower on the pilot's tower fire, a tower given an
    // object while the gunners track; the others drop their targets.
    const bool towerFire = pilot && pilot->towerFire;
    const bool gunner = pilot && pilot->gunnerTracking;
    for (std::size_t t = 0; t < towers.size(); ++t) {
        const bool current = int(t) == currentTower;
        towers[t]->setTrigger((current && towerFire) || (given[t] && gunner));
        // The current tower keeps its target even when it was given no object.
        if (!given[t] && !current)
            towers[t]->getGun()->setTarget(nullptr);
    }
}
