// The demo mission flown headless from file to results: the scripted
// fulfilled run against its reference record, and the same run again (as a
// restart would) and with another seed.
#include "MissionHarness.h"

#include "game/mission/control/GameControl.h"
#include "game/objects/sound/SoundTable.h"
#include "game/support/CurrentGame.h"
#include "game/support/InputLayer.h"
#include "platform/d3d9/GlApi.h"
#include "platform/dinput/DInput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

using namespace missiontest;

constexpr int kFramesPerSecond = 50;

// The frames on which the director destroyed the depot and the bridge.
struct CScriptFrames {
    int depot = -1;
    int bridge = -1;
};

// Cheat rows 1 and 3 at 1 s, the depot at 5 s and the bridge at 9 s of game
// time. The director acts after the frame's update, so the game sees each
// kill in the next frame.
CDirector fulfilledScript(CScriptFrames& frames)
{
    CDirector d;
    d.act = [&frames](int frame, float time) {
        JQVGame* game = gametest::currentGame();
        if (time >= 1.0f && !isCheatOn(CheatFrozenLife)) {
            getCheatEntry(CheatFrozenLife).on = 1;
            getCheatEntry(CheatFrozenAircraft).on = 1;
        }
        if (time >= 5.0f)
            if (JGameObject* depot = game->findObject("depot"); depot && depot->lifeState == LifeState::Active) {
                destroyWithPlayerHits(*depot);
                frames.depot = frame;
            }
        if (time >= 9.0f)
            if (JGameObject* bridge = game->findObject("bridge"); bridge && bridge->lifeState == LifeState::Active) {
                destroyWithPlayerHits(*bridge);
                frames.bridge = frame;
            }
    };
    return d;
}

