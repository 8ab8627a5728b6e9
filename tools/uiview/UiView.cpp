#include "tools/uiview/UiView.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/Frame.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/menu/UIState.h"
#include "tools/common/ToolMain.h"
#include "tools/psdview/Viewer.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace uiview {

namespace {

// The input of the frame; the pointer starts off the screen.
Brak::UI::CInputState input;
bool quitPosted = false;

void viewerInput(Brak::UI::CInputState& out) { out = input; }
void postQuit(int) { quitPosted = true; }

// The first `psd "<file>"` of the description, or "".
std::string firstImage(const std::string& text)
{
    const std::size_t at = text.find("psd");
    for (std::size_t i = at; i != std::string::npos; i = text.find("psd", i + 3)) {
        const std::size_t open = text.find_first_not_of(" \t\r\n", i + 3);
        if (open == std::string::npos || text[open] != '"')
            continue;
        const std::size_t close = text.find('"', open + 1);
        if (close != std::string::npos)
            return text.substr(open + 1, close - open - 1);
    }
    return "";
}

bool parseCount(const std::string& text, int& out)
{
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || n < 1 || n > 1000000)
        return false;
    out = int(n);
    return true;
}

} // namespace

void printUsage(std::ostream& out)
{
    out << "usage: uiview <game folder> <folder> <file.ui> [--frames N] [--shot out.png]\n"
           "       uiview --help\n"
           "\n"
           "Runs a UI description as the game's menus run it. <game folder> is mounted\n"
           "as the game mounts it (Media, the packages data####.bpk, Storage);\n"
           "<file.ui> is read from <folder> in it, such as ui/test. The screen has the\n"
           "size of the description's first layered image. Without --shot the menu\n"
           "runs in a window (mouse, wheel and keys) until the window is closed, the\n"
           "menu quits or N frames have run; with --shot it runs off screen for N\n"
           "frames (default 2) with the pointer off the screen and the last frame is\n"
           "saved as a PNG.\n"
           "\n"
           "examples:\n"
           "  uiview build/game ui/test menu.ui\n"
           "  uiview build/game ui/test widgets.ui --frames 3 --shot /tmp/widgets.png\n";
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        printUsage(out);
        return 0;
    }
    std::string shot;
    int frames = 0;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--shot" && i + 1 < args.size()) {
            shot = args[++i];
        } else if (args[i] == "--frames" && i + 1 < args.size()) {
            if (!parseCount(args[++i], frames)) {
                err << "uiview: --frames needs a count from 1 to 1000000\n";
                printUsage(err);
                return 2;
            }
        } else if (!args[i].empty() && args[i][0] != '-') {
            positional.push_back(args[i]);
        } else {
            printUsage(err);
            return 2;
        }
    }
    if (positional.size() != 3) {
        printUsage(err);
        return 2;
    }
    if (!shot.empty() && frames == 0)
        frames = 2;
    if (!viewer::mountGameFolder(positional[0])) {
        err << "uiview: \"" << positional[0] << "\" has no Media, data####.bpk or Storage to mount\n";
        return 2;
    }
    const std::string& folder = positional[1];
    const std::string& file = positional[2];
    int code = 0;
    {
        viewer::CViewerDevice view;
        input = Brak::UI::CInputState();
        input.mouseX = input.mouseY = -2.0f;
        quitPosted = false;
        const Brak::UI::InputSource previousInput = Brak::UI::setInputSource(&viewerInput);
        const Brak::UI::QuitPoster previousQuit = Brak::UI::setQuitPoster(&postQuit);
        try {
            viewer::installUi();
            if (!Brak::resourceFileExists(file, folder.c_str()))
                throw std::runtime_error("File " + folder + "/" + file + " not found");
            std::string text;
            {
                Brak::CRefPtr<JMappedMemory> mapped;
                Brak::openResourceFile(mapped, file, folder.c_str());
                if (mapped && mapped->getData())
                    text.assign(reinterpret_cast<const char*>(mapped->getData()), mapped->getSize());
            }
            std::uint32_t width = 1024, height = 768;
            if (const std::string image = firstImage(text); !image.empty() && Brak::resourceFileExists(image, folder.c_str()))
                viewer::layeredImageSize(image, folder.c_str(), width, height);
            view.open("uiview " + file, width, height, !shot.empty());
            input.backBufferWidth = width;
            input.backBufferHeight = height;
            Brak::UI::loadDescription(file, folder.c_str());
            // Text the reader takes whole but that makes nothing to show (a
            // localisation file, say) is no UI description.
            {
                Brak::CRefPtr<Brak::UI::JUIRoot> root;
                if (!Brak::UI::getRoot(root) || root->getChildren().empty())
                    throw std::runtime_error("File " + folder + "/" + file +
                                             ": not a UI description (no psd, uiobject, submenu or widget in it)");
            }
            bool running = true;
            std::uint64_t serial = 0;
            for (int frame = 0; running && (frames == 0 || frame < frames); ++frame) {
                tool::throwIfInterrupted();
                Brak::CRefPtr<Brak::UI::JUIRoot> root;
                if (Brak::UI::getRoot(root))
                    Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(root.get()));
                Brak::frameMove(16);
                view.clear(0xFF000000u);
                Brak::renderFrame();
                input.leftWasDown = input.leftDown;
                input.rightWasDown = input.rightDown;
                input.typed.clear();
                input.wheel = 0;
                if (shot.empty()) {
                    view.present();
                    // What comes now was given after the frame showed.
                    input.shownSerial = serial++;
                    running = view.pollEvents(input.mouseX, input.mouseY, input.leftDown, input.wheel, input.typed,
                                             &input.rightDown) &&
                              !quitPosted;
                    input.typedSerials.assign(input.typed.size(), serial);
                    if (input.leftDown && !input.leftWasDown)
                        input.leftPressSerial = serial;
                    SDL_Delay(15);
                }
            }
            tool::throwIfInterrupted();
            if (!shot.empty())
                view.saveShot(shot);
        } catch (...) {
            // Reader errors name the file, line and column; the others get the
            // description's name.
            const std::string what = tool::describe(std::current_exception());
            const std::string name = folder + "/" + file;
            tool::sayError(err, "uiview: " + (what.find(file) == std::string::npos && what != "interrupted" ? name + ": " : "") + what);
            code = 1;
        }
        Brak::setSceneRoot(nullptr);
        Brak::UI::reset(true);
        Brak::UI::clearHooks();
        Brak::UI::getLocalisation().clear();
        Brak::UI::setInputSource(previousInput);
        Brak::UI::setQuitPoster(previousQuit);
    }
    viewer::unmountAll();
    return code;
}

} // namespace uiview
