// The game instance's frame over 500 stub objects, 40 events whose formulas
// stay false and 20 pilots without a task (plus the player's), against the
// same objects' and pilots' updates and the same formulas evaluated in a
// plain loop; the rounds interleave both sides and report the median ratio
// of the game's frame over the plain loop (goal: at most 1.3), and the heap
// calls of a frame after the first (goal: none).
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/formula/Event.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/runtime/QVGame.h"
#include "game/mission/tasks/Task.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/pilots/Pilot.h"
#include "game/support/BonusModels.h"
#include "game/support/EffectMedia.h"
#include "game/support/FakeRoadTerrain.h"
#include "bench/support/Brief.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <string>
#include <vector>

namespace {

// These counts size the mission that CGameSetup builds: the text supplies the pilots and events,
// and the stub objects are added after loading. The fixture also collects the game's own formulas,
// so the plain loop can repeat the same work without the game around it. The benchmark counts one
// frame's heap calls first, then times both sides in rounds, and last checks that nothing happened
// that would change the work.
constexpr int kObjects = 500;
constexpr int kEvents = 40;
constexpr int kPilots = 20;

// An object that is born at once and moves a little each frame.
class StubObject : public JGameObject {
public:
    StubObject() : JGameObject("germany") { lodDistances[0] = 1000, lodDistances[1] = 2000, lodDistances[2] = 4000; }
    // Succeeds on the first try, so no object stays waiting to be born during the timed frames.
    bool tryBorn() override
    {
        lifeState = LifeState::Active;
        return true;
    }
    // Does not call the base update. The work per object is tiny, so the cost of the game's own
    // frame shows clearly in the ratio.
    void update() override { position.x += 0.01f; }
};

int noScoreTypes(const std::string&) { return 0; }

// One aircraft type for the pilots.
const char* kAircraftTable = "quad { enginePower 1000 practAltitude 8000 cruisVel 360 maxVel 500 mass 3000 "
                             "sightCnt 4 1 1 1 1 engSound eng armo 0 { rocketCnt 0 bombCnt 2 torpedoCnt 0 } }\n";

// Ignores the file name and returns a scene with one empty group, so the aircraft need no model
// files.
Brak::CRefPtr<Brak::JScene> emptyScene(const std::string&)
{
    Brak::CRefPtr<Brak::JScene> scene(new Brak::JScene());
    scene->addChild(new Brak::JGroup());
    return scene;
}

std::string missionText()
{
    std::string text = "region b country britain { pilot user { quad 0 0 0.5 1000 0.5 0 0 1 } } country germany {";
    for (int i = 0; i < kPilots; ++i) {
        // These pilots carry a born condition of false, unlike the user's pilot above, which has
        // none.
        text += " pilot p";
        text += std::to_string(i);
        text += " { quad 0 0 0.5 1000 0.5 0 0 1 born { false } }";
    }
    text += " } objectives { time-elapsed 100000 } failure { time-elapsed 100000 } events {";
    for (int i = 0; i < kEvents; ++i) {
        const std::string n = std::to_string(i);
        text += " e";
        text += n;
        // The event number is appended to the digits 10, so event 0 waits for 100, event 7 for 107
        // and event 39 for 1039. The second term names the event itself and holds as long as that
        // event has not come true.
        text += " { repeat 2 interval 5 formula { and { time-elapsed 10";
        text += n;
        text += " } { not { is-event-true \"e";
        text += n;
        text += "\" } } } }";
    }
    text += " }";
    return text;
}

struct CGameSetup {
    // The folder and the terrain are declared before the game and the formulas, so they are
    // destroyed after them.
    testsupport::TempDir dir;
    gametest::FakeRoadTerrain terrain;
    Brak::CRefPtr<JQVGame> game;
    std::vector<Brak::CRefPtr<JFormula>> formulas;

    CGameSetup()
    {
        // The suffix b in these names matches the region b in the mission text. The files are
        // empty because the mission needs no entries from them.
        dir.write("Locale/MisStrings.txt", "");
        dir.write("terra/Objects/obj_b.txt", "");
        dir.write("terra/Roads/roads_b.txt", "");
        dir.write("scenario/Roads/roadsdesc_b.txt", "");
        for (int i = 0; i < 4; ++i)
            dir.write("Textures/airplaneshadow" + std::to_string(i) + ".tga",
                      testsupport::texturefiles::tga(4, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0x80000000u; }));
        Brak::registerRenderSceneTypes();
        effectmedia::writeEffectMedia(dir);
        effectmedia::writeEmptyParticleFiles(dir);
        bonusmodels::writeBonusModels(dir);
        Brak::mountResourceComponent(dir.path().c_str());
        // The lookups, the aircraft table and the terrain are put in place before the mission is
        // loaded. The table's only entry is quad, the type that each pilot in the mission text
        // flies.
        setScoreTypeLookup(&noScoreTypes);
        CStructuredDataText table;
        table.initFromText(kAircraftTable);
        loadAircraftParametersFrom(table);
        setAircraftSceneLoader(&emptyScene);
        JTask::registerSeams();
        setConditionReader(&readFormulaCondition);
        setGameTerrain(&terrain);

