// Every tool run as a process: --help and wrong command lines, output
// folders, bad data that used to abort a tool, SIGINT/SIGTERM, pictures
// without a display, the README's own scn roundtrip line, and names from
// files printed escaped; every way a tool writes to the terminal, found in
// the tools' sources.
#include "core/scenefile/SceneBytes.h"
#include "fonts/UnusableFonts.h"
#include "platform/win32/PrintableText.h"
#include "support/TempDir.h"
#include "tools/common/ToolMain.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path toolsDir = BRAK_TOOLS_DIR;
const fs::path gameDir = BRAK_GAME_DIR;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path toolPath(const std::string& name) { return toolsDir / name / name; }

// The files and folders below folder, as names relative to it.
std::vector<std::string> listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

struct CRun {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
    double seconds = 0; // from the stop request (or the start) to the end
};

// A tool started in folder work, its output kept in files beside it.
class CProcess {
public:
    CProcess(const std::string& tool, const std::vector<std::string>& args, const fs::path& work, bool withDisplayDriver = true)
        : outFile(work.string() + ".out"), errFile(work.string() + ".err")
    {
        const std::string program = toolPath(tool).string();
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(work.c_str()) != 0)
                ::_exit(126);
            if (!std::freopen(outFile.c_str(), "w", stdout) || !std::freopen(errFile.c_str(), "w", stderr))
                ::_exit(126);
            // As a shell's background job would not: SIGINT as it comes.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            if (!withDisplayDriver) {
                ::unsetenv("SDL_VIDEODRIVER");
                ::unsetenv("DISPLAY");
                ::unsetenv("WAYLAND_DISPLAY");
                ::unsetenv("XDG_RUNTIME_DIR");
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        started = std::chrono::steady_clock::now();
    }

    // Waits at most limit seconds until the tool catches the signal (its
    // handler set, as /proc says).
    bool waitUntilCatching(int signalNumber, double limit) const
    {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("SigCgt:", 0) == 0 &&
                    ((std::stoull(line.substr(7), nullptr, 16) >> (signalNumber - 1)) & 1u) != 0)
                    return true;
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Waits at most limit seconds for the file to appear.
    static bool waitForFile(const fs::path& file, double limit)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!fs::exists(file)) {
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    void stop(int signalNumber)
    {
        started = std::chrono::steady_clock::now();
        ::kill(pid, signalNumber);
    }

    // Waits at most limit seconds, then kills the tool (status 128 + 9).
    CRun finish(double limit = 300)
    {
        CRun run;
        int raw = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &raw, WNOHANG);
            if (done == pid)
                break;
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > limit) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        run.out = readFile(outFile);
        run.err = readFile(errFile);
        return run;
    }

private:
    pid_t pid = -1;
    std::string outFile, errFile;
    std::chrono::steady_clock::time_point started;
};

CRun runTool(const std::string& tool, const std::vector<std::string>& args, const fs::path& work, bool withDisplayDriver = true)
{
    return CProcess(tool, args, work, withDisplayDriver).finish();
}

std::string commandLine(const std::string& tool, const std::vector<std::string>& args)
{
    std::string text = tool;
    for (const auto& a : args)
        text += " " + a;
    return text;
}

// A copy of the demo game folder made of links, with some files replaced.
class CGameCopy {
public:
    explicit CGameCopy(const fs::path& root) : folder(root / "game")
    {
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(gameDir))
            if (entry.path().filename() != "Media")
                fs::create_symlink(entry.path(), folder / entry.path().filename());
        linkBelow(gameDir / "Media", folder / "Media");
    }
    // Replaces the file at relative (below the game folder) by bytes.
    void replace(const std::string& relative, const std::string& bytes)
    {
        const fs::path path = folder / relative;
        fs::remove(path);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    fs::path folder;

private:
    // Real folders, linked files: any file can be replaced alone.
    static void linkBelow(const fs::path& from, const fs::path& to)
    {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            if (entry.is_directory())
                linkBelow(entry.path(), to / entry.path().filename());
            else
                fs::create_symlink(entry.path(), to / entry.path().filename());
        }
    }
};

const char* const allTools[] = {"bpk", "demodata", "flyover", "fxgen", "gamerun", "hudview", "inputprobe", "menugen",
    "missioncheck", "objview", "particlegen", "psdgen", "psdview", "scn", "skyshot", "soundgen", "splashgen", "terragen", "uiview"};

TEST(ToolMains, HelpGoesToStandardOutputAndWritesNothing)
{
    for (const char* tool : allTools) {
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(commandLine(tool, {help}));
            testsupport::TempDir dir;
            const fs::path work = dir.path() / "work";
            fs::create_directory(work);
            const CRun r = runTool(tool, {help}, work);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.rfind(std::string("usage: ") + tool, 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(listing(work), std::vector<std::string>{});
        }
    }
}

