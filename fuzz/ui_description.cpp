// UI descriptions and localisation files: the input is a description, a
// NUL byte, then a localisation text. Both are read with the test menu's
// generated images (the widgets page's among them) mounted and the widgets
// registered; the loaded tree then runs two updates with every shortcut of
// the test menu typed, backspace and Enter for input lines, the wheel
// turned and the mouse pressed. Reader, lookup and file errors are
// expected.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/widgets/Widgets.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

struct CFatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};
void throwFatal(const std::string& text) { throw CFatal(text); }
void ignoreQuit(int) {}

void input(Brak::UI::CInputState& out)
{
    out.mouseX = -0.56f;
    out.mouseY = 0.66f;
    out.leftDown = true;
    out.leftWasDown = false;
    out.typed = "o\x1bnhy\b\r";
    // Given after every frame shown.
    out.typedSerials.assign(out.typed.size(), 1);
    out.leftPressSerial = 1;
    out.wheel = -2;
    out.backBufferWidth = 640;
    out.backBufferHeight = 480;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test menu's folder: its images, description and translations.
void setUp()
{
    static const bool done = [] {
        const auto& folder = fuzzscratch::folder("ui_description");
        const std::filesystem::path source = std::filesystem::path(BRAK_DEMO_DATA_DIR) / "ui" / "test";
        std::filesystem::create_directories(folder / "Shaders");
        std::filesystem::create_directories(folder / "ui" / "test");
        std::ofstream(folder / "Shaders" / "ui.fx") << "technique t {}";
        for (const char* image : {"menu", "p1", "w", "dlg", "widgets"}) {
            const std::string name = std::string(image) + ".psdgen";
            const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(readFile(source / name), name));
            std::ofstream out(folder / "ui" / "test" / (std::string(image) + ".psd"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        for (const char* file : {"menu.ui", "loc.txt", "widgets.ui"})
            std::filesystem::copy_file(source / file, folder / "ui" / "test" / file,
                                       std::filesystem::copy_options::overwrite_existing);
        Brak::mountResourceComponent(folder.string().c_str());
        Brak::registerRenderSceneTypes();
        Brak::UI::registerWidgets();
        Brak::UI::setFatalFileErrorHandler(&throwFatal);
        Brak::UI::setQuitPoster(&ignoreQuit);
        Brak::UI::setInputSource(&input);
        return true;
    }();
    (void)done;
}

template <class F>
void expectingErrors(F&& run)
{
    try {
        run();
    } catch (const CStructuredDataText::exception&) {
    } catch (const Brak::UI::exception&) {
    } catch (const std::runtime_error&) { // files that cannot be opened or read
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUp();
    const char* text = reinterpret_cast<const char*>(data);
    const auto* split = static_cast<const char*>(std::memchr(text, 0, size));
    const std::size_t descriptionSize = split ? std::size_t(split - text) : size;

    if (split) {
        expectingErrors([&] {
            CStructuredDataText reader;
            reader.init(split + 1, size - descriptionSize - 1);
            Brak::UI::readLocalizeSection(reader, "");
        });
    }
    expectingErrors([&] {
        CStructuredDataText reader;
        reader.init(text, descriptionSize);
        Brak::UI::loadRoot(reader, "ui/test");
    });
    Brak::CRefPtr<Brak::UI::JUIRoot> root;
    if (Brak::UI::getRoot(root)) {
        for (int frame = 0; frame < 2; ++frame)
            expectingErrors([&] { root->update(); });
    }
    root = nullptr;
    Brak::UI::reset(true);
    Brak::UI::getLocalisation().clear();
    return 0;
}
