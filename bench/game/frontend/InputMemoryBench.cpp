// What large inputs add to the built game beside a plain start of the menu,
// both run by the Release gamerun (headless, a script of the player's
// clicks) in a scratch game folder over the built demo game: the peak
// resident memory of the child (wait4) and its wall time. Each iteration
// runs plain, case, case, plain; the counters are the means of each side,
// and "added_MiB" and "added_s" the case's excess over the plain start.
//
//   briefing of 1 MB of "\r\n" escapes (262,144 line breaks), shown on the
//   briefing page                                  goal: added_MiB < 100
//   "pilots.txt" with 300,000 pilots, the pilot page shown
//                                                  goal: added_MiB < 300
//   "scoresDesc.txt" holding a chain of 20,000 missions, each inheriting
//   the one before                                 goal: added_s < 2
//   the frame ring at the largest settings "global.txt" takes, 500 frames
//   of the demo flight beside the same flight without it
//                                                  goal: added_MiB < 1100
//   15 flights of the campaign's first mission from the menu in one run
//   (the aircraft page, "Start", the flight broken off to the debriefing,
//   "restart" back to the briefing) beside one flight; "per_flight_MiB" is
//   the excess over the 14 flights more     goal: per_flight_MiB < 1
#include "bench/support/Brief.h"
#include "bench/support/Files.h"
#include "bench/support/GameProcess.h"
#include "bench/support/Goals.h"
#include "engine/render/framework/FrameTiming.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const menuScript = "waitfor page_main\n";
const char* const briefingScript = "waitfor page_main\nclick page_main campaign\nwaitfor page_campaign\n"
                                   "click page_campaign next\nwaitfor page_brief\nwait 5\n";
const char* const pilotScript = "waitfor page_main\nclick page_main pilot\nwaitfor page_pilot\nwait 5\n";
const char* const flightGlobals = "Program { CaptureTools true ShowIntro false SkipMenu true }\r\n";
const char* const flightSettings = "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
constexpr int flightFrames = 500;
constexpr int manyFlights = 15;

// Flights of the first campaign mission from the menu, each broken off from
// the in-flight pop-up (Escape, then "Yes") to the debriefing and left by
// "restart" for the briefing.
std::string flightsScript(int flights)
{
    std::string script = "waitfor page_main\nclick page_main campaign\nwaitfor page_campaign\n"
                         "click page_campaign next\nwaitfor page_brief\n";
    for (int i = 0; i < flights; ++i)
        script += "click page_brief next\nwaitfor page_craft\nclick page_craft start\nwait 300\nkey Escape\n"
                  "wait 60\nkey Left\nkey Left\nwait 2\nkey Return\nwaitfor page_debrief 1000\n"
                  "click page_debrief restart\nwaitfor page_brief\n";
    return script;
}

// The brief run (one iteration, judged by nothing) takes a sixty-fourth of
// each input and runs each side once.
int inputSize(int size) { return benchsupport::briefRun() ? size / 64 : size; }

// A game to run: files put in "Media" before the package, "Storage"'s
// files, and either a script or a number of frames.
struct CGameCase {
    std::map<std::string, std::string> media;
    std::map<std::string, std::string> storage = {{"global.txt", "Program { ShowIntro false }\r\n"}};
    std::string script = menuScript;
    int frames = 0;
};

struct CRun {
    double seconds = 0.0;
    double peakMiB = 0.0;
    bool ok = false;
};

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Makes the folder under root a real one whose entries link to those of
// the built folder, step by step, so that a file can be put there.
fs::path realFolder(const fs::path& root, const fs::path& built, const fs::path& relative)
{
    fs::path here = root, there = built;
    for (const fs::path& part : relative) {
        here /= part;
        there /= part;
        if (fs::is_symlink(here))
            fs::remove(here);
        if (!fs::is_directory(here)) {
            fs::create_directories(here);
            if (fs::is_directory(there))
                for (const fs::directory_entry& entry : fs::directory_iterator(there))
                    fs::create_symlink(entry.path(), here / entry.path().filename());
        }
    }
    return here;
}