TEST(ToolMains, AWrongCommandLinePrintsTheUsageOnStandardErrorWithStatus2)
{
    const struct {
        const char* tool;
        std::vector<std::string> args;
    } cases[] = {
        {"bpk", {}}, {"bpk", {"--bogus"}}, {"bpk", {"list"}}, {"bpk", {"pack", "a"}},
        {"demodata", {}}, {"demodata", {"--bogus"}}, {"demodata", {"a", "b"}},
        {"flyover", {}}, {"flyover", {"--bogus"}}, {"flyover", {"game", "--frames", "0"}}, {"flyover", {"game", "--size", "800"}},
        {"fxgen", {}}, {"fxgen", {"--bogus"}}, {"fxgen", {"a", "b"}},
        {"gamerun", {}}, {"gamerun", {"--bogus"}}, {"gamerun", {"game"}}, {"gamerun", {"game", "--frames", "0"}},
        {"gamerun", {"game", "--frames", "x"}}, {"gamerun", {"game", "--frames", "3", "--shot"}},
        {"gamerun", {"game", "--frames", "3", "--bogus"}}, {"gamerun", {"game", "--script"}},
        {"gamerun", {"game", "--frames", "3", "--out-dir", "shots"}},
        {"hudview", {}}, {"hudview", {"--bogus"}}, {"hudview", {"game", "--speed", "fast"}},
        {"hudview", {"game", "--frames", "0"}}, {"hudview", {"game", "--shot"}},
        {"inputprobe", {}}, {"inputprobe", {"--bogus"}},
        {"menugen", {}}, {"menugen", {"--bogus"}}, {"menugen", {"a.layout"}}, {"menugen", {"a.layout", "b", "c"}},
        {"menugen", {"a.layout", "--bogus"}},
        {"objview", {}}, {"objview", {"--bogus"}}, {"objview", {"shot", "game", "gunflame"}},
        {"missioncheck", {}}, {"missioncheck", {"--bogus"}}, {"missioncheck", {"game", "m.txt", "--time", "soon"}},
        {"missioncheck", {"game", "m.txt", "--at", "1"}},
        {"particlegen", {}}, {"particlegen", {"--bogus"}}, {"particlegen", {"--trail"}}, {"particlegen", {"a", "b"}},
        {"psdgen", {}}, {"psdgen", {"--bogus"}}, {"psdgen", {"--fixtures"}}, {"psdgen", {"a.psdgen", "--bogus"}},
        {"psdview", {}}, {"psdview", {"--bogus"}}, {"psdview", {"game", "ui/a.psd", "--shot"}},
        {"scn", {}}, {"scn", {"--bogus"}}, {"scn", {"dump", "game"}}, {"scn", {"shot", "game", "a.scn"}},
        {"scn", {"shot", "game", "a.scn", "--out", "a.png", "--time", "-1"}}, {"scn", {"roundtrip", "a.scn"}},
        {"skyshot", {}}, {"skyshot", {"--bogus"}}, {"skyshot", {"game", "--out", "a.png", "--sun", "200"}},
        {"soundgen", {}}, {"soundgen", {"--bogus"}}, {"soundgen", {"a", "b"}},
        {"splashgen", {}}, {"splashgen", {"--bogus"}}, {"splashgen", {"a", "b"}},
        {"terragen", {}}, {"terragen", {"--bogus"}}, {"terragen", {"a", "b"}},
        {"uiview", {}}, {"uiview", {"--bogus"}}, {"uiview", {"game", "ui", "a.ui", "--frames", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(commandLine(c.tool, c.args));
        testsupport::TempDir dir;
        const fs::path work = dir.path() / "work";
        fs::create_directory(work);
        const CRun r = runTool(c.tool, c.args, work);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(std::string("usage: ") + c.tool), std::string::npos) << r.err;
        EXPECT_EQ(listing(work), std::vector<std::string>{});
    }
}

TEST(ToolMains, GeneratorsMakeTheirOutputFolders)
{
    testsupport::TempDir dir;
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    std::ofstream(work / "one.psdgen") << "image 4 4\nlayer a\n  rect 0 0 4 4\n  fill 1 2 3\nend\n";
    std::ofstream(work / "one.layout") << "page m/one.psd\npicture a 0 0 4 4 1 2 3\n";
    const struct {
        const char* tool;
        std::vector<std::string> args;
        const char* made;
    } cases[] = {
        {"splashgen", {"a/b"}, "a/b/progress.tga"},
        {"particlegen", {"c/d/puff.tga"}, "c/d/puff.tga"},
        {"particlegen", {"--trail", "e/trail.tga"}, "e/trail.tga"},
        {"soundgen", {"i/Sounds"}, "i/Sounds/hit_water.wav"},
        {"fxgen", {"j/Media"}, "j/Media/fx/swirl.tga"},
        {"psdgen", {"one.psdgen", "f/g/one.psd"}, "f/g/one.psd"},
        {"menugen", {"one.layout", "k/l"}, "k/l/m/one.psd"},
        {"demodata", {"h/Media"}, "h/Media/Scenes/demo.scn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(commandLine(c.tool, c.args));
        const CRun r = runTool(c.tool, c.args, work);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_regular_file(work / c.made));
    }
}

// Errors of every type end the tool with one line naming the file and
// status 1, never an abort.
TEST(ToolMains, BadDataIsReportedNamingTheFile)
{
    testsupport::TempDir dir;
    CGameCopy copy(dir.path());
    const std::string game = copy.folder.string();
    // A procedural texture whose shader does not compile, in the material
    // of the demo scene's particles.
    const std::string brokenEffect =
        "float4x4 toCamera : xformToCamera;\n"
        "float4x4 projection : xformProjection;\n"
        "texture puff;\n"
        "texture noise : procedural_TX < string _function = \"broken\"; int _size[2] = {8, 8}; int _d3dFormat = 21; >;\n"
        "sampler2D puffSampler : register(s0) = sampler_state { Texture = <puff>; };\n"
        "sampler2D noiseSampler : register(s1) = sampler_state { Texture = <noise>; };\n"
        "textureshader broken { this is not a shader }\n"
        "vertexshader vs { void main() { gl_Position = (inPosition * toCamera) * projection; } }\n"
        "pixelshader ps { void main() { oColor = texture(puffSampler, vec2(0.5)) * texture(noiseSampler, vec2(0.5)); } }\n"
        "technique Particles { pass P0 { VertexShader = vs; PixelShader = ps; } }\n";
    // The demo's mission texts without the weather of its mission.
    std::string missionTexts = readFile(fs::path(BRAK_SOURCE_DIR) / "data/demo/locale/Missions2.txt");
    ASSERT_NE(missionTexts.find("\ndemo1\n"), std::string::npos);
    missionTexts.replace(missionTexts.find("    Weather"), 11, "    Wether");
    const struct {
        const char* name;
        const char* file;     // replaced below the game folder
        std::string bytes;
        const char* tool;
        std::vector<std::string> args;
        std::vector<std::string> says; // each in the one line of the error
    } cases[] = {
        // Sounds are read by the viewer, which plays them; a shot opens no sound device.
        {"a 12-byte sound", "Media/Sounds/propeller.wav", std::string("RIFF\x04\0\0\0WAVE", 12), "scn",
            {"view", game, "Scenes/demo.scn", "--frames", "2"}, {"scn: ", "Scenes/demo.scn", "propeller.wav"}},
        {"an empty sound", "Media/Sounds/propeller.wav", "", "scn", {"view", game, "Scenes/demo.scn", "--frames", "2"},
            {"scn: ", "Scenes/demo.scn", "propeller.wav"}},
        {"a texture shader that does not compile", "Media/particles/particle.fx", brokenEffect, "scn",
            {"shot", game, "Scenes/demo.scn", "--out", "a.png", "--time", "0.2"}, {"scn: ", "Scenes/demo.scn"}},
        {"an unwritable output folder", "", "", "terragen", {"/proc/brak/Media"}, {"terragen: ", "/proc/brak"}},
        {"a layout line short of a value", "Media/bad.layout", "page a.psd\n\nbutton quit 10 10 100\n", "menugen",
            {game + "/Media/bad.layout", "out"}, {"menugen: ", "bad.layout:3: ", "needs a height"}},
        {"a misspelt boolean in a mission", "Media/bad_mission.txt",
            "weather clear\nobjectives { and { true } }\nevents { a { formula { when { true } { send-message 0 x ture } } } }\n",
            "missioncheck", {game, "bad_mission.txt"}, {"missioncheck: ", "bad_mission.txt", "line 3, column", "Boolean expected"}},
        // The start menu's texts and aircraft lists of the missions, as the
        // game's start checks them.
        {"a mission's texts without the weather", "Media/Locale/Missions2.txt", missionTexts, "missioncheck",
            {game, "scenario/missions/demo1.txt"},
            {"missioncheck: File \"", "Missions2.txt\", line 3 - Key \"Weather\" is not found in section \"demo1\""}},
        {"a mission of the tree without its aircraft list", "Media/scenario/campaign.txt",
            "demo2 { availableCrafts { demo_fighter } }\n", "missioncheck", {game, "scenario/missions/demo1.txt"},
            {"missioncheck: File \"", "missionTree.txt\", line 1 - Mission \"demo1\" has no aircraft list in \"",
                "Media/scenario/campaign.txt\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.file) {
            copy.replace(c.file, c.bytes);
            if (std::string(c.file).find("particle.fx") != std::string::npos)
                copy.replace("Media/particles/particle_mat.txt", "\"particle.fx\"\ntexture puff \"puff.tga\"\n");
        }
        const fs::path work = dir.path() / (std::string("work-") + c.tool + std::to_string(&c - cases));
        fs::create_directory(work);
        const CRun r = runTool(c.tool, c.args, work);
        EXPECT_EQ(r.status, 1) << r.err;
        // The tool's own line comes last; libraries may have spoken before.
        std::string last = r.err;
        while (!last.empty() && last.back() == '\n')
            last.pop_back();
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        for (const auto& text : c.says)
            EXPECT_NE(last.find(text), std::string::npos) << r.err;
        EXPECT_EQ(listing(work), std::vector<std::string>{});
        // The next case starts from the demo's own files.
        if (*c.file)
            for (const char* file : {"Media/Sounds/propeller.wav", "Media/particles/particle.fx",
                     "Media/particles/particle_mat.txt", "Media/Locale/Missions2.txt", "Media/scenario/campaign.txt"}) {
                fs::remove(copy.folder / file);
                if (fs::exists(gameDir / file))
                    fs::create_symlink(gameDir / file, copy.folder / file);
            }
    }
}

// The number of times text occurs in a string.
std::size_t occurrences(const std::string& in, const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size()))
        ++count;
    return count;
}

