// Starting the built game (game/quovan2 beside the benchmark's folder) from
// the benchmarks that time it as a player would run it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h> // environ

namespace benchsupport {

// The folder of the running benchmark binary.
inline std::filesystem::path benchFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

inline bool isEnvSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The environment of the game: ours, headless when nothing shows
// (SDL_VIDEODRIVER=offscreen, ALSOFT_DRIVERS=null), the present probe
// preloaded and told to write to descriptor fd, after the first present
// only or, with everyPresent, after each.
inline std::vector<std::string> gameEnvironment(const std::string& probe, int fd, bool everyPresent = false)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "FIRST_PRESENT_FD=", 17) != 0 &&
            std::strncmp(*e, "EVERY_PRESENT=", 14) != 0)
            env.emplace_back(*e);
    if (!isEnvSet("SDL_VIDEODRIVER") && !isEnvSet("DISPLAY") && !isEnvSet("WAYLAND_DISPLAY")) {
        env.emplace_back("SDL_VIDEODRIVER=offscreen");
        if (!isEnvSet("ALSOFT_DRIVERS"))
            env.emplace_back("ALSOFT_DRIVERS=null");
    }
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("FIRST_PRESENT_FD=" + std::to_string(fd));
    if (everyPresent)
        env.emplace_back("EVERY_PRESENT=1");
    return env;
}

// Starts program in folder with env, its output dropped and writeFd given to
// it as childFd; the child's id (the child ends with 127 when it cannot run).
inline pid_t startGame(const std::string& program, const std::string& folder, std::vector<std::string>& env,
    int writeFd, int childFd)
{
    // Everything the child needs is built before the fork.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(writeFd, childFd); // dup2 clears close-on-exec
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        if (::chdir(folder.c_str()) == 0)
            ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace benchsupport
