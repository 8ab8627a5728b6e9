// The options page's key bindings table: fillControlsTable over the demo
// "Locale/Controls.txt" (35 actions, 3 columns) with the default bindings
// and the keyboard's key names, against setting the same 105 texts on the
// same cells directly (texts made beforehand). Both sides end with the
// table's one layout. The table is the demo "page_options_controls" page's
// "control", read from menugen's layout. Rounds of fill, direct, direct,
// fill; counters: microseconds per side and the median ratio fill / direct
// (goal: at most 1.5).
#include "bench/support/Files.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/Widgets.h"
#include "game/frontend/menu/OptionsPage.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/InputDevices.h"
#include "bench/support/Brief.h"
#include "support/TempDir.h"
#include "tools/menugen/MenuGen.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using benchsupport::readFile;

// The controls page mounted with its table, the action names and the
// input layer up for the key names.
struct ControlsPage {
    testsupport::TempDir dir;
    Brak::CRefPtr<Brak::UI::JScrollTable> table;
    std::vector<std::string> names;
    std::string error;

    ControlsPage()
    {
        const std::string layout = std::string(BRAK_DEMO_DATA_DIR) + "/../../tools/menugen/startmenu.layout";
        for (const menugen::Page& page : menugen::parseLayout(readFile(layout), layout))
            if (page.file == "page_options_controls.psd") {
                const psdgen::Bytes bytes = psdgen::write(page.document);
                dir.write("ui/startmenu/" + page.file,
                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            }
        dir.write("Shaders/ui.fx", "technique t {}");
        Brak::registerRenderSceneTypes();
        Brak::UI::registerWidgets();
        if (!Brak::mountResourceComponent(dir.path().string().c_str())) {
            error = "cannot mount the scratch folder";
            return;
        }
        Brak::setStorageFolder(dir.path().string());
        CStructuredDataText reader;
        reader.initFromText("psd \"page_options_controls.psd\"\n"
                            "scrollTable control { columns 3 rowOffset 24 visibleRows 12 }");
        Brak::UI::loadRoot(reader, "ui/startmenu");
        Brak::CRefPtr<Brak::UI::JUIRoot> root;
        Brak::UI::getRoot(root);
        root->getControl<Brak::UI::JScrollTable>("control", table);

        // The names as the menu reads them: one quoted text after each key.
        const std::string controls = readFile(std::string(BRAK_DEMO_DATA_DIR) + "/locale/Controls.txt");
        CStructuredDataText nameReader;
        nameReader.initFromText(controls.c_str());
        while (!nameReader.atSectionEnd()) {
            nameReader.nextToken();
            names.push_back(nameReader.readString());
        }
        initInput(0);
        setDefaultBindings();
    }
    ~ControlsPage()
    {
        shutdownInput();
        getBindings() = CBindings();
        table = nullptr;
        Brak::UI::reset(true);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::setStorageFolder("Storage");
    }
};

void BM_ControlsTableFillVersusDirect(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=1.5");
    ControlsPage page;
    if (!page.error.empty() || !page.table || page.names.size() != 35) {
        state.SkipWithError(page.error.empty() ? "the controls page did not load" : page.error.c_str());
        return;
    }
    // The first fill makes the cells; later ones reuse them.
    fillControlsTable(*page.table, page.names);
    std::vector<std::string> texts;
    for (int row = 0; row < 35; ++row)
        for (int column = 0; column < 3; ++column)
            texts.push_back(page.table->getCellText(row, column));
    if (texts[9 * 3 + 1].empty()) {
        state.SkipWithError("no key names");
        return;
    }
    Brak::UI::JScrollTable& table = *page.table;
    const benchsupport::CRoundTimes times = benchsupport::runRounds(
        state, [&] { fillControlsTable(table, page.names); },
        [&] {
            for (int row = 0; row < 35; ++row)
                for (int column = 0; column < 3; ++column)
                    table.setCellText(row, column, texts[std::size_t(row * 3 + column)]);
            table.layout();
        });
    state.counters["fill_us"] = 1e6 * times.a;
    state.counters["direct_us"] = 1e6 * times.b;
    state.counters["ratio"] = times.ratio;
}
BENCHMARK(BM_ControlsTableFillVersusDirect)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(1.0));

} // namespace