// SIGINT and SIGTERM, sent once the tool catches them, end a tool within a
// second (a loaded machine, a tool still loading, gets ten; left alone each
// runs for an hour), status 1, one
// line saying so, with no picture written. gamerun, signalled once its
// flight runs (a script's first shot), quits the game in order: it must not
// need the forced stop after one second. Its game folder, a flight folder of
// links, and its script and shots lie beside the work folder.
TEST(ToolMains, SignalsStopTheToolsWithStatus1AndNoPartialOutput)
{
    const std::string game = gameDir.string();
    const struct {
        const char* tool;
        std::vector<std::string> args;
        bool flight = false; // a game folder set to fly at once, and a script
    } cases[] = {
        {"scn", {"shot", game, "Scenes/demo.scn", "--out", "out.png", "--time", "3600"}},
        {"flyover", {game, "--frames", "1000000", "--size", "32x24"}},
        {"uiview", {game, "ui/test", "menu.ui", "--frames", "1000000", "--shot", "out.png"}},
        {"scn", {"view", game, "Scenes/demo.scn", "--size", "64x48"}},
        {"gamerun", {"--frames", "1000000", "--shot", "out.png"}, true},
    };
    for (const auto& c : cases) {
        for (int signalNumber : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(commandLine(c.tool, c.args) + (signalNumber == SIGINT ? " (SIGINT)" : " (SIGTERM)"));
            testsupport::TempDir dir;
            const fs::path work = dir.path() / "work";
            fs::create_directory(work);
            std::vector<std::string> args = c.args;
            if (c.flight) {
                CGameCopy copy(dir.path());
                fs::remove(copy.folder / "Storage");
                fs::create_directory(copy.folder / "Storage");
                std::ofstream(copy.folder / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
                std::ofstream(copy.folder / "Storage/fly_Settings.txt", std::ios::binary)
                    << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
                std::ofstream(dir.path() / "script.txt") << "wait 2\nshot flying.png\nwait 1000000\n";
                args.insert(args.begin(), copy.folder.string());
                args.insert(args.end(), {"--script", (dir.path() / "script.txt").string(), "--out-dir",
                                         (dir.path() / "shots").string()});
            }
            CProcess tool(c.tool, args, work);
            if (c.flight)
                ASSERT_TRUE(CProcess::waitForFile(dir.path() / "shots/flying.png", 120)) << tool.finish(0).err;
            else
                ASSERT_TRUE(tool.waitUntilCatching(signalNumber, 120)) << tool.finish(0).err;
            tool.stop(signalNumber);
            const CRun r = tool.finish(20);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_LT(r.seconds, 10.0);
            EXPECT_EQ(occurrences(r.err, "interrupted"), 1u) << r.err;
            if (c.flight) {
                EXPECT_EQ(r.err.find("stopped after one second"), std::string::npos) << r.err;
                EXPECT_EQ(r.out.find("frames of 20 ms"), std::string::npos) << "no summary of a run cut short: " << r.out;
            }
            EXPECT_EQ(listing(work), std::vector<std::string>{});
        }
    }
}

// A runMain in a child process: child runs it (standard error into a
// file), then the tear-down outlasts any limit. Waits at most 30 seconds
// for the forced stop: its status, what it wrote and how long it took.
CRun runForcedStop(const std::function<void()>& child)
{
    testsupport::TempDir dir;
    const std::string errFile = (dir.path() / "err.txt").string();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(errFile.c_str(), "w", stderr))
            ::_exit(98);
        tool::clearInterrupt();
        child();
        for (;;)
            ::pause();
    }
    CRun run;
    int raw = 0;
    const auto start = std::chrono::steady_clock::now();
    while (pid > 0 && ::waitpid(pid, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            run.err = "no forced stop\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.err += readFile(errFile);
    return run;
}

// The line that ends a tool is said whole, and the stop once, however the
// one-second limit meets it: runMain's report or a tool's own, a body that
// ends 0 after the stop, an error that overtook the stop; the limit falling
// in the tear-down after the line (a loaded machine) or while the line is
// still being written (a slow terminal).
TEST(ToolMains, TheForcedStopSaysTheStopOnceAndCutsNoLine)
{
    // Holds its first flush until a signal has been handled, then writes to
    // standard error.
    struct CSlowTerminal : std::streambuf {
        bool slow = true;
        std::string held;
        int_type overflow(int_type c) override
        {
            if (c != traits_type::eof())
                held += char(c);
            return c;
        }
        int sync() override
        {
            if (std::exchange(slow, false)) {
                sigset_t none;
                sigemptyset(&none);
                ::sigsuspend(&none);
            }
            const bool written = ::write(2, held.data(), held.size()) == ssize_t(held.size());
            held.clear();
            return written ? 0 : -1;
        }
    };
    using CBody = std::function<int(std::ostream&)>;
    const CBody byRunMain = [](std::ostream&) {
        ::raise(SIGINT);
        tool::throwIfInterrupted();
        return 0;
    };
    const CBody endingZero = [](std::ostream&) {
        ::raise(SIGINT);
        return 0;
    };
    const CBody ownReport = [](std::ostream& err) {
        ::raise(SIGINT);
        try {
            tool::throwIfInterrupted();
        } catch (...) {
            tool::sayError(err, "tool: " + tool::describe(std::current_exception(), "f.txt"));
        }
        return 1;
    };
    const CBody overtaken = [](std::ostream&) -> int {
        ::raise(SIGINT);
        throw std::runtime_error("\"f.txt\": bad");
    };
    const struct {
        const char* name;
        const CBody& body;
        const char* line;
    } ways[] = {
        {"runMain's report", byRunMain, "tool: interrupted"},
        {"a body ending 0 after the stop", endingZero, "tool: interrupted"},
        {"the tool's own report", ownReport, "tool: interrupted"},
        {"an error that overtook the stop", overtaken, "tool: \"f.txt\": bad"},
    };
    for (const auto& way : ways) {
        for (const bool slowTerminal : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (slowTerminal ? ", the limit while the line is written" : ", the limit in the tear-down"));
            const CRun run = runForcedStop([&] {
                CSlowTerminal terminal;
                std::ostream slow(&terminal);
                std::ostream& err = slowTerminal ? slow : std::cerr;
                const char* const argv[] = {"tool"};
                tool::runMain("tool", 1, argv, [](std::ostream&) {}, [&](const std::vector<std::string>&) {
                    return way.body(err);
                }, std::cout, err);
            });
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, std::string(way.line) + "\nstopped after one second\n");
        }
    }
}

