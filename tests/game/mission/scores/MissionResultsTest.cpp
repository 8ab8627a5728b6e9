// The mission results: scoring, the bonus stock and timer, the mission's
// lifecycle and the three events.
#include "RecordText.h"
#include "ScoresFixture.h"

#include "engine/core/math/Random.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/scores/MissionResults.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace Scores;
using scorestest::fields;
using scorestest::loadDescription;

// maneuver is capped at 5, skull restricted; fighter is type 1.
const char* const settingsText = "missions { _default { initialScores 40 bulletCost -0.5 timeCost -5\n"
                                 "    maxBonuses { maneuver 5 } restrictedBonuses { skull }\n"
                                 "    objects { fighter { category fighter destr 100 destrOur -80 hit 10 hitOur -8 } } } }";

// Every event as a line of text, in the order raised.
struct Recorder {
    // Handlers capture this object, so a Recorder must stay where it was built and not be copied
    // or moved while hooked. It sees only events raised after its construction, which is why the
    // tests build it after their preparations.
    explicit Recorder(CMissionResults& r)
    {
        tokens.push_back(r.OnScoresChanged.hook(
            [this](float a, float b) { log.push_back("scores " + num(a) + " " + num(b)); }));
        tokens.push_back(r.OnBonusChanged.hook([this](BonusKind kind, int a, int b) {
            log.push_back("bonus " + std::to_string(numberOf(kind)) + " " + std::to_string(a) + " " + std::to_string(b));
        }));
        tokens.push_back(r.OnBonusGenerated.hook(
            [this](BonusKind kind) { log.push_back("generated " + std::to_string(numberOf(kind))); }));
    }
    static std::string num(float f)
    {
        char buffer[32];
        // Prints whole numbers without a decimal point and drops trailing zeros, so 40 gives "40"
        // and 38.75 gives "38.75" in the expected lines.
        std::snprintf(buffer, sizeof buffer, "%g", double(f));
        return buffer;
    }
    std::vector<std::string> log;
    // Declared after the log, so destroyed first: the handlers are unhooked while the log they
    // write to still exists.
    std::vector<CHookToken> tokens;
};

// Loads the settings above for each test and seeds the engine's random numbers, so that drawn
// bonus kinds come out the same on each run. The score table and the selected settings are global,
// hence the clearing in TearDown.
class MissionResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(loadDescription(settingsText), "");
        Brak::srand(1);
    }
    void TearDown() override
    {
        clearMissionScoreTable();
        selectScoreSettings("");
        setScoreTypeLookup(nullptr);
    }
    // Settings selected, carried counts set, the mission begun.
    void begin(int powerGun = 0, int powerWeapon = 0, int maneuver = 0, int sgmissile = 0)
    {
        // Selecting comes first: it stores the carried counts, and beginMission() turns them into
        // stock and sets the initial scores.
        results.selectMissionScoreSettings("_default", powerGun, powerWeapon, maneuver, sgmissile);
        results.beginMission();
    }
    CMissionResults results;
};

