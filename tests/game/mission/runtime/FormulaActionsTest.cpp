// The formula actions and player-control queries over the fakes: the
// player control, the HUD, the flight, the mission state and the terrain.
#include "game/mission/control/ControlFixture.h"
#include "game/mission/formula/FormulaText.h"

#include "game/mission/camera/CameraValues.h"
#include "game/mission/runtime/FormulaActions.h"
#include "game/mission/tasks/Task.h"
#include "game/support/FakeAircraft.h"
#include "game/support/FakeTerrain.h"

#include "engine/core/files/PlainMappedFile.h"
#include "engine/render/shell/LocaleStrings.h"
#include "platform/win32/FileApi.h"

#include <cmath>
#include <functional>

using Brak::CRefPtr;
using Brak::CVector3;
using formulatest::parse;

namespace controltest {
namespace {

// Feeds lines of mission formula text to the parser, evaluates them and checks what reaches the
// player control and the fake HUD, flight, mission and world. Actions are judged by what the fakes
// recorded, queries by the boolValue of the node that run hands back. SetUp registers the action
// handler and enters two objects that the texts call by name, "user" for the player's aircraft and
// "depot". The fakes keep adding to their records within a test, so several checks clear them or
// count on the order of the lines.
class FormulaActionsTest : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        registerFormulaActions();
        JTask::registerSeams();
        JGameControl::resetCameraValues();
        strings.child("unused");
        mission.strings = &strings;
        make();
        a = player();
        a->position = {0.0f, 500.0f, 0.0f};
        // The matrix is held apart from the position, so both are set to the same place.
        a->setTransform(Brak::CMatrix::createTranslation(a->position));
        a->velocity = {0.0f, 0.0f, 80.0f};
        mission.world.player = a;
        mission.world.add("user", a);
        mission.user = a;
        depot = new gametest::FakeAircraft();
        // The depot uses the aircraft fake for its fields, but its kind keeps it from counting as
        // an aircraft; the explosion test relies on that.
        depot->kind = ObjectKind::None;
        depot->position = {100.0f, 0.0f, 200.0f};
        mission.world.add("depot", depot.get());
    }
    void TearDown() override
    {
        // The handler is a global, so it is taken out before the objects it works on are torn
        // down.
        setFormulaActionHandler(nullptr);
        control->releaseCameraRig();
        ControlFixture::TearDown();
    }
    // Parses and evaluates inside once; the node after it.
    CRefPtr<JFormula> run(const std::string& inside)
    {
        // The counted pointer is returned so that the node is still alive when a caller reads
        // boolValue from it.
        CRefPtr<JFormula> formula = parse(inside);
        formula->evaluate();
        return formula;
    }

    CLocaleStrings strings;
    // Flat ground at height 20. An altitude in a text is measured from it, so 100 ends up at 120
    // and 50 at 70.
    gametest::FakeTerrain terrain{[](float, float) { return 20.0f; }};
    JAircraft* a = nullptr;
    // Holds its own reference, so the depot can still be looked at after a test has removed it
    // from the mission.
    CRefPtr<gametest::FakeAircraft> depot;
};

TEST_F(FormulaActionsTest, SendMessageColoursFlagAndSpokenFile)
{
    // Indices 0 to 5 have colours of their own; 9 stands for an index outside the table and gives
    // opaque white.
    const std::pair<int, std::uint32_t> colours[] = {{0, 0xFFF2ED96u}, {1, 0xFF00FFFFu}, {2, 0xFF6DCB76u},
                                                     {3, 0xFFFF00FFu}, {4, 0xFFFF0000u}, {5, 0xFF0080FFu},
                                                     {9, 0xFFFFFFFFu}};
    for (const auto& [index, argb] : colours) {
        hud.messages.clear();
        run("send-message " + std::to_string(index) + " demo_intro false");
        ASSERT_EQ(hud.messages.size(), 1u) << index;
        EXPECT_EQ(hud.messages[0].second, argb) << index;
        EXPECT_EQ(hud.messages[0].first, "demo_intro") << "a missing key shows itself";
    }
    EXPECT_EQ(hud.fadeSkips, 0);
    EXPECT_EQ(mission.world.removals.size(), 7u) << "one spoken copy each, scheduled for removal";

    // The text from the table; the flag skips the fades; the colour and
    // flag arguments are read as they stand, never evaluated.
    CStructuredDataText reader(new formulatest::JNamedText("demo_depot \"The depot is down.\"", "Locale/MisStrings.txt"));
    strings.load(reader);
    hud.messages.clear();
    // Makes mission-failed true, so that evaluating the flag would skip the fades. In any other
    // state the formula would be false and the check would prove nothing.
    mission.state = MissionState::Failed;
    run("send-message 1 demo_depot { mission-failed }");
    ASSERT_EQ(hud.messages.size(), 1u);
    EXPECT_EQ(hud.messages[0].first, "The depot is down.");
    EXPECT_EQ(hud.fadeSkips, 0) << "the flag's formula was evaluated";
    run("send-message 1 demo_depot true");
    EXPECT_EQ(hud.fadeSkips, 1);
    run("set-title demo_depot");
    EXPECT_EQ(hud.subtitles, std::vector<std::string>{"The depot is down."});
}

