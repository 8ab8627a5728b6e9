// The game instance in a flight: its set-up, the event schedule's first
// frames, objects that are destroyed or finish, the references released,
// respawns, the mission's end, the time cost, explosions and shake.
#include "GameFixture.h"

#include "game/mission/camera/CameraValues.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/runtime/FormulaActions.h"
#include "game/mission/scenes/Preanimated.h"
#include "game/mission/scores/ScoresDescription.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/support/CurrentGame.h"

#include "engine/core/scene/Camera.h"
#include "engine/render/core/Viewport.h"

#include <cmath>
#include <optional>

namespace {

using namespace gametest;

// An object that records the blasts it gets.
class BlastTarget : public JGameObject {
public:
    // The country decides the side: the explosion test makes one with "" to get an object of side
    // 0, which broadcasts pass over.
    explicit BlastTarget(const std::string& country) : JGameObject(country) {}
    // Born at the first try and Active from then on, so a target needs no model or terrain of its
    // own to take part in a flight.
    bool tryBorn() override
    {
        lifeState = LifeState::Active;
        return true;
    }
    // Just the damage is kept; source, place and the other two values are ignored. It is recorded
    // before the echo starts, so the outer blast stands ahead of the nested one in the list.
    void applyBlast(JGameObject*, const V3&, float damage, float, float) override
    {
        blasts.push_back(damage);
        // A blast that blasts again, once, and adds an object meanwhile.
        if (echo && getGameWorld()) {
            // Cleared before the broadcast below, which comes back to this same object: left set,
            // the two calls would recurse without end.
            echo = false;
            // Held here until the world has it. Its own echo stays false, so the nested blast that
            // reaches it starts no third one.
            CRefPtr<BlastTarget> late(new BlastTarget("germany"));
            late->setName("late");
            getGameWorld()->addObject(late.get());
            // Damage + 1 marks the nested blast: an outer blast of 1 gives the list {1, 2} here
            // and {2} in the late object.
            getGameWorld()->broadcastExplosion(position, damage + 1, 1, 1, nullptr);
        }
    }
    std::vector<float> blasts;
    bool echo = false;
};

// An object that records the levels of detail it is given.
class LodProbe : public JGameObject {
public:
    // The band limits the cases below are built on: under 1000 is level 0, 1500 is level 1, 2500
    // is level 2, and past 3000 is level 3.
    LodProbe() : JGameObject("germany") { lodDistances[0] = 1000, lodDistances[1] = 2000, lodDistances[2] = 3000; }
    bool tryBorn() override
    {
        lifeState = LifeState::Active;
        return true;
    }
    // Notes the call, then hands it on to the base class, so that lodLevel is kept as for other
    // objects and can be checked beside the recorded calls.
    void setLodLevel(int level) override
    {
        levels.push_back(level);
        JGameObject::setLodLevel(level);
    }
    std::vector<int> levels;
};

// Built before main from kUser, a pointer to a literal that is set at compile time, so the order
// of static initialisation does not matter. It ends in a space and with its sections closed, so
// tests can put further sections before or after it.
const std::string kMission = std::string("region map1 home depot country britain { ") + kUser +
                             " } country germany { pilot e1 { testplane 0 0 0.25 800 0.5 0 0 1 revive 3 } "
                             "settlementgroup depot { } } ";

class GameFrame : public GameFixture {
protected:
    // The aircraft flown by pilot name now, or null.
    static JAircraft* aircraftOf(const std::string& name)
    {
        // Null has two meanings here: no pilot has the name, or the pilot has no aircraft at
        // present. The respawn test relies on the second. The pointer holds no reference, so ask
        // again after a frame that may replace the aircraft.
        for (const auto& pilot : gametest::currentGame()->getPilots().all())
            if (pilot->name == name)
                return pilot->aircraft;
        return nullptr;
    }
    // Compares addresses and does not look into obj, so it can be asked about an object the game
    // has already let go.
    static bool listed(JQVGame& game, JGameObject* obj)
    {
        for (const auto& held : game.objects())
            if (held.get() == obj)
                return true;
        return false;
    }
};

TEST_F(GameFrame, SetUp)
{
    // Set ahead of fly, which starts the flight and runs its first frame: the music is already
    // made and checked when it returns.
    getAudioVolumes().Music = 0.25f;
    JQVGame& game = fly("tracks { 7 9 } " + kMission);
    JAircraft* user = aircraftOf("user");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(game.playerAircraft(), user);
    EXPECT_EQ(game.userAircraft(), user);
    EXPECT_TRUE(user->isUser);
    ASSERT_NE(aircraftOf("e1"), nullptr);
    EXPECT_EQ(aircraftOf("e1")->missionPilot->revive, 2) << "each spawn takes one revive";
    // The pilots' aircraft follow the buildings, in file order.
    ASSERT_EQ(game.objects().size(), 4u);
    // Places 0 and 1 are "depot" and "bridge" from map1's object file; "hall" of britain and
    // "common" of the common map are not among the four.
    EXPECT_EQ(game.objects()[2].get(), user);
    EXPECT_EQ(game.objects()[3].get(), aircraftOf("e1"));

    // The mission's "home depot" turns a plain building of the region file into the base; the name
    // is what ties the two together.
    JGameObject* home = game.findObject("depot");
    EXPECT_EQ(home->kind, ObjectKind::Base);
    EXPECT_TRUE(home->visible);
    EXPECT_EQ(home->scoreId, 0);

    JGameControl* control = getPlayerControl();
    EXPECT_EQ(control->getUserAircraft(), user);
    EXPECT_EQ(control->getRigAircraft(), user);
    EXPECT_EQ(control->getCameraMode(), 2);
    EXPECT_EQ(hud.gameStarts, 1);

    ASSERT_NE(game.getMusic(), nullptr);
    // The music hangs on the game itself and the battle sounds on the player's aircraft, so the
    // latter go where the aircraft goes.
    EXPECT_EQ(game.getMusic()->getParent(), &game);
    EXPECT_TRUE(game.getMusic()->isVisible());
    EXPECT_EQ(getCurrentMusic(), game.getMusic());
    EXPECT_EQ(game.battleSound()->getParent(), user);
    EXPECT_EQ(game.getBattle1Sound()->getParent(), user);
    EXPECT_FALSE(game.battleSound()->isVisible());

    // Checked first because back() on an empty list is undefined.
    ASSERT_FALSE(user->missionPilot->tasks.empty());
    EXPECT_EQ(user->missionPilot->tasks.back()->type, int(IUnitTask::FlyStraight));
    EXPECT_TRUE(getGameClock()->isRunning());
}

TEST_F(GameFrame, TheFlightHandsTheGameItsValuesAndItsRepositioningEvent)
{
    JQVGame& game = fly(kMission);
    JSimManager* flight = getSimManager();
    ASSERT_NE(flight, nullptr);
    // Addresses are compared, not contents: the game must share the flight's own set of values, so
    // a copy with equal values would fail.
    EXPECT_EQ(&game.getNamedValues(), flight->getNamedValues().get());
    EXPECT_EQ(flight->onReposUser.handlerCount(), 1u) << "hooked by the game's set-up";
    // One made by hand while the flight runs is not the flight's.
    CRefPtr<JQVGame> alone(new JQVGame(FlightSettings()));
    // Made from settings alone, without the flight's values, so it has to come up with a set of
    // its own even though a flight is running.
    EXPECT_NE(&alone->getNamedValues(), flight->getNamedValues().get());
}

TEST_F(GameFrame, EventsWaitForTheSecondFrameAndActionCounterForTheFourth)
{
    JQVGame& game = fly(kMission + "events { first { formula { true } } }");
    // The set-up frame ran: no event yet.
    EXPECT_EQ(game.getFrameCounter(), 1);
    EXPECT_FALSE(game.eventResult("first"));
    // One frame of 20 ms. As fly has run the first, this is the second frame, where a formula that
    // is simply true gets its first chance.
    run(1, 20);
    EXPECT_TRUE(game.eventResult("first"));
    run(1, 20);
    EXPECT_FALSE(game.namedFlag("ActionCounter")) << "three frames";
    run(1, 20);
    EXPECT_TRUE(game.namedFlag("ActionCounter")) << "the fourth";
}

TEST_F(GameFrame, DestroyedStaysFinishedLeaves)
{
    JQVGame& game = fly(kMission);
    std::vector<JGameObject*> disabled;
    // The handler collects the objects in the order reported, so the checks below see both which
    // object was reported and how many times.
    CHookToken token = game.OnGODisabled.hook([&](JGameObject* obj) { disabled.push_back(obj); });

    JGameObject* bridge = game.findObject("bridge");
    JAircraft* user = aircraftOf("user");
    user->setTarget(bridge);
    // Set directly, without any damage; the game has to notice the new state by itself in its next
    // frame.
    bridge->lifeState = LifeState::Destroyed;
    run(1, 20);
    EXPECT_EQ(disabled, std::vector<JGameObject*>{bridge});
    EXPECT_TRUE(listed(game, bridge)) << "a destroyed object stays listed";
    EXPECT_EQ(game.findObject("bridge"), bridge) << "and findable";
    EXPECT_TRUE(game.isDestroyed("bridge"));
    EXPECT_EQ(user->target, nullptr) << "the player's target released";
    // The bridge is still listed and still Destroyed, so this second frame meets the same state
    // again and must not report it anew.
    run(1, 20);
    EXPECT_EQ(disabled.size(), 1u) << "once";

    JGameObject* depot = game.findObject("depot");
    // From here depot serves as an address to compare and is not read again, since leaving the
    // game may free it.
    depot->lifeState = LifeState::Finished;
    run(1, 20);
    EXPECT_FALSE(listed(game, depot));
    EXPECT_EQ(game.findObject("depot"), nullptr);
    EXPECT_TRUE(game.isFinished("depot"));
    EXPECT_TRUE(game.isRemovedName("depot"));

    // A finished player aircraft is hidden, not detached.
    user->lifeState = LifeState::Finished;
    run(1, 20);
    EXPECT_FALSE(listed(game, user));
    EXPECT_EQ(user->getParent(), &game);
    EXPECT_FALSE(user->isVisible());
}

TEST_F(GameFrame, TasksReleaseTheirTarget)
{
    JQVGame& game = fly(kMission);
    JGameObject* bridge = game.findObject("bridge");
    JPilot& enemy = *aircraftOf("e1")->missionPilot;
    // The target is given by name and is found once the task is added to its owner. One task goes
    // to a pilot and one to a building, as both kinds of owner must let the target go.
    CRefPtr<IUnitTask> task = makeUnitTask("destroy", "bridge", 1.0f);
    enemy.addTask(task.get());
    CRefPtr<IUnitTask> own = makeUnitTask("destroy", "bridge", 1.0f);
    game.findObject("depot")->addTask(own.get());
    // Both tasks must hold the bridge first; otherwise the null targets after the frame would
    // prove nothing.
    ASSERT_EQ(task->getTarget(), bridge);
    ASSERT_EQ(own->getTarget(), bridge);
    bridge->lifeState = LifeState::Destroyed;
    run(1, 20);
    EXPECT_FALSE(task->active);
    EXPECT_EQ(task->getTarget(), nullptr);
    EXPECT_FALSE(own->active);
    EXPECT_EQ(own->getTarget(), nullptr);
}

TEST_F(GameFrame, SideOneAircraftRespawnWhileRevivesLast)
{
    // A second britain section adds w1 to the player's side. It has the same revive 3 as e1, so
    // the side is what makes the difference between them.
    JQVGame& game = fly(kMission + "country britain { pilot w1 { testplane 0 0 0.75 800 0.5 0 0 1 revive 3 } }");
    std::vector<JAircraft*> seen;
    // The count for e1 goes 3 to 2 at the first spawn, then 1 and 0 at the two respawns. The third
    // round ends the aircraft that took the last one, and nothing follows it.
    for (int round = 0; round < 3; ++round) {
        JAircraft* enemy = aircraftOf("e1");
        ASSERT_NE(enemy, nullptr) << round;
        seen.push_back(enemy);
        // The replacement is made within the next frame, so a single run is enough before the
        // pilot is asked for an aircraft again.
        enemy->lifeState = LifeState::Finished;
        run(1, 20);
    }
    EXPECT_EQ(aircraftOf("e1"), nullptr) << "revive 3: the first spawn and two more";
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);