// Each case prepares a mission, makes one call and compares everything that can be seen: result,
// record, stock, progress and events. Scores in the record are those earned, while events carry
// totals that include the initial 40. A kill of type 1 therefore puts 100 in the record and raises
// "scores 40 140".
TEST_F(MissionResults, Cases)
{
    using Stock = std::array<int, 6>;
    const struct {
        const char* name;
        std::array<int, 4> carried; // power gun, power weapon, maneuver, sgmissile
        // Runs before the recorder is hooked and before the expected record is copied, so its own
        // effects are not part of what the case checks.
        std::function<void(CMissionResults&)> start;
        // Several cases fold a second value into the result. In "usePowerGun draws what is left"
        // the reserve is added ten times over: 3 drawn plus 10 times 0 left gives 3, so a wrong
        // reserve shows as well.
        std::function<float(CMissionResults&)> call; // its result, 0 for none
        float result;
        // Changes to a copy of the record taken after the start step; a field not touched here
        // must stay as it was. Own losses give -80 and -8, so -88. Time costs 5 a second: 1000 ms
        // turn 10 earned into 5, while 3000 ms would cost 15 and stop at 0. Bullets cost 0.5 each,
        // so 2.5 of them cost 1.25.
        std::function<void(CResultsRecord&)> recordChange;
        // Stock and the record's count follow different limits. Maneuver stock may rise to 999,
        // but the record counts a rise only up to maxBonuses, here 5. Power-gun rounds going from
        // 980 to the limit of 999 count as 19. Using 2.5 of 5 rounds leaves 2.5, which is stored
        // as 2.
        Stock stock;
        // Progress is what remains after a bonus has been paid for: the kill brings 100, the
        // maneuver threshold takes 10, and 90 stay. A hit brings 10, short of the 20 for
        // "sgmissile", so nothing is generated. Main targets and own losses add none.
        float progress;
        // The order counts too: scores change before the bonus is generated. An empty list means
        // the call must raise no event at all.
        std::vector<std::string> events;
    } cases[] = {
        {"a kill generates one bonus against the maneuver threshold", {},
         [](CMissionResults& r) { r.setTargetKind(BonusKind::Maneuver); },
         [](CMissionResults& r) { r.scoreDestroyed(1, false); return 0.0f; }, 0.0f,
         [](CResultsRecord& c) { c.destroyed[1] = 1; c.scores = 100.0f; }, {}, 90.0f,
         {"scores 40 140", "generated 0"}},
        {"a main target gives no progress", {},
         [](CMissionResults& r) { r.setTargetKind(BonusKind::Maneuver); },
         [](CMissionResults& r) { r.scoreDestroyed(1, true); return 0.0f; }, 0.0f,
         [](CResultsRecord& c) { c.destroyed[1] = 1; c.scores = 100.0f; }, {}, 0.0f, {"scores 40 140"}},
        {"a hit scores and progresses without a count", {},
         [](CMissionResults& r) { r.setTargetKind(BonusKind::SgMissile); },
         [](CMissionResults& r) { r.scoreHit(1, false); return 0.0f; }, 0.0f,
         [](CResultsRecord& c) { c.scores = 10.0f; }, {}, 10.0f, {"scores 40 50"}},
        {"own losses cost without count or progress", {}, [](CMissionResults&) {},
         [](CMissionResults& r) { r.scoreDestrOur(1); r.scoreHitOur(1); return 0.0f; }, 0.0f,
         [](CResultsRecord& c) { c.scores = -88.0f; }, {}, 0.0f, {"scores 40 -40", "scores -40 -48"}},
        {"takeBonus of all", {0, 0, 3, 0}, [](CMissionResults&) {},
         [](CMissionResults& r) { return float(r.takeBonus(BonusKind::Maneuver, -1)); }, 3.0f, [](CResultsRecord&) {},
         {}, 0.0f, {"bonus 0 3 0"}},
        {"takeBonus of a few", {0, 0, 3, 0}, [](CMissionResults&) {},
         [](CMissionResults& r) { return float(r.takeBonus(BonusKind::Maneuver, 2)); }, 2.0f, [](CResultsRecord&) {},
         {1, 0, 0, 0, 0, 0}, 0.0f, {"bonus 0 3 1"}},
        {"takeBonus of a restricted kind", {},
         [](CMissionResults& r) { r.setBonusStock(BonusKind::Skull, 2); },
         [](CMissionResults& r) { return float(r.takeBonus(BonusKind::Skull, 1) + 10 * r.getBonusCount(BonusKind::Skull)); }, 0.0f,
         [](CResultsRecord&) {}, {0, 0, 0, 0, 0, 2}, 0.0f, {}},
        {"addBonus of power-gun rounds stops at 999", {980, 0, 0, 0}, [](CMissionResults&) {},
         [](CMissionResults& r) { r.addBonus(BonusKind::PowerGun); return r.getPowerGunReserve(); }, 999.0f,
         [](CResultsRecord& c) { c.bonus[3] = 19; }, {0, 0, 0, 999, 0, 0}, 0.0f, {"bonus 3 980 999"}},
        {"a stock rise counts up to maxBonuses", {}, [](CMissionResults&) {},
         [](CMissionResults& r) { r.setBonusStock(BonusKind::Maneuver, 9); r.addBonus(BonusKind::Maneuver); r.setBonusStock(BonusKind::Maneuver, 2000); return 0.0f; },
         0.0f, [](CResultsRecord& c) { c.bonus[0] = 5; }, {999, 0, 0, 0, 0, 0}, 0.0f,
         {"bonus 0 0 9", "bonus 0 9 10", "bonus 0 10 999"}},
        {"addBonus of no kind does nothing", {}, [](CMissionResults&) {},
         [](CMissionResults& r) { r.addBonus(BonusKind::None); return 0.0f; }, 0.0f, [](CResultsRecord&) {}, {}, 0.0f, {}},
        {"usePowerGun draws what is left", {3, 0, 0, 0}, [](CMissionResults&) {},
         [](CMissionResults& r) { return r.usePowerGun(4.0f) + 10.0f * r.getPowerGunReserve(); }, 3.0f,
         [](CResultsRecord&) {}, {}, 0.0f, {"bonus 3 3 0"}},
        {"usePowerGun of an empty reserve", {}, [](CMissionResults&) {},
         [](CMissionResults& r) { return r.usePowerGun(4.0f); }, 0.0f, [](CResultsRecord&) {}, {}, 0.0f,
         {"bonus 3 0 0"}},
        {"usePowerGun rounds the stock half to even", {5, 0, 0, 0}, [](CMissionResults&) {},
         [](CMissionResults& r) { return r.usePowerGun(2.5f); }, 2.5f, [](CResultsRecord&) {},
         {0, 0, 0, 2, 0, 0}, 0.0f, {"bonus 3 5 2"}},
        {"time cost with no earned scores", {}, [](CMissionResults&) {},
         [](CMissionResults& r) { r.applyTimeCost(3000); return 0.0f; }, 0.0f, [](CResultsRecord&) {}, {}, 0.0f,
         {}},
        {"time cost stops at 0", {}, [](CMissionResults& r) { r.setScores(10.0f); },
         [](CMissionResults& r) { r.applyTimeCost(3000); return 0.0f; }, 0.0f,
         [](CResultsRecord& c) { c.scores = 0.0f; }, {}, 0.0f, {"scores 50 40"}},
        {"time cost charges while above", {}, [](CMissionResults& r) { r.setScores(10.0f); },
         [](CMissionResults& r) { r.applyTimeCost(1000); return 0.0f; }, 0.0f,
         [](CResultsRecord& c) { c.scores = 5.0f; }, {}, 0.0f, {"scores 50 45"}},
        {"time cost only while the mission runs", {},
         [](CMissionResults& r) {
             // Earned scores are set first so that there is something to lose; the Fulfilled state
             // alone must then stop the time cost.
             r.setScores(10.0f);
             r.setState(ResultsState::Fulfilled);
         },
         [](CMissionResults& r) { r.applyTimeCost(1000); return 0.0f; }, 0.0f,
         [](CResultsRecord& c) { c.scores = 10.0f; }, {}, 0.0f, {}},
        {"bullets cost whatever the sign", {}, [](CMissionResults&) {},
         [](CMissionResults& r) { r.countWeaponFired(1, 2.5f); return 0.0f; }, 0.0f,
         [](CResultsRecord& c) { c.bulletsFired = 2.5f; c.scores = -1.25f; }, {}, 0.0f, {"scores 40 38.75"}},
        {"failing keeps no earned scores", {}, [](CMissionResults& r) { r.setScores(30.0f); },
         [](CMissionResults& r) { r.setState(ResultsState::Failed); return float(r.OnScoresChanged.handlerCount()); }, 0.0f,
         [](CResultsRecord& c) { c.scores = 0.0f; }, {}, 0.0f, {"scores 70 40"}},
        {"every counter at its maximum: no kind, no event", {},
         [](CMissionResults& r) {
             const auto& max = getCurrentScoreSettings().maxBonuses;
             // Fills each kind exactly to its limit, 5 for maneuver and 999 for the others, so
             // none qualifies. The pick then gives None, number 6, and 30 and 15 add up to 45
             // unspent because no target kind can be chosen.
             for (int k = 0; k < 6; ++k)
                 r.setBonusStock(bonusKindFrom(k), max[std::size_t(k)]);
         },
         [](CMissionResults& r) { r.addBonusProgress(30.0f); r.addBonusProgress(15.0f); return float(numberOf(r.pickBonusKind(false))); },
         6.0f, [](CResultsRecord&) {}, {5, 999, 999, 999, 999, 999}, 45.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so stock, progress and state cannot carry over to the next.
        CMissionResults r;
        r.selectMissionScoreSettings("_default", c.carried[0], c.carried[1], c.carried[2], c.carried[3]);
        r.beginMission();
        Brak::srand(1);
        c.start(r);
        // Copied after the start step and before the call; moving it past the call would make the
        // comparison below prove nothing.
        CResultsRecord expected = r.getRecord();
        c.recordChange(expected);
        // Hooked last before the call. A start step that sets a state unhooks every handler, so an
        // earlier recorder would miss the events.
        Recorder recorder(r);
        // The call under test happens in this comparison, so the checks of record, stock and
        // events have to follow it.
        EXPECT_EQ(c.call(r), c.result);
        EXPECT_EQ(fields(r.getRecord()), fields(expected));
        Stock stock{};
        for (int k = 0; k < 6; ++k)
            stock[std::size_t(k)] = r.getStock(bonusKindFrom(k));
        EXPECT_EQ(stock, c.stock);
        EXPECT_EQ(r.getProgress(), c.progress);
        EXPECT_EQ(recorder.log, c.events);
    }
}

TEST_F(MissionResults, PickBonusKindDrawsAmongTheQualifyingKinds)
{
    // With three kinds switched off, the candidates are Maneuver, SgMissile and Life, in the order
    // of their numbers.
    begin();
    for (BonusKind kind : {BonusKind::PowerWeapon, BonusKind::PowerGun, BonusKind::Skull})
        results.setBonusEnabled(kind, false);
    Brak::srand(1); // draws 41, 18467, 6334, 26500
    std::vector<BonusKind> picks;
    for (int i = 0; i < 4; ++i)
        picks.push_back(results.pickBonusKind(false));
    // With three candidates, draws up to 10925 give the first, up to 21851 the second and higher
    // ones the third. So 41 and 6334 pick Maneuver, 18467 picks SgMissile and 26500 picks Life.
    EXPECT_EQ(picks, (std::vector<BonusKind>{BonusKind::Maneuver, BonusKind::SgMissile, BonusKind::Maneuver,
                                             BonusKind::Life}));

    // A kind at its maximum qualifies only when limits are ignored.
    results.setBonusStock(BonusKind::Maneuver, 5);
    results.setBonusEnabled(BonusKind::SgMissile, false);
    results.setBonusEnabled(BonusKind::Life, false);
    Brak::srand(1);
    EXPECT_EQ(results.pickBonusKind(false), BonusKind::None);
    // 41 is the first number after the seed, so the failed pick took none. A draw made before
    // checking for candidates would shift each later pick.
    EXPECT_EQ(Brak::rand(), 41); // nothing drawn
    EXPECT_EQ(results.pickBonusKind(true), BonusKind::Maneuver);
}

TEST(BonusPickIndex, BoundariesInSinglePrecision)
{
    // The highest draw, 32767, must give count - 1 and not count, which would lie past the last
    // candidate. The steps lie slightly above even shares: for two kinds the index changes at
    // 16392, not at 16384, and for three at 10926 and 21852. Rounding decides these neighbours, so
    // another order of the float arithmetic can move them.
    const struct {
        int r, count, index;
    } cases[] = {
        {0, 3, 0},     {10925, 3, 0}, {10926, 3, 1}, {21851, 3, 1}, {21852, 3, 2}, {32767, 3, 2},
        {16391, 2, 0}, {16392, 2, 1}, {0, 1, 0},     {32767, 1, 0}, {32767, 6, 5}, {0, 6, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bonusPickIndex(c.r, c.count), c.index) << c.r << " of " << c.count;
}

TEST_F(MissionResults, TheBonusTimerMeasuresAgainstTheNewKind)
{
    begin();
    // Only "sgmissile" (20) and "life" (20) can be generated.
    for (BonusKind kind : {BonusKind::Maneuver, BonusKind::PowerWeapon, BonusKind::PowerGun, BonusKind::Skull})
        results.setBonusEnabled(kind, false);
    // Both remaining kinds cost 20, so the progress below doesn't depend on which one is drawn
    // next.
    Recorder recorder(results);
    results.addBonusProgress(-5.0f); // picks the first target, which a negative amount keeps
    EXPECT_EQ(results.getTargetKind(), BonusKind::SgMissile);
    EXPECT_EQ(results.getProgress(), -5.0f);
    // However large the amount: one bonus per call.
    results.addBonusProgress(100.0f);
    // -5 plus 100 is 95, and one bonus takes 20, leaving 75. That is enough for more, but the rest
    // waits for the next call.
    EXPECT_EQ(results.getProgress(), 75.0f);
    // Adding nothing still pays out: 75 is above 20, so another bonus is generated and 55 remain.
    results.addBonusProgress(0.0f);
    EXPECT_EQ(results.getProgress(), 55.0f);
    // One line for each generated bonus and none for stock: generating only announces a kind, and
    // adding it is left to a handler.
    EXPECT_EQ(recorder.log.size(), 2u);
}

TEST_F(MissionResults, BeginMission)
{
    // Everything up to the recorder leaves traces of an earlier mission, so that each check below
    // shows either a reset or something kept on purpose.
    results.setBonusStock(BonusKind::Life, 7);
    results.setBonusStock(BonusKind::Skull, 2);
    results.setBonusEnabled(BonusKind::Maneuver, false);
    results.setScores(25.0f);
    results.setState(ResultsState::Fulfilled);
    results.setTargetKind(BonusKind::PowerWeapon);
    results.setProgress(3.0f);
    // The arguments run power gun, power weapon, maneuver, sgmissile, which are kinds 3, 2, 0 and
    // 1. That is why the stock checked below reads 4, 10, 20, 30 by kind number.
    results.selectMissionScoreSettings("_default", 30, 20, 4, 10);
    // Hooked after setState(), which unhooks every handler.
    Recorder recorder(results);
    results.beginMission();
    // The previous total (no mission begun yet: 0 + 25) to the initial
    // scores, and no stock events.
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"scores 25 40"}));
    CResultsRecord cleared;
    // The whole record is compared with a freshly reset one, so a carried stock must not show up
    // as bonuses gained in this mission.
    cleared.reset(40.0f);
    EXPECT_EQ(fields(results.getRecord()), fields(cleared));
    EXPECT_EQ(results.getTotalScores(), 40.0f);
    // Life and skull are not among the carried counts: their 7 and 2 are neither cleared nor
    // replaced.
    for (const auto& [kind, value] : std::vector<std::pair<int, int>>{{0, 4}, {1, 10}, {2, 20}, {3, 30}, {4, 7}, {5, 2}})
        EXPECT_EQ(results.getStock(bonusKindFrom(kind)), value) << kind;
    EXPECT_EQ(results.getPowerGunReserve(), 30.0f);
    EXPECT_EQ(results.getProgress(), 0.0f);
    EXPECT_EQ(results.getTargetKind(), BonusKind::None);
    EXPECT_EQ(results.getState(), ResultsState::Running);
    // Maneuver was switched off above. Beginning a mission switches every kind on again, even the
    // restricted skull.
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_TRUE(results.isBonusEnabled(bonusKindFrom(kind))) << kind;
}