// The case's game folder in work: the built package and media linked.
void makeGame(const fs::path& work, const CGameCase& game)
{
    const fs::path built = BRAK_GAME_DIR;
    fs::remove_all(work);
    fs::create_directories(work / "game" / "Storage");
    for (const fs::directory_entry& entry : fs::directory_iterator(built))
        if (entry.path().extension() == ".bpk")
            fs::create_symlink(entry.path(), work / "game" / entry.path().filename());
    const fs::path media = work / "game" / "Media";
    fs::create_directories(media);
    for (const fs::directory_entry& entry : fs::directory_iterator(built / "Media"))
        fs::create_symlink(entry.path(), media / entry.path().filename());
    for (const auto& [name, bytes] : game.media) {
        const fs::path relative(name);
        const fs::path folder = realFolder(media, built / "Media", relative.parent_path());
        const fs::path file = folder / relative.filename();
        if (fs::is_symlink(file))
            fs::remove(file);
        writeFile(file, bytes);
    }
    for (const auto& [name, bytes] : game.storage)
        writeFile(work / "game" / "Storage" / name, bytes);
    writeFile(work / "script.txt", game.script);
}

// gamerun on the case's folder: its wall time and peak resident memory.
CRun runGame(const std::string& gamerun, const fs::path& work, const CGameCase& game)
{
    makeGame(work, game);
    std::vector<std::string> args = {gamerun, (work / "game").string()};
    if (game.frames > 0) {
        args.insert(args.end(), {"--frames", std::to_string(game.frames)});
    } else {
        args.insert(args.end(), {"--script", (work / "script.txt").string(), "--out-dir", work.string()});
    }
    std::vector<std::string> env = benchsupport::headlessEnvironment();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = benchsupport::startProgram(args, work.string(), env);
    CRun run;
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peakMiB = double(usage.ru_maxrss) / 1024.0;
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    fs::remove_all(work);
    return run;
}

// The demo mission texts with demo1's briefing replaced by text.
std::string missionTexts(const std::string& briefing)
{
    std::string texts = benchsupport::readFile(std::string(BRAK_DEMO_DATA_DIR) + "/locale/Missions2.txt");
    const std::string key = "Briefing \"";
    const std::size_t at = texts.find(key);
    if (at == std::string::npos)
        return {};
    std::size_t end = at + key.size();
    while (end < texts.size() && texts[end] != '"')
        end += texts[end] == '\\' ? 2 : 1;
    return texts.replace(at + key.size(), end - at - key.size(), briefing);
}

