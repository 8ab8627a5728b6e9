/*
 * Turns reported hits, kills, shots and elapsed time into the earned scores, and keeps the bonus
 * stocks beside them. Score changes during a flight go through setScores and stock changes through
 * setBonusStock, so their events are raised in one place each. Hits and kills that are not main
 * targets also feed addBonusProgress, which uses pickBonusKind to choose what is generated next.
 * selectMissionScoreSettings has to run before beginMission, which reads the settings and carried
 * counts it leaves. setState drops the handlers, so receivers must hook again for the next flight.
 */
#include "game/mission/scores/MissionResults.h"

#include "engine/core/math/Random.h"

#include <algorithm>
#include <cmath>

namespace Scores {

namespace {

// The stock index of a kind.
std::size_t indexOf(BonusKind kind) { return std::size_t(numberOf(kind)); }

int categoryIndex(int category) { return category >= 0 && category < categoryCount ? category : 0; }

// The kind each carried count fills: power gun, power weapon, maneuver, sgmissile.
constexpr std::array<BonusKind, 4> carriedKinds{BonusKind::PowerGun, BonusKind::PowerWeapon, BonusKind::Maneuver,
                                                BonusKind::SgMissile};

} // namespace

// Needs count of at least 1, because std::clamp requires its upper bound not to lie below 0.
int bonusPickIndex(int r, int count)
{
    const float scale = 1.0f / 32767.0f;
    // Subtracting just under a half makes the rounding below act like a floor. With count 6, r = 0
    // gives about -0.5 and index 0, r = 16384 gives about 2.4996 and index 2, and r = 32767 gives
    // about 5.499 and index 5. The 0.001 keeps the largest draw from reaching count.
    const float x = float(r) * scale * (float(count) - 0.001f) - (0.5f - 0x1p-23f);
    const int i = int(std::nearbyint(x));
    return std::clamp(i, 0, count - 1);
}

void CMissionResults::setScores(float earned)
{
    // The old total must be read before the record changes, as getTotalScores computes it from the
    // record.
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
    // A copy, so the amounts hold even if a handler called from setScores selects other settings.
    // The kill is counted before that event, so handlers already see it.
    const CObjectScore object = getCurrentScoreSettings().object(type);
    ++record.destroyed[std::size_t(categoryIndex(object.category))];
    setScores(record.scores + object.destr);
    if (!mainTarget)
        addBonusProgress(object.destr);
}

// The amount is added as it stands: only a negative table value takes points away.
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
        // bulletCost is added too, so it must be negative to cost anything. The other weapons
        // leave the scores alone.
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
    // Written as a negated comparison so that NaN stops here too. Scores already below 0 also
    // stop, otherwise the clamp below would lift them to 0.
    if (state != ResultsState::Running || !(record.scores > 0.0f))
        return;
    // timeCost is an amount per second: -0.5 over a 20 ms frame takes 0.01 off the scores.
    float v = float(elapsedMs) * getCurrentScoreSettings().timeCost * 0.001f + record.scores;
    if (v < 0.0f)
        v = 0.0f;
    setScores(v);
}

int CMissionResults::getBonusCount(BonusKind kind)
{
    if (!isStockedBonus(kind))
        return 0;
    const int held = stock[indexOf(kind)];
    if (fullBonusesCheatOn())
        return std::max(held, 1);
    return getCurrentScoreSettings().restricted[indexOf(kind)] ? 0 : held;
}

int CMissionResults::takeBonus(BonusKind kind, int n)
{
    if (!isStockedBonus(kind))
        return 0;
    const int held = stock[indexOf(kind)];
    if (fullBonusesCheatOn())
        return n < 0 ? held : n;
    if (getCurrentScoreSettings().restricted[indexOf(kind)])
        return 0;
    const int taken = n < 0 ? held : std::min(held, n);
    // Runs even when nothing was taken, so an unrestricted kind then raises OnBonusChanged with
    // equal old and new stocks.
    setBonusStock(kind, held - taken);
    return taken;
}

void CMissionResults::addBonus(BonusKind kind)
{
    if (!isStockedBonus(kind))
        return;
    if (kind == BonusKind::PowerGun) {
        // The reserve keeps the fractions and the stock is only its rounded copy. From 980 the
        // reserve stops at 999, and the record's counter then rises by the 19 rounds gained, not
        // by one bonus.
        powerGunReserve = std::clamp(powerGunReserve + 50.0f, 0.0f, float(maxBonusCount));
        setBonusStock(BonusKind::PowerGun, roundToInt(powerGunReserve));
        return;
    }
    setBonusStock(kind, stock[indexOf(kind)] + 1);
}