TEST_F(MissionResults, CarriedCountsAreCapped)
{
    // Each count is held between 0 and its kind's limit on selection, before the mission begins:
    // 5000 becomes 999, -1 becomes 0 and a maneuver count of 6 becomes 5.
    const struct {
        std::array<int, 4> given, carried;
    } cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{5000, 999, 6, -1}, {999, 999, 5, 0}}, // maneuver capped at 5
        {{-7, 1000, 5, 999}, {0, 999, 5, 999}},
    };
    for (const auto& c : cases) {
        results.selectMissionScoreSettings("_default", c.given[0], c.given[1], c.given[2], c.given[3]);
        EXPECT_EQ(results.getCarriedCounts(), c.carried);
    }
    // An unknown mission plays by the built-in defaults.
    results.selectMissionScoreSettings("elsewhere", 1, 1, 9, 1);
    // 9 passes uncut, so the limit of 5 from the earlier selection no longer applies.
    EXPECT_EQ(results.getCarriedCounts()[2], 9);
    EXPECT_EQ(getCurrentScoreSettings().initialScores, 0.0f);
}

TEST_F(MissionResults, WeaponsFiredAndHit)
{
    begin();
    // Weapon 1 is bullets, 2 rockets, 3 bombs and 4 torpedoes. Bullets keep their fraction, while
    // the others are counted in whole numbers, with halves going to the even neighbour.
    results.countWeaponFired(1, 2.5f);
    results.countWeaponFired(3, 2.5f); // ties to even: 2
    results.countWeaponFired(2, 3.5f); // 4
    results.countWeaponFired(4, 1.0f);
    // The record as text, so one comparison covers each field it prints. Weapons 0 and 5 lie just
    // outside the range and must change nothing, fired or hit.
    const std::string before = fields(results.getRecord());
    results.countWeaponFired(5, 7.0f);
    results.countWeaponFired(0, 7.0f);
    results.countWeaponHit(5);
    results.countWeaponHit(0);
    EXPECT_EQ(fields(results.getRecord()), before);
    for (int weapon : {1, 1, 2, 3, 4, 4, 4})
        results.countWeaponHit(weapon);
    const CResultsRecord& r = results.getRecord();
    EXPECT_EQ(r.bulletsFired, 2.5f);
    // 2.5 bullets at 0.5 each. Rockets, bombs and torpedoes were fired too, so this also shows
    // that they cost nothing.
    EXPECT_EQ(r.scores, -1.25f);
    EXPECT_EQ(r.bombsFired, 2);
    EXPECT_EQ(r.rocketsFired, 4);
    EXPECT_EQ(r.torpedoesFired, 1);
    EXPECT_EQ(r.bulletsHit, 2);
    EXPECT_EQ(r.rocketsHit, 1);
    EXPECT_EQ(r.bombsHit, 1);
    EXPECT_EQ(r.torpedoesHit, 3);
}

