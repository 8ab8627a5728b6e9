#include "tools/gamerun/GameRun.h"

#include "app/ApplicationMain.h"
#include "app/ShellRoot.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/GlobalSettings.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/game/QVGame.h"
#include "platform/d3d9/PresentRect.h"
#include "platform/win32/System.h"
#include "tools/common/ToolMain.h"
#include "tools/gamerun/Script.h"
#include "tools/psdview/Viewer.h"

#include <SDL.h>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <typeinfo>
#include <vector>

namespace gamerun {

namespace fs = std::filesystem;

namespace {

bool parseCount(const std::string& text, long long limit, long long& out)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    out = std::stoll(text);
    return out <= limit;
}

std::uintmax_t fileSize(const fs::path& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

std::string readFrom(const fs::path& path, std::uintmax_t offset)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string typeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                    std::free);
    return status == 0 && readable ? readable.get() : type.name();
}

// The error log of the game folder: Storage/errorlog.txt, or the one the
// run opened.
fs::path errorLogOf(const fs::path& storage) { return storage / "errorlog.txt"; }

// The running game as a script's host: each frame the queued events go
// into SDL's queue, then the frame runs as the game's loop runs it.
class CGameHost : public IScriptHost {
public:
    explicit CGameHost(double& now) : now(now) {}

    void key(int keycode, int scancode, bool down) override
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = windowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDL_Keycode(keycode);
        e.key.keysym.scancode = SDL_Scancode(scancode);
        queue.push_back(e);
    }
    void text(const std::string& utf8) override
    {
        // One event per character, as a keyboard sends them.
        for (std::size_t i = 0; i < utf8.size();) {
            std::size_t n = 1;
            while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
                ++n;
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = windowId();
            utf8.copy(e.text.text, std::min(n, sizeof(e.text.text) - 1), i);
            queue.push_back(e);
            i += n;
        }
    }
    void move(int x, int y) override
    {
        int wx = x, wy = y;
        toWindow(x, y, wx, wy);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = windowId();
        e.motion.state = buttons;
        e.motion.x = wx;
        e.motion.y = wy;
        e.motion.xrel = wx - pointerX;
        e.motion.yrel = wy - pointerY;
        pointerX = wx;
        pointerY = wy;
        queue.push_back(e);
    }
    void button(bool right, bool down) override
    {
        const Uint8 which = right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
        if (down)
            buttons |= SDL_BUTTON(which);
        else
            buttons &= ~SDL_BUTTON(which);
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = windowId();
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = pointerX;
        e.button.y = pointerY;
        queue.push_back(e);
    }
    void close() override
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId();
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        queue.push_back(e);
    }
    EFrame frame() override
    {
        for (SDL_Event& e : queue)
            if (SDL_PushEvent(&e) < 0)
                throw std::runtime_error(std::string("cannot queue an input event: ") + SDL_GetError());
        queue.clear();
        now += kFrameMs * 0.001;
        Brak::pumpMessages();
        if (Brak::isQuitPosted())
            return EFrame::quit;
        Brak::Frame();
        return Brak::isQuitPosted() ? EFrame::ranAndQuit : EFrame::ran;
    }
    void shot(const std::string& path) override { viewer::saveShot(Brak::getFrameworkDevice(), path); }
    void backBufferSize(unsigned& width, unsigned& height) override
    {
        const D3DSURFACE_DESC& desc = Brak::getFrameworkBackBufferDesc();
        width = desc.Width;
        height = desc.Height;
    }

private:
    static SDL_Window* window() { return reinterpret_cast<SDL_Window*>(Brak::getMainWindow()); }
    static Uint32 windowId() { return window() ? SDL_GetWindowID(window()) : 0; }
    // Back-buffer pixels to the window's, through the rectangle the back
    // buffer is shown in.
    void toWindow(int x, int y, int& wx, int& wy)
    {
        unsigned bw = 0, bh = 0;
        backBufferSize(bw, bh);
        int w = 0, h = 0;
        if (window())
            SDL_GetWindowSize(window(), &w, &h);
        if (w <= 0 || h <= 0 || bw == 0 || bh == 0)
            return;
        const Brak::d3d9::PresentRect r = Brak::d3d9::presentRectangle(w, h, bw, bh);
        wx = r.x + int(std::floor((x + 0.5) * r.width / bw));
        wy = r.y + int(std::floor((y + 0.5) * r.height / bh));
    }

    double& now;
    std::vector<SDL_Event> queue;
    Uint32 buttons = 0;
    int pointerX = 0;
    int pointerY = 0;
};

} // namespace

