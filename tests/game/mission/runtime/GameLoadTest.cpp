// Loading a mission into the game instance: the optional keys, the file
// choice, the country sections and their errors, the region objects and
// their settlement points, the mission strings, and the named values a
// restart clears.
#include "GameFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/values/AlphaController.h"
#include "engine/world/terra/Terra.h"

#include "engine/core/text/FormatString.h"
#include "game/mission/scores/ScoresDescription.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "support/ErrorMessage.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace gametest;

class GameLoad : public GameFixture {};

// A second game read in the same process starts with no roads or
// settlement groups and leaves the first game's alone.
TEST_F(GameLoad, EachGameKeepsItsOwnRoadsAndGroups)
{
    const std::string user = std::string("country britain { ") + kUser + " }";
    CRefPtr<JQVGame> first = load(user);
    CRefPtr<JQVGame> second = load("region map1 " + user);
    EXPECT_NE(first->getRoadMap().get("rb"), nullptr);
    EXPECT_EQ(second->getRoadMap().get("rb"), nullptr);
    EXPECT_EQ(first->getSettlementGroups().count("hall"), 1u);
    EXPECT_EQ(first->getSettlementGroups().count("depot"), 0u);
    EXPECT_EQ(second->getSettlementGroups().count("hall"), 0u);
    EXPECT_EQ(second->getSettlementGroups().count("depot"), 1u);
    EXPECT_EQ(second->roads(), &second->getRoadMap()) << "the objects reach the game's own roads";
    installMissionState(nullptr);
}

TEST_F(GameLoad, OptionalKeysAndFileChoice)
{
    struct Case {
        const char* name;
        std::string body;
        bool commonMap;
        std::function<void(JQVGame&)> check;
    };
    const std::string user = std::string("country britain { ") + kUser + " }";
    const Case cases[] = {
        {"no tracks", user, false,
         [](JQVGame& g) {
             EXPECT_EQ(g.getTracks(), std::vector<int>{32});
             EXPECT_EQ(g.getRegion(), "britain");
             EXPECT_NE(g.findObject("hall"), nullptr) << "the britain objects";
             EXPECT_NE(g.getRoadMap().get("rb"), nullptr) << "the britain road description";
         }},
        {"tracks, region, home", "tracks { 201 202 } region map1 home depot " + user, false,
         [](JQVGame& g) {
             EXPECT_EQ(g.getTracks(), (std::vector<int>{201, 202}));
             EXPECT_EQ(g.getRegion(), "map1");
             EXPECT_EQ(g.getHome(), "depot");
             EXPECT_NE(g.findObject("depot"), nullptr);
             EXPECT_EQ(g.findObject("hall"), nullptr);
             EXPECT_EQ(g.getRoadMap().get("rb"), nullptr) << "a game's roads are its region's alone";
         }},
        {"common map", "region map1 " + user, true,
         [](JQVGame& g) {
             JGameObject* common = g.findObject("common");
             ASSERT_NE(common, nullptr);
             EXPECT_EQ(common->country, Country::Britain) << "the common map's buildings are british";
             EXPECT_EQ(g.findObject("depot"), nullptr);
             EXPECT_NE(g.getRoadMap().get("rc"), nullptr);
         }},
        {"empty unknown section", user + " foo { } bar baz { }", false,
         [](JQVGame& g) { EXPECT_NE(g.findObject("hall"), nullptr); }},
        {"unknown kind without a block", "country britain { tank t1 " + std::string(kUser) + " }", false,
         [](JQVGame& g) { EXPECT_EQ(g.getPilots().all().size(), 1u); }},
    };
    // Each game reads its region's roads after another region's game.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlightSettings settings;
        settings.commonMap = c.commonMap;
        CRefPtr<JQVGame> game = load(c.body, settings);
        EXPECT_EQ(gametest::currentGame(), game.get());
        EXPECT_EQ(getGameWorld(), game.get());
        EXPECT_EQ(getMissionState(), game.get());
        c.check(*game);
        installMissionState(nullptr);
    }
}

