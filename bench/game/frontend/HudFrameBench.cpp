// One frame of the flight HUD on a headless 1024x768 device: the HUD built
// over the demo HUD images with a fake flight (the player and 20 objects
// within the radar's range, the countdown running, the full panel), its
// update (one engine frame move with the HUD as the scene root) against
// drawing the same HUD (clear, draw, present). The sides run interleaved;
// counter "ratio" = update / draw (goal: at most 0.25). "allocs" counts the
// heap calls of 200 warm updates (goal: 0).
#include "bench/support/Brief.h"
#include "bench/support/Files.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/IngameUI.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

// The settings take this as the radar distance, and the objects are placed at no more than 0.9 of
// it (1800), so none of them falls outside the range.
constexpr float kRange = 2000.0f;

using benchsupport::readFile;

// Stands in for the player's aircraft. Apart from position and country, which the frame sets once,
// the answers are constants, so the HUD reads the same flight values in each update and the timing
// does not drift with them.
class CBenchAircraft : public JGameObject, public IAircraftInfo {
public:
    CBenchAircraft() : JGameObject(std::string()) { kind = ObjectKind::Aircraft; }
    float getAltitude() override { return position.y; }
    float getSpeedKmh() override { return 400.0f; }
    float getThrottle() override { return 0.7f; }
    float getRollAngle() override { return 0.1f; }
    float getAttitudeAngle() override { return 0.05f; }
    int getLifePercent() override { return 80; }
    int getGunAmmo() override { return 100; }
    float getGunMaxDistance() override { return 1500.0f; }
    int getWeaponCount() override { return 4; }
    V3 getPosition() override { return position; }
    V3 getVelocity() override { return V3(0, 0, 1); }
    CMatrix getMatrix() override { return CMatrix::identity(); }
    Country getCountry() override { return country; }
    JGameObject* getTarget() override { return nullptr; }
};

// The world the HUD reads through the global game world pointer. objects() hands out the list
// itself, not a copy, so reading it costs no heap call that would be counted as the HUD's.
class CBenchWorld : public CEmptyGameWorldT<> {
public:
    JGameObject* playerAircraft() override { return player; }
    const std::vector<CRefPtr<JGameObject>>& objects() override { return list; }
    Brak::JCamera* camera() override { return cam.get(); }
    std::vector<CRefPtr<JGameObject>> list;
    CRefPtr<Brak::JCamera> cam;
    // Not an owner: CHudFrame::player and the entry in the list keep the aircraft alive, so this
    // must be cleared before they let go.
    JGameObject* player = nullptr;
};

