// One flight frame (the flight manager's update and the frame drawn) of the
// demo world at 160 x 120, against one flyover frame of the same terrain
// seen from the same camera, interleaved. The flight's game instance is a
// stand-in that only carries the flyover's camera along its path. Reports
// both sides' mean frame times and the median ratio (goal: at most 1.5).
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/world/WorldLoader.h"
#include "bench/support/Brief.h"
#include "support/TempDir.h"
#include "tools/flyover/FlyoverScene.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace {

using namespace Brak;

// The headless device is opened at this size. After it come the mounts, the game factory and the
// flight, then the flyover scene, and the two sides take turns through one global scene root and
// one current terrain.
constexpr int kWidth = 160, kHeight = 120;
// Length of the camera path in frames; pathFrame runs from 0 to 199 and then starts again.
constexpr int kPath = 200;

// The flyover's camera on its path, as the flight's viewport camera.
int pathFrame = 0;

// What the factory below hands to the flight as its game. It reads pathFrame but does not advance
// it; the flyover side does that, so a flight frame run just before a flyover frame shows the same
// camera position.
class CPathGame : public JGroup {
public:
    CPathGame()
    {
        frame = new JGroup(CMatrix::identity());
        // The first argument is a quarter of pi, 45 degrees in radians.
        camera = new JCamera(0.7853982f, 1.0f, 65536.0f);
        // The camera hangs under frame and frame under this group, so moving frame carries the
        // camera along.
        frame->addChild(camera.get());
        frame->attachChild(*camera);
        addChild(frame.get());
        attachChild(*frame);
        if (JViewport* viewport = getFlightViewport())
            viewport->setCamera(camera.get());
    }
    void update() override
    {
        // The new transform is set before the base update, so the children are updated with this
        // frame's position and not the last one's.
        frame->setTransform(flyover::cameraAt(pathFrame, kPath));
        JGroup::update();
    }

private:
    CRefPtr<JGroup> frame;
    CRefPtr<JCamera> camera;
};

void BM_FlightFrame(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=1.5");
    // The three handles start as null, so closeDevice gets defined values even if openDevice gives
    // up early.
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    if (!benchsupport::openDevice({kWidth, kHeight, true}, window, d3d, device)) {
        benchsupport::closeDevice(window, d3d, device);
        state.SkipWithError("no headless device");
        return;
    }
    benchsupport::useDevice(device, true);
    registerRenderSceneTypes();
    UI::installLayeredImageLoader();
    testsupport::TempDir scratch;
    // The scratch folder is both a mounted resource folder and the storage folder, so settings
    // written here can be read without touching a player's own files.
    scratch.write("fly_settings.txt", "Name demo1");
    mountResourceComponent(scratch.path().string().c_str());
    mountResourceComponent(BRAK_GAME_MEDIA_DIR);
    mountResourceComponent((std::string(BRAK_GAME_DIR) + "/data0000.bpk").c_str());
    setStorageFolder(scratch.path().string());
    // Must be installed before startFlight. It ignores both arguments and leaves the other two
    // members of the instance null.
    setGameInstanceFactory([](const FlightSettings&, const CFlightValues&) {
        return CGameInstance{CRefPtr<JGroup>(new CPathGame()), nullptr, nullptr};
    });
    try {
        // Declared before the reader that parses this mapped memory, so the mapping outlives it.
        CRefPtr<JMappedMemory> strings;
        openResourceFile(strings, "locale/strings.txt", nullptr);
        CStructuredDataText reader(strings.get());
        getLocaleStrings().load(reader);

        startFlight(0);
        frameMove(20);
        // Counted pointers keep the flight and its terrain alive while the flyover side replaces
        // the scene root.
        CRefPtr<JNode> flight = getSceneRoot();
        CRefPtr<JTerra> flightTerrain(getWorldTerrain());
        if (!flight || !flightTerrain)
            throw std::runtime_error("the flight did not start");
        flyover::CScene scene = flyover::buildScene({});
        benchsupport::CRoundTimes t;
        {
            auto flightFrame = [&] {
                // Each side puts back its own root and terrain first; without this it would draw
                // what the other side left current.
                setSceneRoot(flight);
                flightTerrain->makeCurrent();
                frameMove(flyover::frameStep);
                renderFrame();
            };
            auto flyoverFrame = [&] {
                setSceneRoot(CRefPtr<JNode>(scene.viewport.get()));
                scene.terrain->makeCurrent();
                flyover::flyFrame(scene, pathFrame, kPath);
                // Advances only after the flyover frame has used the value: 198 becomes 199, and
                // 199 becomes 0.
                pathFrame = (pathFrame + 1) % kPath;
            };
            t = benchsupport::runRounds(state, flightFrame, flyoverFrame);
        }
        // The round times are in seconds, so 0.004 is reported as 4 ms.
        state.counters["flight_ms"] = 1000.0 * t.a;
        state.counters["flyover_ms"] = 1000.0 * t.b;
        state.counters["ratio"] = t.ratio;
        setSceneRoot(nullptr);
        releaseCurrentFlight();
        // Releases the flyover's objects while the device is still open.
        scene = flyover::CScene();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        setSceneRoot(nullptr);
        releaseCurrentFlight();
    }
    setGameInstanceFactory(nullptr);
    getLocaleStrings().clear();
    JTerra::resetWorkspace();
    clearResourceCaches();
    shutdownResourceSystem();
    benchsupport::closeDevice(window, d3d, device);
}
BENCHMARK(BM_FlightFrame)->Iterations(benchsupport::iterations(100))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