TEST_F(GameLoad, Errors)
{
    const std::string user = kUser;
    const std::pair<std::string, std::string> cases[] = {
        {"region map1 tracks { 1 } country britain { " + user + " }",
         "Attempt to leave section before all data is read"},
        {"region map1 country britain { " + user + " settlementgroup x { } }", "No building with name x!"},
        {"region map1 country germany { vessel boat { gunboat 0 0 0.5 0.5 60 0.5 } settlementgroup boat { } } "
         "country britain { " + user + " }",
         "No building with name boat!"},
        // A second object of a name, in the mission or among the region's buildings.
        {"region map1 country germany { vessel boat { gunboat 0 0 0.5 0.5 60 0.5 } } country britain {\n"
         "vessel boat { gunboat 0 0 0.5 0.5 60 0.5 } " + user + " }",
         "line 2, column 12 - Name \"boat\" is taken by another object"},
        {"region map1 country germany { vehicle depot { car } } country britain { " + user + " }",
         "line 1, column 44 - Name \"depot\" is taken by another object"},
        // A second pilot of a name, or a pilot and an object of one name (the
        // pilot's aircraft goes by it).
        {"country britain { " + user + "\n" + user + " }", "line 2, column 11 - Name \"user\" is taken by another pilot"},
        {"country britain { " + user + " } country germany { pilot e1 { testplane 0 0 0.5 1000 0.5 0 0 1 } }\n"
         "country germany { pilot e1 { testplane 0 0 0.5 1000 0.5 0 0 1 } }",
         "line 2, column 27 - Name \"e1\" is taken by another pilot"},
        {"region map1 country germany { pilot depot { testplane 0 0 0.5 1000 0.5 0 0 1 } } country britain { " + user +
             " }",
         "line 1, column 42 - Name \"depot\" is taken by another object"},
        {"region map1 country britain { " + user + " vessel user { gunboat 0 0 0.5 0.5 60 0.5 } }",
         "line 1, column 90 - Name \"user\" is taken by another pilot"},
        // Two bases of a name in the region's objects file.
        {"region dup country britain { " + user + " }",
         "obj_dup.txt\", line 2, column 6 - Name \"depot\" is taken by another object"},
        // A base whose scene is not there, at the objects file's line.
        {"region ghost country britain { " + user + " }",
         "obj_ghost.txt\", line 2, column 20 - Can not open resource file \"T/none.scn\""},
        {"country britain { pilot user { } }", "No name specified!"},
        {"country britain { " + user + " vehicle v { car road x } }", "line 1, column 82 - No vehicles with name car!"},
        {"country britain { " + user + " } stray", "Section is expected"},
        {"country britain { tank t1 { } " + user + " }", "Opening section while data is expected"},
        {"country britain { pilot e1 { testplane 0 0 0.5 1000 0.5 0 0 1 } }",
         "File \"\" - No user pilot in mission \"t\""},
        // A region whose files are missing is refused at its name.
        {"region nowhere " + user, "line 1, column 15 - Region \"nowhere\" has no file \"terra/Objects/obj_nowhere.txt\""},
    };
    dir.write("terra/Objects/obj_dup.txt", "depot { \"T/house.scn\" 0 0 0.5 0.5 90 }\n"
                                           "depot { \"T/house.scn\" 1 0 0.25 0.5 0 }\n");
    dir.write("terra/Objects/obj_ghost.txt", "depot { \"T/house.scn\" 0 0 0.5 0.5 90 }\n"
                                             "shed { \"T/none.scn\" 1 0 0.25 0.5 0 }\n");
    dir.write("terra/Roads/roads_ghost.txt", "");
    dir.write("scenario/Roads/roadsdesc_ghost.txt", "");
    dir.write("terra/Roads/roads_dup.txt", "");
    dir.write("scenario/Roads/roadsdesc_dup.txt", "");
    FlightSettings settings;
    settings.missionName = "t";
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        EXPECT_THAT(loadError(body, settings), ::testing::HasSubstr(message));
        EXPECT_EQ(gametest::currentGame(), nullptr) << "a failed load leaves no game";
        EXPECT_EQ(getGameWorld(), nullptr);
    }
    // A building the region lacks names the objects file it was looked up in.
    EXPECT_THAT(loadError("region map1 country britain { " + user + " settlementgroup x { } }", settings),
                ::testing::MatchesRegex("File \"\", line 1, column [0-9]+ - No building with name x! "
                                        "\\(the buildings of \".*terra/Objects/obj_map1\\.txt\"\\)"));
}

