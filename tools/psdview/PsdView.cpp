#include "tools/psdview/PsdView.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "game/frontend/widgets/MovingText.h"
#include "tools/common/ToolMain.h"
#include "tools/psdview/Viewer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace psdview {

namespace {

// An hour of scrolling at most.
constexpr std::uint32_t kMaxScrollTime = 3600000;
constexpr std::uint32_t kScrollFrameMs = 20;

// Puts the sheet into a scrolling text and runs it ms milliseconds in
// frames of 20 ms; a last frame of 0 places it for the time run.
void runScroll(const Brak::JScene& scene, const std::string& sheet, int imageHeight, std::uint32_t ms)
{
    Brak::CRefPtr<JMovingText> text(new JMovingText(scene, sheet, imageHeight, 40));
    for (std::uint32_t done = 0; done < ms;) {
        tool::throwIfInterrupted();
        const std::uint32_t step = std::min(kScrollFrameMs, ms - done);
        Brak::frameMove(step);
        done += step;
    }
    Brak::frameMove(0);
}

} // namespace

void printUsage(std::ostream& out)
{
    out << "usage: psdview <game folder> <image> [--scroll SHEET [--time MS]] [--shot out.png]\n"
           "       psdview --help\n"
           "\n"
           "Draws a layered image (.psd) as the game's menus draw it, at the image's\n"
           "own size. <game folder> is mounted as the game mounts it (Media, the\n"
           "packages data####.bpk, Storage); <image> is a resource name in it, such\n"
           "as ui/test/menu.psd. Without --shot the image shows in a window until it\n"
           "is closed (or Escape is pressed); with --shot it is drawn off screen once\n"
           "and saved as a PNG.\n"
           "\n"
           "--scroll makes the text sheet SHEET scroll as the game's scrolling texts\n"
           "do (40 units a second, restarting after the image's height plus the\n"
           "text's); --time runs it MS milliseconds (default 0) before the first\n"
           "frame is drawn.\n"
           "\n"
           "examples:\n"
           "  psdview build/game ui/test/menu.psd\n"
           "  psdview build/game ui/test/menu.psd --shot /tmp/menu.png\n"
           "  psdview build/game ui/start_menu.psd --scroll title --time 1500 --shot /tmp/scroll.png\n";
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        printUsage(out);
        return 0;
    }
    std::string shot, scroll;
    std::optional<std::uint32_t> scrollTime;
    bool usageError = args.size() < 2;
    for (std::size_t i = 2; !usageError && i < args.size(); i += 2) {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            usageError = true;
        } else if (args[i] == "--shot" && shot.empty()) {
            shot = args[i + 1];
        } else if (args[i] == "--scroll" && scroll.empty()) {
            scroll = args[i + 1];
        } else if (args[i] == "--time" && !scrollTime) {
            const std::string& text = args[i + 1];
            std::uint32_t ms = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
            if (error != std::errc() || end != text.data() + text.size() || ms > kMaxScrollTime)
                usageError = true;
            scrollTime = ms;
        } else {
            usageError = true;
        }
    }
    if (scrollTime && scroll.empty())
        usageError = true;
    if (!usageError && (args[0].empty() || args[1].empty() || args[1][0] == '-'))
        usageError = true;
    if (usageError) {
        printUsage(err);
        return 2;
    }
    args.resize(2);
    if (!viewer::mountGameFolder(args[0])) {
        err << "psdview: \"" << args[0] << "\" has no Media, data####.bpk or Storage to mount\n";
        return 2;
    }
    int code = 0;
    {
        viewer::CViewerDevice view;
        try {
            viewer::installUi();
            std::uint32_t width = 0, height = 0;
            viewer::layeredImageSize(args[1], nullptr, width, height);
            view.open("psdview " + args[1], width, height, !shot.empty());
            Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene(args[1], nullptr);
            Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(scene.get()));
            if (!scroll.empty())
                runScroll(*scene, scroll, int(height), scrollTime.value_or(0));
            bool running = true;
            float x = 0, y = 0;
            bool down = false;
            std::int32_t wheel = 0;
            while (running) {
                tool::throwIfInterrupted();
                // In a window a scrolling text goes on moving.
                if (!scroll.empty() && shot.empty())
                    Brak::frameMove(16);
                view.clear(0xFF000000u);
                Brak::renderFrame();
                if (!shot.empty()) {
                    tool::throwIfInterrupted();
                    view.saveShot(shot);
                    break;
                }
                view.present();
                std::string typed;
                running = view.pollEvents(x, y, down, wheel, typed) && typed.find('\x1b') == std::string::npos;
                SDL_Delay(15);
            }
            tool::throwIfInterrupted();
            Brak::setSceneRoot(nullptr);
        } catch (...) {
            Brak::setSceneRoot(nullptr);
            tool::sayError(err, "psdview: " + tool::describe(std::current_exception(), args[1]));
            code = 1;
        }
    }
    viewer::unmountAll();
    return code;
}

} // namespace psdview
