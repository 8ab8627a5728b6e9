// One frame of the demo start menu on "page_main" at 1024x768 on a headless
// device, read from the built demo game folder with a fresh "Storage", a
// recording music manager standing in for the sound device. Every frame the
// pointer moves to the next of the page's seven buttons, so the root's pick
// lights one up (with its hover tick) and puts the last one out. Both sides
// of each frame are timed in the same frame: the update (the engine's frame
// move: the menu, the pages, the sounds) and the render (clear, every sheet
// drawn, present). Counters: microseconds of each, the hover ticks per
// frame (about one), and the median over frames of update / render as
// "ratio" (goal: at most 0.1).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/MappedMemory.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/render/sound/Sound3D.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/widgets/Widgets.h"
#include "game/frontend/menu/MenuSounds.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/StartMenu.h"
#include "game/support/RecordingMusicManager.h"
#include "tools/gamerun/Script.h"
#include "tools/scn/ScnDump.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr int width = 1024;
constexpr int height = 768;
constexpr std::array<const char*, 7> buttons = {"pilot", "campaign", "missions", "options",
                                                "gallery", "credits", "quit"};

// The pointer's pixel per button, found once the page is up.
std::vector<std::pair<int, int>> buttonPixels;
int pointerFrame = 0;

void benchInput(Brak::UI::CInputState& out)
{
    const auto [x, y] = buttonPixels.empty() ? std::pair<int, int>(0, 0)
                                             : buttonPixels[std::size_t(pointerFrame) % buttonPixels.size()];
    out.mouseX = 2.0f * (float(x) + 0.5f) / float(width) - 1.0f;
    out.mouseY = 1.0f - 2.0f * (float(y) + 0.5f) / float(height);
    out.leftDown = false;
    out.leftWasDown = false;
    out.typed.clear();
}

class CMenu {
public:
    CMenu()
    {
        if (!benchsupport::openDevice({width, height, true}, window, d3d, device)) {
            error = "no headless device";
            return;
        }
        benchsupport::useDevice(device, false);
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        Brak::UI::registerWidgets();
        if (!scn::mountGameFolder(BRAK_GAME_DIR)) {
            error = "the demo game folder is not built";
            return;
        }
        storage = std::filesystem::temp_directory_path() / ("brak-startmenu-" + std::to_string(::getpid()));
        std::filesystem::create_directories(storage);
        Brak::mountResourceComponent(storage.string().c_str());
        Brak::setStorageFolder(storage.string());
        previousInput = Brak::UI::setInputSource(&benchInput);
        try {
            Brak::CRefPtr<JMappedMemory> file;
            Brak::openResourceFile(file, "locale/strings.txt", nullptr);
            CStructuredDataText reader(file.get());
            getLocaleStrings().load(reader);
            Brak::srand(1);
            StartMenu::openStartMenu();
            // The set-up runs in the first frame; "page_main" shows in the next.
            frame();
            frame();
            Brak::CRefPtr<Brak::UI::JUIObject> page;
            if (!Brak::UI::findUIObject(page, "page_main") ||
                page->getLastRenderFrame() != Brak::UI::currentFrame()) {
                error = "\"page_main\" is not shown";
                return;
            }
            for (const char* button : buttons) {
                int x = 0, y = 0;
                gamerun::controlPixel("page_main", button, width, height, x, y);
                buttonPixels.emplace_back(x, y);
            }
        } catch (const std::exception& e) {
            error = e.what();
            return;
        }
        ok = true;
    }
    ~CMenu()
    {
        Brak::setSceneRoot(nullptr);
        releaseMenuSounds();
        StartMenu::menuTrack().menuMusicFile = nullptr;
        StartMenu::menuTrack().menuMusic = nullptr;
        Brak::UI::reset(true);
        Brak::UI::clearHooks();
        Brak::UI::setInputSource(previousInput);
        buttonPixels.clear();
        getLocaleStrings().clear();
        getPilotRoster() = {};
        getMissionTree() = {};
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::resetRenderCore();
        Brak::resetFrameState();
        benchsupport::closeDevice(window, d3d, device);
        Brak::setStorageFolder("Storage");
        std::error_code ignored;
        if (!storage.empty())
            std::filesystem::remove_all(storage, ignored);
    }

    // One frame: the update, then the render; the seconds of each.
    std::pair<double, double> frame()
    {
        ++pointerFrame;
        const auto start = std::chrono::steady_clock::now();
        Brak::frameMove(16);
        const auto updated = std::chrono::steady_clock::now();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        Brak::renderFrame();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        const auto end = std::chrono::steady_clock::now();
        return {std::chrono::duration<double>(updated - start).count(),
                std::chrono::duration<double>(end - updated).count()};
    }

    // Segments played so far: the hover ticks.
    int plays() const
    {
        int out = 0;
        for (const auto& segment : music.segments)
            out += segment->plays;
        return out;
    }

    bool ok = false;
    std::string error;

private:
    // Built first and gone last: the menu's segments go before it.
    testsupport::RecordingMusicManager music;
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::filesystem::path storage;
    Brak::UI::InputSource previousInput = nullptr;
};

void BM_StartMenuFrame(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=0.1");
    std::unique_ptr<CMenu> menu = std::make_unique<CMenu>();
    if (!menu->ok) {
        state.SkipWithError(menu->error.c_str());
        return;
    }
    // Every button lit once, untimed.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        menu->frame();
    const int plays = menu->plays();
    if (plays == 0) {
        state.SkipWithError("the pointer lights no button up");
        return;
    }

    double updateSeconds = 0, renderSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto [update, render] = menu->frame();
        updateSeconds += update;
        renderSeconds += render;
        ratios.push_back(render > 0 ? update / render : 0.0);
    }
    const double n = double(state.iterations());
    state.counters["update_us"] = updateSeconds * 1e6 / n;
    state.counters["render_us"] = renderSeconds * 1e6 / n;
    const double ratio = benchsupport::medianRatio(ratios);
    state.counters["ratio"] = ratio;
    state.counters["ticks_per_frame"] = double(menu->plays() - plays) / n;
}
BENCHMARK(BM_StartMenuFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