bool heldForGood() { return true; }

bool heldOnce()
{
    static int asked = 0;
    return asked++ == 0;
}

// A stop the program holds (gamerun: the game's hold, a load, its end)
// waits, but not for ever: a hold that hangs is cut at its bound, which the
// line says, once; a hold that lets go first gets the usual second.
TEST(ToolMains, AHeldStopIsCutAtItsBoundAndSaysSo)
{
    constexpr int bound = 2;
    const struct {
        const char* name;
        bool (*held)();
        bool saysInterrupted; // the body ends 0, runMain says "interrupted"
        const char* line;
        double least;
    } cases[] = {
        {"held for good, the tool's end hanging", heldForGood, true,
         "tool: interrupted\nstopped after 2 seconds: it did not end in time\n", bound},
        {"held for good, the body hanging", heldForGood, false,
         "interrupted: stopped after 2 seconds: it did not end in time\n", bound},
        {"held a second, then let go", heldOnce, false, "interrupted: stopped after one second\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CRun run = runForcedStop([&] {
            const char* const argv[] = {"tool"};
            tool::runMain("tool", 1, argv, [](std::ostream&) {}, [&](const std::vector<std::string>&) {
                tool::forwardStopRequests(nullptr, c.held, bound);
                ::raise(SIGINT);
                while (!c.saysInterrupted)
                    ::pause();
                return 0;
            }, std::cout, std::cerr);
        });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.line);
        EXPECT_GE(run.seconds, c.least - 0.1);
        EXPECT_LT(run.seconds, c.least + 10);
    }
}