// What mission formulas name is read when the mission loads, not when they
// run: an effect, a cut-scene and what the cut-scene reads. Each is refused
// at the mission's line that names it, and the table's line that led on.
TEST_F(GameLoad, FormulaNamesAreReadAtLoad)
{
    dir.write("T/cut.scn", cutScene());
    dir.write("particles/fire.txt", "Particle { }\n");
    dir.write("particles/bad.txt", "Particle {\n Emit { Delay x } }\n");
    dir.write("scenario/preanimated.txt", "cut { sceneFile \"T/cut.scn\" particles { 0cam \"fire.txt\" 1 } }\n"
                                          "noscene { sceneFile \"T/none.scn\" }\n"
                                          "noeffect { sceneFile \"T/cut.scn\"\n"
                                          "  particles { 0cam \"fire.txt\" 1 0cam \".txt\" 2 } }\n");
    clearPreanimatedTable();
    const std::string mission = "region map1 country britain { " + std::string(kUser) +
                                " }\nevents { e { formula { when { time-elapsed 0 }\n";
    const std::pair<std::string, std::string> cases[] = {
        {"{ run-ps \"gone.txt\" depot }", "line 3, column 20 - Can not open resource file \"particles/gone.txt\""},
        {"{ run-ps bad.txt depot }", "bad.txt\", line 2, column 16 - Float expected"},
        {"{ run-animation nowhere 0 0 0 }",
         "line 3, column 24 - No such pre-animated scene - \"nowhere\" in \"[^\"]*scenario/preanimated.txt\""},
        {"{ run-animation-at depot noscene 0 }",
         "line 3, column 33 - File \"[^\"]*scenario/preanimated.txt\", line 2 - Can not open resource file \"T/none.scn\""},
        {"{ set-animation depot part noeffect 0 }",
         "line 3, column 36 - File \"[^\"]*scenario/preanimated.txt\", line 4 - Can not open resource file \"particles/.txt\""},
        {"{ run-ps fire.txt depot } { run-animation cut 0 0 0 }", ""},
    };
    for (const auto& [action, message] : cases) {
        SCOPED_TRACE(action);
        const std::string error = loadError(mission + action + " } } }");
        if (message.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_THAT(error, ::testing::ContainsRegex(message));
        installMissionState(nullptr);
    }
    clearPreanimatedTable();
}

// An object "is-destroyed" names must be in the mission or its region (the
// objective could never be met otherwise), wherever the formula stands; it
// is refused at the mission's line naming the object. An object that comes
// later in the file counts.
TEST_F(GameLoad, IsDestroyedNamesAnObjectOfTheMission)
{
    const std::string user = "region map1 country britain { " + std::string(kUser) + " }\n";
    const std::string enemy = "country germany { pilot e1 { testplane 0 0 0.5 1000 0.5 0 0 1 } }\n";
    const std::pair<std::string, std::string> cases[] = {
        {user + "objectives { and { is-destroyed \"depot\" } { is-destroyed \"nothere\" } }",
         "File \"\", line 2 - No object with name \"nothere\""},
        {user + "failure { true }\nevents { e { formula { when { is-destroyed user e2 } { set-camera 3 } } } }",
         "File \"\", line 3 - No object with name \"e2\""},
        {user + "failure { or { false }\n  { not { is-destroyed ghost } } }", "File \"\", line 3 - No object with name \"ghost\""},
        {user + "objectives { is-destroyed e1 depot bridge user }\n" + enemy, ""},
        {"country britain { " + std::string(kUser) + " }\nobjectives { is-destroyed depot }",
         "File \"\", line 2 - No object with name \"depot\""},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(loadError(body), message);
        installMissionState(nullptr);
    }
}

// What else the mission names must be there too: the object a task
// attacks or guards (of a pilot, a vessel or a building), the
// object "out-of-zone", "point-camera" and "set-track-progress-obj" watch.
// So must the words of the mission that name: the home field, a task's
// type, a score type of the scores description. Each is refused at the line
// of its name once the whole mission is read. A message that is no key of
// the mission strings is its own text.
TEST_F(GameLoad, WhatTheMissionNamesIsThereWhenItLoads)
{
    {
        CStructuredDataText reader;
        reader.initFromText("missions { _default { objects { battleship { category battleship destr 1 } } } }");
        Scores::loadScoresDescription(reader);
        Scores::registerScoreTypes();
    }
    const std::string user = "region map1 country britain { " + std::string(kUser) + " }\n";
    const std::string enemy = "country germany { pilot e1 { testplane 0 0 0.5 1000 0.5 0 0 1";
    const std::string at = "File \"\", line ";
    const std::pair<std::string, std::string> cases[] = {
        {user + enemy + "\n  task { destroy nothere 1 } } }", at + "3 - No object with name \"nothere\""},
        {user + enemy + " task2 { destroy e1 1 }\n  taskGuard { guard nothere 1 } } }",
         at + "3 - No object with name \"nothere\""},
        {user + enemy + " task { destroy\n  nothere 1 } } }", at + "3 - No object with name \"nothere\""},
        {user + "country germany {\n  vessel boat { gunboat 0 0 0.5 0.5 60 0.5 task { destroy ghost 1 } } }",
         at + "3 - No object with name \"ghost\""},
        {user + "country germany {\n  settlementgroup depot { task { destroy ghost 1 } } }",
         at + "3 - No object with name \"ghost\""},
        {user + "failure { or { false }\n  { out-of-zone \"nothere\" } }", at + "3 - No object with name \"nothere\""},
        {user + "events { e { formula { when { true }\n  { point-camera \"nothere\" 1 300.0 } } } }",
         at + "3 - No object with name \"nothere\""},
        {user + "events { e { formula { when { true }\n  { set-track-progress-obj \"nothere\" } } } }",
         at + "3 - No object with name \"nothere\""},
        {"region map1\nhome fieldx country britain { " + std::string(kUser) + " }",
         at + "2 - No object with name \"fieldx\""},
        {user + enemy + "\n  task { destroyy depot 1 } } }", at + "3 - No task type \"destroyy\""},
        {user + "country germany {\n  setScoreOType battleshipx vessel boat { gunboat 0 0 0.5 0.5 60 0.5 } }",
         at + "3, column 28 - No score type \"battleshipx\""},
        {user + "country germany { setScoreOType battleship vessel boat { gunboat 0 0 0.5 0.5 60 0.5 } }", ""},
        {user + "events { e { formula { when { true } { send-message 0 hello true }\n"
                "  { send-message 4 \"no_such_message\" false } { set-title \"The depot, at last!\" } } } }",
         ""},
        // Names given later in the file count; a patrol names a route, not an
        // object; a task of no target names nothing.
        {"region map1 country britain { pilot user { testplane 0 0 0.5 1000 0.5 0 0 1 task { destroy e1 1 }\n"
         "  taskGuard { guard e1 1 } task { patrol noroute 100 } task { fly_straight } } }\n"
         "failure { out-of-zone user }\nevents { e { formula { when { true } { point-camera e1 1 300.0 }\n"
         "  { set-track-progress-obj depot } { send-message 0 bye false } } } }\n" + enemy + " } }",
         ""},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(loadError(body), message);
        installMissionState(nullptr);
    }
    CStructuredDataText reader;
    reader.initFromText("missions { }");
    Scores::loadScoresDescription(reader);
    setScoreTypeLookup(nullptr);
    setScoreTypeCheck(nullptr, nullptr);
}

// A building model with one part: the node "shed01" under the group "g",
// its collision node beside it.
std::string partsScene()
{
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    auto add = [&](Brak::JGroup& parent, Brak::JNode* node, const std::string& name) {
        addNamedNode(*scene, parent, node, name);
    };
    CRefPtr<Brak::JGroup> g(new Brak::JGroup(CMatrix::createTranslation(V3(0, 0, 5))));
    add(*scene, g.get(), "g");
    CRefPtr<Brak::JNode> shed(new Brak::JNode(CMatrix::identity()));
    add(*g, shed.get(), "shed01");
    CRefPtr<Brak::JNode> collision(new Brak::JNode(CMatrix::identity()));
    add(*scene, collision.get(), "collision_shed01");
    Brak::registerRenderSceneWriter();
    std::ostringstream out(std::ios::binary);
    Brak::saveSceneFile(*scene, out, {}, "T/parts.scn");
    return out.str();
}

// Every name argument of every keyword of the formula table is checked
// when the flight loads: misspelt, it is refused at the mission's line,
// naming it; spelt right, the flight starts. The keywords come from the
// table, so one added with a name argument of no known kind fails here.
TEST_F(GameLoad, EveryNameAFormulaGivesIsCheckedAtItsLine)
{
    dir.write("T/parts.scn", partsScene());
    dir.write("T/cut.scn", cutScene());
    dir.write("terra/Objects/obj_names.txt", "barn { \"T/parts.scn\" 0 0 0.5 0.5 0 }\n");
    dir.write("terra/Roads/roads_names.txt", "");
    dir.write("scenario/Roads/roadsdesc_names.txt", "");
    dir.write("particles/fire.txt", "Particle { }\n");
    dir.write("scenario/preanimated.txt", "cut { sceneFile \"T/cut.scn\" }\n");
    dir.write("sounds/sounds.txt", "{ defaultDir \"Sounds\" }\n1 bell { }\n");
    dir.write("Scenario/maneuvers.txt", "maneuver weave { lr }\n");
    dir.write("Scenario/Missions/m2.txt", "");
    clearPreanimatedTable();
    {
        CStructuredDataText reader;
        reader.initFromText("\"T/parts.scn\" { { shed 5 1 } }");
        loadObjectDescriptionsFrom(reader);
    }

    // A name of each kind, right and misspelt; the object is the building
    // with the part.
    const std::map<FormulaName, std::pair<std::string, std::string>> names = {
        {FormulaName::Object, {"barn", "barnx"}},         {FormulaName::TaskTarget, {"barn", "barny"}},
        {FormulaName::Event, {"e", "ex"}},                {FormulaName::Mission, {"m2", "m2x"}},
        {FormulaName::Maneuver, {"weave", "weavex"}},     {FormulaName::Sound, {"bell", "bellx"}},
        {FormulaName::Particles, {"fire.txt", "firex.txt"}}, {FormulaName::Animation, {"cut", "cutx"}},
        {FormulaName::Part, {"g", "gx"}},                 {FormulaName::TaskType, {"destroy", "destroyx"}},
        {FormulaName::ControlAction, {"fire", "firex"}},
    };
    const std::string head = "region names country britain { " + std::string(kUser) + " }\n";

    std::vector<std::string_view> keywords = formulaKeywords();
    std::sort(keywords.begin(), keywords.end());
    int nameArguments = 0;
    for (const std::string_view keyword : keywords) {
        SCOPED_TRACE(std::string(keyword));
        const CFormulaKeyword* entry = findFormulaKeyword(keyword);
        ASSERT_NE(entry, nullptr);
        // The fixed arguments and the repeated group once.
        const std::string kinds = std::string(entry->fixed) + entry->repeated;
        std::vector<std::string> right;
        std::vector<std::pair<std::size_t, std::string>> wrong;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            switch (kinds[i]) {
            case 'B':
                right.push_back("false");
                break;
            case 'F':
            case 'I':
                right.push_back("1");
                break;
            case 'A':
                right.push_back("{ set-camera 3 }");
                break;
            default: {
                const FormulaName kind = formulaArgumentName(entry->opcode, i);
                if (kind == FormulaName::Text) {
                    right.push_back("\"Plain text, no key\"");
                    break;
                }
                const auto found = names.find(kind);
                if (found == names.end()) {
                    ADD_FAILURE() << "argument " << i + 1 << " names something no check knows";
                    right.push_back("x");
                    break;
                }
                right.push_back(found->second.first);
                wrong.emplace_back(i, found->second.second);
                ++nameArguments;
            }
            }
        }
        const auto formula = [&](std::size_t misspelt, const std::string& name) {
            std::string text = "{ " + std::string(keyword);
            for (std::size_t i = 0; i < right.size(); ++i)
                text += " " + (i == misspelt ? name : right[i]);
            text += " }";
            // Never run: only read.
            switch (formulaResultKind(entry->opcode)) {
            case 'A':
                return "when { false } " + text;
            case 'F':
                return "and { false } { < " + text + " 1 }";
            case 'S':
                return "and { false } { < { distance " + text + " user } 1 }";
            default:
                return "and { false } " + text;
            }
        };
        const auto flyError = [&](const std::string& body) {
            std::string error;
            try {
                fly(body);
            } catch (const std::exception& e) {
                error = e.what();
            }
            releaseCurrentFlight();
            installMissionState(nullptr);
            return error;
        };
        const std::string right0 = formula(std::size_t(-1), "");
        EXPECT_EQ(flyError(head + "events { e { formula { " + right0 + " } } }"), "") << right0;
        for (const auto& [at, name] : wrong) {
            const std::string text = formula(at, name);
            const std::string error = flyError(head + "events { e { formula {\n" + text + " } } }");
            EXPECT_THAT(error, ::testing::HasSubstr("m1.txt\", line 4")) << text;
            EXPECT_THAT(error, ::testing::HasSubstr(name + "\"")) << text;
        }
    }
    EXPECT_GT(nameArguments, 0);
    clearObjectDescriptions();
    clearPreanimatedTable();
}

