// Laying out a briefing in a text scroll box (the test widgets page's
// "brief", 200 pixels wide, DejaVu Sans): setText of a text of words of 1
// to 12 letters, 100 KB and 1 MB long, with a line break every 2 KB. The
// layout is linear in the text's length: the time per byte of the big text
// over that of the small one (goal: at most 2), and the big one well under
// a second (goal: at most 500 ms). Each iteration lays out small, big,
// big, small.
#include "bench/support/Files.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "bench/support/WidgetsFolder.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/widgets/TextScrollBox.h"
#include "engine/ui/widgets/Widgets.h"
#include "bench/support/Brief.h"
#include "support/TempDir.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

struct BriefPage {
    testsupport::TempDir dir;
    Brak::CRefPtr<Brak::UI::JTextScrollBox> box;

    BriefPage()
    {
        if (!benchsupport::mountWidgetsFolder(dir))
            return;
        CStructuredDataText reader;
        reader.initFromText("psd \"widgets.psd\"\ntextScrollBox brief");
        Brak::UI::loadRoot(reader, "ui/test");
        Brak::CRefPtr<Brak::UI::JUIRoot> root;
        Brak::UI::getRoot(root);
        root->getControl<Brak::UI::JTextScrollBox>("brief", box);
    }
    ~BriefPage()
    {
        box = nullptr;
        Brak::UI::reset(true);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
    }
};

std::string briefing(std::size_t size)
{
    std::string text;
    std::uint32_t seed = 7;
    while (text.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        text += std::string(1 + (seed >> 8) % 12, char('a' + (seed >> 16) % 26));
        text += text.size() % 2048 < 8 ? "\r\n" : " ";
    }
    text.resize(size);
    return text;
}

void BM_TextScrollBoxLayoutIsLinear(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=2, big_ms<=500");
    BriefPage page;
    if (!page.box) {
        state.SkipWithError("the widgets page did not load");
        return;
    }
    const std::string small = briefing(100 * 1024), big = briefing(1024 * 1024);
    double smallSeconds = 0, bigSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double a = benchsupport::seconds([&] { page.box->setText(small); });
        const double b = benchsupport::seconds([&] { page.box->setText(big); }) +
                         benchsupport::seconds([&] { page.box->setText(big); });
        const double c = benchsupport::seconds([&] { page.box->setText(small); });
        smallSeconds += a + c;
        bigSeconds += b;
        ratios.push_back((b / double(big.size())) / ((a + c) / double(small.size())));
        benchmark::DoNotOptimize(page.box->getLines().size());
    }
    const double runs = 2.0 * double(state.iterations());
    state.counters["small_ms"] = 1e3 * smallSeconds / runs;
    state.counters["big_ms"] = 1e3 * bigSeconds / runs;
    state.counters["lines"] = double(page.box->getLines().size());
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
}
BENCHMARK(BM_TextScrollBoxLayoutIsLinear)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchsupport::iterations(3));

} // namespace
