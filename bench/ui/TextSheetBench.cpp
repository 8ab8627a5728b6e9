// Changing a text sheet's text: setSheetText, then validating the new image
// (layout and measuring through the GDI stand-in, the tiles made on the
// device and painted), for a 40-character line at 16 pixels in DejaVu Sans;
// against the same 40 glyphs rendered directly with FreeType, in the same
// run. Every iteration runs sheet, FreeType, FreeType, sheet (A-B-B-A) in
// wall-clock time. Counters: microseconds per text change and per direct
// rendering, and the median over rounds of their ratio (goal: at most 3).
// The cold case empties the platform's glyph cache before each change, so
// every glyph is rendered again (twice: measuring and painting).
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/SheetText.h"
#include "platform/gdi/GlyphSource.h"
#include "platform/d3d9/D3D9.h"
#include "bench/support/Brief.h"
#include "support/TempDir.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

const char* const kLines[2] = {
    "The quick brown fox jumps over a lazy do",
    "Pack my box with five dozen liquor jugs!",
};

// The direct side: one FreeType face at 16 pixels, opened once.
struct DirectFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    DirectFace()
    {
        FcConfig* config = FcInitLoadConfigAndFonts();
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && FT_Init_FreeType(&library) == 0 &&
            FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) == 0)
            FT_Set_Pixel_Sizes(face, 0, 16);
        if (match)
            FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        FcConfigDestroy(config);
    }
    ~DirectFace()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }

    // Renders each glyph and copies its coverage out.
    void render(const char* line, std::vector<std::uint8_t>& out)
    {
        out.clear();
        for (const char* c = line; *c; ++c) {
            if (FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(*c)), FT_LOAD_RENDER) != 0)
                continue;
            const FT_Bitmap& b = face->glyph->bitmap;
            for (unsigned row = 0; row < b.rows; ++row)
                out.insert(out.end(), b.buffer + std::ptrdiff_t(row) * b.pitch, b.buffer + std::ptrdiff_t(row) * b.pitch + b.width);
        }
    }
};

// A device handed to the renderer, the sheets' effect mounted, one sheet.
struct SheetScene {
    testsupport::TempDir dir;
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    Brak::CRefPtr<Brak::JTextSheet> sheet;
    bool ok = false;

    SheetScene()
    {
        if (!benchsupport::openDevice({320, 240}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);
        Brak::registerRenderSceneTypes();
        dir.write("Shaders/ui.fx", "technique t {}");
        Brak::mountResourceComponent(dir.path().string().c_str());

        Brak::CRefPtr<Brak::JTextSheetImage> text = new Brak::JTextSheetImage();
        text->faces = {{"DejaVu Sans", 400, false}};
        text->styles = {{0, 16, 0, 0, 0, 0, 0, 0}};
        text->alignments = {0};
        text->text = kLines[0];
        sheet = new Brak::JTextSheet(text.get());
        ok = true;
    }
    ~SheetScene()
    {
        sheet = nullptr;
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::setDevice(nullptr);
        Brak::resetRenderCore();
        benchsupport::closeDevice(window, d3d, device);
    }

    void change(const char* line)
    {
        Brak::setSheetText(sheet.get(), false, line);
        Brak::JTextSheetImage* image = sheet->getTextImage();
        image->ensureValid();
        filled = filled && image->isFilled() && image->getTiles().size() == 1 && image->width > 200;
    }

    bool filled = true;
};

using benchsupport::seconds;

void BM_TextSheetChangeVersusFreeType(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=3");
    const bool cold = state.range(0) != 0;
    SheetScene scene;
    DirectFace direct;
    if (!scene.ok || !direct.face) {
        state.SkipWithError("no device or no DejaVu Sans");
        return;
    }
    std::vector<std::uint8_t> glyphs;
    double sheetSeconds = 0, directSeconds = 0;
    std::vector<double> ratios;
    int turn = 0;
    for (auto _ : state) {
        const char* line = kLines[++turn & 1];
        if (cold)
            Brak::gdi::clearGlyphCache();
        double a = seconds([&] { scene.change(line); });
        const double b = seconds([&] { direct.render(line, glyphs); }) + seconds([&] { direct.render(line, glyphs); });
        if (cold)
            Brak::gdi::clearGlyphCache();
        a += seconds([&] { scene.change(kLines[++turn & 1]); });
        benchmark::DoNotOptimize(glyphs.data());
        sheetSeconds += a;
        directSeconds += b;
        ratios.push_back(a / b);
    }
    if (!scene.filled) {
        state.SkipWithError("the text image was not filled");
        return;
    }
    const double runs = 2.0 * double(state.iterations());
    state.counters["sheet_us"] = 1e6 * sheetSeconds / runs;
    state.counters["freetype_us"] = 1e6 * directSeconds / runs;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
}
BENCHMARK(BM_TextSheetChangeVersusFreeType)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
