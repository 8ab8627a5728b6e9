// Fifty firing guns, each with its tracers, flickering muzzle light, flash
// and hit decisions through the engine's tracer hit query against twenty
// solid boxes 300 ahead, moved and drawn per 16 ms frame, against the same
// fifty tracer trails emitting and drawing alone before the same boxes. Run guns, trails, trails,
// guns so that drift in the machine's speed cancels out; the ratio case
// reports guns over trails, goal at most 1.5.
//
// Both scenes draw through a viewport at 160 x 120 on the headless device.
// The ratio cases time the engine's share: updates, hit queries, lights and
// the draws' set-up, which the device records instead of handing to GL.
// The two raster cases draw through GL (finished inside the frame) for the
// record: there the guns' fifty flame draws count as well. Each case first
// runs its scene long enough that every trail holds its full count of
// tracers.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "game/support/EffectMedia.h"
#include "game/support/SolidBox.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/Gun.h"
#include "game/objects/weapons/WeaponQueries.h"
#include "platform/d3d9/GlApi.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using namespace Brak;
using V3 = CVector3<float>;

constexpr int kGuns = 50;
constexpr int kBoxes = 20;
constexpr std::uint32_t kFrameMs = 16;
// Long enough for a trail to fill: a tracer lives 1250 ms.
constexpr int kWarmUpFrames = 100;

const char* const kTable = "GunItem M4 { bore 7.7 rate 1100 range 3 ammunition 600 movable true minDamage 0.8 "
                           "maxDamage 1.2 maxDistance 1000 bulletSpeed 800 bulletsPerSecond 10 accuracy 0.5 }\n";

std::string demoEffect()
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/default.fx", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An active object whose hits go nowhere.
class CObject : public JGameObject {
public:
    explicit CObject(const V3& at) : JGameObject("germany")
    {
        position = at;
        setTransform(CMatrix::createTranslation(at));
        lifeState = LifeState::Active;
        life = -1.0f;
    }
    void onHit(CHitRecord&) override { ++hits; }
    int hits = 0;
};

// A viewport with a camera behind the row of guns, over one world group.
struct CScene {
    CRefPtr<JViewport> viewport{new JViewport()};
    CRefPtr<JGroup> world{new JGroup(CMatrix::identity())};
    std::unique_ptr<CEmptyGameWorld> gameWorld;

    CScene()
    {
        viewport->setClearColour(CVector4<float>(0.45f, 0.6f, 0.8f, 1.0f));
        viewport->setClearDepth(1.0f);
        CRefPtr<JGroup> holder(new JGroup(CMatrix::createTranslation(V3(0, 20, -60))));
        CRefPtr<JCamera> camera(new JCamera(1.0f, 1.0f, 2000.0f));
        holder->insertChildAt(camera.get(), 0);
        viewport->insertChildAt(holder.get(), 0);
        viewport->setCamera(camera.get());
        viewport->insertChildAt(world.get(), 1);
        gameWorld = std::make_unique<CEmptyGameWorld>(world.get());
    }
    void use()
    {
        setGameWorld(gameWorld.get());
        setSceneRoot(CRefPtr<JNode>(viewport.get()));
    }
};

// The twenty boxes, in both scenes alike.
std::vector<CRefPtr<CObject>> addBoxes(JGroup& world)
{
    std::vector<CRefPtr<CObject>> boxes;
    for (int j = 0; j < kBoxes; ++j) {
        CRefPtr<CObject> box(new CObject(V3(float(j % 10 - 5) * 12.0f, 5.0f + float(j / 10) * 12.0f, 300.0f)));
        appendChild(*box, gametest::solidBox(V3(-5, -5, -5), V3(5, 5, 5)).get());
        box->setFlagBits(2, ~0u, JNode::FlagAssign, JNode::FlagSelf | JNode::FlagChildren);
        appendChild(world, box.get());
        boxes.push_back(box);
    }
    return boxes;
}

V3 gunPlace(int i) { return V3(float(i % 25 - 12) * 4.0f, 2.0f + float(i / 25) * 3.0f, 0.0f); }