// The demo scores description with a chain of missions after its own:
// "chain0" inherits "_default", each further one the one before, each with
// a block of its own.
std::string scoresChain(int length)
{
    std::string text = benchsupport::readFile(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/scoresDesc.txt");
    const std::size_t close = text.rfind('}');
    if (close == std::string::npos)
        return {};
    std::string chain;
    for (int i = 0; i < length; ++i)
        chain += "chain" + std::to_string(i) + " = " + (i ? "chain" + std::to_string(i - 1) : "_default") +
                 " { timeCost -0.1 }\r\n";
    return text.insert(close, chain);
}

std::string pilotList(int count)
{
    std::string text = "0\r\n";
    for (int i = 0; i < count; ++i)
        text += std::to_string(i) + " \"Pilot " + std::to_string(i) + "\" 1\r\n";
    return text;
}

// Runs plain, the case, the case, plain per iteration and sets the counters.
void runBeside(benchmark::State& state, const char* goals, const std::function<CGameCase()>& makeCase,
               const CGameCase& plain)
{
    benchsupport::setGoals(state, goals);
    const fs::path binFolder = benchsupport::benchFolder();
    const std::string gamerun = (binFolder.parent_path() / "tools" / "gamerun" / "gamerun").string();
    if (!fs::exists(gamerun) || !fs::exists(fs::path(BRAK_GAME_DIR) / "Media")) {
        state.SkipWithError(("needs " + gamerun + " and the built game folder").c_str());
        return;
    }
    const CGameCase game = makeCase();
    const fs::path work = fs::temp_directory_path() / ("brak-inputmemory-" + std::to_string(::getpid()));
    double caseSeconds = 0, plainSeconds = 0, caseMiB = 0, plainMiB = 0;
    int runs = 0;
    for (auto _ : state) {
        const CRun a = runGame(gamerun, work, plain);
        const CRun b = runGame(gamerun, work, game);
        const CRun c = benchsupport::briefRun() ? b : runGame(gamerun, work, game);
        const CRun d = benchsupport::briefRun() ? a : runGame(gamerun, work, plain);
        if (!a.ok || !b.ok || !c.ok || !d.ok) {
            state.SkipWithError(!a.ok || !d.ok ? "the plain game did not run to its end"
                                               : "the game with the input did not run to its end");
            return;
        }
        caseSeconds += b.seconds + c.seconds;
        plainSeconds += a.seconds + d.seconds;
        caseMiB += b.peakMiB + c.peakMiB;
        plainMiB += a.peakMiB + d.peakMiB;
        runs += 2;
        state.SetIterationTime(b.seconds + c.seconds);
    }
    state.counters["case_MiB"] = caseMiB / runs;
    state.counters["plain_MiB"] = plainMiB / runs;
    state.counters["added_MiB"] = (caseMiB - plainMiB) / runs;
    state.counters["case_s"] = caseSeconds / runs;
    state.counters["plain_s"] = plainSeconds / runs;
    state.counters["added_s"] = (caseSeconds - plainSeconds) / runs;
}

void BM_BriefingOfLineBreaksBesideTheMenu(benchmark::State& state)
{
    runBeside(state, "added_MiB<100", [] {
        CGameCase game;
        std::string breaks;
        for (int i = 0; i < inputSize(262144); ++i)
            breaks += "\\r\\n";
        game.media["locale/Missions2.txt"] = missionTexts(breaks);
        game.script = briefingScript;
        return game;
    }, CGameCase{});
}
BENCHMARK(BM_BriefingOfLineBreaksBesideTheMenu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(benchsupport::iterations(1));

void BM_PilotListBesideTheMenu(benchmark::State& state)
{
    runBeside(state, "added_MiB<300", [] {
        CGameCase game;
        game.storage["pilots.txt"] = pilotList(inputSize(300000));
        game.script = pilotScript;
        return game;
    }, CGameCase{});
}
BENCHMARK(BM_PilotListBesideTheMenu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(benchsupport::iterations(1));

void BM_ScoresChainBesideTheMenu(benchmark::State& state)
{
    runBeside(state, "added_s<2", [] {
        CGameCase game;
        game.media["scenario/scoresDesc.txt"] = scoresChain(inputSize(20000));
        return game;
    }, CGameCase{});
}
BENCHMARK(BM_ScoresChainBesideTheMenu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(benchsupport::iterations(1));

void BM_FrameRingAtItsLargestBesideTheFlight(benchmark::State& state)
{
    CGameCase plain;
    plain.storage = {{"global.txt", flightGlobals}, {"fly_Settings.txt", flightSettings}};
    plain.frames = inputSize(flightFrames);
    runBeside(state, "added_MiB<1100", [plain] {
        CGameCase game = plain;
        game.storage["global.txt"] = "Program { CaptureTools true ShowIntro false SkipMenu true "
                                     "VCapture { BufferDuration 600000 BufferFramesPerSecond 100 } }\r\n";
        return game;
    }, plain);
    state.counters["ring_MiB"] = double(Brak::frameRingBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FrameRingAtItsLargestBesideTheFlight)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(benchsupport::iterations(1));

void BM_FlightsInOneRunBesideOneFlight(benchmark::State& state)
{
    const int flights = benchsupport::briefRun() ? 2 : manyFlights;
    CGameCase one;
    one.script = flightsScript(1);
    runBeside(state, "per_flight_MiB<1", [flights] {
        CGameCase game;
        game.script = flightsScript(flights);
        return game;
    }, one);
    if (state.error_occurred())
        return;
    state.counters["flights"] = flights;
    state.counters["per_flight_MiB"] = state.counters["added_MiB"] / (flights - 1);
    state.counters["per_flight_s"] = state.counters["added_s"] / (flights - 1);
}
BENCHMARK(BM_FlightsInOneRunBesideOneFlight)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(benchsupport::iterations(1));

} // namespace
