// A frame of a settlement: 300 demo houses and 20 demo depots with their
// flak, no active task, seen by a camera circling over them; each frame
// setLodLevel and update on every building, against the same 320 model
// copies as plain scene groups given the same frame move. Every iteration
// runs buildings, plain, plain, buildings so that drift in the machine's
// speed cancels out. Counters: microseconds per frame on each side, the
// median over rounds of their ratio (goal: at most 1.5) and the heap
// allocations of the building frames after the first (goal: 0).
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "bench/support/Brief.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scene/TreeOperations.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Frame.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/ground/Building.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "tools/demodata/DemoScenes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Brak;
using V3 = CVector3<float>;

constexpr int kHouses = 300;
constexpr int kDepots = 20;
constexpr float kSpacing = 80.0f;
constexpr std::uint32_t kFrameMs = 10;

// The world of the buildings: its group, and the camera they measure
// their level of detail from.
class CSettlementWorld : public CEmptyGameWorld {
public:
    using CEmptyGameWorld::CEmptyGameWorld;
    JCamera* camera() override { return view; }
    JCamera* view = nullptr;
};

// The demo game folder with its models written, mounted; the tables the
// buildings read.
struct CSettlement {
    testsupport::TempDir game;
    CRefPtr<JGroup> buildingRoot{new JGroup(CMatrix::identity())};
    CRefPtr<JGroup> plainRoot{new JGroup(CMatrix::identity())};
    CSettlementWorld world{buildingRoot.get()};
    CRefPtr<JGroup> buildingEye{new JGroup(CMatrix::identity())};
    CRefPtr<JGroup> plainEye{new JGroup(CMatrix::identity())};
    std::vector<JBuilding*> buildings;
    float angle = 0.0f;

    CSettlement()
    {
        demodata::writeDemoScenes(game.path() / "Media");
        // The flak's trail pictures stand in for the ones fxgen draws.
        for (const char* name : {"Media/FX/GunTrail.bmp", "Media/FX/FlakTrail.bmp"})
            game.write(name, testsupport::texturefiles::bmp(8, 2, 24, [](unsigned, unsigned, unsigned, unsigned) {
                return 0xFFFFFF80u;
            }));
        mountResourceComponent(BRAK_DEMO_DATA_DIR);
        mountResourceComponent((game.path() / "Media").string().c_str());
        registerRenderSceneTypes();
        loadSoundTable();
        loadEquipment();
        loadObjectDescriptions();
        setGameWorld(&world);
        CRefPtr<JCamera> camera(new JCamera(0.8f, 1.0f, 10000.0f));
        buildingEye->addChild(camera.get());
        buildingEye->attachChild(*camera);
        world.view = camera.get();
        CRefPtr<JCamera> plainCamera(new JCamera(0.8f, 1.0f, 10000.0f));
        plainEye->addChild(plainCamera.get());
        plainEye->attachChild(*plainCamera);
        append(*buildingRoot, buildingEye.get());
        append(*plainRoot, plainEye.get());
        const int side = int(std::ceil(std::sqrt(double(kHouses + kDepots))));
        for (int i = 0; i < kHouses + kDepots; ++i) {
            const std::string model = i < kHouses ? "Models/Buildings/house.scn" : "Models/Buildings/depot.scn";
            const V3 at(float(i % side) * kSpacing - 700.0f, 0.0f, float(i / side) * kSpacing - 700.0f);
            CRefPtr<JBuilding> b(new JBuilding(std::string(1, 'b') += std::to_string(i)));
            b->setCountry("germany");
            b->modelName = model;
            b->position = at;
            append(*buildingRoot, b.get());
            b->tryBorn();
            b->ensureValid();
            buildings.push_back(b.get());
            // The plain copy: the model as the building copies it, placed alike.
            CRefPtr<JScene> shared = loadScene(model, nullptr);
            markTreeComponents(*shared);
            CRefPtr<JSceneGraphObject> copy;
            cloneTemplate(shared.get(), copy, nullptr);
            CRefPtr<JGroup> holder(new JGroup(CMatrix::createTranslation(at)));
            append(*holder, static_cast<JNode*>(copy.get()));
            append(*plainRoot, holder.get());
        }
    }
    ~CSettlement()
    {
        setSceneRoot(nullptr);
        setGameWorld(nullptr);
        buildings.clear();
        while (buildingRoot->getChildCount() > 0)
            buildingRoot->removeChildAt(buildingRoot->getChildCount() - 1);
        plainRoot = nullptr;
        resetBuildingTables();
        clearObjectDescriptions();
        clearEquipmentTable();
        resetSoundTable();
        clearParticleCaches();
        clearResourceCaches();
        shutdownResourceSystem();
        setSceneFileTypes(nullptr);
    }

    static void append(JGroup& parent, JNode* child)
    {
        parent.addChild(child);
        parent.attachChild(*child);
    }

    // The camera 600 out on a circle at 120 up, a little further round each
    // frame.
    CMatrix nextEye()
    {
        angle += 0.004f;
        const V3 from(std::cos(angle) * 600.0f, 120.0f, std::sin(angle) * 600.0f);
        return CMatrix::createRotationY(-angle) * CMatrix::createTranslation(from);
    }

    void buildingFrame(const CMatrix& eye)
    {
        buildingEye->setTransform(eye);
        for (JBuilding* b : buildings)
            b->setLodLevel(0);
        setSceneRoot(CRefPtr<JNode>(buildingRoot.get()));
        frameMove(kFrameMs);
    }
    void plainFrame(const CMatrix& eye)
    {
        plainEye->setTransform(eye);
        setSceneRoot(CRefPtr<JNode>(plainRoot.get()));
        frameMove(kFrameMs);
    }
};

using benchsupport::seconds;

void BM_BuildingFrameVersusPlainGroups(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=1.5, allocations<=0");
    CSettlement town;
    // Both sides once: level-of-detail distances computed, pages warm.
    CMatrix eye = town.nextEye();
    town.buildingFrame(eye);
    town.plainFrame(eye);
    double buildingSeconds = 0, plainSeconds = 0;
    std::vector<double> ratios;
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    std::int64_t buildingAllocations = 0;
    for (auto _ : state) {
        eye = town.nextEye();
        heap.start();
        double a = seconds([&] { town.buildingFrame(eye); });
        heap.stop();
        buildingAllocations += heap.allocations;
        double b = seconds([&] { town.plainFrame(eye); });
        eye = town.nextEye();
        b += seconds([&] { town.plainFrame(eye); });
        heap.start();
        a += seconds([&] { town.buildingFrame(eye); });
        heap.stop();
        buildingAllocations += heap.allocations;
        buildingSeconds += a;
        plainSeconds += b;
        ratios.push_back(a / b);
    }
    const double frames = 2.0 * double(state.iterations());
    state.counters["building_us"] = 1e6 * buildingSeconds / frames;
    state.counters["plain_us"] = 1e6 * plainSeconds / frames;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
    state.counters["allocations"] = double(buildingAllocations);
}
BENCHMARK(BM_BuildingFrameVersusPlainGroups)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
