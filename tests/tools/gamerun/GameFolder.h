// gamerun as a process on game folders of the tests' own: a folder that
// links the built demo game's package and Media, and a run whose status and
// output are captured.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace gameruntest {

namespace fs = std::filesystem;

struct CRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string quote(const std::string& word) { return "'" + word + "'"; }

// Runs program in work with args; standard output and error captured.
// launcher: words run before the program (that exec it), none by default.
inline CRun runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& work,
                       const std::vector<std::string>& launcher = {})
{
    // Appended piece by piece: "literal" + string trips a false -Wrestrict
    // of g++ 12 at -O2.
    std::string command = "cd ";
    command += quote(work.string());
    command += " && ALSOFT_DRIVERS=null ";
    for (const std::string& word : launcher) {
        command += quote(word);
        command += ' ';
    }
    command += quote(program);
    for (const std::string& a : args) {
        command += ' ';
        command += quote(a);
    }
    command += " >";
    command += quote((work / "out.txt").string());
    command += " 2>";
    command += quote((work / "err.txt").string());
    CRun r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(work / "out.txt");
    r.err = readFile(work / "err.txt");
    return r;
}

// Runs gamerun in work with args, as runProgram.
inline CRun runGamerun(const std::vector<std::string>& args, const fs::path& work,
                       const std::vector<std::string>& launcher = {})
{
    return runProgram(BRAK_GAMERUN, args, work, launcher);
}

// The player files of a Storage folder, by name.
inline std::map<std::string, std::string> playerFiles(const fs::path& storage)
{
    static const std::regex name(R"((pilots|stats\d+|pilot\d+|control\d+)\.txt)", std::regex::icase);
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(storage))
        if (std::regex_match(entry.path().filename().string(), name))
            files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

// The same as one text, a file after another.
inline std::string describePlayerFiles(const std::map<std::string, std::string>& files)
{
    std::string text;
    for (const auto& [name, bytes] : files)
        text += "--- " + name + "\n" + bytes + "\n";
    return text;
}

inline std::string playerFilesText(const fs::path& storage) { return describePlayerFiles(playerFiles(storage)); }

// Whether the process has SIGALRM pending: its stop limit is due.
inline bool alarmPending(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
            if ((std::stoull(line.substr(7), nullptr, 16) >> (SIGALRM - 1)) & 1u)
                return true;
    return false;
}

// Runs gamerun in work as runGamerun does, its terminate signals at their
// defaults. Each time it stops itself (a script's "signal STOP"), atStop
// runs, once its one-second stop limit is due when pastTheLimit (a stretch
// longer than the limit, as on a loaded machine), and it goes on. Status
// -1 when it ran longer than limit seconds (it is killed then).
inline CRun runGamerunStopping(const std::vector<std::string>& args, const fs::path& work, bool pastTheLimit,
                               const std::function<void()>& atStop = {}, double limit = 300)
{
    const auto started = std::chrono::steady_clock::now();
    const auto late = [&] { return std::chrono::steady_clock::now() - started > std::chrono::duration<double>(limit); };
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(work.c_str()) != 0 || !std::freopen("out.txt", "w", stdout) || !std::freopen("err.txt", "w", stderr))
            ::_exit(126);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            ::signal(sig, SIG_DFL);
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        std::vector<char*> argv{const_cast<char*>(BRAK_GAMERUN)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(BRAK_GAMERUN, argv.data());
        ::_exit(127);
    }
    CRun r;
    int raw = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &raw, WNOHANG | WUNTRACED);
        if (got == pid && WIFSTOPPED(raw)) {
            while (pastTheLimit && !alarmPending(pid) && !late())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (atStop)
                atStop();
            ::kill(pid, SIGCONT);
        } else if (got == pid) {
            r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        } else if (late()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    r.out = readFile(work / "out.txt");
    r.err = readFile(work / "err.txt");
    return r;
}