std::string referenceText(const std::string& name)
{
    std::ifstream in(std::string(BRAK_SOURCE_DIR) + "/tests/data/game/mission/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeReference(const std::string& name, const std::string& text)
{
    const std::string path = std::string(BRAK_SOURCE_DIR) + "/tests/data/game/mission/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(DemoMission, FulfilledRunIsRepeatableFrameForFrame)
{
    MissionHarness harness;
    CScriptFrames script;
    const CRun run = harness.run(1, 40 * kFramesPerSecond, fulfilledScript(script));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.missionState, MissionState::Fulfilled);
    EXPECT_EQ(run.resultsState, Scores::ResultsState::Fulfilled);
    // Fulfilled in the frame that sees the bridge down (about 9 s), the fade
    // 2 s and the quit 4 s later, each within a frame.
    EXPECT_NEAR(script.bridge, 9 * kFramesPerSecond, 3);
    EXPECT_EQ(run.finishFrame, script.bridge + 1);
    EXPECT_NEAR(run.fadeFrame, run.finishFrame + 2 * kFramesPerSecond, 1);
    EXPECT_NEAR(run.quitFrame, run.finishFrame + 4 * kFramesPerSecond, 1);
    for (const char* name : {"intro", "look", "depot_down", "bridge_hint"})
        EXPECT_EQ(run.eventCount.count(name) ? run.eventCount.at(name) : 0, 1) << name;
    EXPECT_NEAR(run.eventFrame.at("look"), 1 * kFramesPerSecond, 2);
    EXPECT_NEAR(run.eventFrame.at("intro"), 3 * kFramesPerSecond, 2);
    // The events run before the frame's object walk records the kill.
    EXPECT_EQ(run.eventFrame.at("depot_down"), script.depot + 2);
    EXPECT_NEAR(run.eventFrame.at("bridge_hint"), run.eventFrame.at("depot_down") + 5 * kFramesPerSecond, 2);
    // The fly-by waits for the last target: it takes nothing from a player
    // still flying the mission.
    EXPECT_EQ(run.eventCount.count("flyby") ? run.eventCount.at("flyby") : 0, 1);
    EXPECT_EQ(run.eventFrame.at("flyby"), script.bridge + 2);
    EXPECT_GE(run.objects.size(), 9u);

    if (std::getenv("BRAK_WRITE_REFERENCES"))
        writeReference("demo1_fulfilled.txt", run.record);
    EXPECT_EQ(run.record, referenceText("demo1_fulfilled.txt"));

    // Again in the same process, as a restart: byte for byte, frame for frame.
    CScriptFrames againScript;
    const CRun again = harness.run(1, 40 * kFramesPerSecond, fulfilledScript(againScript));
    EXPECT_EQ(again.record, run.record);
    EXPECT_EQ(again.finishFrame, run.finishFrame);
    EXPECT_EQ(again.fadeFrame, run.fadeFrame);
    EXPECT_EQ(again.quitFrame, run.quitFrame);
    EXPECT_EQ(again.eventFrame, run.eventFrame);
    EXPECT_TRUE(again.objects == run.objects) << "the objects, positions bit for bit";

    // Another seed: the same kills and the same end.
    CScriptFrames otherScript;
    const CRun other = harness.run(2, 40 * kFramesPerSecond, fulfilledScript(otherScript));
    EXPECT_EQ(other.finishFrame, run.finishFrame);
    EXPECT_EQ(other.resultsState, Scores::ResultsState::Fulfilled);
    auto destroyed = [](const CRun& r) {
        int n = 0;
        for (const CObjectRow& row : r.objects)
            n += row.life == LifeState::Destroyed || row.life == LifeState::Wreck;
        return n;
    };
    EXPECT_EQ(destroyed(other), destroyed(run));
}

// The opening look at the depot holds the view from 1 s for a second only;
// the HUD's progress line follows the depot's life from the start.
TEST(DemoMission, TheOpeningIsShortAndTheProgressFollowsTheDepot)
{
    MissionHarness harness;
    std::map<int, int> mode; // camera mode by tenth of a second
    float progressBefore = -1.0f;
    float progressPart = -1.0f;
    float progressAfter = -1.0f;
    float depotPart = -1.0f;
    CDirector d;
    d.act = [&](int, float time) {
        JQVGame* game = gametest::currentGame();
        auto* depot = game ? dynamic_cast<JBuilding*>(game->findObject("depot")) : nullptr;
        if (!depot)
            return;
        if (JGameControl* control = getPlayerControl())
            mode[int(std::lround(time * 10.0f))] = control->getCameraMode();
        if (time >= 4.0f && progressBefore < 0.0f) {
            progressBefore = game->getProgress();
            // A hit of the player's on the depot: it loses some life.
            ASSERT_FALSE(depot->getParts().empty());
            CHitRecord hit;
            hit.damage = depot->life * 0.5f;
            hit.victim = depot;
            hit.attacker = game->playerAircraft();
            hit.part = depot->getParts().front()->node;
            depot->applyHit(hit);
            depotPart = depot->maxLife > 0.0f ? depot->life / depot->maxLife : -1.0f;
        } else if (time >= 5.0f && progressPart < 0.0f) {
            progressPart = game->getProgress();
            destroyWithPlayerHits(*depot);
        } else if (time >= 6.0f && progressAfter < 0.0f) {
            progressAfter = game->getProgress();
        }
    };
    const CRun run = harness.run(1, 7 * kFramesPerSecond, d);
    EXPECT_EQ(run.errors, "");
    constexpr int kPoint = 9;
    EXPECT_NE(mode[5], kPoint) << "before the look";
    EXPECT_EQ(mode[15], kPoint) << "in the look";
    for (int tenth = 25; tenth <= 70; tenth += 5)
        EXPECT_NE(mode[tenth], kPoint) << "at " << tenth / 10.0 << " s";
    EXPECT_FLOAT_EQ(progressBefore, 1.0f);
    ASSERT_GT(depotPart, 0.0f);
    ASSERT_LT(depotPart, 1.0f);
    EXPECT_NEAR(progressPart, depotPart, 1e-5f);
    EXPECT_FLOAT_EQ(progressAfter, 0.0f);
}

} // namespace

namespace {

using namespace missiontest;

void press(SDL_Scancode key)
{
    Brak::dinput::feedEvent(testsupport::keyEvent(key, true));
    Brak::dinput::feedEvent(testsupport::keyEvent(key, false));
}

// At 5 s "e1" shoots the player's aircraft down; at the restart prompt the
// director answers with keys: "fail" (right, Enter) or "restart" (Enter).
struct CFailScript {
    bool restart = false;
    int flights = 0;
    int promptFrame = -1;
    bool soundsOffAtPrompt = false;
    int fallAircraftsAtSecondStart = -1;
    CScriptFrames second;
    CDirector fulfilled;
};

CDirector failScript(CFailScript& s)
{
    s.fulfilled = fulfilledScript(s.second);
    CDirector d;
    d.act = [&s](int frame, float time) {
        JQVGame* game = gametest::currentGame();
        if (s.flights == 1) {
            // The restarted flight plays the fulfilled script.
            s.fulfilled.act(frame, time);
            return;
        }
        JGameObject* player = game->playerAircraft();
        JGameObject* enemy = game->findObject("e1");
        if (time >= 5.0f && player && player->lifeState == LifeState::Active && enemy)
            for (int i = 0; i < 50 && player->lifeState == LifeState::Active; ++i) {
                CHitRecord hit;
                hit.damage = 1.0e6f;
                hit.victim = player;
                hit.attacker = enemy;
                player->applyHit(hit);
            }
        JGameControl* control = getPlayerControl();
        if (s.promptFrame < 0 && control && control->getPromptState() == JGameControl::PromptRestart) {
            s.promptFrame = frame;
            s.soundsOffAtPrompt = !getSoundTable().soundsEnabled;
            if (!s.restart)
                press(SDL_SCANCODE_RIGHT);
            press(SDL_SCANCODE_RETURN);
        }
    };
    return d;
}

TEST(DemoMission, ShotDownThePlayerFailsTheMission)
{
    MissionHarness harness;
    CFailScript script;
    const CRun run = harness.run(1, 40 * kFramesPerSecond, failScript(script));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.missionState, MissionState::Failed);
    EXPECT_EQ(run.resultsState, Scores::ResultsState::Failed);
    EXPECT_NE(run.record.find("  scores 0\r\n"), std::string::npos) << run.record;
    ASSERT_GT(run.finishFrame, 0);
    EXPECT_NEAR(script.promptFrame, run.finishFrame + 4 * kFramesPerSecond, 1) << "the prompt 4 s after";
    EXPECT_TRUE(script.soundsOffAtPrompt);
    EXPECT_GT(run.quitFrame, script.promptFrame) << "\"fail\" leaves the program";
    EXPECT_EQ(Scores::getMissionResults().OnBonusGenerated.handlerCount(), 0u) << "no handler left";
}

} // namespace