    JAircraft* own = aircraftOf("w1");
    own->lifeState = LifeState::Finished;
    run(1, 20);
    EXPECT_EQ(aircraftOf("w1"), nullptr) << "side 2 never comes back";
    (void)game;
}

TEST_F(GameFrame, MissionEndsOnce)
{
    struct Case {
        const char* name;
        // Text added behind kMission. It is empty for the cases in which the loss of the player's
        // aircraft ends the mission.
        std::string sections;
        // The state the player's aircraft must reach through disable(); without a value the
        // mission's own formulas end it during fly, and no further frame is run before the checks.
        std::optional<LifeState> playerState;
        MissionState state;
        Scores::ResultsState results;
    };
    const Case cases[] = {
        {"objectives", "objectives { true }", std::nullopt, MissionState::Fulfilled, Scores::ResultsState::Fulfilled},
        {"failure first", "objectives { true } failure { true }", std::nullopt, MissionState::Failed, Scores::ResultsState::Failed},
        {"player disabled", "", LifeState::Disabled, MissionState::Failed, Scores::ResultsState::Failed},
        {"player disabled after destruction", "", LifeState::Wreck, MissionState::Failed, Scores::ResultsState::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JQVGame& game = fly(kMission + c.sections);
        if (c.playerState) {
            // Disabled the way the aircraft disables itself: listeners told.
            JAircraft* user = aircraftOf("user");
            // disable() leads to a different state depending on the one before: from Destroyed it
            // gives Wreck, otherwise Disabled. Both must count as a failure.
            if (c.playerState == LifeState::Wreck)
                user->lifeState = LifeState::Destroyed;
            user->disable();
            ASSERT_EQ(user->lifeState, *c.playerState);
            run(1, 20);
        }
        EXPECT_EQ(game.missionState(), c.state);
        JSimManager* manager = getSimManager();
        EXPECT_EQ(manager->getEndState(), JSimManager::EndState::Finished);
        // Less the frame that ended it, when it had one.
        EXPECT_GT(manager->getEndDelay(), 3.97f);
        // The delay starts at 4 s. If the frame that ended the mission has been taken off, 4 -
        // 0.02 = 3.98 is left, which lies above the lower limit of 3.97.
        EXPECT_LE(manager->getEndDelay(), 4.0f);
        EXPECT_EQ(Scores::getMissionResults().getState(), c.results);
        // The formulas still hold and the aircraft is still lost in these frames, so a state that
        // could change again would have its chance here.
        run(3, 20);
        EXPECT_EQ(game.missionState(), c.state) << "the state changes once";
        releaseCurrentFlight();
        Brak::setSceneRoot(nullptr);
        // The results outlive the flight. Starting them afresh keeps one case's outcome from being
        // read as that of the next.
        Scores::getMissionResults().beginMission();
    }
}

TEST_F(GameFrame, TimeCostOnlyWithoutPrompt)
{
    auto describe = [](const char* text) {
        CStructuredDataText reader;
        reader.initFromText(text);
        Scores::loadScoresDescription(reader);
        setScoreTypeLookup(&aircrafttest::scoreTypes);
    };
    // Given before fly, so that the cost is in force for the whole flight.
    describe("missions { _default { timeCost -1 } }");
    fly(kMission);
    Scores::CMissionResults& results = Scores::getMissionResults();
    // The starting score is set after fly has run its frame, and the total is read straight after,
    // so what is lost later comes from the frames below.
    results.setScores(100.0f);
    const float before = results.getTotalScores();
    // 50 frames of 20 ms make one second of flight. The same span is run again with the prompt
    // open, so the two totals can be compared.
    run(50, 20);
    const float running = results.getTotalScores();
    getPlayerControl()->setPromptState(JGameControl::PromptRestart);
    run(50, 20);
    EXPECT_EQ(results.getTotalScores(), running) << "no cost while a prompt is open";
    EXPECT_LT(running, before) << "the cost runs while no prompt is open";
    // The description is shared between tests; an empty one takes the cost away again. The checks
    // above are EXPECTs, so this line is reached even when they fail.
    describe("missions { }");
}

TEST_F(GameFrame, ExplosionsSkipSideZeroAndShakeNearTheCamera)
{
    JQVGame& game = fly(kMission);
    // An empty country gives side 0. Its echo stays off, so a blast that did reach it would show
    // up as a plain entry in its list.
    CRefPtr<BlastTarget> neutral(new BlastTarget(""));
    neutral->setName("n");
    CRefPtr<BlastTarget> enemy(new BlastTarget("germany"));
    enemy->setName("g");
    enemy->echo = true;
    game.addObject(neutral.get());
    game.addObject(enemy.get());

    Brak::JCamera* camera = game.camera();
    ASSERT_NE(camera, nullptr);
    const CMatrix& m = camera->getWorldMatrix();
    // The fourth row of the world matrix holds the translation, here the camera's place. The
    // blasts are laid out from it because the shake depends on their distance to the camera.
    const V3 eye(m._41, m._42, m._43);
    JFadingNoiseValue* shake = JGameControl::getShakeValue();
    ASSERT_NE(shake, nullptr);

    game.broadcastExplosion(eye + V3(50, 0, 0), 1, 1, 1, nullptr);
    EXPECT_TRUE(neutral->blasts.empty()) << "side 0 gets nothing";
    EXPECT_EQ(enemy->blasts, (std::vector<float>{1, 2})) << "the echo's own blast reached it as well";
    // The cast holds because "late" is the name the echo gives, and it gives it to a BlastTarget.
    auto* late = static_cast<BlastTarget*>(game.findObject("late"));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->blasts, std::vector<float>{2}) << "added during the first walk: only the second reaches it";
    // The blast is 50 from the camera, half of the 100 at which the shake ends, and half of the
    // full intensity is expected.
    EXPECT_NEAR(shake->intensity, 0.5f * 0.17453292f, 1e-6f);

    // The enemy's echo was used up by the first blast, so no nested broadcast can change the shake
    // this time.
    game.broadcastExplosion(eye + V3(0, 0, 100), 1, 1, 1, nullptr);
    EXPECT_EQ(shake->intensity, 0.0f) << "exactly 100 away: the running shake stops";
}

