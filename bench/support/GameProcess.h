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

// Our environment without the present probe's variables, headless when
// nothing shows (SDL_VIDEODRIVER=offscreen, ALSOFT_DRIVERS=null).
inline std::vector<std::string> headlessEnvironment()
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
    return env;
}

// The environment of the game: headless as above, the present probe
// preloaded and told to write to descriptor fd, after the first present
// only or, with everyPresent, after each.
inline std::vector<std::string> gameEnvironment(const std::string& probe, int fd, bool everyPresent = false)
{
    std::vector<std::string> env = headlessEnvironment();
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("FIRST_PRESENT_FD=" + std::to_string(fd));
    if (everyPresent)
        env.emplace_back("EVERY_PRESENT=1");
    return env;
}

// Starts args[0] with args in folder with env, its output dropped and,
// when writeFd is 0 or more, writeFd given to it as childFd; the child's id
// (the child ends with 127 when it cannot run).
inline pid_t startProgram(std::vector<std::string> args, const std::string& folder, std::vector<std::string>& env,
    int writeFd = -1, int childFd = -1)
{
    // Everything the child needs is built before the fork.
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (writeFd >= 0)
            ::dup2(writeFd, childFd); // dup2 clears close-on-exec
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        if (::chdir(folder.c_str()) == 0)
            ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// The game alone, as above, with the probe's descriptor.
inline pid_t startGame(const std::string& program, const std::string& folder, std::vector<std::string>& env,
    int writeFd, int childFd)
{
    return startProgram({program}, folder, env, writeFd, childFd);
}

} // namespace benchsupport
