// One frame's update of a generated menu page: 100 buttons (a 10 x 10 grid
// of hit paths, each with a base and a highlight layer) in a layered image
// four UI objects deep below the root, ten shortcuts. Every frame the
// pointer moves to the next button (the pick, one highlight coming up and
// one going down) and a character without a shortcut is typed. Timed: the
// engine's frame move (the root's update); the frame render runs untimed
// after it, so that each object counts as drawn. Counters: microseconds per
// update, and the heap calls per frame after the first (goal: none), from
// a separate counted pass with the binary's counting allocator. The render
// side of the frame is not measured here.
#include "bench/support/HeapCount.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIRoot.h"
#include "tools/psdgen/PsdGen.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

class CPage {
public:
    CPage()
    {
        folder = std::filesystem::temp_directory_path() / ("brak-uiframe-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "Shaders");
        std::filesystem::create_directories(folder / "ui" / "bench");
        std::ofstream(folder / "Shaders" / "ui.fx") << "technique t {}";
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
    }
    ~CPage()
    {
        Brak::setSceneRoot(nullptr);
        Brak::UI::reset(true);
        Brak::UI::setInputSource(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // One frame: the timed update, then the render.
    double frame()
    {
        ++pointerFrame;
        const auto start = std::chrono::steady_clock::now();
        Brak::frameMove(16);
        const auto end = std::chrono::steady_clock::now();
        Brak::renderFrame();
        return std::chrono::duration<double>(end - start).count();
    }

private:
    std::filesystem::path folder;
};

void BM_UiFrameUpdate(benchmark::State& state)
{
    CPage page;
    page.frame();
    // The counted pass: every button highlighted once, after the first frame.
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    heap.start();
    for (int i = 0; i < gridSize * gridSize; ++i)
        page.frame();
    heap.stop();
    const double allocations = double(heap.allocations) / (gridSize * gridSize);

    double seconds = 0;
    for (auto _ : state) {
        const double frameSeconds = page.frame();
        seconds += frameSeconds;
        state.SetIterationTime(frameSeconds);
    }
    state.counters["update_us"] = seconds * 1e6 / double(state.iterations());
    state.counters["allocations_per_frame"] = allocations;
    if (allocations > 0)
        state.SkipWithError("the frame update allocates after the first frame");
}
BENCHMARK(BM_UiFrameUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
