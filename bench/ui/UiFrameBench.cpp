// One frame of a generated menu page at 320x240 on a headless device: 100
// buttons (a 10 x 10 grid of hit paths, each with a base and a highlight
// layer) in a layered image four UI objects deep below the root, ten
// shortcuts. Every frame the pointer moves to the next button (the pick, one
// highlight coming up and one going down) and a character without a
// shortcut is typed. Both sides of the frame are timed in the same frames:
// the engine's frame move (the root's update) and the frame render (every
// sheet drawn with the game's interface effect). Counters: microseconds of
// each, update / render (goal: at most 0.1), and the heap calls per frame
// of the update after the first frame (goal: none), from a separate counted
// pass with the binary's counting allocator.
#include "bench/support/Files.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/HeapCount.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIRoot.h"
#include "tools/psdgen/PsdGen.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>

namespace {

constexpr int gridSize = 10;
constexpr int cellWidth = 32;
constexpr int cellHeight = 24;

psdgen::Bytes pageImage()
{
    psdgen::Document document;
    document.width = 320;
    document.height = 240;
    document.layers.push_back(psdgen::solidLayer("backdrop", 0, 0, 240, 320, 16, 16, 48));
    for (int i = 0; i < gridSize * gridSize; ++i) {
        const int left = (i % gridSize) * cellWidth + 2;
        const int top = (i / gridSize) * cellHeight + 2;
        const int right = left + cellWidth - 4;
        const int bottom = top + cellHeight - 4;
        std::string name(1, 'b');
        name += std::to_string(i);
        psdgen::Subpath outline;
        outline.knots = {{double(left), double(top)}, {double(right), double(top)}, {double(right), double(bottom)},
                         {double(left), double(bottom)}};
        document.resources.push_back(psdgen::pathResource(std::uint16_t(2000 + i), name, {outline}, 320, 240));
        document.layers.push_back(psdgen::solidLayer(name, top, left, bottom, right, 0, 0, 160));
        psdgen::Layer over = psdgen::solidLayer(name + "_over", top, left, bottom, right, 0, 160, 0);
        over.flags = 2;
        document.layers.push_back(over);
    }
    return psdgen::write(document);
}

std::string pageDescription()
{
    std::string shortcuts;
    for (int i = 0; i < 10; ++i)
        shortcuts += "shortcut b" + std::to_string(i) + " char \"" + std::to_string(i) + "\"\n";
    return "uiobject a { uiobject b { uiobject c { uiobject d {\npsd \"page.psd\"\n" + shortcuts + "} } } }\n";
}

// The pointer on button `frame` mod 100, a "q" typed.
int pointerFrame = 0;
void benchInput(Brak::UI::CInputState& out)
{
    const int cell = pointerFrame % (gridSize * gridSize);
    const float x = float((cell % gridSize) * cellWidth + cellWidth / 2);
    const float y = float((cell / gridSize) * cellHeight + cellHeight / 2);
    out.mouseX = 2.0f * x / 320.0f - 1.0f;
    out.mouseY = 1.0f - 2.0f * y / 240.0f;
    out.leftDown = false;
    out.leftWasDown = false;
    out.typed.assign(1, 'q');
}

using benchsupport::readFile;

class CPage {
public:
    CPage()
    {
        if (!benchsupport::openDevice({320, 240, true}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);

        folder = std::filesystem::temp_directory_path() / ("brak-uiframe-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "Shaders");
        std::filesystem::create_directories(folder / "ui" / "bench");
        std::ofstream(folder / "Shaders" / "ui.fx") << readFile(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx");
        const psdgen::Bytes image = pageImage();
        std::ofstream(folder / "ui" / "bench" / "page.psd", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        std::ofstream(folder / "ui" / "bench" / "page.ui") << pageDescription();
        Brak::mountResourceComponent(folder.string().c_str());
        Brak::registerRenderSceneTypes();
        Brak::UI::setInputSource(&benchInput);
        Brak::UI::loadDescription("page.ui", "ui/bench");
        Brak::CRefPtr<Brak::UI::JUIRoot> root;
        Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(Brak::UI::getRoot(root).get()));
        ok = true;
    }
    ~CPage()
    {
        Brak::setSceneRoot(nullptr);
        Brak::UI::reset(true);
        Brak::UI::setInputSource(nullptr);
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::resetRenderCore();
        benchsupport::closeDevice(window, d3d, device);
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }

    // One frame: the update, then the render; the seconds of each. Heap
    // counting (when started) covers the update alone.
    std::pair<double, double> frame()
    {
        ++pointerFrame;
        benchsupport::CHeapCount& heap = benchsupport::heapCount();
        const bool counting = heap.on;
        const auto start = std::chrono::steady_clock::now();
        Brak::frameMove(16);
        const auto updated = std::chrono::steady_clock::now();
        heap.on = false;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        Brak::renderFrame();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        const auto end = std::chrono::steady_clock::now();
        heap.on = counting;
        return {std::chrono::duration<double>(updated - start).count(), std::chrono::duration<double>(end - updated).count()};
    }

    bool ok = false;

private:
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::filesystem::path folder;
};

void BM_UiFrameUpdate(benchmark::State& state)
{
    benchsupport::setGoals(state, "update_per_render<=0.1, allocations_per_frame<=0");
    CPage page;
    if (!page.ok) {
        state.SkipWithError("no headless device");
        return;
    }
    page.frame();
    // The counted pass: every button highlighted once, after the first frame.
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    heap.start();
    for (int i = 0; i < gridSize * gridSize; ++i)
        page.frame();
    heap.stop();
    const double allocations = double(heap.allocations) / (gridSize * gridSize);

    double updateSeconds = 0, renderSeconds = 0;
    for (auto _ : state) {
        const auto [update, render] = page.frame();
        updateSeconds += update;
        renderSeconds += render;
        state.SetIterationTime(update);
    }
    const double n = double(state.iterations());
    state.counters["update_us"] = updateSeconds * 1e6 / n;
    state.counters["render_us"] = renderSeconds * 1e6 / n;
    state.counters["update_per_render"] = renderSeconds > 0 ? updateSeconds / renderSeconds : 0;
    state.counters["allocations_per_frame"] = allocations;
    // The share of the render is a goal of the label, judged by goals.py.
    if (allocations > 0)
        state.SkipWithError("the frame update allocates after the first frame");
}
BENCHMARK(BM_UiFrameUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