float CMissionResults::usePowerGun(float amount)
{
    const float taken = std::min(amount, powerGunReserve);
    powerGunReserve -= taken;
    // Small draws may not move the rounded stock: 10.25 less 0.25 leaves it at 10, yet the event
    // is still raised.
    setBonusStock(BonusKind::PowerGun, roundToInt(powerGunReserve));
    return taken;
}

void CMissionResults::setBonusStock(BonusKind kind, int value)
{
    if (!isStockedBonus(kind))
        return;
    const std::size_t k = indexOf(kind);
    value = std::clamp(value, 0, maxBonusCount);
    // Measured after the clamp, so it is the change really made: setting 1005 over a stock of 998
    // gives 1, not 7.
    const int delta = value - stock[k];
    stock[k] = value;
    const CMissionScoreSettings& settings = getCurrentScoreSettings();
    // Only rises count, so spending a bonus does not lower the counter. pickBonusKind compares
    // this counter with maxBonuses, so a kind that has reached its cap drops out of the normal
    // draw.
    if (delta > 0)
        record.bonus[k] = std::min(record.bonus[k] + delta, settings.maxBonuses[k]);
    // By now the stock and counter of a restricted kind have changed; only the event is withheld.
    if (settings.restricted[k] && !fullBonusesCheatOn())
        return;
    OnBonusChanged.raise(kind, value - delta, value);
}

BonusKind CMissionResults::pickBonusKind(bool ignoreLimits)
{
    const CMissionScoreSettings& settings = getCurrentScoreSettings();
    std::array<BonusKind, bonusKindCount> qualifying{};
    int count = 0;
    for (int number = 0; number < bonusKindCount; ++number) {
        const std::size_t k = std::size_t(number);
        if (enabled[k] && (record.bonus[k] < settings.maxBonuses[k] || ignoreLimits))
            qualifying[std::size_t(count++)] = bonusKindFrom(number);
    }
    // Must precede the draw, since bonusPickIndex cannot work with a count of 0.
    if (count == 0)
        return BonusKind::None;
    return qualifying[std::size_t(bonusPickIndex(Brak::rand(), count))];
}

void CMissionResults::addBonusProgress(float amount)
{
    // beginMission leaves no target, so the first progress of a flight picks one. While no kind
    // qualifies, the progress keeps adding up and each call tries again.
    if (targetKind == BonusKind::None)
        targetKind = pickBonusKind(false);
    progress += amount;
    if (!isStockedBonus(targetKind))
        return;
    const float threshold = bonusThresholds[indexOf(targetKind)];
    if (progress < threshold)
        return;
    // The surplus carries over: at a threshold of 10, progress 8 plus 5 leaves 3 towards the next
    // bonus. Progress and target are both updated before the event, so a handler that calls back
    // sees the new state.
    progress -= threshold;
    targetKind = pickBonusKind(false);
    OnBonusGenerated.raise(targetKind);
}

void CMissionResults::setBonusEnabled(BonusKind kind, bool on)
{
    if (isStockedBonus(kind))
        enabled[indexOf(kind)] = on;
}

bool CMissionResults::isBonusEnabled(BonusKind kind) const { return isStockedBonus(kind) && enabled[indexOf(kind)]; }

void CMissionResults::beginMission()
{
    const float initial = getCurrentScoreSettings().initialScores;
    // Raised before the reset, while the previous total can still be read from the record.
    OnScoresChanged.raise(getTotalScores(), initial);
    record.reset(initial);
    // Written directly, because setBonusStock would count the carried bonuses in the record as
    // gained during the flight.
    for (std::size_t i = 0; i < carried.size(); ++i)
        stock[indexOf(carriedKinds[i])] = carried[i];
    powerGunReserve = float(carried[0]);
    progress = 0.0f;
    enabled.fill(true);
    state = ResultsState::Running;
    targetKind = BonusKind::None;
}

void CMissionResults::setState(ResultsState newState)
{
    state = newState;
    // Handlers are still hooked here, so they receive this last change and already see the Failed
    // state. The total falls to initialScores, not to 0.
    if (newState == ResultsState::Failed)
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
    // Must come first: the caps below are read from the newly selected settings. With maxBonuses
    // 3, a requested 5 becomes 3.
    selectScoreSettings(missionName);
    const CMissionScoreSettings& settings = getCurrentScoreSettings();
    const std::array<int, 4> values{powerGun, powerWeapon, maneuver, sgmissile};
    for (std::size_t i = 0; i < carried.size(); ++i) {
        const int cap = std::min(maxBonusCount, settings.maxBonuses[std::size_t(carriedKinds[i])]);
        carried[i] = std::clamp(values[i], 0, cap);
    }
}

int CMissionResults::getStock(BonusKind kind) const { return isStockedBonus(kind) ? stock[indexOf(kind)] : 0; }

CMissionResults& getMissionResults()
{
    static CMissionResults results;
    return results;
}

} // namespace Scores