TEST_F(MissionResults, TypesAndKindsOutsideTheirRanges)
{
    begin();
    results.addObjectsTotal(1, 2);
    // Types without an entry go to slot 0 instead of outside the array: 3 for type 7 and 1 for
    // type -1 make the 4 checked below.
    results.addObjectsTotal(7, 3);
    results.addObjectsTotal(-1, 1);
    results.setTargetKind(BonusKind::SgMissile);
    results.scoreDestroyed(99, false);
    results.scoreHit(-3, false);
    const CResultsRecord& r = results.getRecord();
    EXPECT_EQ(r.total[1], 2);
    EXPECT_EQ(r.total[0], 4);
    // The unknown type 99 is still counted as destroyed, in slot 0, but it earns no scores.
    EXPECT_EQ(r.destroyed[0], 1);
    EXPECT_EQ(r.scores, 0.0f);

    // A real stock of 4, set before the recorder, shows whether a write for a wrong kind lands in
    // a neighbour's slot.
    results.setBonusStock(BonusKind::PowerWeapon, 4);
    Recorder recorder(results);
    // 6 is the number of None; the others lie below and above the range. Reads must give 0 or
    // false, and writes must do nothing and raise no event.
    for (int number : {-1, 6, 7, 1000}) {
        const BonusKind kind = bonusKindFrom(number);
        EXPECT_EQ(results.getBonusCount(kind), 0) << number;
        EXPECT_EQ(results.takeBonus(kind, -1), 0) << number;
        results.setBonusStock(kind, 5);
        results.addBonus(kind);
        EXPECT_EQ(results.getStock(kind), 0) << number;
        EXPECT_FALSE(results.isBonusEnabled(kind)) << number;
    }
    EXPECT_TRUE(recorder.log.empty());
    EXPECT_EQ(results.getStock(BonusKind::PowerWeapon), 4);
    // The 4 comes from setting the power-weapon stock above, a rise that counts as gained.
    EXPECT_EQ(results.getRecord().bonus, (std::array<int, 6>{0, 0, 4, 0, 0, 0}));
}