TEST_F(FormulaActionsTest, CameraActionsAndQueries)
{
    control->buildCameraRig(a);
    struct CCase {
        int argument;
        int mode;
    };
    // The argument counts from 1 and the mode from 0, so 2 gives mode 1 and 7 gives mode 6. The
    // rows 5, 6 and 0 come after 7 on purpose: they must leave its mode 6 standing.
    for (const CCase c : {CCase{2, 1}, CCase{3, 2}, CCase{4, 3}, CCase{7, 6}, CCase{5, 6}, CCase{6, 6}, CCase{0, 6}}) {
        run("set-camera " + std::to_string(c.argument));
        EXPECT_EQ(control->getCameraMode(), c.mode) << c.argument;
    }
    control->setCameraMode(2);
    // The query counts from 1 like set-camera, so in mode 2 it is 3 that answers true.
    EXPECT_FALSE(run("cam-active 1")->boolValue);
    EXPECT_TRUE(run("cam-active 3")->boolValue);
    control->setCameraMode(0);
    EXPECT_TRUE(run("cam-active 1")->boolValue);
    // 2147483648 is one more than an int can hold. It must give false and not wrap round to some
    // valid mode.
    EXPECT_FALSE(run("cam-active 2147483648")->boolValue);
    // The argument is the state asked about: no bomb view is shown, so asking for false answers
    // true.
    EXPECT_TRUE(run("bview-active false")->boolValue);
    EXPECT_TRUE(run("console-full 0")->boolValue);

    run("point-camera depot 4 300.0");
    EXPECT_EQ(control->getCameraMode(), 9);
    // The text gives seconds and the timer counts milliseconds, so 4 becomes 4000.
    EXPECT_EQ(control->getCameraTimer(), 4000);
    // Back to an ordinary mode, so that the change made by the next action can be seen.
    control->setCameraMode(2);
    run("follow-camera depot 2 150.0");
    EXPECT_EQ(control->getCameraMode(), 10);
    EXPECT_EQ(JGameControl::getTargetValue()->getTarget(), depot.get());
    EXPECT_EQ(JGameControl::getTargetValue()->maxDistance, 150.0f);
    // A missing object: nothing, and no error.
    control->setCameraMode(2);
    run("point-camera nowhere 4 300.0");
    run("follow-camera nowhere 4 300.0");
    EXPECT_EQ(control->getCameraMode(), 2);
}