// The level comes from the distance to the camera; it is passed on when it
// changes, and on every frame to a kind that asks for that.
TEST_F(GameFrame, LevelOfDetailFromTheCameraDistance)
{
    JQVGame& game = fly(kMission);
    Brak::JCamera* camera = game.camera();
    ASSERT_NE(camera, nullptr);
    const CMatrix& m = camera->getWorldMatrix();
    const V3 eye(m._41, m._42, m._43);
    struct Case {
        // Measured from the camera's place after fly. The values lie 500 from the nearest limit,
        // so the little the camera moves in a few frames cannot carry a probe into another band.
        float distance;
        bool everyFrame;
        int level;
        // The calls expected over three frames. At 1500 the level changes once, giving {1}; at
        // 3500 it is level 3 from the start, so nothing is passed on, while the same distance with
        // everyFrame gives {3, 3, 3}.
        std::vector<int> levels;
    };
    const Case cases[] = {
        {500, false, 0, {0}},        {1500, false, 1, {1}},       {2500, false, 2, {2}},
        {3500, false, 3, {}},        {500, true, 0, {0, 0, 0}},   {3500, true, 3, {3, 3, 3}},
    };
    // Kept in the order of the cases, as the checks pair the two by index; the references also
    // keep the probes alive for that.
    std::vector<CRefPtr<LodProbe>> probes;
    for (const Case& c : cases) {
        CRefPtr<LodProbe> probe(new LodProbe());
        probe->setName("probe" + std::to_string(probes.size()));
        probe->lodEveryFrame = c.everyFrame;
        probe->position = eye + V3(0, c.distance, 0);
        game.addObject(probe.get());
        probes.push_back(probe);
    }
    run(3, 20);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        EXPECT_EQ(probes[i]->lodLevel, cases[i].level) << "at " << cases[i].distance;
        EXPECT_EQ(probes[i]->levels, cases[i].levels) << "at " << cases[i].distance << " every frame "
                                                       << cases[i].everyFrame;
    }
    // Moving across a band passes the new level once.
    probes[0]->position = eye + V3(0, 1500, 0);
    // Two frames but one new entry: the first passes level 1 on, the second finds it unchanged.
    run(2, 20);
    EXPECT_EQ(probes[0]->levels, (std::vector<int>{0, 1}));
}