// The tools that save pictures pick the offscreen driver themselves, and
// nothing on the way prints an error (no runtime folder either).
TEST(ToolMains, PicturesWithoutADisplay)
{
    const std::string game = gameDir.string();
    const struct {
        const char* tool;
        std::vector<std::string> args;
        const char* picture;
    } cases[] = {
        {"scn", {"shot", game, "Scenes/demo.scn", "--out", "scn.png"}, "scn.png"},
        {"psdview", {game, "ui/start_menu.psd", "--shot", "psd.png"}, "psd.png"},
        {"uiview", {game, "ui/test", "menu.ui", "--shot", "ui.png"}, "ui.png"},
        {"skyshot", {game, "--out", "sky.png"}, "sky.png"},
        {"flyover", {game, "--frames", "1", "--size", "32x24", "--shot-every", "1", "--out-prefix", "fly"}, "fly00000.png"},
        {"objview", {"shot", game, "gunflame", "--size", "32x24", "--out", "obj.png"}, "obj.png"},
    };
    testsupport::TempDir dir;
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    for (const auto& c : cases) {
        SCOPED_TRACE(commandLine(c.tool, c.args));
        const CRun r = runTool(c.tool, c.args, work, false);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_regular_file(work / c.picture));
        EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
    }
}

// The viewers that draw text, under each set of fonts none of which draws:
// the picture is saved without the text, the families no font draws are
// named, and the tool ends with 0.
TEST(ToolMains, ViewersDrawWithoutAUsableFont)
{
    const std::string game = gameDir.string();
    const struct {
        const char* tool;
        std::vector<std::string> args;
        const char* picture;
    } cases[] = {
        {"hudview", {game, "--shot", "hud.png"}, "hud.png"},
        {"psdview", {game, "ui/start_menu.psd", "--shot", "psd.png"}, "psd.png"},
        {"uiview", {game, "ui/test", "menu.ui", "--shot", "ui.png"}, "ui.png"},
    };
    for (const fonttest::CUnusableFontSet& set : fonttest::unusableFontSets()) {
        testsupport::TempDir dir;
        const fs::path work = dir.path() / "work";
        fs::create_directory(work);
        ::setenv("FONTCONFIG_FILE", fonttest::writeFontSet(dir.path() / "fontset", set).c_str(), 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(set.name + std::string(": ") + commandLine(c.tool, c.args));
            const CRun r = runTool(c.tool, c.args, work);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(fs::is_regular_file(work / c.picture));
            EXPECT_NE(r.err.find("No installed font can draw the font \""), std::string::npos) << r.err;
        }
        ::unsetenv("FONTCONFIG_FILE");
    }
}