// A game folder at game: the demo package and Media linked, Storage empty.
inline void linkDemoGame(const fs::path& game)
{
    fs::create_directories(game / "Storage");
    for (const auto& entry : fs::directory_iterator(BRAK_GAME_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name == "Media" || (name.rfind("data", 0) == 0 && entry.path().extension() == ".bpk"))
            fs::create_symlink(entry.path(), game / name);
    }
}

// A real folder at the linked one: links to the built folder's entries.
inline void unlinkFolder(const fs::path& folder, const fs::path& built)
{
    fs::remove(folder);
    fs::create_directories(folder);
    if (fs::is_directory(built))
        for (const auto& entry : fs::directory_iterator(built))
            fs::create_symlink(entry.path(), folder / entry.path().filename());
}

// In a game of makeGame: the path of the file at relative path below its
// "Media", with the folders on the way made real ones and the file's link
// gone, so that the built game is never written to.
inline fs::path ownMediaFile(const fs::path& game, const std::string& relative)
{
    fs::path here = game / "Media";
    fs::path built = fs::path(BRAK_GAME_DIR) / "Media";
    for (const fs::path& part : fs::path(relative).parent_path()) {
        here /= part;
        built /= part;
        if (fs::is_symlink(here) || !fs::exists(here))
            unlinkFolder(here, built);
    }
    fs::remove(game / "Media" / relative);
    return game / "Media" / relative;
}

// The demo game with a Media folder of its own: links to the built one's
// entries (see ownMediaFile); no intro.
inline void makeGame(const fs::path& game)
{
    fs::create_directories(game / "Storage");
    for (const auto& entry : fs::directory_iterator(BRAK_GAME_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("data", 0) == 0 && entry.path().extension() == ".bpk")
            fs::create_symlink(entry.path(), game / name);
    }
    unlinkFolder(game / "Media", fs::path(BRAK_GAME_DIR) / "Media");
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
}

// The same with the file at relative path below "Media" written with text.
inline void makeGame(const fs::path& game, const std::string& relative, const std::string& text)
{
    makeGame(game);
    std::ofstream(ownMediaFile(game, relative), std::ios::binary) << text;
}

// The campaign's first mission: as the demo has it, won after a second, or
// lost after a second.
enum class EMission { demo, won, lost };

// The demo game of makeGame, its first mission as asked.
inline void makeGame(const fs::path& game, EMission kind)
{
    if (kind == EMission::demo) {
        makeGame(game);
        return;
    }
    std::string mission = readFile(fs::path(BRAK_DEMO_DATA_DIR) / "scenario/missions/demo1.txt");
    const std::string objectives = "objectives { and { is-destroyed \"depot\" } { is-destroyed \"bridge\" } }";
    const std::string failure = "failure { or { out-of-zone \"user\" } { and { time-elapsed 900 } { not { "
                                "is-destroyed \"depot\" } } } }";
    const std::string& formula = kind == EMission::won ? objectives : failure;
    const auto at = mission.find(formula);
    if (at == std::string::npos)
        throw std::runtime_error("the demo mission's formula changed: " + formula);
    mission.replace(at, formula.size(),
                    kind == EMission::won ? "objectives { time-elapsed 1 }" : "failure { time-elapsed 1 }");
    makeGame(game, "scenario/missions/demo1.txt", mission);
}

// From the start menu into the campaign's first flight, its first seconds
// flown.
inline constexpr const char* kToFlight = "waitfor page_main\n"
                                         "click page_main campaign\n"
                                         "waitfor page_campaign\n"
                                         "click page_campaign next\n"
                                         "waitfor page_brief\n"
                                         "click page_brief next\n"
                                         "waitfor page_craft\n"
                                         "click page_craft start\n"
                                         "until mission-state 3 500\n"
                                         "wait 20\n";

// Runs a script of tools/gamerun/scripts in work on game, its shots into out;
// a file the game first opens outside a load fails it.
inline CRun runDemoScript(const std::string& script, const fs::path& game, const fs::path& out, const fs::path& work)
{
    return runGamerun({game.string(), "--script", std::string(BRAK_SOURCE_DIR) + "/tools/gamerun/scripts/" + script,
                       "--out-dir", out.string(), "--late-files"},
                      work);
}

} // namespace gameruntest