namespace {

using namespace missiontest;

TEST(DemoMission, RestartAfterFailureStartsAfreshAndFulfils)
{
    MissionHarness harness;
    CFailScript script;
    script.restart = true;
    CDirector director = failScript(script);
    JSimManager* first = nullptr;
    CDirector watch;
    watch.act = [&](int frame, float time) {
        JSimManager* manager = getSimManager();
        if (!first)
            first = manager;
        if (script.flights == 0 && manager && manager != first) {
            // The second flight: read afresh, a reset record, cleared counters.
            script.flights = 1;
            script.fallAircraftsAtSecondStart = gametest::currentGame()->counter("FallAircrafts");
            EXPECT_EQ(Scores::getMissionResults().getState(), Scores::ResultsState::Running);
            EXPECT_EQ(manager->getNamedValues()->flags.count("kills"), 0u);
            EXPECT_EQ(getFlightSettings().missionName, "demo1");
        }
        if (script.flights == 0 && time >= 1.0f && manager)
            manager->getNamedValues()->flags["kills"] = 1;
        director.act(frame, time);
    };
    const CRun run = harness.run(1, 60 * kFramesPerSecond, watch);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(script.flights, 1) << "the restart made a second flight";
    EXPECT_EQ(script.fallAircraftsAtSecondStart, 0);
    EXPECT_EQ(run.missionState, MissionState::Fulfilled);
    EXPECT_EQ(run.resultsState, Scores::ResultsState::Fulfilled);
    EXPECT_GT(run.quitFrame, 0);
}

} // namespace