// The README's scn roundtrip line, run as it stands with the build's paths.
TEST(ToolMains, TheReadmesRoundTripLineWorks)
{
    std::istringstream readme(readFile(fs::path(BRAK_SOURCE_DIR) / "README.md"));
    std::string line;
    std::vector<std::string> words;
    while (std::getline(readme, line)) {
        if (line.find("scn roundtrip ") == std::string::npos)
            continue;
        std::istringstream split(line);
        for (std::string word; split >> word && word != "#";)
            words.push_back(word);
        break;
    }
    ASSERT_EQ(words.size(), 4u) << line;
    EXPECT_EQ(words[0], "build/tools/scn/scn");
    EXPECT_EQ(words[1], "roundtrip");
    testsupport::TempDir dir;
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    // "build/" is the build folder; the output goes into the test's own.
    const std::string build = "build/";
    ASSERT_EQ(words[2].rfind(build + "game/", 0), 0u) << words[2];
    const std::string input = (gameDir.parent_path() / words[2].substr(build.size())).string();
    const std::string output = (work / fs::path(words[3]).filename()).string();
    const CRun r = runTool("scn", {"roundtrip", input, output}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(output));
}

// Text written to the terminal holds no control byte but line ends and tabs
// (nor a C1 control, nor a byte that is not UTF-8): escaping it changes
// nothing.
bool terminalSafe(const std::string& text) { return platform::printableLines(text) == text; }

// Whatever a tool writes, to the streams it was given or to std::cout and
// std::cerr, reaches them escaped, pieces as the whole; its own layout stays.
TEST(ToolOutput, WhatAToolWritesIsEscapedAndKeepsItsLayout)
{
    const struct {
        const char* name;
        std::vector<std::string> pieces; // written one after the other
        std::string shown;
    } cases[] = {
        {"a name with a title, a bell and a clear screen", {"named \"", "\x1b]0;x\x07\x1b[2J", "\"\n"},
         "named \"\\x1B]0;x\\x07\\x1B[2J\"\n"},
        {"C1 controls in UTF-8 and alone; other UTF-8 stays", {"\xc2\x9b" "1m \x9b" "1m \xc3\xa9\n"},
         "\\xC2\\x9B1m \\x9B1m \xc3\xa9\n"},
        {"tabs and line ends stay, a CR alone does not", {"a\tb\r\nc\rd\n"}, "a\tb\r\nc\\x0Dd\n"},
        {"a CR, then its LF", {"x\r", "\n"}, "x\r\n"},
        {"a CR, then no LF", {"x\r", "y\n"}, "x\\x0Dy\n"},
        {"a CR last", {"x\r"}, "x\\x0D"},
        {"a UTF-8 sequence in two pieces", {"\xc3", "\xa9\n"}, "\xc3\xa9\n"},
        {"a C1 control in two pieces", {"\xc2", "\x9b\n"}, "\\xC2\\x9B\n"},
        {"a cut sequence last", {"\xe2\x82"}, "\\xE2\\x82"},
        {"text escaped before", {"\\x1B[2J\n"}, "\\x1B[2J\n"},
    };
    const char* const argv[] = {"tool", "work"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out, err, standardOut, standardErr;
        std::streambuf* const savedOut = std::cout.rdbuf(standardOut.rdbuf());
        std::streambuf* const savedErr = std::cerr.rdbuf(standardErr.rdbuf());
        const int status = tool::runMain("tool", 2, argv, [](std::ostream&) {}, [&](const std::vector<std::string>&) {
            for (std::ostream* stream : {static_cast<std::ostream*>(&out), static_cast<std::ostream*>(&err), &std::cout, &std::cerr})
                for (const std::string& piece : c.pieces)
                    *stream << piece;
            return 0;
        }, out, err);
        std::cout.rdbuf(savedOut);
        std::cerr.rdbuf(savedErr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.str(), c.shown);
        EXPECT_EQ(err.str(), c.shown);
        EXPECT_EQ(standardOut.str(), c.shown);
        EXPECT_EQ(standardErr.str(), c.shown);
    }
}

// A stream that can not be written says so through the escaping (bpk list
// checks its standard output).
TEST(ToolOutput, AWriteErrorReachesTheStream)
{
    struct CFull : std::streambuf {
        int_type overflow(int_type) override { return traits_type::eof(); }
    } full;
    std::ostream out(&full);
    std::ostringstream err;
    bool failed = false;
    const char* const argv[] = {"tool", "work"};
    tool::runMain("tool", 2, argv, [](std::ostream&) {}, [&](const std::vector<std::string>&) {
        out << "wrote \"a.png\"\n" << std::flush;
        failed = !out;
        return 0;
    }, out, err);
    EXPECT_TRUE(failed);
}