TEST_F(GameLoad, CountrySections)
{
    FlightSettings settings;
    settings.aircraftName = "quad";
    CRefPtr<JQVGame> game = load("region map1 country britain { pilot a { testplane 0 0 0.5 1000 0.5 0 0 1 } "
                                 "setScoreOType bomber pilot user { testplane 0 0 0.5 1000 0.5 0 0 1 } "
                                 "pilot c { clone a 0 0 0.5 1000 0.5 0 0 1 } } "
                                 "country germany { pilot d { testplane 0 0 0.5 1000 0.5 0 0 1 } "
                                 "settlementgroup depot { maintarget true } } "
                                 "events { e { formula { true } } f { formula { true } } e { formula { false } } }",
                                 settings);
    const auto& pilots = game->getPilots().all();
    ASSERT_EQ(pilots.size(), 4u);
    EXPECT_EQ(pilots[0]->name, "a");
    EXPECT_EQ(pilots[0]->scoreOType, 0) << "the score type applies from its entry on";
    EXPECT_EQ(pilots[1]->scoreOType, 2);
    EXPECT_EQ(pilots[2]->scoreOType, 2) << "and to the later entries";
    EXPECT_EQ(pilots[3]->scoreOType, 0) << "not to the next country";
    EXPECT_EQ(pilots[1]->aircraftType, "quad") << "the settings' aircraft replaces the user's";
    EXPECT_EQ(pilots[0]->aircraftType, "testplane");
    EXPECT_EQ(pilots[3]->country, "germany");

    JGameObject* depot = game->findObject("depot");
    ASSERT_NE(depot, nullptr);
    EXPECT_EQ(depot->country, Country::Germany) << "a settlement group takes its country's side";
    EXPECT_TRUE(depot->maintarget);
    EXPECT_TRUE(depot->visible);
    EXPECT_EQ(game->getSideOneSet().count(depot), 1u);

    ASSERT_EQ(game->getEvents().size(), 3u) << "both events of one name run";
    EXPECT_EQ(game->findEvent("e"), game->getEvents()[2].get()) << "the map keeps the later";

    // Without a settings aircraft the file's stands.
    installMissionState(nullptr);
    game = nullptr;
    game = load(std::string("country britain { ") + kUser + " }");
    EXPECT_EQ(game->getPilots().all()[0]->aircraftType, "testplane");
}