void printUsage(std::ostream& out)
{
    out << "usage: gamerun <game folder> --frames N [--shot FILE.png] [--seed S] [--window]\n"
           "       gamerun <game folder> --script FILE [--out-dir DIR] [--frames N] [--shot FILE.png]\n"
           "               [--seed S] [--window]\n"
           "       gamerun --help\n"
           "\n"
           "Starts the game on <game folder> as quovan2 starts it and runs N frames of\n"
           "20 ms on a stepped clock, off screen unless --window. Brak::rand is seeded\n"
           "with S (1). After frame N the back buffer goes to FILE.png (relative to the\n"
           "directory gamerun was started in), the line\n"
           "  gamerun: N frames of 20 ms, scene root: <root>\n"
           "is printed (shell, flight \"<mission>\" or the root's type; a flight with a\n"
           "game instance adds \", mission state S, objects K\") and the game ends as it\n"
           "does on quit. Status 0 with nothing new in the error log.\n"
           "\n"
           "With --script the run follows the script's lines instead, and ends after\n"
           "its last one; N (20000) is then a cap, and reaching it fails the run. Each\n"
           "frame the script's events go into the window's event queue, so the game\n"
           "takes them as a player's. One command a line, \"//\" starts a comment:\n"
           "  key NAME         press and release a key over two frames (SDL key\n"
           "                   names: F10, Return, Left, a; quote names with spaces)\n"
           "  down NAME        hold a key down; up NAME lets it go\n"
           "  type \"TEXT\"      type the text\n"
           "  move X Y         the pointer to back-buffer pixel (X, Y)\n"
           "  press [right]    press the left (or right) button; release [right]\n"
           "  click X Y        move, press, one frame, release, one frame\n"
           "  click OBJ CTRL   the same at the centre of a UI control's hit path\n"
           "  select OBJ TABLE ROW\n"
           "                   click visible row ROW (from 0) of a scroll table\n"
           "  waitfor OBJ [N]  run frames until the UI object is drawn (at most N, 500)\n"
           "  expect OBJ CTRL \"TEXT\"\n"
           "                   the text the control shows must be TEXT\n"
           "  wait N           run N frames\n"
           "  shot NAME.png    save the back buffer into DIR (default: the directory\n"
           "                   gamerun was started in); prints \"shot NAME.png at frame N\"\n"
           "  close            the window's close request\n"
           "Events of lines that run no frame go with the next frame. A wrong line, a\n"
           "failed command or the cap fail the run (status 1), naming file and line.\n"
           "\n"
           "examples:\n"
           "  gamerun build/game --frames 3\n"
           "  gamerun build/fly --frames 100 --shot /tmp/flight.png\n"
           "  gamerun build/fly --script tools/gamerun/scripts/hud.txt --out-dir /tmp/hud\n";
}

COptions parseArguments(const std::vector<std::string>& args)
{
    COptions o;
    if (args.empty() || args[0].empty() || args[0][0] == '-')
        throw tool::CUsageError("the game folder comes first");
    o.folder = args[0];
    bool haveFrames = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& key = args[i];
        if (key == "--window") {
            o.window = true;
            continue;
        }
        if (key != "--frames" && key != "--shot" && key != "--seed" && key != "--script" && key != "--out-dir")
            throw tool::CUsageError("unknown option " + key);
        if (i + 1 >= args.size())
            throw tool::CUsageError(key + " needs a value");
        const std::string& value = args[++i];
        long long number = 0;
        if (key == "--frames") {
            if (!parseCount(value, 1000000, number) || number < 1)
                throw tool::CUsageError("bad value for --frames: \"" + value + "\" (1 to 1000000)");
            o.frames = int(number);
            haveFrames = true;
        } else if (key == "--seed") {
            if (!parseCount(value, 0xFFFFFFFFll, number))
                throw tool::CUsageError("bad value for --seed: \"" + value + "\"");
            o.seed = std::uint32_t(number);
        } else {
            if (value.empty())
                throw tool::CUsageError(key + " needs a file name");
            (key == "--shot" ? o.shot : key == "--script" ? o.script : o.outDir) = value;
        }
    }
    if (!o.outDir.empty() && o.script.empty())
        throw tool::CUsageError("--out-dir needs --script");
    if (!haveFrames) {
        if (o.script.empty())
            throw tool::CUsageError("--frames N is required");
        o.frames = kScriptFrameCap;
    }
    return o;
}