TEST_F(GameFrame, TrackedObjectProgress)
{
    JQVGame& game = fly(kMission);
    JGameObject* bridge = game.findObject("bridge");
    // With life and maxLife both 0 the share of life left would be 0 / 0, so this case must be
    // answered without dividing.
    bridge->maxLife = 0.0f;
    bridge->life = 0.0f;
    game.setProgressObject(bridge);
    run(1, 20);
    EXPECT_EQ(game.getProgress(), 0.0f) << "no initial life: progress 0";
    bridge->maxLife = 4.0f;
    bridge->life = 1.0f;
    // Progress is worked out again in a frame: life 1 of maxLife 4 gives 0.25, with no need to set
    // the tracked object a second time.
    run(1, 20);
    EXPECT_FLOAT_EQ(game.getProgress(), 0.25f);
}

// A mission's "run-animation" plays its cut-scene in the game instance
// through the flight's viewport; leaving the game gives the view back.
TEST_F(GameFrame, RunAnimationPlaysInTheGameAndStopsWithIt)
{
    dir.write("T/cut.scn", cutScene());
    dir.write("scenario/preanimated.txt", "cut { sceneFile \"T/cut.scn\" }\n");
    // Emptied once the new file is written and before the flight starts, so that "cut" is not
    // looked up among entries of an earlier test.
    clearPreanimatedTable();
    registerFormulaActions();

    // The condition holds from the start, yet events wait for the second frame: nothing plays
    // after fly, and the cut-scene runs after one more frame.
    JQVGame& game = fly(kMission + "events { cut { formula { when { time-elapsed 0 } "
                                   "{ run-animation \"cut\" 0.5 0.5 90 } } } }");
    Brak::JViewport* viewport = getFlightViewport();
    ASSERT_NE(viewport, nullptr);
    // Remembered before the cut-scene puts its own camera "0cam" in the viewport, as this one has
    // to be back at the end.
    Brak::JCamera* flightCamera = viewport->getCamera();
    EXPECT_EQ(JPreanimated::getPlaying(), nullptr);
    run(1, 20);
    JPreanimated* playing = JPreanimated::getPlaying();
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(playing->getParent(), &game);
    EXPECT_EQ(viewport->getCamera()->getName(), "0cam");

    // The game is still used after it is made invalid, so a reference is held across that.
    CRefPtr<JQVGame> keep(&game);
    game.setInvalid(true);
    EXPECT_EQ(JPreanimated::getPlaying(), nullptr);
    EXPECT_EQ(viewport->getCamera(), flightCamera);
    EXPECT_EQ(getPreanimatedViewport(), nullptr) << "no hold on the flight's viewport";
    clearPreanimatedTable();
    // Takes out the handler put in by registerFormulaActions, so the tests that follow do not
    // inherit it.
    setFormulaActionHandler(nullptr);
}

