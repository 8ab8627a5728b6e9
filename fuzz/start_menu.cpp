// The start menu's description: the input is read as
// "ui/startmenu/startmenu.ui" beside the demo menu's images (made by menugen
// from the demo layout), then the menu binds its pages and controls to it.
// The aircraft and gallery tables are empty and the mission tree has no
// groups, so the binding loads no models. Reader errors must name the
// description; lookup and toolkit errors, and images that are missing or
// do not read, are expected too.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIState.h"
#include "engine/ui/widgets/Widgets.h"
#include "game/frontend/menu/MenuSounds.h"
#include "game/frontend/menu/StartMenu.h"
#include "platform/gdi/GlyphSource.h"
#include "tools/menugen/MenuGen.h"
#include "tools/psdgen/PsdGen.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

struct CFatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};
void throwFatal(const std::string& text) { throw CFatal(text); }

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::filesystem::path& setUp()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path& out = fuzzscratch::folder("start_menu");
        const std::filesystem::path layout =
            std::filesystem::path(BRAK_DEMO_DATA_DIR) / ".." / ".." / "tools" / "menugen" / "startmenu.layout";
        for (const menugen::Page& page : menugen::parseLayout(readFile(layout), layout.string())) {
            const psdgen::Bytes bytes = psdgen::write(page.document);
            fuzzscratch::writeFile(out / "ui" / "startmenu" / page.file,
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        fuzzscratch::writeFile(out / "Shaders" / "ui.fx", "technique t {}");
        fuzzscratch::writeFile(out / "scenario" / "aircrafts.txt", "");
        fuzzscratch::writeFile(out / "scenario" / "gallery_objs.txt", "");
        Brak::mountResourceComponent(out.string().c_str());
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        Brak::UI::registerWidgets();
        Brak::UI::setFatalFileErrorHandler(&throwFatal);
        // Text layers are laid out as they are read: with fixed glyphs a
        // glyph costs the same at any size, so an input's time follows its
        // bytes (and the system's font configuration is never loaded).
        const Brak::gdi::CFixedGlyphs glyphs;
        Brak::gditest::useFixedGlyphs(&glyphs);
        return out;
    }();
    return folder;
}

} // namespace

// The start menu's pictures are drawn before the first input, outside the
// time each input is given.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path& folder = setUp();
    fuzzscratch::writeFile(folder / "ui" / "startmenu" / "startmenu.ui",
        std::string_view(reinterpret_cast<const char*>(data), size));
    Brak::clearOpenResourceFiles();
    {
        Brak::CRefPtr<StartMenu::JStartMenu2> menu(new StartMenu::JStartMenu2());
        try {
            Brak::UI::loadDescription("startmenu.ui", "ui/startmenu");
            menu->bindControls();
        } catch (const CStructuredDataText::exception& e) {
            if (std::string_view(e.what()).find("startmenu.ui") == std::string_view::npos) {
                std::fprintf(stderr, "a reader error without the file's name: %s\n", e.what());
                std::abort();
            }
        } catch (const Brak::UI::exception&) {
        } catch (const CFatal&) { // images that do not read
        } catch (const std::runtime_error& e) { // images that do not exist
            if (std::string_view(e.what()).find("Can not open resource file \"") != 0)
                throw;
        }
    }
    releaseMenuSounds();
    StartMenu::menuTrack().menuMusicFile = nullptr;
    Brak::UI::clearHooks();
    Brak::UI::reset(true);
    return 0;
}
