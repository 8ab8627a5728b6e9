// A frame of 50 demo gunboats sailing toward their route point, each of
// whose two guns engages its own low aircraft (a "destroy" task), against
// the same 50 ships' frame without tasks (sailing, guns idle). A frame:
// the game time moves on 10 ms, every ship updates and takes one 10 ms
// clock step. Every iteration runs firing, idle, idle, firing so that drift
// in the machine's speed cancels out. Counters: microseconds per frame on
// each side, the median over rounds of their ratio (goal: at most 2) and
// the heap allocations of the firing frames (goal: 0) once 5000 frames of
// both sides have run (the guns' tracer pools grow over their first 40 s).
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "bench/support/Brief.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Noise.h"
#include "engine/core/math/Random.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/ground/Ship.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/Flak.h"
#include "tools/demodata/DemoScenes.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace Brak;
using V3 = CVector3<float>;

constexpr int kShips = 50;
constexpr float kSpacing = 400.0f;
constexpr int kFrameMs = 10;

class CBenchTask final : public IUnitTask {
public:
    explicit CBenchTask(const std::string& name)
    {
        type = Destroy;
        targetName = name;
    }
};

class CRouteRoads final : public IRoadNetwork {
public:
    CRouteRoads() { sea.points = {{0.0f, 0.0f, 1e6f, 0.0f, false}}; }
    CRoad* findRoad(const std::string&) override { return &sea; }
    void blockRoadsAround(const V3&, float) override {}
    CRoad sea;
};

class CFleetWorld final : public CEmptyGameWorld {
public:
    JGameObject* findObject(const std::string& name) override
    {
        auto it = named.find(name);
        return it == named.end() ? nullptr : it->second.get();
    }
    int gameTimeMs() override { return timeMs; }
    IRoadNetwork* roads() override { return &network; }
    std::map<std::string, CRefPtr<JGameObject>> named;
    CRouteRoads network;
    int timeMs = 0;
};

class CTarget final : public JGameObject {
public:
    explicit CTarget(const V3& at) : JGameObject("britain")
    {
        kind = ObjectKind::Aircraft;
        lifeState = LifeState::Active;
        position = at;
    }
};

struct CFleets {
    testsupport::TempDir game;
    CFleetWorld world;
    std::vector<CRefPtr<JShip>> firing;
    std::vector<CRefPtr<JShip>> idle;

    CFleets()
    {
        // The guns' aim and the noise tables draw on the generator: the
        // same draws whatever ran before.
        Brak::srand(1);
        resetNoise();
        // The empty terrain: an earlier benchmark may have left its ground.
        setTerrainView(nullptr);
        demodata::writeDemoScenes(game.path() / "Media");
        for (const char* name : {"Media/FX/GunTrail.bmp", "Media/FX/FlakTrail.bmp"})
            game.write(name, testsupport::texturefiles::bmp(8, 2, 24, [](unsigned, unsigned, unsigned, unsigned) {
                return 0xFFFFFF80u;
            }));
        // Small stand-ins for the pictures of the effect preload.
        for (const char* name : {"Textures/normFade.tga", "FX/flame0.tga", "FX/flame1.tga", "FX/SMOKETRAIL.TGA",
                                 "FX/SMOKPUFFWHITE.TGA", "FX/FLAMPUFF.TGA", "FX/SMOKPUFFBLACK.TGA", "FX/water.TGA",
                                 "FX/kom.TGA", "FX/shockwave.TGA", "FX/watercircle.TGA", "FX/swirl.tga"})
            game.write(std::string("Media/") + name,
                       testsupport::texturefiles::tga(4, 4, 32, [](unsigned, unsigned, unsigned, unsigned) {
                           return 0x80FFFFFFu;
                       }));
        mountResourceComponent(BRAK_DEMO_DATA_DIR);
        mountResourceComponent((game.path() / "Media").string().c_str());
        registerRenderSceneTypes();
        loadSoundTable();
        loadEquipment();
        initGameEffects(2);
        setGameWorld(&world);
        for (int i = 0; i < kShips; ++i) {
            const float x = float(i) * kSpacing;
            const std::string aircraft = std::string(1, 'a') += std::to_string(i);
            world.named[aircraft] = new CTarget(V3(x, 100.0f, 300.0f));
            firing.push_back(make(x, 0.0f));
            firing.back()->tasks.push_back(new CBenchTask(aircraft));
            idle.push_back(make(x, 5000.0f));
        }
    }
    ~CFleets()
    {
        setGameWorld(nullptr);
        firing.clear();
        idle.clear();
        world.named.clear();
        clearEquipmentTable();
        releaseAllSharedEffects();
        resetSoundTable();
        clearParticleCaches();
        clearResourceCaches();
        shutdownResourceSystem();
        setSceneFileTypes(nullptr);
    }

    CRefPtr<JShip> make(float x, float z)
    {
        // Map fractions of the empty terrain are world units.
        const std::string entry =
            "gunboat 0 0 " + std::to_string(x) + " " + std::to_string(z) + " 100 1 route sea 5";
        CStructuredDataText reader;
        reader.initFromText(entry.c_str());
        CRefPtr<JShip> ship(new JShip("germany", reader));
        world.group()->addChild(ship.get());
        world.group()->attachChild(*ship);
        ship->ensureValid();
        ship->tryBorn();
        return ship;
    }

    void frame(std::vector<CRefPtr<JShip>>& ships)
    {
        world.timeMs += kFrameMs;
        for (const CRefPtr<JShip>& s : ships) {
            s->update();
            s->tick(kFrameMs);
        }
    }
};

using benchsupport::seconds;

void BM_ShipFrameFiringVersusIdle(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=2, allocations<=0");
    CFleets fleets;
    // Warm: the guns' tracer pools reach their size.
    for (int i = 0; i < 5000; ++i) {
        fleets.frame(fleets.firing);
        fleets.frame(fleets.idle);
    }
    int engaged = 0;
    for (const CRefPtr<JShip>& s : fleets.firing)
        for (JFlak* gun : s->guns)
            engaged += gun->getTarget() ? 1 : 0;
    if (engaged != 2 * kShips) {
        state.SkipWithError("not every gun engages");
        return;
    }
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    std::int64_t allocations = 0;
    std::int64_t idleAllocations = 0;
    const benchsupport::CRoundTimes t = benchsupport::runRounds(
        state,
        [&] {
            heap.start();
            fleets.frame(fleets.firing);
            heap.stop();
            allocations += heap.allocations;
        },
        [&] {
            heap.start();
            fleets.frame(fleets.idle);
            heap.stop();
            idleAllocations += heap.allocations;
        });
    state.counters["firing_us"] = 1e6 * t.a;
    state.counters["idle_us"] = 1e6 * t.b;
    state.counters["ratio"] = t.ratio;
    state.counters["allocations"] = double(allocations);
    state.counters["idle_allocations"] = double(idleAllocations);
}
BENCHMARK(BM_ShipFrameFiringVersusIdle)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