// The pilot's "AutoaimRadius" sets the player's aim cone in the running
// game: an enemy 0.06 rad off the nose is inside the cone of radius 0
// (0.0785 rad), outside the one of the default 0.5 (0.0458 rad).
TEST_F(GameFrame, ThePilotsAutoaimSettingSetsThePlayersAimCone)
{
    // The synthetic model, with its guns.
    setAircraftSceneLoader(+[](const std::string& name) {
        // rfind from position 0 finds the text at the very start or not at all, so this asks
        // whether the name begins with the aircraft folder. Other names go on to the plain test
        // scenes. The plus sign turns the lambda into a function pointer, which works as it
        // captures nothing.
        return name.rfind("Models/Aircrafts/", 0) == 0 ? model() : aircrafttest::flashScene(name);
    });
    fly(kMission);
    JAircraft* user = aircraftOf("user");
    JAircraft* enemy = aircraftOf("e1");
    ASSERT_NE(user, nullptr);
    ASSERT_NE(enemy, nullptr);
    ASSERT_FALSE(user->guns.empty());
    const float reach = user->guns[0]->getItem()->maxDistance;
    // The settings are shared, so the value found here is put back at the end.
    const float radius = getGameSettings().AutoaimRadius;
    struct Case {
        float setting;
        bool taken;
    };
    // The default comes first and again last: the enemy must be taken when the cone widens and
    // dropped when it narrows, all within one running flight.
    for (const Case c : {Case{0.5f, false}, Case{0.0f, true}, Case{0.5f, false}}) {
        SCOPED_TRACE(c.setting);
        getGameSettings().AutoaimRadius = c.setting;
        // Beside the nose at half the guns' reach, flying alongside, for a
        // few frames (its parts' places follow a frame late).
        for (int frame = 0; frame < 3; ++frame) {
            const V3 nose = user->flight.nose;
            V3 side = nose.cross(V3(0, 1, 0));
            // The cross product with the up axis is shorter than 1 unless the nose is level.
            // Without this scaling the angle below would come out smaller than 0.06.
            side = side * (1.0f / side.getLength());
            // Nose and side are unit vectors at right angles, so cos and sin of 0.06 blend them
            // into a direction 0.06 rad off the nose. Half the reach then puts the enemy well
            // within range, leaving the angle to decide.
            enemy->position = user->position + (nose * std::cos(0.06f) + side * std::sin(0.06f)) * (reach * 0.5f);
            // With equal velocities the two keep their places to each other during the frame, so
            // the angle hardly changes.
            enemy->velocity = user->velocity;
            run(1, 20);
        }
        const V3 to = enemy->position - user->position;
        const V3& f = user->flight.nose;
        // Measured anew, as both aircraft have moved. The length of the cross product against the
        // dot product gives the angle without scaling either vector, and stays exact for small
        // angles.
        const float angle = std::atan2(to.cross(f).getLength(), to.x * f.x + to.y * f.y + to.z * f.z);
        // The limits 0.05 and 0.07 lie between the two cones, 0.0458 and 0.0785, so the setting
        // alone decides whether the enemy is taken.
        ASSERT_GT(angle, 0.05f);
        ASSERT_LT(angle, 0.07f);
        EXPECT_EQ(user->getTarget() == enemy, c.taken) << "angle " << angle;
    }
    getGameSettings().AutoaimRadius = radius;
}

