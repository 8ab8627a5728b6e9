// What the model shows: propellers, levels of detail, gun fire and the
// ordnance under the wings; and the timed release through the sights.
#include "game/objects/aircraft/Aircraft.h"

#include "engine/core/math/Random.h"
#include "game/objects/base/PlayerControlView.h"

#include <algorithm>

using namespace Brak;

void JAircraft::setPropellerSpinning(bool spinning)
{
    if (params->jet)
        return;
    for (std::size_t i = 0; i < blades.size(); ++i) {
        blades[i]->setVisible(!spinning);
        if (discs[i])
            discs[i]->setVisible(spinning);
        if (spinners[i])
            spinners[i]->setVisible(spinning);
    }
}

void JAircraft::setLodLevel(int level)
{
    if (level == getLodLevel())
        return;
    JGameObject::setLodLevel(level);
    bool high = false;
    bool low = false;
    switch (level) {
    case 0:
    case 1:
        high = true;
        break;
    case 2:
        low = true;
        break;
    case 3:
        break;
    default:
        return;
    }
    if (detailHigh)
        detailHigh->setVisible(high);
    if (detailLow)
        detailLow->setVisible(low);
}

void JAircraft::setGunsFiring(bool on)
{
    if (guns.empty())
        return;
    for (const CRefPtr<JGun>& gun : guns)
        gun->trigger = on && randomFloat(1.0f) < 0.7f;
    if (muzzleFlash)
        muzzleFlash->setVisible(on);
}

void JAircraft::updateOrdnanceModels()
{
    const int count = stockOf(selectedKind, true);
    if (count == 0 || sights.empty())
        return;
    const std::size_t shown = std::min(sights.size(), std::size_t(std::max(count, 0)));
    for (std::size_t i = 0; i < sights.size(); ++i)
        if (JNode* model = sights[i]->item ? sights[i]->item->model.get() : nullptr)
            model->setVisible(i < shown);
    reloadCountdown = 0.0f;
}

void JAircraft::updateOrdnanceRelease(bool trigger, float dt)
{
    // The reload pause.
    if (reloadCountdown != 0.0f) {
        reloadCountdown -= dt;
        if (reloadCountdown <= 0.0f) {
            reloadCountdown = 0.0f;
            updateOrdnanceModels();
        }
    }

    // Bonus rounds count only in bonus-weapon mode.
    IPlayerControlView* control = getPlayerControlView();
    if (sights.empty() || stockOf(selectedKind, control && control->bonusWeaponMode()) == 0)
        return;

    // The pause between releases runs down; nothing more while reloading.
    releaseCountdown -= dt;
    if (reloadCountdown != 0.0f)
        return;

    const std::size_t n = sights.size();
    if (currentSight < 0 || currentSight >= int(n))
        currentSight = int(n) - 1;
    // Bombs and torpedoes only while not banked or rolled too far.
    const bool level = selectedKind == OrdnanceKind::Rocket || flight.rotation._22 > 0.2f;
    if (trigger && level) {
        // The next sight releases when the last one has and the pause is over.
        if (!sights[std::size_t(currentSight)]->launchRequest && releaseCountdown <= 0.0f) {
            currentSight = (currentSight + 1) % int(n);
            sights[std::size_t(currentSight)]->launchRequest = true;
            releaseCountdown = releaseInterval;
            if (currentSight == int(n) - 1)
                reloadCountdown = releaseInterval;
        }
    } else {
        // Trigger let go, or not level: nothing pending.
        sights[std::size_t(currentSight)]->launchRequest = false;
        releaseCountdown = 0.0f;
    }
}