namespace {

using namespace missiontest;

// The live GL objects of each kind.
std::vector<std::size_t> liveGlObjects()
{
    std::vector<std::size_t> counts;
    for (int k = 0; k < Brak::gl::kObjectKinds; ++k)
        counts.push_back(Brak::gl::liveObjects(Brak::gl::ObjectKind(k)));
    return counts;
}

// How a flight of the restart test ends, once its GL objects are counted.
enum class FlightEnd {
    // The player's aircraft shot down by "e1": it explodes in the air and
    // leaves the object list, hidden.
    ShotDown,
    // It dives into the runway and explodes on the ground.
    Crashed,
    // Both targets destroyed while the player's aircraft and "e2", both
    // listed and flying, smoke.
    Won,
};

const D3DXVECTOR3 kNoseDownAxis(1.0f, 0.0f, 0.0f);

// Hits the aircraft from attacker until its life is below 40 % (its damage
// smoke starts at half, and a repair above half ends it) and still well
// above none: a twentieth of its life a hit, through its armour.
void damageToSmoke(JGameObject& aircraft, JGameObject* attacker)
{
    const float share = 0.05f * aircraft.maxLife;
    for (int i = 0; i < 20 && aircraft.life >= 0.4f * aircraft.maxLife; ++i) {
        CHitRecord hit;
        hit.damage = share / (2.0f * std::max(1.0f - aircraft.getArmo(), 0.001f));
        hit.victim = &aircraft;
        hit.attacker = attacker;
        aircraft.applyHit(hit);
    }
}

// Flights restarted one after another in one run, each counted at 3 s of
// game time: the GL objects alive then are those of the first flight, after
// a flight in which the player's aircraft was shot down, one in which it
// crashed and one won with it and an enemy smoking.
TEST(DemoMission, RestartedFlightsKeepNoMoreGlObjectsThanTheFirst)
{
    const std::vector<FlightEnd> ends = {FlightEnd::ShotDown, FlightEnd::Crashed, FlightEnd::Won};
    const int flights = int(ends.size()) + 1;
    MissionHarness harness;
    std::vector<std::vector<std::size_t>> counts;
    // Once per flight: a new flight's clock starts again from 0.
    bool armed = true;
    // The flight being ended, restarted once its end is reached.
    JSimManager* ending = nullptr;
    // At each flight's end: the player's aircraft's life state and whether
    // the game still lists it; whether it and "e2" smoke at the won end.
    std::vector<std::pair<LifeState, bool>> playerAtEnd;
    std::vector<bool> smoking;
    CDirector director;
    director.act = [&](int, float time) {
        JSimManager* manager = getSimManager();
        JQVGame* game = gametest::currentGame();
        if (!manager || !game)
            return;
        auto* player = dynamic_cast<JAircraft*>(game->playerAircraft());
        if (manager == ending) {
            const bool won = ends[counts.size() - 1] == FlightEnd::Won;
            if (won ? game->missionState() == MissionState::Fulfilled
                    : player && JGameObject::isGone(player->lifeState)) {
                const auto& listed = game->objects();
                playerAtEnd.emplace_back(player ? player->lifeState : LifeState::NotBorn,
                                         std::find(listed.begin(), listed.end(), player) != listed.end());
                if (won) {
                    auto* e2 = dynamic_cast<JAircraft*>(game->findObject("e2"));
                    smoking.push_back(player && player->damageSmoke && e2 && e2->damageSmoke);
                }
                ending = nullptr;
                manager->requestRestart();
            }
            return;
        }
        armed = armed || time < 1.0f;
        if (!armed || time < 3.0f)
            return;
        armed = false;
        counts.push_back(liveGlObjects());
        if (int(counts.size()) == flights) {
            Brak::postQuitMessage(0);
            return;
        }
        ASSERT_TRUE(player);
        JGameObject* e1 = game->findObject("e1");
        JGameObject* e2 = game->findObject("e2");
        ASSERT_TRUE(e1 && e2);
        switch (ends[counts.size() - 1]) {
        case FlightEnd::ShotDown: {
            CHitRecord hit;
            hit.damage = 1.0e6f;
            hit.victim = player;
            hit.attacker = e1;
            player->applyHit(hit);
            break;
        }
        case FlightEnd::Crashed:
            // 120 m over the runway, nose down, diving.
            player->position.y += 60.0f;
            D3DXQuaternionRotationAxis(&player->flight.orientation, &kNoseDownAxis, 1.45f);
            player->velocity = V3(0.0f, -110.0f, 30.0f);
            break;
        case FlightEnd::Won:
            // The player's hits may win a life bonus, which ends its smoke:
            // its own damage comes last.
            for (const char* target : {"depot", "bridge"})
                if (JGameObject* obj = game->findObject(target))
                    destroyWithPlayerHits(*obj);
            damageToSmoke(*e2, player);
            damageToSmoke(*player, e1);
            break;
        }
        ending = manager;
    };
    const CRun run = harness.run(1, flights * 10 * kFramesPerSecond, director);
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(int(counts.size()), flights);
    const std::vector<std::pair<LifeState, bool>> expectedEnds = {
        {LifeState::Disabled, false}, {LifeState::Disabled, false}, {LifeState::Active, true}};
    EXPECT_EQ(playerAtEnd, expectedEnds) << "the player's aircraft at the ends shot down, crashed and won";
    EXPECT_EQ(smoking, std::vector<bool>{true}) << "the won flight's aircraft smoke at its end";
    for (int flight = 1; flight < flights; ++flight)
        for (int k = 0; k < Brak::gl::kObjectKinds; ++k)
            EXPECT_EQ(counts[std::size_t(flight)][std::size_t(k)], counts[0][std::size_t(k)])
                << Brak::gl::objectKindName(Brak::gl::ObjectKind(k)) << " at flight " << flight + 1;
}

} // namespace