TEST_F(FormulaActionsTest, FlightAndMissionActions)
{
    struct CCase {
        const char* text;
        std::function<void()> check;
    };
    // Times in seconds become whole milliseconds: 2.5 gives 2500, and 1e12 either way is held at
    // the ends of the int range. The lowest int is written as -2147483647 - 1 because 2147483648
    // alone does not fit an int. The rows share one fixture and run in order, so the checks look
    // at the last entry or at a list that only one row fills.
    const std::vector<CCase> cases = {
        {"start-timer 2.5", [&] { EXPECT_EQ(hud.missionTimers.back(), 2500); }},
        {"start-timer 1e12", [&] { EXPECT_EQ(hud.missionTimers.back(), 2147483647); }},
        {"start-timer -1e12", [&] { EXPECT_EQ(hud.missionTimers.back(), -2147483647 - 1); }},
        {"switch-mission next", [&] { EXPECT_EQ(flight.missions.back(), std::make_pair(std::string("next"), 8.0f)); }},
        {"decrease-progress 0.25", [&] { EXPECT_FLOAT_EQ(mission.progressValue, -0.25f); }},
        {"set-autohide-mes false", [&] { EXPECT_EQ(hud.fadesRunning.back(), false); }},
        {"no-skip-io true", [&] { EXPECT_EQ(mission.flags["noskip"], 1); }},
        {"set-track-progress-obj depot", [&] { EXPECT_EQ(mission.progressObject, depot.get()); }},
        {"set-visible depot true", [&] { EXPECT_TRUE(depot->visible); }},
        {"del-sounds", [&] { EXPECT_EQ(mission.soundRemovals, 1); }},
        {"show-bombview true", [&] { EXPECT_TRUE(control->isBombViewShown()); }},
        // A key missing from the table shows itself, as messages do.
        {"set-title missing_key", [&] { EXPECT_EQ(hud.subtitles, std::vector<std::string>{"missing_key"}); }},
        {"run-animation plane_crash 0.5 0.25 90", [&] {
             ASSERT_EQ(mission.animations.size(), 1u);
             EXPECT_EQ(mission.animations[0].first, "plane_crash");
             // Places in the text are fractions of the map, so 0.5 is multiplied by mapScale. The
             // text gives no height, and the animation is put on the ground at 20.
             EXPECT_NEAR(mission.animations[0].second._41, 0.5f * terrain.mapScale, 1e-3f);
             EXPECT_NEAR(mission.animations[0].second._42, 20.0f, 1e-3f);
         }},
        {"disable-go depot", [&] { EXPECT_EQ(mission.removed.count("depot"), 1u); }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        run(c.text);
        c.check();
    }
}

TEST_F(FormulaActionsTest, SwitchEpisodeAndReposition)
{
    run("switch-episode 0.5 100 0.25");
    const CVector3<float> dest(0.5f * terrain.mapScale, 120.0f, 0.25f * terrain.mapScale);
    EXPECT_EQ(mission.vectors["user_dest"], dest);
    const CVector3<float> velocity = mission.vectors["user_velocity"];
    // The expected direction leaves out the height, so the velocity stays level although the
    // destination lies 380 below the aircraft.
    CVector3<float> flat(dest.x - a->position.x, 0.0f, dest.z - a->position.z);
    flat.normalize();
    EXPECT_NEAR(velocity.x, flat.x * a->getParameters().cruisVel, 1e-3f);
    EXPECT_NEAR(velocity.y, 0.0f, 1e-6f);
    EXPECT_EQ(flight.userLocks, 1);

    // Straight below: the aircraft's forward vector, never NaN.
    a->position = {dest.x, 900.0f, dest.z};
    run("switch-episode 0.5 100 0.25");
    const CVector3<float> down = mission.vectors["user_velocity"];
    EXPECT_TRUE(std::isfinite(down.x) && std::isfinite(down.y) && std::isfinite(down.z));
    EXPECT_NEAR(down.getLength(), a->getParameters().cruisVel, 1e-2f);

    // A direction of 0 0 0 has the same trouble with length 0; the speed must still come out as
    // maxVel, not the cruising speed used above.
    run("repos-plane user 0.1 50 0.2 0 0 0");
    EXPECT_TRUE(std::isfinite(a->velocity.x) && std::isfinite(a->velocity.z));
    EXPECT_NEAR(a->velocity.getLength(), a->getParameters().maxVel, 1e-2f);
    // The direction 3 0 4 has length 5, which gives shares of 0.6 and 0.8 of maxVel.
    run("repos-plane user 0.1 50 0.2 3 0 4");
    EXPECT_NEAR(a->velocity.x, 0.6f * a->getParameters().maxVel, 1e-2f);
    EXPECT_NEAR(a->velocity.z, 0.8f * a->getParameters().maxVel, 1e-2f);
    EXPECT_NEAR(a->position.y, 70.0f, 1e-3f);

    run("show-final-text 0 10 0 0 0 0");
    EXPECT_EQ(hud.wideScreenFades, 1);
    EXPECT_TRUE(std::isfinite(mission.vectors["user_velocity"].x));
}

TEST_F(FormulaActionsTest, TasksExplosionsQueriesAndNoOps)
{
    // After the object come groups of three: the kind of task, its target and its value. The new
    // list takes the place of the old one, so a line with no groups empties it.
    run("replace-tasks depot destroy tank 1.5 destroy bridge 2");
    ASSERT_EQ(depot->tasks.size(), 2u);
    EXPECT_EQ(depot->tasks[0]->targetName, "tank");
    EXPECT_FLOAT_EQ(depot->tasks[1]->value, 2.0f);
    run("replace-tasks depot");
    EXPECT_TRUE(depot->tasks.empty());

    run("explode depot");
    EXPECT_EQ(depot->explosionKind, 0) << "aircraft only";
    run("explode user");
    EXPECT_EQ(a->explosionKind, 2);

    // A miss leaves the used actions alone, but a hit clears the whole list, "up" included, and
    // not just the action asked for.
    mission.usedActions = {"fire", "up"};
    EXPECT_FALSE(run("key-pressed gears")->boolValue);
    EXPECT_EQ(mission.usedActions.size(), 2u);
    EXPECT_TRUE(run("key-pressed fire")->boolValue);
    EXPECT_TRUE(mission.usedActions.empty());

    // add-bonus keeps the node's value; nothing missing raises.
    CRefPtr<JFormula> bonus = parse("add-bonus");
    bonus->boolValue = true;
    bonus->evaluate();
    EXPECT_TRUE(bonus->boolValue);
    // These lines name an object that does not exist, save drop-bomb's kin with extra arguments,
    // and must pass without an error and without starting an animation.
    for (const char* text : {"drop-bomb nowhere", "set-maneuvering nowhere true", "hide-subbuilding nowhere x",
                             "run-ps fire.txt nowhere", "set-animation nowhere a b 0", "run-animation-at nowhere a 0",
                             "enable-sound true engine nowhere", "is-train-stopping nowhere", "set-visible nowhere true"})
        EXPECT_NO_THROW(run(text)) << text;
    EXPECT_TRUE(mission.animations.empty());
}

// The cut-scene actions do not hide the errors of the cut-scene files:
// the frame ends with them, as with any other broken file.
TEST_F(FormulaActionsTest, CutSceneFileErrorsPassTheAction)
{
    const std::string error = "File \"scenario/preanimated.txt\", line 14, column 1 - Section is expected";
    // Makes the fake mission raise this text from its animation calls.
    mission.animationError = error;
    for (const char* text : {"run-animation intro 0.5 0.5 0", "run-animation-at depot intro 0",
                             "set-animation depot part intro 0"}) {
        SCOPED_TRACE(text);
        try {
            run(text);
            // Records the failure without leaving the test, so the remaining actions are still
            // tried.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), error);
        }
    }
    // The fake notes the call before it raises, so three entries show that the three actions each
    // got as far as the mission.
    EXPECT_EQ(mission.animations.size(), 3u);
}

TEST_F(FormulaActionsTest, DemoMissionEventsLookAtTheDepotAndReportItsLoss)
{
    // The mission's strings through the locale reader.
    const std::string path = std::string(BRAK_DEMO_DATA_DIR) + "/locale/MisStrings.txt";
    CRefPtr<JPlainMappedFile> file;
    JPlainMappedFile::open(file, path.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    CStructuredDataText reader(file.get());
    CLocaleStrings demo;
    demo.load(reader);
    EXPECT_FALSE(demo.get("demo_intro").empty());
    EXPECT_FALSE(demo.get("demo_depot").empty());
    // From here on, messages are looked up in the demo's own table instead of the fixture's.
    mission.strings = &demo;

    auto formulas = formulatest::demoMissionFormulas();
    // Both are references into the map above, which has to stay alive while they are evaluated.
    JFormula& look = *formulas.at("events/look");
    JFormula& depotDown = *formulas.at("events/depot_down");
    control->buildCameraRig(a);
    control->setCameraMode(2);
    // The look waits for mission time 1: at 0.5 the mode stays as it was, at 1.0 it becomes 9 with
    // a timer of 1000 ms.
    mission.time = 0.5f;
    look.evaluate();
    EXPECT_EQ(control->getCameraMode(), 2);
    mission.time = 1.0f;
    look.evaluate();
    EXPECT_EQ(control->getCameraMode(), 9);
    EXPECT_EQ(control->getCameraTimer(), 1000);
    // A second later the view is back.
    frame(990);
    EXPECT_EQ(control->getCameraMode(), 9);
    frame(10);
    EXPECT_EQ(control->getCameraMode(), 2);

    // Evaluated once while the depot stands, to show that the loss alone brings the message.
    depotDown.evaluate();
    EXPECT_TRUE(hud.messages.empty());
    mission.remove("depot");
    depotDown.evaluate();
    ASSERT_EQ(hud.messages.size(), 1u);
    EXPECT_EQ(hud.messages[0].first, demo.get("demo_depot"));
    // The opaque red of colour index 4 in the table of the first test.
    EXPECT_EQ(hud.messages[0].second, 0xFFFF0000u);
    EXPECT_EQ(control->getCameraMode(), 2) << "set-camera 3 is the chase view";
}

} // namespace
} // namespace controltest