TEST_F(GameLoad, RegionObjectsAndSettlementPoints)
{
    dir.write("terra/Objects/obj_r.txt", "barn { \"T/house.scn\" 0 0 0.5 0.5 90 }\n"
                                         "{ \"T/house.scn\" 2 2 0.5 0.5 0 }\n"
                                         "field { \"T/house.scn\" 1 1 0.25 0.75 0 }\n");
    dir.write("terra/Roads/roads_r.txt", "");
    dir.write("scenario/Roads/roadsdesc_r.txt", "");
    CRefPtr<JQVGame> game = load(std::string("region r country britain { ") + kUser + " }");

    ASSERT_EQ(game->objects().size(), 2u) << "both entries listed, the anonymous block skipped";
    JGameObject* first = game->objects()[0].get();
    JGameObject* second = game->objects()[1].get();
    EXPECT_EQ(game->findObject("barn"), first);
    EXPECT_EQ(game->findObject("field"), second);
    EXPECT_EQ(first->kind, ObjectKind::Building);
    EXPECT_EQ(first->country, Country::None) << "region \"r\" is no country";
    EXPECT_FLOAT_EQ(static_cast<JBuilding*>(first)->yaw, 90.0f * 0.017453292f);

    float x1 = 0, z1 = 0, x2 = 0, z2 = 0;
    terrain.tileToWorld(x1, z1, 0, 0, 0.5f, 0.5f);
    terrain.tileToWorld(x2, z2, 1, 1, 0.25f, 0.75f);
    EXPECT_EQ(first->position, V3(x1, 0, z1));

    const CSettlementPoints& points = game->getSettlementGroups().at("field");
    EXPECT_EQ(points.at("__self"), V3(x2, 0, z2)) << "at height 0";
    // The second building is not turned: nodes move by its position, then
    // stand on the ramp.
    const V3 n1 = points.at("n1");
    EXPECT_NEAR(n1.x, x2 + 10, 1e-3f);
    EXPECT_NEAR(n1.y, terrain.getHeight(x2 + 10, z2), 1e-3f);
    EXPECT_NEAR(n1.z, z2, 1e-3f);
    const V3 n2 = points.at("n2");
    EXPECT_NEAR(n2.x, x2 + 1, 1e-3f);
    EXPECT_NEAR(n2.y, 2 + terrain.getHeight(x2 + 1, z2 + 8), 1e-3f);
    EXPECT_NEAR(n2.z, z2 + 8, 1e-3f);

    // A turned building: a quarter turn takes +x to -z.
    dir.write("terra/Objects/obj_t.txt", "field { \"T/house.scn\" 0 0 0.5 0.5 90 }\n");
    dir.write("terra/Roads/roads_t.txt", "");
    dir.write("scenario/Roads/roadsdesc_t.txt", "");
    installMissionState(nullptr);
    game = nullptr;
    game = load(std::string("region t country britain { ") + kUser + " }");
    EXPECT_EQ(game->findObject("field")->position, V3(x1, 0, z1));
    const V3 turned = game->getSettlementGroups().at("field").at("n1");
    EXPECT_NEAR(turned.x, x1, 1e-3f);
    EXPECT_NEAR(turned.z, z1 - 10, 1e-3f);
    EXPECT_NEAR(turned.y, terrain.getHeight(x1, z1 - 10), 1e-3f);
}