std::string describeSceneRoot()
{
    Brak::CRefPtr<Brak::JNode> root = Brak::getSceneRoot();
    if (!root)
        return "none";
    if (dynamic_cast<JShellRoot*>(root.get()))
        return "shell";
    if (dynamic_cast<JSimManager*>(root.get())) {
        std::string text = "flight \"" + getFlightSettings().missionName + "\"";
        // A flight with a game instance: its mission state and objects.
        if (JQVGame* game = dynamic_cast<JQVGame*>(getGameInstance()))
            text += ", mission state " + std::to_string(game->missionState()) + ", objects " +
                    std::to_string(game->objects().size());
        return text;
    }
    return typeName(typeid(*root));
}

int run(const COptions& o, std::ostream& out, std::ostream& err)
{
    const fs::path start = fs::current_path();
    const fs::path folder = fs::absolute(o.folder).lexically_normal();
    const std::string shot = o.shot.empty() ? std::string() : (start / o.shot).lexically_normal().string();
    if (!fs::is_directory(folder)) {
        err << "gamerun: \"" << o.folder << "\" is no folder\n";
        return 1;
    }
    // The script is read before the game starts: a wrong line runs nothing.
    CScript script;
    fs::path outDir = start;
    if (!o.script.empty()) {
        try {
            script = loadScript(o.script);
        } catch (const CScriptError& e) {
            err << "gamerun: " << e.what() << "\n";
            return 1;
        }
        if (!o.outDir.empty()) {
            outDir = (start / o.outDir).lexically_normal();
            std::error_code error;
            fs::create_directories(outDir, error);
            if (!fs::is_directory(outDir)) {
                err << "gamerun: cannot make the folder \"" << outDir.string() << "\"\n";
                return 1;
            }
        }
    }
    if (!o.window)
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const fs::path firstLog = errorLogOf(folder / "Storage");
    const std::uintmax_t logBefore = fileSize(firstLog);

    double now = 0.0;
    Brak::setTimeSource([&now] { return now; });
    platform::saveOriginalStandardError();
    int status = 0;
    bool thrown = false;
    try {
        Brak::CGlobalSettings settings;
        CApplicationOptions options;
        options.folder = folder.string();
        if (!startApplication(options, settings)) {
            err << "gamerun: the game did not start: no window or device\n";
            status = 1;
        } else {
            Brak::srand(o.seed);
            int frames = 0;
            if (!o.script.empty()) {
                CGameHost host(now);
                CScriptRunner runner(host, o.frames, outDir.string(), out);
                try {
                    runner.run(script);
                } catch (const CScriptError& e) {
                    err << "gamerun: " << e.what() << "\n";
                    status = 1;
                }
                frames = runner.frames();
            } else {
                while (frames < o.frames && !Brak::isQuitPosted()) {
                    now += kFrameMs * 0.001;
                    Brak::pumpMessages();
                    if (Brak::isQuitPosted())
                        break;
                    Brak::Frame();
                    ++frames;
                }
            }
            if (!shot.empty()) {
                try {
                    viewer::saveShot(Brak::getFrameworkDevice(), shot);
                } catch (const std::exception& e) {
                    err << "gamerun: cannot write the shot \"" << shot << "\": " << e.what() << "\n";
                    status = 1;
                }
            }
            out << "gamerun: " << frames << " frames of " << kFrameMs << " ms, scene root: " << describeSceneRoot()
                << "\n";
            Brak::postQuitMessage(0);
            runApplication();
        }
    } catch (const Brak::CTerminationRequested&) {
        // SIGINT or SIGTERM while the game loaded: a quit, as in the game.
        Brak::takeTerminationRequest();
        Brak::shutdownFramework();
        Brak::setSceneRoot(nullptr);
        releaseCurrentFlight();
        out << "gamerun: stopped by a signal\n";
    } catch (const std::exception& e) {
        const std::string line = formatExceptionLogLine(e);
        platform::writeErrorLog(line);
        err << "gamerun: " << line;
        thrown = true;
    } catch (...) {
        const std::string line = "unknown exception";
        platform::writeErrorLog(line + "\r\n");
        err << "gamerun: " << line << "\n";
        thrown = true;
    }
    if (thrown) {
        status = 1;
        Brak::shutdownFramework();
        Brak::setSceneRoot(nullptr);
        releaseCurrentFlight();
    }
    const std::string storage = Brak::getStorageFolder();
    endProgram();
    Brak::setTimeSource({});

    // Anything the run wrote to the error log fails it.
    std::error_code error;
    const fs::path log = storage.empty() ? firstLog : errorLogOf(fs::absolute(folder / storage));
    const std::uintmax_t from = fs::equivalent(log, firstLog, error) ? logBefore : 0;
    if (!thrown && fileSize(log) > from) {
        err << "gamerun: the error log \"" << log.string() << "\" has new lines:\n" << readFrom(log, from);
        status = 1;
    }
    return status;
}

} // namespace gamerun
