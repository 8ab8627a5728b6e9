#include "tools/gamerun/GameRun.h"

#include "app/ApplicationMain.h"
#include "app/ShellRoot.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/GlobalSettings.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/SimManager.h"
#include "platform/win32/System.h"
#include "tools/common/ToolMain.h"
#include "tools/psdview/Viewer.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <typeinfo>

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

} // namespace

void printUsage(std::ostream& out)
{
    out << "usage: gamerun <game folder> --frames N [--shot FILE.png] [--seed S] [--window]\n"
           "       gamerun --help\n"
           "\n"
           "Starts the game on <game folder> as quovan2 starts it and runs N frames of\n"
           "20 ms on a stepped clock, off screen unless --window. Brak::rand is seeded\n"
           "with S (1). After frame N the back buffer goes to FILE.png (relative to the\n"
           "directory gamerun was started in), the line\n"
           "  gamerun: N frames of 20 ms, scene root: <root>\n"
           "is printed (shell, flight \"<mission>\" or the root's type) and the game ends\n"
           "as it does on quit. Status 0 with nothing new in the error log.\n"
           "\n"
           "examples:\n"
           "  gamerun build/game --frames 3\n"
           "  gamerun build/fly --frames 100 --shot /tmp/flight.png\n";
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
        if (key != "--frames" && key != "--shot" && key != "--seed")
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
                throw tool::CUsageError("--shot needs a file name");
            o.shot = value;
        }
    }
    if (!haveFrames)
        throw tool::CUsageError("--frames N is required");
    return o;
}

std::string describeSceneRoot()
{
    Brak::CRefPtr<Brak::JNode> root = Brak::getSceneRoot();
    if (!root)
        return "none";
    if (dynamic_cast<JShellRoot*>(root.get()))
        return "shell";
    if (dynamic_cast<JSimManager*>(root.get()))
        return "flight \"" + getFlightSettings().missionName + "\"";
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
            while (frames < o.frames && !Brak::isQuitPosted()) {
                now += kFrameMs * 0.001;
                Brak::pumpMessages();
                if (Brak::isQuitPosted())
                    break;
                Brak::Frame();
                ++frames;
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