// The mission sections' life and strength have the tables' ceiling: it
// loads, and 3.4e38 (an object that cannot die, or kills at its first hit)
// is refused at the value's line and column.
TEST_F(GameLoad, LifeAndStrengthOfTheMissionSectionsHaveTheTablesCeiling)
{
    using Game = JQVGame&;
    const struct {
        const char* section; // in germany's country section, %s for the value
        const char* key;
        std::function<float(Game)> field;
    } cases[] = {
        {"pilot e1 { testplane life %s 0 0 0.5 1000 0.5 0 0 1 }", "life",
         [](Game g) { return g.getPilots().findFirst("e1")->life; }},
        {"pilot e1 { testplane strength %s 0 0 0.5 1000 0.5 0 0 1 }", "strength",
         [](Game g) { return g.getPilots().findFirst("e1")->strength; }},
        {"vessel boat { gunboat strength %s 0 0 0.5 0.5 60 0.5 }", "strength",
         [](Game g) { return g.findObject("boat")->damageFactor; }},
        {"vessel boat { gunboat 0 0 0.5 0.5 %s 0.5 }", "life", [](Game g) { return g.findObject("boat")->maxLife; }},
        {"vessel boat { gunboat 0 0 0.5 0.5 60 %s }", "min damage",
         [](Game g) { return g.findObject("boat")->minDamage; }},
        {"settlementgroup depot { strength %s }", "strength", [](Game g) { return g.findObject("depot")->damageFactor; }},
    };
    const std::string head = "region map1 country britain { " + std::string(kUser) + " }\ncountry germany {\n  ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        CRefPtr<JQVGame> game = load(head + formatString(c.section, "1e9") + " }");
        EXPECT_EQ(c.field(*game), 1e9f);
        installMissionState(nullptr);
        game = nullptr;
        for (const char* over : {"3.4e38", "1.001e9"}) {
            const std::string body = head + formatString(c.section, over) + " }";
            EXPECT_EQ(testsupport::placeAndMessage(loadError(body)),
                      testsupport::placePast(body, over) + " - Value of \"" + c.key + "\" out of range");
        }
    }
}

