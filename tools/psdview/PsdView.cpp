#include "tools/psdview/PsdView.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "tools/common/ToolMain.h"
#include "tools/psdview/Viewer.h"

#include <SDL2/SDL.h>

#include <exception>
#include <string>
#include <vector>

namespace psdview {

void printUsage(std::ostream& out)
{
    out << "usage: psdview <game folder> <image> [--shot out.png]\n"
           "       psdview --help\n"
           "\n"
           "Draws a layered image (.psd) as the game's menus draw it, at the image's\n"
           "own size. <game folder> is mounted as the game mounts it (Media, the\n"
           "packages data####.bpk, Storage); <image> is a resource name in it, such\n"
           "as ui/test/menu.psd. Without --shot the image shows in a window until it\n"
           "is closed (or Escape is pressed); with --shot it is drawn off screen once\n"
           "and saved as a PNG.\n"
           "\n"
           "examples:\n"
           "  psdview build/game ui/test/menu.psd\n"
           "  psdview build/game ui/test/menu.psd --shot /tmp/menu.png\n";
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        printUsage(out);
        return 0;
    }
    std::string shot;
    if (args.size() == 4 && args[2] == "--shot") {
        shot = args[3];
        args.resize(2);
    }
    if (args.size() != 2 || args[0].empty() || args[1].empty() || args[1][0] == '-') {
        printUsage(err);
        return 2;
    }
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
            bool running = true;
            float x = 0, y = 0;
            bool down = false;
            std::int32_t wheel = 0;
            while (running) {
                tool::throwIfInterrupted();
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
            err << "psdview: " << tool::describe(std::current_exception(), args[1]) << '\n';
            code = 1;
        }
    }
    viewer::unmountAll();
    return code;
}

} // namespace psdview
