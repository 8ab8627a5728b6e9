// gamerun as a process on game folders of the tests' own: a folder that
// links the built demo game's package and Media, and a run whose status and
// output are captured.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// Runs gamerun in work with args; standard output and error captured.
// launcher: words run before gamerun (that exec it), none by default.
inline CRun runGamerun(const std::vector<std::string>& args, const fs::path& work,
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
    command += quote(BRAK_GAMERUN);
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

// Runs a script of tools/gamerun/scripts in work on game, its shots into out;
// a file the game first opens outside a load fails it.
inline CRun runDemoScript(const std::string& script, const fs::path& game, const fs::path& out, const fs::path& work)
{
    return runGamerun({game.string(), "--script", std::string(BRAK_SOURCE_DIR) + "/tools/gamerun/scripts/" + script,
                       "--out-dir", out.string(), "--late-files"},
                      work);
}

} // namespace gameruntest