// Builds everything both sides need and takes it down again. When no device opens, the constructor
// returns early with ok still false. The object then counts as constructed, so the destructor also
// runs on that half-built state and has to cope with a null hud and an empty folder.
class CHudFrame {
public:
    CHudFrame()
    {
        // A flat terrain without maps (its device textures from the demo
        // game's Media): heights for the gun aim, and the bomb view's
        // contents (hidden).
        terrain = new Brak::JTerra();
        // A square of 12000 units around the origin, wide enough for the player at its centre and
        // the objects up to 1800 away.
        terrain->setBounds(-6000, -6000, 6000, 6000);
        terrain->setTiled(true);
        terrain->setElevationMapFile("none/%02d_%02d.raw");
        terrain->setEcoMapFile("none/e_%02d_%02d.raw");
        setWorldTerrain(terrain.get());
        if (!benchsupport::openDevice({1024, 768, true}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);
        // The process id in the name keeps two benches running at once out of each other's files.
        folder = std::filesystem::temp_directory_path() / ("brak-hud-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "Shaders");
        std::filesystem::create_directories(folder / "ui" / "game");
        std::ofstream(folder / "Shaders" / "ui.fx") << readFile(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx");
        for (const char* name :
             {"gameinterface", "recovering", "target", "black", "widescreen", "gunaim", "planes", "cur_target"}) {
            const std::string source = std::string(BRAK_DEMO_DATA_DIR) + "/ui/game/" + name + ".psdgen";
            const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(readFile(source), source));
            // The stream is a temporary that closes at the end of this statement, so each image is
            // completely on disk before the folder is mounted below.
            std::ofstream(folder / "ui" / "game" / (std::string(name) + ".psd"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        Brak::mountResourceComponent(folder.string().c_str());
        Brak::mountResourceComponent(BRAK_GAME_MEDIA_DIR);
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        // The reader reads the text in place: it lives until the load is done.
        const std::string stringsText = readFile(std::string(BRAK_DEMO_DATA_DIR) + "/locale/strings.txt");
        CStructuredDataText strings;
        strings.initFromText(stringsText.c_str());
        getLocaleStrings().clear();
        getLocaleStrings().load(strings);
        // Back to the defaults first, so that settings left by another benchmark in the same
        // process do not change what the HUD shows; then the few values this flight depends on.
        getGameSettings() = CGameSettings();
        getGameSettings().RadarDist = kRange;
        getGameSettings().AimOn = true;
        getGameSettings().LightPanel = false;
        getQuickFlightSettings().userAircraft = "demo_fighter";


        cameraFrame = new Brak::JGroup(CMatrix::identity());
        world.cam = new Brak::JCamera(0.9f, 1.0f, 100000.0f);
        cameraFrame->addChild(world.cam.get());
        cameraFrame->attachChild(*world.cam);
        setGameWorld(&world);
        player = new CBenchAircraft();
        player->country = Country::Germany;
        player->position = V3(0, 500, 0);
        world.player = player.get();
        world.list.emplace_back(player.get());
        // A fixed seed gives the same 20 places in each run, which keeps the results comparable.
        Brak::srand(11);
        for (int i = 0; i < 20; ++i) {
            CRefPtr<JGameObject> object(new JGameObject(std::string()));
            const float d = Brak::randomRange(100.0f, kRange * 0.9f), a = Brak::randomRange(-3.14f, 3.14f);
            // Distance and angle turned into a place around the player, at the player's own height
            // of 500: d = 1000 and a = 0 give (0, 500, 1000), straight along the velocity the
            // aircraft reports.
            object->position = V3(d * std::sin(a), 500.0f, d * std::cos(a));
            // The indices 0, 3, ... 18 make seven objects of the player's country; the other
            // thirteen have none, so both cases are on the radar.
            object->country = i % 3 == 0 ? Country::Germany : Country::None;
            object->kind = ObjectKind::Ship;
            object->lifeState = LifeState::Active;
            object->visible = true;
            world.list.push_back(object);
        }

        hud = new JIngameUI();
        hudServices.hud.hud = hud.get();
        // The services must already name the HUD here, and the scope has to be open before
        // onGameStart. The destructor goes the other way: scope, services, then the HUD.
        hudScope.emplace(hudServices);
        hud->onGameStart(player.get());
        hud->showRadar(true);
        hud->setMissionTimer(600000);
        ok = true;
    }
    // The order matters: first the scene root and the services let go of the HUD, then the HUD,
    // the world and the terrain go, then the caches, and the device closes last because the things
    // before it may still hold its resources.
    ~CHudFrame()
    {
        Brak::setSceneRoot(nullptr);
        hudScope.reset();
        hudServices.hud = CFlightHud();
        if (hud)
            hud->setInvalid(true);
        hud = nullptr;
        world.list.clear();
        world.player = nullptr;
        player = nullptr;
        // The global pointer refers to the member world, which dies with this object, so it must
        // not outlive this body.
        setGameWorld(nullptr);
        setWorldTerrain(nullptr);
        terrain = nullptr;
        JMessageManager::dropSharedFadePath();
        releaseHudFonts();
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::resetRenderCore();
        benchsupport::closeDevice(window, d3d, device);
        // The overload with an error code does not throw when a file cannot be removed; an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    // One step of the HUD without drawing. The world's clock and the engine's frame advance by the
    // same 16 milliseconds, about 60 frames a second. It also makes the HUD the scene root, which
    // draw() relies on, so an update has to come before the first draw.
    void update()
    {
        Brak::setSceneRoot(CRefPtr<Brak::JNode>(hud.get()));
        world.timeMs += 16;
        Brak::frameMove(16);
    }
    // Draws the scene root as the last update left it. No time passes here, so the cost of moving
    // the HUD stays out of this side.
    void draw()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        Brak::renderFrame();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // Set as the constructor's last step, so true means the whole flight is set up.
    bool ok = false;

private:
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::filesystem::path folder;
    CBenchWorld world;
    CRefPtr<Brak::JGroup> cameraFrame;
    CRefPtr<CBenchAircraft> player;
    CRefPtr<Brak::JTerra> terrain;
    CRefPtr<JIngameUI> hud;
    CFlightServices hudServices;
    // Optional because the scope can open only once the HUD exists and has to close before the HUD
    // is released, not when the members are destroyed.
    std::optional<CFlightScope> hudScope;
};

void BM_HudFrame(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=0.25, allocs<=0");
    CHudFrame frame;
    if (!frame.ok) {
        state.SkipWithError("no headless device");
        return;
    }
    // Warm-up: work done only on the first frames, such as loading or growing buffers, should
    // count neither as heap calls nor as time.
    for (int i = 0; i < 3; ++i) {
        frame.update();
        frame.draw();
    }
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    // Only updates run between start and stop, so allocations made by drawing are left out. The
    // count is the total of all 200, not a mean: a single heap call in one of them already misses
    // the goal.
    heap.start();
    for (int i = 0; i < 200; ++i)
        frame.update();
    heap.stop();
    const double allocs = double(heap.allocations.load());
    const benchsupport::CRoundTimes t = benchsupport::runRounds(state, [&] { frame.update(); }, [&] { frame.draw(); });
    // The round times are in seconds: 0.0001 becomes 100 microseconds.
    state.counters["update_us"] = t.a * 1e6;
    state.counters["draw_us"] = t.b * 1e6;
    // With an update of 100 microseconds and a draw of 400 this is 0.25, just within the goal.
    state.counters["ratio"] = t.ratio;
    state.counters["allocs"] = allocs;
}

} // namespace

BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(2.0));