TEST_F(MissionResults, HandlersRunNewestFirst)
{
    begin();
    std::vector<int> order;
    CHookToken first = results.OnScoresChanged.hook([&](float, float) { order.push_back(1); });
    CHookToken second = results.OnScoresChanged.hook([&](float, float) { order.push_back(2); });
    results.setScores(1.0f);
    // A later receiver is called before an earlier one. The unhooking test further down relies on
    // this order.
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

// One call runs through nested events: addBonusProgress() announces a kind, the first handler adds
// it, the stock event reaches the second handler, and that one takes the bonus back while the
// outer calls are still on the stack. The stock must be stored before each event is raised, or the
// inner take would find nothing.
TEST_F(MissionResults, HandlersThatCallBackEndWithTheRightStock)
{
    begin();
    // Leaves Life as the only candidate, so the picked kind doesn't depend on the random numbers.
    for (BonusKind kind : {BonusKind::Maneuver, BonusKind::SgMissile, BonusKind::PowerWeapon, BonusKind::PowerGun, BonusKind::Skull})
        results.setBonusEnabled(kind, false);
    std::vector<std::string> log;
    // The game instance grants what is generated; the aircraft takes a
    // life bonus at once.
    CHookToken grant = results.OnBonusGenerated.hook([&](BonusKind kind) {
        log.push_back("generated " + std::to_string(numberOf(kind)));
        results.addBonus(kind);
    });
    CHookToken aircraft = results.OnBonusChanged.hook([&](BonusKind kind, int old, int now) {
        log.push_back("bonus " + std::to_string(numberOf(kind)) + " " + std::to_string(old) + " " + std::to_string(now));
        // Taking the life bonus raises this same event again with 1 and 0. Without the test for a
        // rise the handler would answer its own change.
        if (kind == BonusKind::Life && now > old) {
            EXPECT_EQ(results.takeBonus(BonusKind::Life, 1), 1);
        }
    });
    results.addBonusProgress(25.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"generated 4", "bonus 4 0 1", "bonus 4 1 0"}));
    EXPECT_EQ(results.getStock(BonusKind::Life), 0);
    // The life bonus counts as gained although it was used up at once.
    EXPECT_EQ(results.getRecord().bonus[4], 1);
    // 25 less the 20 that a life bonus costs.
    EXPECT_EQ(results.getProgress(), 5.0f);
}