// Every particle description a flight can show is read when it sets up: a
// broken one stops the set-up there, naming itself, not the first time it
// is shown.
TEST_F(GameFrame, ParticleDescriptionsAreReadAtSetUp)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Particle {\n Emit { Delay x } }", "air_explosion.txt\", line 2, column 16 - Float expected"},
        {"Material \"none_mat.txt\" Particle { }", "Can not open resource file \"particles/none_mat.txt\""},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        dir.write("particles/air_explosion.txt", text);
        std::string error;
        try {
            fly(kMission);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // When nothing is thrown the error stays empty and the search fails, so a set-up that goes
        // through is caught here too.
        EXPECT_NE(error.find(message), std::string::npos) << error;
        releaseCurrentFlight();
        // The set-up broke off part way; the flight and the mission state are both taken out
        // before the next case starts one.
        installMissionState(nullptr);
    }
}

// An aircraft type the aircraft table lacks stops the set-up naming the
// file and line that gave it (the mission's pilot, or the fly settings for
// the user's aircraft) and the table.
TEST_F(GameFrame, AnUnknownAircraftTypeNamesTheLineThatGaveItAndTheTable)
{
    dir.write("Scenario/aircrafts.txt", aircrafttest::testTable());
    clearAircraftParameters();
    // Read again from the file just written, so that the types known to the flight and the file
    // name quoted in the messages belong together.
    loadAircraftParameters();
    ASSERT_NE(aircraftTableFileName().find("aircrafts.txt"), std::string::npos) << aircraftTableFileName();
    const std::string table = " (the types of \"" + aircraftTableFileName() + "\")";
    const struct {
        const char* what;
        std::string fly;
        std::string body;
        std::string error;
    } cases[] = {
        {"a pilot of the mission", "Name m1",
         "region map1 country britain { " + std::string(kUser) + " }\ncountry germany {\n"
         "  pilot e1 { zeppelin 0 0 0.25 800 0.5 0 0 1 } }",
         "m1.txt\", line 4 - Unknown aircraft type \"zeppelin\"" + table},
        {"the user's aircraft in the fly settings", "Name m1\r\nUserAircraft zeppelin", kMission,
         "fly_settings.txt\", line 2 - Unknown aircraft type \"zeppelin\"" + table},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written for both cases, as the first must not meet the settings of another. In the
        // second the mission holds valid types, so the unknown one can come from the settings
        // alone.
        dir.write("fly_settings.txt", c.fly);
        std::string error;
        try {
            fly(c.body);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        releaseCurrentFlight();
        installMissionState(nullptr);
    }
}

// What the mission names for a flight's start is there when the flight
// sets up, or the set-up stops naming the mission's line and the name: the
// airfield object and its node of a pilot's start, a vessel's type.
TEST_F(GameFrame, AMissingStartOrShipTypeNamesTheMissionLine)
{
    // A readable model that has n1, g and n2 but no "high": it gets past the opening of the file
    // and fails at the first missing node.
    dir.write("Models/Ships/bare.scn", buildingScene());
    const std::string head = "region map1 country britain {\n";
    const struct {
        const char* what;
        std::string body;
        // An empty text means that the set-up must succeed; the last case uses the same airfield
        // with a node it does have.
        std::string error;
    } cases[] = {
        {"no airfield object", head + "  pilot user { testplane airdromepos nofield n1 } }",
         "m1.txt\", line 3 - No object with name \"nofield\""},
        {"no node on the airfield", head + "  pilot user { testplane airdromepos depot nonode } }",
         "m1.txt\", line 3 - No node \"nonode\" in the model of \"depot\""},
        {"no ship model", head + std::string(kUser) + " }\ncountry germany {\n  vessel boat1 { noboat 0 0 0.5 0.5 60 0.5 } }",
         "m1.txt\", line 5 - Ship type \"noboat\": Can not open resource file \"Models/Ships/noboat.scn\""},
        // A model without the levels of detail a ship has: named with the model.
        {"a ship model without its nodes",
         head + std::string(kUser) + " }\ncountry germany {\n  vessel boat1 { bare 0 0 0.5 0.5 60 0.5 } }",
         "m1.txt\", line 5 - Ship type \"bare\": File \"Models/Ships/bare.scn\" - No such object - \"high\""},
        {"the airfield's node", head + "  pilot user { testplane airdromepos depot n1 } }", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        try {
            fly(c.body);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            ASSERT_NE(aircraftOf("user"), nullptr);
            EXPECT_TRUE(aircraftOf("user")->missionPilot->airdromePlaced);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        releaseCurrentFlight();
        installMissionState(nullptr);
    }
}

TEST_F(GameFrame, TickAndTearDown)
{
    JQVGame& game = fly(kMission);
    const int before = game.gameTimeMs();
    // The argument is in milliseconds: 30 moves gameTimeMs by 30, and gameTime gives the same
    // clock in seconds.
    game.tick(30);
    EXPECT_EQ(game.gameTimeMs(), before + 30);
    EXPECT_FLOAT_EQ(game.gameTime(), float(before + 30) * 0.001f);
    // The cast picks the base that the accessor returns, so pointers of one type are compared; the
    // game is both mission state and game world.
    EXPECT_EQ(getMissionState(), static_cast<IMissionState*>(&game)) << "the flight installs its game";
    EXPECT_EQ(getGameWorld(), static_cast<IGameWorld*>(&game));

    // Held so that the game can be looked at once it is invalid and then outlasts the flight's
    // release.
    CRefPtr<JQVGame> keep(&game);
    JGameControl* control = getPlayerControl();
    ASSERT_NE(control, nullptr);
    game.setInvalid(true);
    EXPECT_FALSE(getGameClock()->isRunning());
    // Making the game invalid puts its objects in a gone state but does not take away the list,
    // which can still be walked.
    for (const auto& obj : game.objects())
        EXPECT_TRUE(JGameObject::isGone(obj->lifeState)) << obj->getName();

    // The flight's tear-down takes the game out, though it lives on.
    releaseCurrentFlight();
    EXPECT_EQ(getMissionState(), nullptr);
    EXPECT_EQ(getGameWorld(), nullptr);
    EXPECT_EQ(getPlayerControlView(), nullptr);
}

} // namespace

namespace {

using namespace gametest;

class GameWalk : public GameFixture {};

// A handler that takes another object out while the frame walks the list:
// it leaves once the walk ends, and nothing is freed under the walk.
TEST_F(GameWalk, RemovalDuringTheWalkWaitsForItsEnd)
{
    JQVGame& game = fly(kMission);
    JGameObject* bridge = game.findObject("bridge");
    // Unlike the bridge, which stays listed, the depot leaves the game, so a reference is needed
    // to look at it afterwards.
    CRefPtr<JGameObject> depot(game.findObject("depot"));
    // Called from inside the frame's walk, when the bridge is found destroyed; an immediate
    // removal would change the list being walked.
    CHookToken token = game.OnGODisabled.hook([&](JGameObject* obj) {
        if (obj == bridge)
            game.removeObject(depot.get());
    });
    bridge->lifeState = LifeState::Destroyed;
    run(1, 20);
    EXPECT_EQ(game.findObject("depot"), nullptr);
    EXPECT_TRUE(game.isFinished("depot"));
    for (const auto& obj : game.objects())
        EXPECT_NE(obj.get(), depot.get());
    EXPECT_NE(depot->getParent(), &game);
    // Drops the test's hold and runs one more frame, which would trip over a pointer to the depot
    // left behind in the game.
    depot = nullptr;
    run(1, 20);
}

} // namespace
