// CMissionResults: the score and the statistics of the mission being
// flown, and the bonus system. One global instance (getMissionResults())
// lives for the whole program; the game objects report hits, kills, own
// losses and fired rounds to it, the game instance charges the time cost
// every frame, and the player's aircraft and the player control draw
// bonuses from its stock. Amounts and limits come from the current score
// settings (ScoresDescription.h); the figures form a CResultsRecord.
//
// Events, handlers newest first, each held by the receiver's CHookToken:
//   OnScoresChanged (old total, new total), a total being the record's
//       initial plus earned scores;
//   OnBonusChanged (kind, old stock, new stock);
//   OnBonusGenerated (kind): the bonus timer produced one.
// A handler may call back into the object. setState and removeAllHandlers
// unhook every handler.
//
// Bonus kinds outside the six stocked ones count 0 and change nothing.
// Stocks stay in 0..999, as does the power-gun reserve, which the power-gun
// stock shows rounded. Main thread only.
#pragma once

#include "game/mission/scores/ResultsRecord.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/NativeEvent.h"

#include <array>
#include <cstdint>
#include <string>

namespace Scores {

// How the flown mission stands in the results: running until the flight
// ends it fulfilled or failed.
enum class ResultsState : std::int32_t {
    Running,
    Fulfilled,
    Failed,
};

// The progress a bonus of each kind needs before the next is generated.
inline constexpr std::array<float, bonusKindCount> bonusThresholds{10.0f, 20.0f, 5.0f, 5.0f, 20.0f, 0.0f};

// The index pickBonusKind takes among count qualifying kinds for a draw r
// of 0..32767, in single precision; 0..count-1.
int bonusPickIndex(int r, int count);

class CMissionResults final : public IMissionResults {
public:
    CMissionResults() = default;
    CMissionResults(const CMissionResults&) = delete;
    CMissionResults& operator=(const CMissionResults&) = delete;

    // Scores.
    // Stores the earned scores and raises OnScoresChanged, even when the
    // value is unchanged.
    void setScores(float earned);
    // The type's hit (kill) amount to the earned scores and, unless it is a
    // main target, to the bonus progress. A kill also counts in the type's
    // category. A type outside the table scores 0 in category 0.
    void scoreHit(int type, bool mainTarget) override;
    void scoreDestroyed(int type, bool mainTarget) override;
    // The amounts for the player's own objects; no count, no progress.
    void scoreHitOur(int type) override;
    void scoreDestrOur(int type) override;
    void addObjectsTotal(int type, int n) override;
    // Weapon 1: bullets (counted as floats, each costing bulletCost); 2
    // rockets, 3 bombs, 4 torpedoes (count rounded, ties to even). Others
    // count nothing.
    void countWeaponFired(int weapon, float count) override;
    void countWeaponHit(int weapon) override;
    // The time cost of a frame, while the mission runs and the earned
    // scores are above 0; it takes them down to 0 at most.
    void applyTimeCost(int elapsedMs);

    // Bonuses.
    // The stock; 0 for a restricted kind; with the full-bonuses cheat on,
    // at least 1 and restrictions ignored.
    int getBonusCount(BonusKind kind) override;
    // Takes up to n (all when negative) and returns how many. With the
    // full-bonuses cheat on it takes nothing and returns n (the stock when
    // n is negative); a restricted kind gives 0.
    int takeBonus(BonusKind kind, int n) override;
    // One bonus gained: a power gun adds 50 power-gun rounds; None nothing.
    void addBonus(BonusKind kind) override;
    // Draws up to amount power-gun rounds; the rounds drawn.
    float usePowerGun(float amount) override;
    // Sets a stock (clamped to 0..999); a rise counts in the record's bonus
    // counter up to the kind's maxBonuses. Raises OnBonusChanged unless the
    // kind is restricted (and the full-bonuses cheat off).
    void setBonusStock(BonusKind kind, int value);
    // A kind among the enabled ones whose counter is below its maxBonuses
    // (or any enabled one with ignoreLimits), drawn with Brak::rand; None
    // when none qualifies, drawing nothing.
    BonusKind pickBonusKind(bool ignoreLimits) override;
    // The bonus timer: adds amount (which may be negative) to the progress;
    // at most one bonus per call once the target kind's threshold is
    // reached, raising OnBonusGenerated with the next target kind.
    void addBonusProgress(float amount);
    // Whether the timer may generate a kind (the player's aircraft keeps
    // maneuver, sgmissile, powerweapon and life current).
    void setBonusEnabled(BonusKind kind, bool enabled);
    bool isBonusEnabled(BonusKind kind) const;

    // Mission lifecycle.
    // A flight starts: OnScoresChanged (previous total, initialScores), the
    // record reset, the carried counts in the stocks of power gun (and the
    // reserve), power weapon, maneuver and sgmissile without events, the
    // timer reset, every kind enabled, state Running.
    void beginMission();
    // A failed mission's earned scores become 0; unhooks every handler.
    void setState(ResultsState newState);
    void removeAllHandlers();
    // Before a flight: the mission's score settings become current and the
    // carried counts are set, each capped at min(999, maxBonuses of its
    // kind) and raised to 0 when negative.
    void selectMissionScoreSettings(const std::string& missionName, int powerGun, int powerWeapon, int maneuver,
                                    int sgmissile);

    // Reads.
    const CResultsRecord& getRecord() const { return record; }
    ResultsState getState() const { return state; }
    // initialScores plus earned scores.
    float getTotalScores() const { return record.initialScores + record.scores; }
    // The stock as held, whatever the settings and the cheat say; 0 for
    // None and numbers outside the six.
    int getStock(BonusKind kind) const;
    float getProgress() const { return progress; }
    float getPowerGunReserve() const { return powerGunReserve; }
    BonusKind getTargetKind() const { return targetKind; }
    // The carried counts: power gun, power weapon, maneuver, sgmissile.
    const std::array<int, 4>& getCarriedCounts() const { return carried; }

    // The bonus timer's state, for tests that start from a given one.
    void setProgress(float value) { progress = value; }
    void setTargetKind(BonusKind kind) { targetKind = kind; }

    CNativeEvent<BonusKind, int, int>& onBonusChanged() override { return OnBonusChanged; }

    CNativeEvent<float, float> OnScoresChanged;
    CNativeEvent<BonusKind, int, int> OnBonusChanged;
    CNativeEvent<BonusKind> OnBonusGenerated;

private:
    CResultsRecord record;
    ResultsState state = ResultsState::Running;
    std::array<int, bonusKindCount> stock{};
    float progress = 0.0f;
    float powerGunReserve = 0.0f;
    BonusKind targetKind = BonusKind::None;
    std::array<int, 4> carried{};
    std::array<bool, bonusKindCount> enabled{true, true, true, true, true, true};
};

// The program's mission results.
CMissionResults& getMissionResults();

// Whether the cheat table's full-bonuses row is on.
bool fullBonusesCheatOn();

} // namespace Scores