TEST_F(MissionResults, UnhookedOrDestroyedReceiversAreNotCalled)
{
    begin();
    int calls = 0;
    CHookToken older = results.OnBonusChanged.hook([&](BonusKind, int, int) { ++calls; });
    // Being newer, this handler runs first and unhooks the older one in the middle of the event.
    // The older one must then be skipped, although it was hooked when the event began.
    CHookToken newer = results.OnBonusChanged.hook([&](BonusKind, int, int) { older.unhook(); });
    results.addBonus(BonusKind::Maneuver);
    EXPECT_EQ(calls, 0);

    struct Receiver {
        explicit Receiver(CMissionResults& r)
            : token(r.OnScoresChanged.hook([this](float, float now) { last = now; }))
        {
        }
        float last = 0.0f;
        // Declared after the value its handler writes, so it is destroyed first and unhooks before
        // the rest of the object goes.
        CHookToken token;
    };
    auto receiver = std::make_unique<Receiver>(results);
    results.setScores(2.0f);
    // The event carries the total: the initial 40 plus 2 earned.
    EXPECT_EQ(receiver->last, 42.0f);
    receiver.reset();
    results.setScores(3.0f); // a freed receiver would be written here
    EXPECT_EQ(results.OnScoresChanged.handlerCount(), 0u);
}

