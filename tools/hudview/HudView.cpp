/*
 * Draws a fixed HUD scene from command-line values, in a window or off screen into one PNG. run()
 * parses the options and mounts the game folder, then opens the device, loads images and texts,
 * and builds a CViewScene that adds its gauges to the main image. Each pass of the loop advances
 * that scene by a constant step, renders it, and presents it or saves the shot. The scene root,
 * HUD labels, locale table and mounts are shared by the whole process, so run() gives them back in
 * a set order, also after a failure inside the device block.
 */
#include "tools/hudview/HudView.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/ReleaseSteps.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/HudText.h"
#include "tools/common/ToolMain.h"
#include "tools/hudview/ViewScene.h"
#include "tools/psdview/Viewer.h"

#include <SDL2/SDL.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <memory>

namespace hudview {

namespace {

constexpr std::uint32_t kWidth = 1024, kHeight = 768;
// Game time added per frame, whatever the clock says: a shot of 3 frames shows the scene after 48
// ms on a slow or a fast machine.
constexpr int kFrameMs = 16;
constexpr int kMaxFrames = 100000;
constexpr const char* kMainImage = "ui/game/gameinterface.psd";

float number(const std::string& option, const std::string& text, float lo, float hi)
{
    float v = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The parse must use up the whole text, so "90deg" fails though 90 was read. from_chars also
    // accepts "nan", which neither range comparison would reject, hence the isfinite test.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < lo || v > hi)
        throw tool::CUsageError(option + " wants a number from " + std::to_string(int(lo)) + " to " +
                                std::to_string(int(hi)) + ", not \"" + text + "\"");
    return v;
}

// The table of a locale file, empty when the folder has none.
CLocaleStrings readLocale(const char* name)
{
    CLocaleStrings table;
    Brak::CRefPtr<JMappedMemory> file;
    try {
        Brak::openResourceFile(file, name, nullptr);
    } catch (const std::exception&) {
        // Only the opening is guarded: a file that opens but fails to load still throws to the
        // caller.
        return table;
    }
    CStructuredDataText reader(file.get());
    table.load(reader);
    return table;
}

std::string entry(const CLocaleStrings& table, const char* key)
{
    // A missing key gives an empty label instead of an error, so a folder without the file still
    // gets a full set.
    const auto it = table.getStrings().find(key);
    return it == table.getStrings().end() ? std::string() : it->second;
}

void loadTexts()
{
    getLocaleStrings() = readLocale("locale/strings.txt");
    const CLocaleStrings ui = readLocale("locale/gameui.txt");
    // The values fill CHudLabels by position, so their order matters.
    getHudLabels() = CHudLabels{entry(ui, "bomb"), entry(ui, "rocket"), entry(ui, "torpedo"), entry(ui, "status"),
                                entry(ui, "life")};
}

} // namespace

void printUsage(std::ostream& out)
{
    out << "usage: hudview <game folder> [--speed KMH] [--altitude M] [--heading DEG] [--progress F] [--light]\n"
           "               [--frames N] [--shot out.png]\n"
           "       hudview --help\n"
           "\n"
           "Draws the flight HUD's gauges over the \"ui/game\" images of <game folder>\n"
           "at 1024 x 768: the instrument panel (full, or light with --light) with\n"
           "its four bonus counters, the radar and a target marker, around a\n"
           "built-in scene: three enemy aircraft at 0.5, 1.5 and 3 radar ranges, a\n"
           "friendly aircraft, a main-target building and the mark of an enemy that\n"
           "has just left. The player flies at --speed km/h (default 400),\n"
           "--altitude metres (1000), --heading degrees (0 north, 90 east) with the\n"
           "mission --progress (0..1, 0.4).\n"
           "Without --shot the HUD runs in a window until it is closed (or Escape is\n"
           "pressed); with --shot it runs --frames frames (default 2) off screen and\n"
           "saves the last as a PNG.\n"
           "\n"
           "examples:\n"
           "  hudview build/game\n"
           "  hudview build/game --speed 500 --altitude 1500 --heading 90 --shot /tmp/hud.png\n"
           "  hudview build/game --light --shot /tmp/light.png\n";
}

// The folder has to come first; the options after it may come in any order, each at most once. A
// repeated value option falls through to the last branch: "--speed 300 --speed 500" throws on the
// second --speed.
COptions parseOptions(const std::vector<std::string>& args)
{
    COptions o;
    if (args.empty() || args[0].empty() || args[0][0] == '-')
        throw tool::CUsageError("");
    o.folder = args[0];
    // These flags mark options already seen, since the fields start at usable defaults and cannot
    // show it. frames and shot need none: 0 and the empty string are refused as values.
    bool speed = false, altitude = false, heading = false, progress = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--light" && !o.light) {
            o.light = true;
            continue;
        }
        if (i + 1 >= args.size() || args[i + 1].empty())
            throw tool::CUsageError(a + " wants a value");
        const std::string& v = args[++i];
        if (a == "--speed" && !speed) {
            o.speed = number(a, v, 0, 2000);
            speed = true;
        } else if (a == "--altitude" && !altitude) {
            o.altitude = number(a, v, 0, 100000);
            altitude = true;
        } else if (a == "--heading" && !heading) {
            o.heading = number(a, v, -360, 360);
            heading = true;
        } else if (a == "--progress" && !progress) {
            o.progress = number(a, v, 0, 1);
            progress = true;
        } else if (a == "--frames" && o.frames == 0) {
            o.frames = int(number(a, v, 1, kMaxFrames));
            // The cast drops a fraction: 2.5 becomes 2, which no longer equals 2.5 and is refused.
            // Whole numbers up to kMaxFrames are exact in a float, so they pass.
            if (float(o.frames) != std::stof(v))
                throw tool::CUsageError("--frames wants a whole number");
        } else if (a == "--shot" && o.shot.empty()) {
            o.shot = v;
        } else {
            throw tool::CUsageError("unexpected \"" + a + "\"");
        }
    }
    return o;
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    // Skips the program name, and stays a valid empty range when argc is 0.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (tool::isHelp(args)) {
        printUsage(out);
        return 0;
    }
    COptions options;
    try {
        options = parseOptions(args);
    } catch (const tool::CUsageError& e) {
        // An empty message means that no folder was given first: just the usage text is printed.
        if (*e.what())
            tool::sayError(err, std::string("hudview: ") + e.what());
        printUsage(err);
        return 2;
    }
    if (!viewer::mountGameFolder(options.folder)) {
        err << "hudview: \"" << options.folder << "\" has no Media, data####.bpk or Storage to mount\n";
        return 1;
    }
    int code = 0;
    // Names the resource being worked on, so that the catch below can report it; set it before
    // each load.
    std::string file = kMainImage;
    {
        // Declared first, so destroyed last: the scene and the image must be gone before the
        // device.
        viewer::CViewerDevice view;
        Brak::CRefPtr<Brak::JScene> image;
        std::unique_ptr<CViewScene> scene;
        try {
            viewer::installUi();
            view.open("hudview", kWidth, kHeight, !options.shot.empty());
            createHudFonts();
            image = Brak::loadScene(kMainImage, nullptr);
            // The cache keeps the panel's and the markers' images.
            for (const char* name : {"ui/game/recovering.psd", "ui/game/target.psd"}) {
                file = name;
                Brak::loadScene(name, nullptr);
            }
            file = "locale/gameui.txt";
            loadTexts();
            file = kMainImage;
            scene = std::make_unique<CViewScene>(options, *image);
            Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(image.get()));
            const int frames = options.frames ? options.frames : 2;
            float x = 0, y = 0;
            bool down = false;
            std::int32_t wheel = 0;
            for (int frame = 1;; ++frame) {
                tool::throwIfInterrupted();
                scene->step(kFrameMs);
                view.clear(0xFF304050u);
                Brak::renderFrame();
                if (!options.shot.empty()) {
                    // With --frames 3, passes 1 and 2 loop back here without presenting or
                    // waiting, and pass 3 is saved.
                    if (frame < frames)
                        continue;
                    tool::throwIfInterrupted();
                    view.saveShot(options.shot);
                    break;
                }
                view.present();
                std::string typed;
                if (!view.pollEvents(x, y, down, wheel, typed) || typed.find('\x1b') != std::string::npos)
                    break;
                SDL_Delay(15);
            }
            tool::throwIfInterrupted();
        } catch (...) {
            tool::sayError(err, "hudview: " + tool::describe(std::current_exception(), file));
            code = 1;
        }
        // The fonts before the device goes, whatever failed.
        Brak::CReleaseSteps steps;
        steps.run([] { Brak::setSceneRoot(nullptr); });
        steps.run([&] { scene.reset(); });
        steps.run([&] { image = nullptr; });
        steps.run(releaseHudFonts);
        // A cleanup failure is reported just when the run itself had succeeded, so an earlier
        // error stays the one message.
        if (steps.failed() && code == 0) {
            try {
                steps.raise();
            } catch (...) {
                tool::sayError(err, "hudview: " + tool::describe(std::current_exception(), file));
            }
            code = 1;
        }
    }
    // These globals outlive the device block; they are emptied so that a later run() in the same
    // process starts without this folder's texts.
    getHudLabels() = CHudLabels();
    getLocaleStrings().clear();
    viewer::unmountAll();
    return code;
}

} // namespace hudview