// scn dump prints the node names of a scene as the file gives them: each
// control byte shows as \xNN, none reaches the terminal.
TEST(ToolOutput, ScnDumpPrintsNodeNamesEscaped)
{
    testsupport::TempDir dir;
    const std::string group = "g\x1b[2J\x1b]0;owned\x07";
    const std::string leaf = "cr\rc1\xc2\x9b" "1m raw\x9b" "1m";
    const std::string named = "bell\x07";
    scenebytes::CSceneBytes b;
    b.begin(15).i32(1);
    b.i32(1).name(group).tag("GROU").i32(1).i32(2).name(leaf).tag("NODE").tail().tail();
    b.i32(1).name(named).i32(2).i32(0).i32(-1).i32(0).i32(0);
    dir.write("game/Media/Models/hostile.scn", b.file());
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    const CRun r = runTool("scn", {"dump", (dir.path() / "game").string(), "Models/hostile.scn"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(terminalSafe(r.out)) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    for (const char* line : {"\n  Brak::JGroup \"g\\x1B[2J\\x1B]0;owned\\x07\"\n",
             "\n    Brak::JNode \"cr\\x0Dc1\\xC2\\x9B1m raw\\x9B1m\"\n",
             "\nnamed \"bell\\x07\": Brak::JNode \"cr\\x0Dc1\\xC2\\x9B1m raw\\x9B1m\"\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
}

// objview's report of a sound names its wave as the sound table gives it.
TEST(ToolOutput, ObjviewPrintsASoundsFileNameEscaped)
{
    testsupport::TempDir dir;
    CGameCopy copy(dir.path());
    // The table as the package holds it, loose beside the waves (a loose
    // file wins), with one wave's name changed.
    const std::string table = readFile(fs::path(BRAK_SOURCE_DIR) / "data/demo/sounds/sounds.txt");
    const std::string wave = "\x1b[2Jhit\x07.wav";
    const std::size_t at = table.find("\"hit_air.wav\"");
    ASSERT_NE(at, std::string::npos);
    copy.replace("Media/Sounds/sounds.txt", table.substr(0, at) + "\"" + wave + "\"" + table.substr(at + 13));
    fs::create_symlink(gameDir / "Media/Sounds/hit_air.wav", copy.folder / "Media/Sounds" / wave);
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    const CRun r = runTool("objview", {"shot", copy.folder.string(), "sound:airHit", "--size", "32x24", "--out", "a.png"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(terminalSafe(r.out)) << r.out;
    EXPECT_TRUE(terminalSafe(r.err)) << r.err;
    EXPECT_NE(r.out.find("airHit: id 1, fname \"\\x1B[2Jhit\\x07.wav\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(no wave)"), std::string::npos) << r.out;
}

// A tool's error that names a file (or folder) with control bytes in its
// name shows them escaped, from each tool's own error paths.
TEST(ToolOutput, AnErrorNamingAFileWithControlBytesShowsThemEscaped)
{
    const std::string game = gameDir.string();
    const std::string hostile = "\x1b[2J\x1b]0;owned\x07";
    testsupport::TempDir dir;
    const std::string folder = (dir.path() / ("game" + hostile)).string();
    const struct {
        const char* tool;
        std::vector<std::string> args;
    } cases[] = {
        {"scn", {"dump", game, "Scenes/" + hostile + ".scn"}},
        {"scn", {"shot", game, "Scenes/" + hostile + ".scn", "--out", "a.png"}},
        {"scn", {"dump", folder, "Scenes/demo.scn"}},
        {"scn", {"roundtrip", hostile + ".scn", "b.scn"}},
        {"psdview", {game, "ui/" + hostile + ".psd", "--shot", "a.png"}},
        {"uiview", {game, "ui/test", hostile + ".ui", "--shot", "a.png"}},
        {"objview", {"shot", game, "sound:" + hostile, "--out", "a.png"}},
        {"flyover", {folder, "--frames", "1"}},
        {"hudview", {folder, "--shot", "a.png"}},
        {"skyshot", {folder, "--out", "a.png"}},
        {"gamerun", {folder, "--frames", "1"}},
        {"missioncheck", {game, hostile + ".txt"}},
        {"bpk", {"list", hostile + ".bpk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::printableText(commandLine(c.tool, c.args)));
        const fs::path work = dir.path() / ("work" + std::to_string(&c - cases));
        fs::create_directory(work);
        const CRun r = runTool(c.tool, c.args, work);
        EXPECT_NE(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("\\x1B[2J\\x1B]0;owned\\x07"), std::string::npos) << r.err;
        EXPECT_TRUE(terminalSafe(r.err)) << platform::printableText(r.err);
        EXPECT_TRUE(terminalSafe(r.out)) << platform::printableText(r.out);
    }
}

// Every way the tools' sources write to the terminal: through std::cout and
// std::cerr (or the streams a tool's main gives on), which runMain escapes.
// Any other writer is named below with the reason it may write as it does;
// a new one fails here.
TEST(ToolOutput, EveryToolWritesToTheTerminalThroughItsEscapedStreams)
{
    const fs::path tools = fs::path(BRAK_SOURCE_DIR) / "tools";
    // Writers that bypass std::cout and std::cerr, or a buffer swapped away
    // from the escaping one.
    const std::regex writer(
        R"((^|[^\w])(printf|vprintf|puts|putchar|perror|dprintf|SDL_Log\w*)\s*\()"
        R"(|\b(stdout|stderr|STDOUT_FILENO|STDERR_FILENO|std::wcout|std::wcerr|std::wclog)\b)"
        R"(|::write\s*\(\s*[12]\s*,|\brdbuf\s*\(\s*[^)\s]|/dev/(tty|stdout|stderr))");
    const auto mentions = [](const std::string& line) {
        for (const char* word : {"printf", "puts", "putchar", "perror", "SDL_Log", "stdout", "stderr", "STDOUT_FILENO",
                 "STDERR_FILENO", "std::wc", "write", "rdbuf", "/dev/"})
            if (line.find(word) != std::string::npos)
                return true;
        return false;
    };
    const std::map<std::string, std::set<std::string>> allowed = {
        // bpk cat: the entry's bytes are its output, as cat's are; escaped
        // they would no longer be the file.
        {"bpk/Bpk.cpp", {"if (size && std::fwrite(block->getData(), 1, size, stdout) != size)",
                            "if (std::fflush(stdout) != 0)"}},
        // The forced stop's fixed texts, from a signal handler.
        {"common/ToolMain.cpp", {"[[maybe_unused]] const ssize_t ignored = ::write(2, line + skip, std::strlen(line) - skip);"}},
        // The escaping itself.
        {"common/PrintableOutput.cpp", {"stream->rdbuf(entry.buffer);", "it->stream->rdbuf(it->own);"}},
    };
    std::map<std::string, std::set<std::string>> found;
    std::set<std::string> mains, mainsThroughRunMain;
    for (const auto& entry : fs::recursive_directory_iterator(tools)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        const std::string relative = fs::relative(entry.path(), tools).generic_string();
        std::string text = readFile(entry.path());
        for (std::size_t open; (open = text.find("/*")) != std::string::npos;)
            text.erase(open, text.find("*/", open) == std::string::npos ? std::string::npos : text.find("*/", open) + 2 - open);
        std::istringstream lines(text);
        bool hasMain = false;
        for (std::string line; std::getline(lines, line);) {
            line = line.substr(0, line.find("//"));
            line.erase(0, line.find_first_not_of(" \t"));
            line.erase(line.find_last_not_of(" \t\r") + 1);
            // The regular expression only where one of its words stands.
            if (mentions(line) && std::regex_search(line, writer))
                found[relative].insert(line);
            hasMain |= line.rfind("int main(", 0) == 0;
        }
        const std::string tool = relative.substr(0, relative.find('/'));
        if (hasMain) {
            mains.insert(tool);
            if (text.find("tool::runMain(") != std::string::npos &&
                std::regex_search(text, std::regex(R"(std::cout,\s*std::cerr\s*\))")))
                mainsThroughRunMain.insert(tool);
        }
    }
    for (const auto& [file, lines] : found)
        for (const std::string& line : lines)
            EXPECT_TRUE(allowed.count(file) && allowed.at(file).count(line)) << file << ": " << line;
    for (const auto& [file, lines] : allowed)
        for (const std::string& line : lines)
            EXPECT_TRUE(found.count(file) && found.at(file).count(line)) << file << ": no longer " << line;
    EXPECT_EQ(mains, std::set<std::string>(std::begin(allTools), std::end(allTools))) << "a tool missing from allTools?";
    EXPECT_EQ(mainsThroughRunMain, mains) << "every tool runs through tool::runMain with the standard streams";
}

// Every catch in the tools' sources that says an error line says it
// through tool::sayError, so that the forced stop neither repeats "interrupted" nor
// cuts the line off; the files and counts below are the catches found.
TEST(ToolOutput, EveryCatchSaysItsLineThroughSayError)
{
    const fs::path tools = fs::path(BRAK_SOURCE_DIR) / "tools";
    const std::map<std::string, int> expected = {
        {"flyover/FlyoverScene.cpp", 1}, {"gamerun/GameRun.cpp", 6}, {"hudview/HudView.cpp", 3},
        {"objview/ObjView.cpp", 1}, {"psdview/PsdView.cpp", 1}, {"scn/ScnDump.cpp", 1},
        {"scn/ScnRoundtrip.cpp", 1}, {"scn/ScnView.cpp", 2}, {"skyshot/SkyShot.cpp", 2},
        {"uiview/UiView.cpp", 1},
    };
    std::map<std::string, int> saying;
    for (const auto& entry : fs::recursive_directory_iterator(tools)) {
        const std::string relative = fs::relative(entry.path(), tools).generic_string();
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp" || relative == "common/ToolMain.cpp")
            continue;
        const std::string text = readFile(entry.path());
        for (std::size_t at = text.find("catch ("); at != std::string::npos; at = text.find("catch (", at + 1)) {
            std::size_t open = text.find('{', at);
            std::size_t end = open;
            for (int depth = 0; end < text.size(); ++end) {
                depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
                if (depth == 0)
                    break;
            }
            const std::string body = text.substr(open, end - open);
            const std::size_t line = std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n')) + 1;
            EXPECT_FALSE(std::regex_search(body, std::regex(R"((\berr|std::cerr)\s*<<)")))
                << relative << ":" << line << " writes a line of its own";
            if (body.find("tool::sayError(") != std::string::npos)
                ++saying[relative];
        }
    }
    EXPECT_EQ(saying, expected);
}

} // namespace
