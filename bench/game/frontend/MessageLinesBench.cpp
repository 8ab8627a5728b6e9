// One frame of the HUD message lines at 320x240 on a headless device: four
// fading two-line messages (eight lines with their shadows) through the
// message manager's update and draw, against drawing the same eight texts
// and shadows directly (their colours set by hand). The two sides run
// interleaved; counter: manager / direct (goal: at most 1.3).
#include "bench/support/Brief.h"
#include "bench/support/Files.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/LayeredImageLoader.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/MessageManager.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

using Brak::CRefPtr;

// The shadow text comes before the white one and stands one further in both coordinates (21 31
// against 20 30), so it is drawn as a separate text and not as an effect of the first.
const char* const kImage = R"(image 320 240
path text_back
  closed
  knot 20 10
  knot 300 10
  knot 300 60
  knot 20 60
end
text Qwerty_shadow
  rect 10 21 40 300
  at 21 31
  face 1 "Tahoma" "Bold"
  style 1 1 20
  line 0 1 "Qwerty"
  colour rgb 0 0 0
end
text Qwerty
  rect 10 20 40 300
  at 20 30
  face 1 "Tahoma" "Bold"
  style 1 1 20
  line 0 1 "Qwerty"
  colour rgb 1 1 1
end
)";

using benchsupport::readFile;

// Holds both sides on one device. They share the engine's single scene root, so each side's frame
// function sets its own root before moving and drawing, and the two can run in any order.
class CMessageFrame {
public:
    CMessageFrame()
    {
        if (!benchsupport::openDevice({320, 240, true}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);
        folder = std::filesystem::temp_directory_path() / ("brak-messages-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "Shaders");
        std::filesystem::create_directories(folder / "ui");
        std::ofstream(folder / "Shaders" / "ui.fx") << readFile(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx");
        const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(kImage, "hud.psdgen"));
        std::ofstream(folder / "ui" / "hud.psd", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        Brak::mountResourceComponent(folder.string().c_str());
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        createHudFonts();

        // The manager works on a clone, so the scene that loadScene hands out is not the one it
        // changes. The member scene then keeps the clone alive once the local references are gone.
        CRefPtr<Brak::JScene> shared = Brak::loadScene("ui/hud.psd", nullptr);
        CRefPtr<Brak::JSceneGraphObject> copy;
        Brak::cloneTemplate(shared.get(), copy, nullptr);
        scene = dynamic_cast<Brak::JScene*>(copy.get());
        manager = new JMessageManager(*scene);
        // Four messages of two lines, split at the line break, make the eight lines. The colour's
        // lower 24 bits, FFFF00, are the ones directFrame gives its texts.
        for (int i = 0; i < 4; ++i)
            manager->showMessage("Message " + std::to_string(i) + " first line\nand its second line", 0xFFFFFF00u);

        // The direct side: the same eight lines and shadows, placed alike.
        direct = new Brak::JGroup();
        // The scene's own transform, or identity when it has none, puts the copied texts where the
        // manager's lines are.
        direct->setTransform(scene->getTransformSlot().getValueOr(Brak::CMatrix::identity()));
        // Runs after showMessage, so the clones carry the message texts. Each slot adds its shadow
        // first and then its text, which leaves shadows at even indices and texts at odd ones;
        // directFrame picks its colours by that order.
        for (int s = 0; s < JMessageManager::kSlots; ++s) {
            const auto& line = manager->getLine(s);
            for (Brak::JText2D* source : {line.shadow.get(), line.text.get()}) {
                CRefPtr<Brak::JSceneGraphObject> c;
                source->clone(c, nullptr);
                CRefPtr<Brak::JText2D> text(dynamic_cast<Brak::JText2D*>(c.get()));
                direct->addChild(text.get());
                direct->attachChild(*text);
                texts.push_back(text);
            }
        }
        ok = true;
    }
    // Also runs after a failed device open, when the references are null and the folder is empty.
    // Texts, groups and scene go before the fonts, and the device closes last, after the caches
    // are cleared.
    ~CMessageFrame()
    {
        Brak::setSceneRoot(nullptr);
        texts.clear();
        direct = nullptr;
        manager = nullptr;
        scene = nullptr;
        releaseHudFonts();
        JMessageManager::dropSharedFadePath();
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

    // The manager's side: its update happens inside frameMove. The step is 1, the same as in
    // directFrame, so the messages age slowly over the many frames of a run.
    void managerFrame()
    {
        Brak::setSceneRoot(CRefPtr<Brak::JNode>(manager.get()));
        Brak::frameMove(1);
        draw();
    }
    // The direct side does by hand the part of the manager's work that cannot be avoided: a new
    // colour for each text in each frame, then the same move and draw.
    void directFrame()
    {
        Brak::setSceneRoot(CRefPtr<Brak::JNode>(direct.get()));
        ++alpha;
        // The alpha changes with each frame and wraps from 255 to 0, like a fade that never
        // settles. At alpha 128 a shadow gets 0x80000000 and a text 0x80FFFF00.
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i]->setColour(DWORD(alpha & 0xFF) << 24 | (i % 2 ? 0xFFFF00u : 0u));
        Brak::frameMove(1);
        draw();
    }

    bool ok = false;

private:
    // Shared by both sides, so clearing, rendering and presenting weigh the same on each and the
    // ratio shows what the manager adds.
    void draw()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        Brak::renderFrame();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::filesystem::path folder;
    CRefPtr<Brak::JScene> scene;
    CRefPtr<JMessageManager> manager;
    CRefPtr<Brak::JGroup> direct;
    // The same texts that hang under direct, kept in a flat list so that directFrame reaches them
    // without walking the group.
    std::vector<CRefPtr<Brak::JText2D>> texts;
    unsigned alpha = 0;
};

void BM_MessageLinesFrame(benchmark::State& state)
{
    benchsupport::setGoals(state, "manager/direct<=1.3");
    CMessageFrame frame;
    if (!frame.ok) {
        state.SkipWithError("no headless device");
        return;
    }
    // One frame of each side before timing, so that first-use work falls on neither.
    frame.managerFrame();
    frame.directFrame();
    const benchsupport::CRoundTimes t =
        benchsupport::runRounds(state, [&] { frame.managerFrame(); }, [&] { frame.directFrame(); });
    state.counters["manager_us"] = t.a * 1e6;
    state.counters["direct_us"] = t.b * 1e6;
    // 130 microseconds for the manager against 100 for the direct side give 1.3, the most the goal
    // allows.
    state.counters["manager/direct"] = t.ratio;
}

} // namespace

BENCHMARK(BM_MessageLinesFrame)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(2.0));