        const std::string text = missionText();
        CStructuredDataText reader;
        reader.initFromText(text.c_str());
        game = new JQVGame(FlightSettings());
        // Installed before load, so code that runs during loading can already reach this game as
        // the mission state.
        installMissionState(game.get());
        game->load(reader);
        for (int i = 0; i < kObjects; ++i) {
            Brak::CRefPtr<StubObject> obj(new StubObject());
            std::string name = "o";
            name += std::to_string(i);
            obj->setName(name);
            // A grid of 50 columns and 10 rows, 100 apart. Object 123 lands in column 23 of row 2,
            // at x 2300 and z 200.
            obj->position = {float(i % 50) * 100.0f, 0.0f, float(i / 50) * 100.0f};
            game->addObject(obj.get());
        }
        // The list holds the game's own formula objects, not copies, so both sides evaluate the
        // same trees: 40 from the events plus the objectives and the failure condition, 42 in all.
        for (const auto& event : game->getEvents())
            formulas.push_back(event->formula);
        formulas.push_back(game->getObjectives());
        formulas.push_back(game->getFailure());
        // The set-up and a first frame.
        game->update();
    }
    ~CGameSetup()
    {
        // The game is uninstalled and let go while the hooks it was built with are still set, and
        // only then are they cleared. The terrain pointer must go too, since the terrain is a
        // member and dies with this fixture.
        installMissionState(nullptr);
        game = nullptr;
        setGameTerrain(nullptr);
        setAircraftSceneLoader(nullptr);
        setScoreTypeLookup(nullptr);
        setConditionReader(nullptr);
        clearAircraftParameters();
    }
};

void BM_GameInstanceFrameVersusPlainUpdates(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=1.3, frame_allocations<=0");
    try {
        // A local, unlike a fixture kept for the whole program, so its global hooks are undone
        // when the benchmark ends or a later step throws.
        CGameSetup s;
        JQVGame& game = *s.game;
        benchsupport::CHeapCount& heap = benchsupport::heapCount();
        // The constructor has already run the first frame, so this counts a single later frame on
        // its own, before the timing starts.
        heap.start();
        game.update();
        heap.stop();
        const auto allocations = heap.allocations.load();
        int fired = 0;
        const benchsupport::CRoundTimes t = benchsupport::runRounds(
            state,
            [&] {
                // One call runs ten frames, and so does the plain side. The two time counters
                // therefore cover ten frames each, while the ratio is unaffected.
                for (int frame = 0; frame < 10; ++frame)
                    game.update();
            },
            [&] {
                for (int frame = 0; frame < 10; ++frame) {
                    // The plain side does the same updates in the order objects, pilots, formulas,
                    // but with none of the game's other frame work.
                    for (const auto& obj : game.objects())
                        obj->update();
                    for (const auto& pilot : game.getPilots().all())
                        pilot->update();
                    for (const auto& formula : s.formulas) {
                        formula->evaluate();
                        // Adds 1 for a true formula. The sum also gives the results a use, so the
                        // evaluations cannot be dropped as dead code.
                        fired += formula->boolValue;
                    }
                }
            });
        // A formula that came true could fire an event or end the mission, and the two sides would
        // no longer be doing the same work.
        if (fired)
            state.SkipWithError("a formula came true");
        if (game.missionState() != MissionState::Running)
            state.SkipWithError("the mission ended");
        // Checked here as well as in the goals, so a single heap call in the counted frame marks
        // the run as failed.
        if (allocations != 0)
            state.SkipWithError("a frame after the first allocated");
        state.counters["game_us"] = 1e6 * t.a;
        state.counters["plain_us"] = 1e6 * t.b;
        state.counters["ratio"] = t.ratio;
        state.counters["frame_allocations"] = double(allocations);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

BENCHMARK(BM_GameInstanceFrameVersusPlainUpdates)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