struct CSetup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    testsupport::TempDir dir;
    CScene guns, trails;
    std::vector<CRefPtr<JGun>> gunList;
    std::vector<CRefPtr<CObject>> boxes;
    std::vector<CRefPtr<JParticleSystem>> trailList;
    bool ok = false;

    CSetup()
    {
        if (!benchsupport::openDevice({160, 120, true}, window, d3d, device))
            return;
        benchsupport::useDevice(device, true);
        setViewportSize(160, 120);
        registerRenderSceneTypes();
        effectmedia::writeEffectMedia(dir, effectmedia::FlameScene::Good, demoEffect());
        dir.write("FX/GunTrail.bmp", testsupport::texturefiles::bmp(
                                         64, 8, 24, [](unsigned, unsigned, unsigned, unsigned) { return 0xFFFFE080u; }));
        if (!mountResourceComponent(dir.path().string().c_str()))
            return;
        initGameEffects(2);
        CStructuredDataText reader;
        reader.initFromText(kTable);
        loadEquipmentFrom(reader);
        JGunItem& item = requireEquipmentItem<JGunItem>("M4");
        Brak::srand(1);

        // The guns: the player's, each aimed at one of the boxes, 300 ahead.
        guns.use();
        boxes = addBoxes(*guns.world);
        for (int i = 0; i < kGuns; ++i) {
            CRefPtr<CObject> owner(new CObject(gunPlace(i)));
            owner->isPlayer = true;
            appendChild(*guns.world, owner.get());
            CRefPtr<JGun> gun(new JGun(owner.get(), &item));
            appendChild(*owner, gun.get());
            gun->setUp();
            gun->setTarget(boxes[std::size_t(i % kBoxes)].get());
            gun->trigger = true;
            gunList.push_back(gun);
        }
        // The trails alone: the same set-up, each from a node where a gun is.
        trails.use();
        addBoxes(*trails.world);
        for (int i = 0; i < kGuns; ++i) {
            CRefPtr<JNode> emitter(new JNode(CMatrix::createTranslation(gunPlace(i))));
            appendChild(*trails.world, emitter.get());
            CRefPtr<JParticleSystem> system = makeTracers(item, emitter.get(), "FX\\GunTrail.bmp", 20);
            system->emitting = true;
            trailList.push_back(system);
        }
        for (CScene* scene : {&guns, &trails}) {
            scene->use();
            for (int f = 0; f < kWarmUpFrames; ++f)
                frame();
        }
        int hits = 0;
        for (const auto& box : boxes)
            hits += box->hits;
        ok = hits > 0;
    }

    static void frame()
    {
        frameMove(kFrameMs);
        renderFrame();
        gl::Finish();
    }
};

// Kept to the end of the process: the device and the scenes go with it.
CSetup& setup()
{
    static CSetup* s = new CSetup();
    return *s;
}

double gunSeconds[2], trailSeconds[2];

double rasterSeconds;

void run(benchmark::State& state, bool guns, double& seconds, bool raster)
{
    CSetup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device, or the guns hit nothing");
        return;
    }
    (guns ? s.guns : s.trails).use();
    // The scene stood still while the other ran: fill its trails again.
    for (int f = 0; f < kWarmUpFrames; ++f)
        CSetup::frame();
    d3d9test::setRecordDraws(!raster);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        CSetup::frame();
    seconds = benchsupport::secondsPerIteration(state, start);
    if (!raster)
        state.counters["draws"] = double(d3d9test::getRecordedDraws()) / double(state.iterations());
    d3d9test::setRecordDraws(false);
}

// round 0 and 1: the ratio's runs; 2: through GL.
void BM_FiringGuns(benchmark::State& state, int round)
{
    run(state, true, round < 2 ? gunSeconds[round] : rasterSeconds, round == 2);
}
void BM_TrailsAlone(benchmark::State& state, int round)
{
    run(state, false, round < 2 ? trailSeconds[round] : rasterSeconds, round == 2);
}

void BM_GunsOverTrails(benchmark::State& state)
{
    benchsupport::setGoals(state, "guns/trails<=1.5");
    benchsupport::reportRatio(state, "guns/trails", gunSeconds, trailSeconds, "run the four frame cases first");
}

BENCHMARK_CAPTURE(BM_FiringGuns, a1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_TrailsAlone, b1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_TrailsAlone, b2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_FiringGuns, a2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK(BM_GunsOverTrails)->Iterations(benchsupport::iterations(1));
BENCHMARK_CAPTURE(BM_FiringGuns, raster, 2)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_TrailsAlone, raster, 2)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();

} // namespace
