// Every tool run as a process: --help and wrong command lines, output
// folders, bad data that used to abort a tool, SIGINT/SIGTERM, pictures
// without a display, and the README's own scn roundtrip line.
#include "fonts/UnusableFonts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
            for (const char* file : {"Media/Sounds/propeller.wav", "Media/particles/particle.fx", "Media/particles/particle_mat.txt"}) {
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

// SIGINT and SIGTERM end a tool within a second (a loaded machine, a tool
// still loading, gets ten; left alone each runs for an hour), status 1, one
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
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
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

} // namespace