TEST_F(MissionResults, SetStateUnhooksEveryHandler)
{
    begin();
    results.setScores(12.0f);
    Recorder recorder(results);
    // A change of state ends the hooks of all three events. Whoever wants events afterwards must
    // hook again, as the second recorder does.
    results.setState(ResultsState::Fulfilled);
    // Fulfilling keeps the earned scores, so the total doesn't change and no event is raised; the
    // empty log at the end confirms it.
    EXPECT_EQ(results.getRecord().scores, 12.0f);
    EXPECT_EQ(results.getState(), ResultsState::Fulfilled);
    EXPECT_EQ(results.OnScoresChanged.handlerCount() + results.OnBonusChanged.handlerCount() +
                  results.OnBonusGenerated.handlerCount(),
              0u);
    Recorder again(results);
    results.setState(ResultsState::Failed);
    EXPECT_EQ(results.getRecord().scores, 0.0f);
    // Failing drops the 12 earned, from 52 to 40. The event still arrives because the scores
    // change before the handlers are unhooked.
    EXPECT_EQ(again.log, (std::vector<std::string>{"scores 52 40"}));
    EXPECT_EQ(results.OnScoresChanged.handlerCount() + results.OnBonusChanged.handlerCount() +
                  results.OnBonusGenerated.handlerCount(),
              0u);
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(MissionResults, FullBonusesCheat)
{
    begin(0, 0, 3, 0);
    // The cheat table is global, so the entry has to be switched off again below or later tests
    // would run with it on.
    getCheatEntry(CheatFullBonuses).on = 1;
    Recorder recorder(results);
    // With the cheat on, an empty stock counts as 1, while a stock of 3 still counts as 3.
    EXPECT_EQ(results.getBonusCount(BonusKind::SgMissile), 1); // empty
    EXPECT_EQ(results.getBonusCount(BonusKind::Maneuver), 3);
    // Takes give the amount asked for, even beyond the stock, and -1 gives the current count. None
    // of them lowers the stock or raises an event.
    EXPECT_EQ(results.takeBonus(BonusKind::SgMissile, 2), 2);
    EXPECT_EQ(results.takeBonus(BonusKind::Maneuver, 7), 7);
    EXPECT_EQ(results.takeBonus(BonusKind::Maneuver, -1), 3);
    EXPECT_EQ(results.getStock(BonusKind::Maneuver), 3);
    EXPECT_EQ(results.getStock(BonusKind::SgMissile), 0);
    // The restricted skull counts, gives and tells too.
    EXPECT_EQ(results.getBonusCount(BonusKind::Skull), 1);
    EXPECT_EQ(results.takeBonus(BonusKind::Skull, 2), 2);
    // Without the cheat a restricted kind can't be added. Here the stock really goes from 0 to 1,
    // the one event in the log.
    results.addBonus(BonusKind::Skull);
    EXPECT_EQ(results.getBonusCount(BonusKind::Skull), 1);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"bonus 5 0 1"}));

    getCheatEntry(CheatFullBonuses).on = 0;
    EXPECT_EQ(results.getBonusCount(BonusKind::SgMissile), 0);
    // The skull added under the cheat is still in stock, but being restricted it counts as 0
    // again.
    EXPECT_EQ(results.getBonusCount(BonusKind::Skull), 0);
    EXPECT_EQ(results.takeBonus(BonusKind::Maneuver, 2), 2);
    // Takes draw on the stock again: 3 less 2.
    EXPECT_EQ(results.getStock(BonusKind::Maneuver), 1);
}

TEST(MissionResultsGlobal, OneInstanceServesTheSeam)
{
    CMissionResults& results = getMissionResults();
    EXPECT_EQ(&results, &getMissionResults());
    IMissionResults& seam = results;
    // The interface hands out the very event object that the results raise, so a handler hooked
    // through it hears the same changes.
    EXPECT_EQ(&seam.onBonusChanged(), &results.OnBonusChanged);
}

} // namespace
