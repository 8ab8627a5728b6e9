// Start to first frame: the built game (game/quovan2 beside the benchmark's
// folder) is started from its game folder and timed from the fork until its
// first Present has returned, against a bare window started the same way. A small preloaded library
// (FirstPresentProbe.c) reports that moment through a pipe, so the game
// runs unchanged. Each run is then ended with SIGTERM; the time from the
// signal to the process's end is reported as "exit_ms".
//
// Without DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER the game runs headless
// (SDL_VIDEODRIVER=offscreen, ALSOFT_DRIVERS=null).
#include "bench/support/Brief.h"
#include "bench/support/GameProcess.h"
#include "bench/support/Interleaved.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using benchsupport::benchFolder;
using benchsupport::gameEnvironment;

// One start: the program is started from folder and timed until its first
// Present (its first swap) has returned, then ended with SIGTERM. Returns
// the seconds to the first frame and adds the time to its end to exitSeconds;
// on failure, returns a negative number and sets error.
double timeFirstFrame(const std::string& program, const std::string& folder, const std::string& probe,
    double& exitSeconds, std::string& error)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "pipe";
        return -1;
    }
    const int childFd = 100;
    std::vector<std::string> env = gameEnvironment(probe, childFd);
    const Clock::time_point start = Clock::now();
    const pid_t pid = benchsupport::startGame(program, folder, env, pipeFds[1], childFd);
    ::close(pipeFds[1]);
    pollfd wait{pipeFds[0], POLLIN, 0};
    char byte = 0;
    const bool presented = ::poll(&wait, 1, 20000) == 1 && ::read(pipeFds[0], &byte, 1) == 1;
    const Clock::time_point firstFrame = Clock::now();
    ::close(pipeFds[0]);

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    exitSeconds += std::chrono::duration<double>(Clock::now() - firstFrame).count();
    if (!presented || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = program + (presented ? ": did not end with 0 on SIGTERM" : ": no frame within 20 s");
        return -1;
    }
    return std::chrono::duration<double>(firstFrame - start).count();
}

// The game against a bare SDL2 + GL 3.3 window that clears and swaps
// (BareWindow.c), started alternately (bare, game, game, bare, ...). The
// iteration time is the game's; "bare_ms" the window's mean, "ratio" the
// median of the rounds' game / bare ratios.
void BM_StartToFirstFrame(benchmark::State& state)
{
    const std::filesystem::path folder = benchFolder();
    const std::string game = (folder.parent_path() / "game" / "quovan2").string();
    const std::string bare = (folder / "bare_window").string();
    const std::string probe = (folder / "libfirst_present_probe.so").string();
    for (const std::string& needed : {game, bare, probe})
        if (!std::filesystem::exists(needed)) {
            state.SkipWithError(("needs " + needed).c_str());
            return;
        }
    const std::string gameFolder = std::filesystem::path(game).parent_path().string();
    double exitSeconds = 0, bareExitSeconds = 0, bareSeconds = 0;
    std::vector<double> ratios;
    std::string error;
    for (auto _ : state) {
        const bool bareFirst = ratios.size() % 2 == 0;
        double b = bareFirst ? timeFirstFrame(bare, gameFolder, probe, bareExitSeconds, error) : 0;
        const double g = b < 0 ? -1 : timeFirstFrame(game, gameFolder, probe, exitSeconds, error);
        if (!bareFirst && g >= 0)
            b = timeFirstFrame(bare, gameFolder, probe, bareExitSeconds, error);
        if (g < 0 || b < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        bareSeconds += b;
        ratios.push_back(g / b);
        state.SetIterationTime(g);
    }
    const double n = double(state.iterations());
    state.counters["exit_ms"] = benchmark::Counter(exitSeconds * 1000.0 / n);
    state.counters["bare_ms"] = benchmark::Counter(bareSeconds * 1000.0 / n);
    state.counters["ratio"] = benchmark::Counter(benchsupport::medianRatio(ratios));
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(benchsupport::iterations(15))->Repetitions(benchsupport::repetitions(3));

} // namespace