TEST_F(GameLoad, MissionStringsAndNamedValues)
{
    // The flight's values, as a mission before this one of the flight left them.
    startFlight(0);
    CNamedValues& flight = *getSimManager()->getNamedValues();
    flight.counters["kills"] = 4;
    flight.flags["seen"] = 1;
    flight.vectors["user_dest"] = V3(1, 2, 3);
    CRefPtr<JQVGame> game = load(std::string("country britain { ") + kUser + " }");
    EXPECT_EQ(game->getMissionString("hello"), "Hi") << "a later key replaces";
    EXPECT_EQ(game->getMissionString("bye"), "Bye");
    EXPECT_EQ(game->getMissionString("nokey"), "nokey");

    EXPECT_EQ(game->counter("FallAircrafts"), 0);
    EXPECT_FALSE(game->namedFlag("PlayerLanded"));
    EXPECT_EQ(game->counter("kills"), 4) << "a mission switch keeps the named values";
    EXPECT_EQ(game->flag("seen"), 1);
    EXPECT_EQ(game->namedVector("user_dest"), V3(1, 2, 3));
    game->addToCounter("kills", 1);
    EXPECT_EQ(flight.counters["kills"], 5) << "the game instance writes the flight's values";

    // A new flight (a restart) starts with them empty, and the game instance
    // of the last flight still reads its own.
    startFlight(0);
    CRefPtr<JQVGame> next = load(std::string("country britain { ") + kUser + " }");
    EXPECT_EQ(next->counter("kills"), 0);
    EXPECT_EQ(next->flag("seen"), 0);
    EXPECT_EQ(game->counter("kills"), 5);

    // A game instance outside a flight keeps its own.
    releaseCurrentFlight();
    CRefPtr<JQVGame> alone = load(std::string("country britain { ") + kUser + " }");
    alone->addToCounter("kills", 2);
    EXPECT_EQ(alone->counter("kills"), 2);
    EXPECT_EQ(next->counter("kills"), 0);
}

} // namespace
