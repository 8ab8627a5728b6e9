// Filling a scroll table: 500 rows x 3 columns of texts, each cut at its
// column width (100, 60 and 40 pixels, DejaVu Sans 14), after a clear, then
// one layout; against measuring the same texts character by character with
// GetTextExtentPoint32A alone (one measuring context made beforehand, the
// same cut rule), in the same run. Every iteration runs table, direct,
// direct, table (A-B-B-A) in wall-clock time. Counters: milliseconds per
// fill and per direct measuring, and the median over rounds of their ratio
// (goal: at most 5). The first fill, which makes the 500 rows of cells, is
// not timed: later fills reuse them.
#include "bench/support/Files.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "bench/support/WidgetsFolder.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheetImage.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/text/TextMeasurer.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/Widgets.h"
#include "bench/support/Brief.h"
#include "support/TempDir.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int rows = 500;
constexpr int columns = 3;
constexpr int widths[columns] = {100, 60, 40};


// The widgets page mounted, its "tabs" table read as three cut columns.
struct TablePage {
    testsupport::TempDir dir;
    Brak::CRefPtr<Brak::UI::JScrollTable> table;
    std::vector<std::string> texts;

    TablePage()
    {
        if (!benchsupport::mountWidgetsFolder(dir))
            return;
        CStructuredDataText reader;
        reader.initFromText("psd \"widgets.psd\"\n"
                            "scrollTable tabs { columns 3 column 0 width 100 column 1 width 60 column 2 width 40\n"
                            "    { count 3 shift 120 0 } rowOffset 20 visibleRows 5 }");
        Brak::UI::loadRoot(reader, "ui/test");
        Brak::CRefPtr<Brak::UI::JUIRoot> root;
        Brak::UI::getRoot(root);
        root->getControl<Brak::UI::JScrollTable>("tabs", table);
        const char* const names[] = {"Kestrel", "Hawk", "Osprey", "Merlin", "Harrier", "Falcon"};
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                texts.push_back(std::string(names[(r + c) % 6]) + " " + std::to_string(r * 37 + c) +
                                (c == 0 ? " of the northern wing" : " pts"));
    }
    ~TablePage()
    {
        table = nullptr;
        Brak::UI::reset(true);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
    }
    void fill()
    {
        table->clear();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                table->setCellText(r, c, texts[std::size_t(r * columns + c)]);
        table->layout();
    }
};

// The direct side: the same texts and cut rule in one context.
std::size_t measureDirect(const Brak::UI::CTextMeasurer& measurer, const std::vector<std::string>& texts)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const long width = widths[i % columns];
        long sum = 0;
        std::size_t n = 0;
        for (; n < text.size(); ++n) {
            SIZE size{};
            GetTextExtentPoint32A(measurer.getDC(), &text[n], 1, &size);
            sum += size.cx;
            if (sum > width)
                break;
        }
        kept += n;
    }
    return kept;
}

using benchsupport::seconds;

void BM_ScrollTableFillVersusMeasuring(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=5");
    TablePage page;
    if (!page.table) {
        state.SkipWithError("the widgets page did not load");
        return;
    }
    page.fill();
    const auto* image = dynamic_cast<const Brak::JTextSheetImage*>(page.table->getCells()[0]->getImage().get());
    if (!image) {
        state.SkipWithError("no text cell");
        return;
    }
    Brak::UI::CTextMeasurer measurer(*image);
    std::size_t kept = 0;
    double tableSeconds = 0, directSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double a = seconds([&] { page.fill(); });
        const double b = seconds([&] { kept += measureDirect(measurer, page.texts); }) +
                         seconds([&] { kept += measureDirect(measurer, page.texts); });
        a += seconds([&] { page.fill(); });
        benchmark::DoNotOptimize(kept);
        tableSeconds += a;
        directSeconds += b;
        ratios.push_back(a / b);
    }
    const double runs = 2.0 * double(state.iterations());
    state.counters["fill_ms"] = 1e3 * tableSeconds / runs;
    state.counters["measure_ms"] = 1e3 * directSeconds / runs;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
}
BENCHMARK(BM_ScrollTableFillVersusMeasuring)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
