// The idle start menu: the built game is started from its game folder and
// left alone on the start menu's first page. Once the intro has played and
// the page has settled (6 s after the first frame), the CPU time of the
// whole process (every thread, the renderer's included) is read from
// /proc over 20 s of wall time (2 s in the brief run, which judges no
// figure). Counters: "cores", the CPU seconds per wall
// second (goal: at most 0.3), and "presents_per_s", the frames shown a
// second in that time (counted by the present probe). Ended with SIGTERM.
//
// Without DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER the game runs headless.
#include "bench/support/Brief.h"
#include "bench/support/GameProcess.h"
#include "bench/support/Goals.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSettle = std::chrono::seconds(6);
constexpr auto kMeasured = std::chrono::seconds(20);
constexpr auto kMeasuredBriefly = std::chrono::seconds(2);

// User and system CPU seconds of the process so far; negative when gone.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return -1.0;
    // The fields after the command name, which may hold spaces.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        else if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// Reads the probe's bytes until the deadline; the number read, -1 once the
// pipe has closed (the game ended).
long drainUntil(int fd, Clock::time_point deadline)
{
    long count = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return count;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, int(left)) != 1)
            continue;
        char bytes[256];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n <= 0)
            return -1;
        count += long(n);
    }
}

void BM_IdleStartMenuCores(benchmark::State& state)
{
    benchsupport::setGoals(state, "cores<=0.3");
    const std::filesystem::path folder = benchsupport::benchFolder();
    const std::string game = (folder.parent_path() / "game" / "quovan2").string();
    const std::string probe = (folder / "libfirst_present_probe.so").string();
    for (const std::string& needed : {game, probe})
        if (!std::filesystem::exists(needed)) {
            state.SkipWithError(("needs " + needed).c_str());
            return;
        }
    const std::string gameFolder = std::filesystem::path(game).parent_path().string();
    double cores = 0, presents = 0;
    std::string error;
    for (auto _ : state) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const int childFd = 100;
        std::vector<std::string> env = benchsupport::gameEnvironment(probe, childFd, true);
        const pid_t pid = benchsupport::startGame(game, gameFolder, env, pipeFds[1], childFd);
        ::close(pipeFds[1]);
        const int fd = pipeFds[0];
        pollfd first{fd, POLLIN, 0};
        char byte = 0;
        bool up = ::poll(&first, 1, 30000) == 1 && ::read(fd, &byte, 1) == 1;
        up = up && drainUntil(fd, Clock::now() + kSettle) >= 0;
        const double cpuStart = cpuSeconds(pid);
        const Clock::time_point start = Clock::now();
        const auto measured = benchsupport::briefRun() ? kMeasuredBriefly : kMeasured;
        const long shown = up ? drainUntil(fd, start + measured) : -1;
        const double cpuEnd = cpuSeconds(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fd);
        if (!up || shown < 0 || cpuStart < 0 || cpuEnd < 0) {
            state.SkipWithError(up ? "the game ended on the start menu" : "no frame within 30 s");
            return;
        }
        cores = (cpuEnd - cpuStart) / wall;
        presents = double(shown) / wall;
        state.SetIterationTime(wall);
    }
    state.counters["cores"] = cores;
    state.counters["presents_per_s"] = presents;
}
BENCHMARK(BM_IdleStartMenuCores)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(benchsupport::iterations(1));

} // namespace
