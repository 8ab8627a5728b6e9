#include "game/mission/scores/MissionResults.h"

#include "engine/core/math/Random.h"

#include <algorithm>
#include <cmath>

namespace Scores {

namespace {

bool validKind(int kind) { return kind >= 0 && kind < bonusKindCount; }

int categoryIndex(int category) { return category >= 0 && category < categoryCount ? category : 0; }

// The kind each carried count fills: power gun, power weapon, maneuver, sgmissile.
constexpr std::array<int, 4> carriedKinds{3, 2, 0, 1};

} // namespace

int bonusPickIndex(int r, int count)
{
    const float scale = 1.0f / 32767.0f;
    const float x = float(r) * scale * (float(count) - 0.001f) - (0.5f - 0x1p-23f);
    const int i = int(std::nearbyint(x));
    return std::clamp(i, 0, count - 1);
}

void CMissionResults::setScores(float earned)
{
    const float old = getTotalScores();
    record.scores = earned;
    OnScoresChanged.raise(old, getTotalScores());
}

void CMissionResults::scoreHit(int type, bool mainTarget)
{
    const float amount = getCurrentScoreSettings().object(type).hit;
    setScores(record.scores + amount);
    if (!mainTarget)
        addBonusProgress(amount);
}

void CMissionResults::scoreDestroyed(int type, bool mainTarget)
{
    const CObjectScore object = getCurrentScoreSettings().object(type);
    ++record.destroyed[std::size_t(categoryIndex(object.category))];
    setScores(record.scores + object.destr);
    if (!mainTarget)
        addBonusProgress(object.destr);
}

void CMissionResults::scoreHitOur(int type) { setScores(record.scores + getCurrentScoreSettings().object(type).hitOur); }

void CMissionResults::scoreDestrOur(int type)
{
    setScores(record.scores + getCurrentScoreSettings().object(type).destrOur);
}

void CMissionResults::addObjectsTotal(int type, int n)
{
    record.total[std::size_t(categoryIndex(getCurrentScoreSettings().object(type).category))] += n;
}

void CMissionResults::countWeaponFired(int weapon, float count)
{
    switch (weapon) {
    case 1:
        record.bulletsFired += count;
        setScores(record.scores + getCurrentScoreSettings().bulletCost * count);
        break;
    case 2:
        record.rocketsFired += roundToInt(count);
        break;
    case 3:
        record.bombsFired += roundToInt(count);
        break;
    case 4:
        record.torpedoesFired += roundToInt(count);
        break;
    default:
        break;
    }
}

void CMissionResults::countWeaponHit(int weapon)
{
    switch (weapon) {
    case 1:
        ++record.bulletsHit;
        break;
    case 2:
        ++record.rocketsHit;
        break;
    case 3:
        ++record.bombsHit;
        break;
    case 4:
        ++record.torpedoesHit;
        break;
    default:
        break;
    }
}

void CMissionResults::applyTimeCost(int elapsedMs)
{
    if (state != 0 || !(record.scores > 0.0f))
        return;
    float v = float(elapsedMs) * getCurrentScoreSettings().timeCost * 0.001f + record.scores;
    if (v < 0.0f)
        v = 0.0f;
    setScores(v);
}

int CMissionResults::getBonusCount(int kind)
{
    if (!validKind(kind))
        return 0;
    const int held = stock[std::size_t(kind)];
    if (fullBonusesCheatOn())
        return std::max(held, 1);
    return getCurrentScoreSettings().restricted[std::size_t(kind)] ? 0 : held;
}

int CMissionResults::takeBonus(int kind, int n)
{
    if (!validKind(kind))
        return 0;
    const int held = stock[std::size_t(kind)];
    if (fullBonusesCheatOn())
        return n < 0 ? held : n;
    if (getCurrentScoreSettings().restricted[std::size_t(kind)])
        return 0;
    const int taken = n < 0 ? held : std::min(held, n);
    setBonusStock(kind, held - taken);
    return taken;
}

void CMissionResults::addBonus(int kind)
{
    if (!validKind(kind))
        return;
    if (kind == 3) {
        powerGunReserve = std::clamp(powerGunReserve + 50.0f, 0.0f, float(maxBonusCount));
        setBonusStock(3, roundToInt(powerGunReserve));
        return;
    }
    setBonusStock(kind, stock[std::size_t(kind)] + 1);
}

float CMissionResults::usePowerGun(float amount)
{
    const float taken = std::min(amount, powerGunReserve);
    powerGunReserve -= taken;
    setBonusStock(3, roundToInt(powerGunReserve));
    return taken;
}

void CMissionResults::setBonusStock(int kind, int value)
{
    if (!validKind(kind))
        return;
    const std::size_t k = std::size_t(kind);
    value = std::clamp(value, 0, maxBonusCount);
    const int delta = value - stock[k];
    stock[k] = value;
    const CMissionScoreSettings& settings = getCurrentScoreSettings();
    if (delta > 0)
        record.bonus[k] = std::min(record.bonus[k] + delta, settings.maxBonuses[k]);
    if (settings.restricted[k] && !fullBonusesCheatOn())
        return;
    OnBonusChanged.raise(kind, value - delta, value);
}

int CMissionResults::pickBonusKind(bool ignoreLimits)
{
    const CMissionScoreSettings& settings = getCurrentScoreSettings();
    std::array<int, bonusKindCount> qualifying{};
    int count = 0;
    for (int kind = 0; kind < bonusKindCount; ++kind) {
        const std::size_t k = std::size_t(kind);
        if (enabled[k] && (record.bonus[k] < settings.maxBonuses[k] || ignoreLimits))
            qualifying[std::size_t(count++)] = kind;
    }
    if (count == 0)
        return noBonusKind;
    return qualifying[std::size_t(bonusPickIndex(Brak::rand(), count))];
}

void CMissionResults::addBonusProgress(float amount)
{
    if (targetKind == noBonusKind)
        targetKind = pickBonusKind(false);
    progress += amount;
    if (!validKind(targetKind))
        return;
    const float threshold = bonusThresholds[std::size_t(targetKind)];
    if (progress < threshold)
        return;
    progress -= threshold;
    targetKind = pickBonusKind(false);
    OnBonusGenerated.raise(targetKind);
}

void CMissionResults::setBonusEnabled(int kind, bool on)
{
    if (validKind(kind))
        enabled[std::size_t(kind)] = on;
}

bool CMissionResults::isBonusEnabled(int kind) const { return validKind(kind) && enabled[std::size_t(kind)]; }

void CMissionResults::beginMission()
{
    const float initial = getCurrentScoreSettings().initialScores;
    OnScoresChanged.raise(getTotalScores(), initial);
    record.reset(initial);
    for (std::size_t i = 0; i < carried.size(); ++i)
        stock[std::size_t(carriedKinds[i])] = carried[i];
    powerGunReserve = float(carried[0]);
    progress = 0.0f;
    enabled.fill(true);
    state = 0;
    targetKind = noBonusKind;
}

void CMissionResults::setState(int newState)
{
    state = newState;
    if (newState == 2)
        setScores(0.0f);
    removeAllHandlers();
}

void CMissionResults::removeAllHandlers()
{
    OnScoresChanged.removeAllHandlers();
    OnBonusChanged.removeAllHandlers();
    OnBonusGenerated.removeAllHandlers();
}

void CMissionResults::selectMissionScoreSettings(const std::string& missionName, int powerGun, int powerWeapon,
                                                 int maneuver, int sgmissile)
{
    selectScoreSettings(missionName);
    const CMissionScoreSettings& settings = getCurrentScoreSettings();
    const std::array<int, 4> values{powerGun, powerWeapon, maneuver, sgmissile};
    for (std::size_t i = 0; i < carried.size(); ++i) {
        const int cap = std::min(maxBonusCount, settings.maxBonuses[std::size_t(carriedKinds[i])]);
        carried[i] = std::clamp(values[i], 0, cap);
    }
}

int CMissionResults::getStock(int kind) const { return validKind(kind) ? stock[std::size_t(kind)] : 0; }

CMissionResults& getMissionResults()
{
    static CMissionResults results;
    return results;
}

} // namespace Scores
