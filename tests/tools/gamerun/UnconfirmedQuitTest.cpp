// The ends of the game that nobody confirmed (SIGTERM, SIGINT, SIGHUP, the
// display gone, the window destroyed by another program; on the way from
// the won flight to its debriefing: SIGTERM, the window destroyed and the
// display gone as the flight is won, SIGTERM as the flight's tear-down
// begins and as the menu begins to load, the window destroyed and the
// display gone while the menu loads; the same as a flight is lost) as
// gamerun runs the game: in each place the player files left in Storage
// are those that the window's close, confirmed with "Yes", leaves there
// (from the debriefing, on the way to it). The display is an Xvfb
// server, ended under gamerun --window or its window destroyed there. The
// same ends with the window hidden in a flight's closing seconds, where no
// frame runs, end as promptly. The
// window's close answered "Yes" in the flight once its result is final
// leaves them too. And
// an exit() from a library inside a frame of the menu or of a flight, on
// the game's thread or on one of the library's, ends the game with its
// code, no crash.
#include "GameFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using gameruntest::EMission;
using gameruntest::kToFlight;
using gameruntest::describePlayerFiles;
using gameruntest::playerFiles;
using gameruntest::readFile;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// In a forked child: env added to the environment, then args run in its
// place; status 127 when it cannot be.
[[noreturn]] void execInChild(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    for (const std::string& setting : env)
        ::putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// A process started with args and extra environment, its output in files
// beside out; the terminate signals at their defaults.
class CProcess {
public:
    CProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out)
    {
        pid = ::fork();
        if (pid == 0) {
            if (!std::freopen((out.string() + ".out").c_str(), "w", stdout) ||
                !std::freopen((out.string() + ".err").c_str(), "w", stderr))
                ::_exit(126);
            for (int sig : {SIGINT, SIGTERM, SIGHUP})
                ::signal(sig, SIG_DFL);
            execInChild(args, env);
        }
    }
    ~CProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    bool running() const { return pid > 0 && !ended && ::waitpid(pid, nullptr, WNOHANG) == 0; }
    pid_t id() const { return pid; }
    void signal(int sig) const { ::kill(pid, sig); }

    // Waits until the process has stopped itself (SIGSTOP): false when it
    // ended first or still ran after limit seconds.
    bool waitForStop(double limit)
    {
        const Clock::time_point start = Clock::now();
        while (pid > 0 && !ended && secondsSince(start) < limit) {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG | WUNTRACED) == pid) {
                if (WIFSTOPPED(raw))
                    return true;
                ended = raw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The exit status, 128 + the signal that ended it, or -1 when it still
    // ran after limit seconds (it is killed then).
    int finish(double limit)
    {
        const Clock::time_point start = Clock::now();
        int raw = ended.value_or(0);
        while (!ended && ::waitpid(pid, &raw, WNOHANG) != pid) {
            if (secondsSince(start) > limit) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

private:
    pid_t pid = -1;
    std::optional<int> ended; // the raw status, once waitForStop saw the end
};

// Runs a program to its end, its output dropped; its status (-1 when it
// did not start).
int runToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (const int devNull = ::open("/dev/null", O_WRONLY); devNull >= 0)
            ::dup2(devNull, 1);
        execInChild(args, env);
    }
    int raw = 0;
    if (pid < 0 || ::waitpid(pid, &raw, 0) != pid)
        return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// An X server of its own: ":N" once it listens, empty when Xvfb is missing.
class CXvfb {
public:
    CXvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::dup2(fds[1], 3);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                     nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes the number it chose, then a newline, once it listens.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~CXvfb() { stop(); }
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;

    void stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    std::string display;

private:
    pid_t pid = -1;
};

// The demo game folder "game" in dir, its first mission as asked.
fs::path makeGameIn(const fs::path& dir, EMission kind)
{
    const fs::path game = dir / "game";
    gameruntest::makeGame(game, kind);
    return game;
}

// The window's close answered "Yes": from the menu's pop-up, and from the
// flight's prompt (its selection starts on "No").
const char* const kMenuQuit = "close\nwaitfor popup_quit\nclick popup_quit yes\nwait 1\n";
const char* const kFlightQuit = "close\nwait 2\nkey Left\ndown Return\nwait 1\n";
// The pilot page with a pilot just made.
const char* const kNewPilot = "waitfor page_main\nclick page_main pilot\nwaitfor page_pilot\nclick page_pilot new\n"
                              "waitfor popup_pilot_edit\nclick popup_pilot_edit ok\nwait 2\n"
                              "expect page_pilot pilot_name \"Ranger1\"\n";
// The lost flight's restart prompt (four seconds after the loss) answered
// "Cancel": on to the debriefing.
const char* const kLostToDebriefing = "until mission-state 5 500\nwait 230\nkey Right\ndown Return\n"
                                      "waitfor page_debrief 3000\n"
                                      "expect page_debrief debrief_name \"Mission failed\"\n";

enum class EEnd {
    confirmed,
    sigterm,
    sigint,
    sighup,
    lostDisplay,
    windowDestroyed,
    sigtermAtMissionEnd,
    windowDestroyedAtMissionEnd,
    lostDisplayAtMissionEnd,
    sigtermAtFlightEnd,
    sigtermWhileMenuLoads,
    windowDestroyedWhileMenuLoads,
    lostDisplayWhileMenuLoads,
    // Not an end nobody confirmed: the window's close answered "Yes" in the
    // flight, once its result is final.
    closedInTheFlightAsTheResultIsFinal,
    // The window hidden as the flight's result is final (no frame runs),
    // then the end.
    sigtermHidden,
    sigintHidden,
    sighupHidden,
    lostDisplayHidden,
    windowDestroyedHidden,
};

struct CEnd {
    const char* name;
    EEnd end;
};

const CEnd kEnds[] = {
    {"SIGTERM", EEnd::sigterm},
    {"SIGINT", EEnd::sigint},
    {"SIGHUP", EEnd::sighup},
    {"the display gone", EEnd::lostDisplay},
    {"the window destroyed", EEnd::windowDestroyed},
    {"SIGTERM as the flight's result is final", EEnd::sigtermAtMissionEnd},
    {"the window destroyed as the flight's result is final", EEnd::windowDestroyedAtMissionEnd},
    {"the display gone as the flight's result is final", EEnd::lostDisplayAtMissionEnd},
    {"SIGTERM as the flight's tear-down begins", EEnd::sigtermAtFlightEnd},
    {"SIGTERM while the menu loads after the flight", EEnd::sigtermWhileMenuLoads},
    {"the window destroyed while the menu loads after the flight", EEnd::windowDestroyedWhileMenuLoads},
    {"the display gone while the menu loads after the flight", EEnd::lostDisplayWhileMenuLoads},
    {"the window's close answered \"Yes\" in the flight as its result is final",
     EEnd::closedInTheFlightAsTheResultIsFinal},
    {"SIGTERM, the window hidden in the closing seconds", EEnd::sigtermHidden},
    {"SIGINT, the window hidden in the closing seconds", EEnd::sigintHidden},
    {"SIGHUP, the window hidden in the closing seconds", EEnd::sighupHidden},
    {"the display gone, the window hidden in the closing seconds", EEnd::lostDisplayHidden},
    {"the window destroyed, the window hidden in the closing seconds", EEnd::windowDestroyedHidden},
};

// The ends with the window hidden in the closing seconds.
bool hiddenInTheClosingSeconds(EEnd end)
{
    return end == EEnd::sigtermHidden || end == EEnd::sigintHidden || end == EEnd::sighupHidden ||
           end == EEnd::lostDisplayHidden || end == EEnd::windowDestroyedHidden;
}

bool destroysWindow(EEnd end)
{
    return end == EEnd::windowDestroyed || end == EEnd::windowDestroyedAtMissionEnd ||
           end == EEnd::windowDestroyedWhileMenuLoads || end == EEnd::windowDestroyedHidden;
}

bool needsDisplay(EEnd end)
{
    return destroysWindow(end) || end == EEnd::lostDisplay || end == EEnd::lostDisplayAtMissionEnd ||
           end == EEnd::lostDisplayWhileMenuLoads || end == EEnd::lostDisplayHidden;
}

// The ends that come at a point of the script's own, as a flight ends: the
// script's signal line stops gamerun there while the end is sent (the
// signal is taken as gamerun goes on, at that point); the others come once
// the script is at its place.
const char* signalLine(EEnd end)
{
    switch (end) {
    case EEnd::sigtermAtMissionEnd:
    case EEnd::windowDestroyedAtMissionEnd:
    case EEnd::lostDisplayAtMissionEnd: return "signal STOP mission-end\n";
    case EEnd::sigtermAtFlightEnd: return "signal STOP flight-end\n";
    case EEnd::sigtermWhileMenuLoads:
    case EEnd::windowDestroyedWhileMenuLoads:
    case EEnd::lostDisplayWhileMenuLoads: return "signal STOP menu-load\n";
    default: return nullptr;
    }
}

bool atAPointOfTheScript(EEnd end)
{
    return signalLine(end) != nullptr || end == EEnd::closedInTheFlightAsTheResultIsFinal;
}

// The ends that quit as the player does: status 0.
bool quitsAsThePlayer(EEnd end) { return end == EEnd::confirmed || end == EEnd::closedInTheFlightAsTheResultIsFinal; }

// The signals held from the flight's result to the debriefing (or a lost
// flight's restart prompt): the game runs on first, for at most the hold's
// three seconds and the load or tear-down under way.
bool heldFromTheResult(EEnd end)
{
    return end == EEnd::sigtermAtMissionEnd || end == EEnd::sigtermAtFlightEnd || end == EEnd::sigtermWhileMenuLoads;
}

// From the end sent to gamerun's end, at most: a held end, and any other.
// Well short of the minute after which a run that hangs is killed, and wide
// enough for a machine busy with other work, where the load after a flight
// alone takes several seconds.
constexpr double kHeldEndSeconds = 30.0;
constexpr double kEndSeconds = 30.0;

struct CPlace {
    const char* name;
    EMission mission;
    std::string way;      // the script to the place
    std::string quit;     // the confirmed quit from there
    std::string expected; // a text the reference's player files hold
    std::vector<EEnd> ends; // the unconfirmed ends checked there
};

const std::vector<EEnd> kSignalsAndDisplay = {EEnd::sigterm, EEnd::sigint, EEnd::sighup, EEnd::lostDisplay,
                                              EEnd::windowDestroyed};

const std::string kToWonDebriefing =
    std::string(kToFlight) + "waitfor page_debrief 3000\nexpect page_debrief debrief_name \"Mission completed\"\n";
const std::string kToLostDebriefing = std::string(kToFlight) + kLostToDebriefing;

// A place's ends are split over entries of a few flights each, each entry
// with its own confirmed quit.
const CPlace kPlaces[] = {
    // From the win to the debriefing a signal waits for the debriefing's
    // set-up, three seconds at most; the display's end, which cannot wait,
    // credits the flight as the debriefing does, and so does a signal while
    // the window is hidden (no frame runs).
    {"won_debriefing", EMission::won, kToWonDebriefing, kMenuQuit, "lastMission 1", kSignalsAndDisplay},
    {"won_debriefing_as_the_result_is_final", EMission::won, kToWonDebriefing, kMenuQuit, "lastMission 1",
     {EEnd::sigtermAtMissionEnd, EEnd::windowDestroyedAtMissionEnd, EEnd::lostDisplayAtMissionEnd,
      EEnd::closedInTheFlightAsTheResultIsFinal}},
    {"won_debriefing_after_the_flight", EMission::won, kToWonDebriefing, kMenuQuit, "lastMission 1",
     {EEnd::sigtermAtFlightEnd, EEnd::sigtermWhileMenuLoads, EEnd::windowDestroyedWhileMenuLoads,
      EEnd::lostDisplayWhileMenuLoads}},
    {"won_debriefing_hidden", EMission::won, kToWonDebriefing, kMenuQuit, "lastMission 1",
     {EEnd::sigtermHidden, EEnd::sigintHidden, EEnd::sighupHidden, EEnd::lostDisplayHidden,
      EEnd::windowDestroyedHidden}},
    // A lost flight credits nothing; from the loss to its restart prompt
    // a signal waits, and at the prompt it is taken at once.
    {"lost_debriefing", EMission::lost, kToLostDebriefing, kMenuQuit, "lastMission 0",
     {EEnd::sigtermAtMissionEnd, EEnd::windowDestroyedAtMissionEnd, EEnd::lostDisplayAtMissionEnd,
      EEnd::closedInTheFlightAsTheResultIsFinal}},
    {"lost_debriefing_hidden", EMission::lost, kToLostDebriefing, kMenuQuit, "lastMission 0",
     {EEnd::sigtermHidden, EEnd::sigintHidden, EEnd::sighupHidden, EEnd::lostDisplayHidden,
      EEnd::windowDestroyedHidden}},
    // A new pilot is listed only when the page is left or the game quits.
    {"pilot_page_with_a_new_pilot", EMission::demo, kNewPilot, kMenuQuit, "Ranger1", kSignalsAndDisplay},
    // SIGTERM as the confirmed quit tears the flight down: the tear-down
    // runs whole first.
    {"flight", EMission::demo, kToFlight, kFlightQuit, "",
     {EEnd::sigterm, EEnd::sigint, EEnd::sighup, EEnd::lostDisplay, EEnd::windowDestroyed, EEnd::sigtermAtFlightEnd}},
    // The window's close waits while the break prompt is up: its quit
    // closes the prompt first.
    {"break_prompt", EMission::demo, std::string(kToFlight) + "key Escape\nwait 10\n",
     std::string("key Escape\nwait 2\n") + kFlightQuit, "",
     {EEnd::sigterm, EEnd::sigint, EEnd::sighup, EEnd::lostDisplay}},
    // The other menu pages, for the window destroyed there.
    {"main_menu", EMission::demo, "waitfor page_main\n", kMenuQuit, "", {EEnd::windowDestroyed}},
    {"campaign_page", EMission::demo, "waitfor page_main\nclick page_main campaign\nwaitfor page_campaign\n",
     kMenuQuit, "", {EEnd::windowDestroyed}},
    {"options_page", EMission::demo, "waitfor page_main\nclick page_main options\nwaitfor page_options_game\n",
     kMenuQuit, "", {EEnd::windowDestroyed}},
};

void PrintTo(const CPlace& place, std::ostream* out) { *out << place.name; }

class UnconfirmedQuit : public ::testing::TestWithParam<CPlace> {
protected:
    // Runs gamerun on a fresh game folder to the place, then ends it; the
    // player files left. status: gamerun's exit status; seconds: from the
    // end sent to gamerun's end; output: what gamerun printed.
    std::map<std::string, std::string> endAt(const CPlace& place, EEnd end, int& status, double& seconds,
                                             std::string& output)
    {
        dirs.emplace_back();
        const fs::path dir = dirs.back().path();
        const fs::path game = makeGameIn(dir, place.mission);
        const fs::path shot = dir / "shots/here.png";
        std::string script = place.way;
        if (end == EEnd::confirmed)
            script += place.quit;
        else if (end == EEnd::closedInTheFlightAsTheResultIsFinal)
            script = std::string(kToFlight) + "until mission-state " + (place.mission == EMission::won ? "0" : "5") +
                     " 500\n" + kFlightQuit;
        else if (hiddenInTheClosingSeconds(end))
            // Hidden in the frame the result is final: no frame runs on.
            script = std::string(kToFlight) + "until mission-state " + (place.mission == EMission::won ? "0" : "5") +
                     " 500\nhide\nwait 1\nshot here.png\nwait 900000\n";
        else if (end == EEnd::sigtermAtFlightEnd && place.mission == EMission::demo)
            // A flight left by the quit.
            script = place.way + signalLine(end) + place.quit + "wait 900000\n";
        else if (atAPointOfTheScript(end))
            // The won or lost flight flown on from its start.
            script = std::string(kToFlight) + signalLine(end) + "wait 900000\n";
        else
            script += "shot here.png\nwait 900000\n";
        std::ofstream(dir / "script.txt") << script;
        std::vector<std::string> args = {BRAK_GAMERUN, game.string(), "--script", (dir / "script.txt").string(),
                                         "--out-dir", (dir / "shots").string(), "--frames", "1000000"};
        std::vector<std::string> env = {"ALSOFT_DRIVERS=null"};
        std::unique_ptr<CXvfb> xvfb;
        if (needsDisplay(end)) {
            xvfb = std::make_unique<CXvfb>();
            args.push_back("--window");
            env.push_back("SDL_VIDEODRIVER=x11");
            env.push_back("DISPLAY=" + xvfb->display);
        }
        CProcess run(args, env, dir / "gamerun");
        const auto printed = [&dir] { return readFile(dir / "gamerun.out") + readFile(dir / "gamerun.err"); };
        Clock::time_point stopped = Clock::now();
        if (signalLine(end)) {
            EXPECT_TRUE(run.waitForStop(300)) << printed();
            stopped = Clock::now();
            if (destroysWindow(end)) {
                EXPECT_EQ(runToEnd({BRAK_DESTROY_WINDOW, std::to_string(run.id())}, {"DISPLAY=" + xvfb->display}), 0)
                    << "no window of gamerun on " << xvfb->display;
            } else if (needsDisplay(end)) {
                xvfb->stop();
            } else {
                run.signal(SIGTERM);
            }
            run.signal(SIGCONT);
        } else if (end != EEnd::confirmed && !atAPointOfTheScript(end)) {
            const Clock::time_point start = Clock::now();
            while (!fs::exists(shot) && run.running() && secondsSince(start) < 300)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_TRUE(fs::exists(shot)) << printed();
            stopped = Clock::now();
            switch (end) {
            case EEnd::sigterm:
            case EEnd::sigtermHidden: run.signal(SIGTERM); break;
            case EEnd::sigint:
            case EEnd::sigintHidden: run.signal(SIGINT); break;
            case EEnd::sighup:
            case EEnd::sighupHidden: run.signal(SIGHUP); break;
            case EEnd::windowDestroyed:
            case EEnd::windowDestroyedHidden:
                EXPECT_EQ(runToEnd({BRAK_DESTROY_WINDOW, std::to_string(run.id())}, {"DISPLAY=" + xvfb->display}), 0)
                    << "no window of gamerun on " << xvfb->display;
                break;
            default: xvfb->stop(); break;
            }
        }
        // The display's end is gamerun's too; the signals leave it a run
        // cut short.
        status = run.finish(quitsAsThePlayer(end) ? 600 : 60);
        seconds = secondsSince(stopped);
        output = printed();
        if (status != (quitsAsThePlayer(end) ? 0 : needsDisplay(end) ? 4 : 1))
            ADD_FAILURE() << output;
        if (destroysWindow(end)) {
            // BadWindow or BadDrawable, as the first request to meet it.
            const std::string line = "X error on the display \"" + xvfb->display + "\": Bad";
            EXPECT_NE(output.find(line), std::string::npos) << output;
            EXPECT_EQ(output.find("X Error of failed request"), std::string::npos) << output;
        }
        return playerFiles(game / "Storage");
    }

private:
    std::list<testsupport::TempDir> dirs;
};

TEST_P(UnconfirmedQuit, LeavesThePlayerFilesOfTheConfirmedQuit)
{
    const CPlace& place = GetParam();
    const bool xvfb = !CXvfb().display.empty();
    const bool anyEnd = std::any_of(place.ends.begin(), place.ends.end(),
                                    [xvfb](EEnd end) { return xvfb || !needsDisplay(end); });
    if (!anyEnd)
        GTEST_SKIP() << "Xvfb is not installed: the ends here need a display";
    int status = 0;
    double seconds = 0;
    std::string output;
    const auto reference = endAt(place, EEnd::confirmed, status, seconds, output);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(reference.count("pilots.txt")) << describePlayerFiles(reference);
    if (!place.expected.empty()) {
        EXPECT_NE(describePlayerFiles(reference).find(place.expected), std::string::npos) << describePlayerFiles(reference);
    }

    for (const CEnd& c : kEnds) {
        if (std::find(place.ends.begin(), place.ends.end(), c.end) == place.ends.end() ||
            (needsDisplay(c.end) && !xvfb))
            continue;
        SCOPED_TRACE(c.name);
        const auto files = endAt(place, c.end, status, seconds, output);
        if (!quitsAsThePlayer(c.end)) {
            EXPECT_LT(seconds, heldFromTheResult(c.end) ? kHeldEndSeconds : kEndSeconds);
        }
        EXPECT_EQ(describePlayerFiles(files), describePlayerFiles(reference));
    }
    if (!xvfb)
        GTEST_SKIP() << "Xvfb is not installed: the display gone and the window destroyed are not checked";
}

// exit() from a library's call inside a frame (the swap that shows it: a
// probe preloaded into gamerun makes it once a file appears), in the menu
// with a pilot just made and in a flight; on the game's thread, or on a
// thread the call starts while the game's waits in it. The game ends at
// once with exit()'s code. No object the game holds is released at exit,
// so nothing touches what is gone.
struct CExitRow {
    const char* name;
    std::string way;   // the script to the place
    bool onThread;     // exit() on a thread started inside the call
    int code;
};

void PrintTo(const CExitRow& row, std::ostream* out) { *out << row.name; }

const CExitRow kExitRows[] = {
    {"menu", kNewPilot, false, 1},
    {"menu_library_thread", kNewPilot, true, 3},
    {"flight", kToFlight, false, 5},
    {"flight_library_thread", kToFlight, true, 6},
};

class UnconfirmedQuitExit : public ::testing::TestWithParam<CExitRow> {};

TEST_P(UnconfirmedQuitExit, AnExitInsideAFrameEndsWithItsCodeAndNoCrash)
{
    const CExitRow& row = GetParam();
    testsupport::TempDir dir;
    const fs::path game = makeGameIn(dir.path(), EMission::demo);
    const fs::path trigger = dir.path() / "exit-now";
    std::ofstream(dir.path() / "script.txt") << row.way << "shot here.png\nwait 900000\n";
    CProcess run({BRAK_GAMERUN, game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir",
                  (dir.path() / "shots").string(), "--frames", "1000000", "--draw-all"},
                 {"ALSOFT_DRIVERS=null", "LD_PRELOAD=" + std::string(BRAK_EXIT_AT_SWAP),
                  "EXIT_AT_SWAP=" + trigger.string(), "EXIT_AT_SWAP_CODE=" + std::to_string(row.code),
                  std::string("EXIT_AT_SWAP_THREAD=") + (row.onThread ? "1" : "0"),
                  "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"},
                 dir.path() / "gamerun");
    const auto printed = [&dir] { return readFile(dir.path() / "gamerun.out") + readFile(dir.path() / "gamerun.err"); };
    const Clock::time_point start = Clock::now();
    while (!fs::exists(dir.path() / "shots/here.png") && run.running() && secondsSince(start) < 300)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(dir.path() / "shots/here.png")) << printed();
    std::ofstream(trigger) << "";
    EXPECT_EQ(run.finish(30), row.code) << printed();
    const std::string output = printed();
    for (const char* crash : {"Sanitizer", "runtime error:", "terminate called", "Segmentation", "Assertion",
                              "double free", "corruption"})
        EXPECT_EQ(output.find(crash), std::string::npos) << output;
    // Ended at once: gamerun said nothing more after the shot.
    EXPECT_EQ(output.find("gamerun:"), std::string::npos) << output;
}

// The window's close at each moment of the won flight's closing seconds:
// "Quit to system?" stands over the flight, which ends by itself under
// it; the menu asks again over the debriefing. "Yes" there leaves the
// player files of the confirmed quit from the debriefing; "No" leaves the
// debriefing, whose confirmed quit does the same; left unanswered, the
// question stands until SIGTERM ends the game, which saves the same.
enum class EAnswer { yes, no, none };

struct CCloseRow {
    const char* name;
    EAnswer answer;
};

void PrintTo(const CCloseRow& row, std::ostream* out) { *out << row.name; }

const CCloseRow kCloseRows[] = {
    {"answered_yes", EAnswer::yes},
    {"answered_no", EAnswer::no},
    {"not_answered", EAnswer::none},
};

// Frames of 20 ms after the one in which the result is final: the closing
// seconds are 200 frames, their fade the last 100.
const int kCloseMoments[] = {0, 50, 120, 195};

// gamerun with script on a fresh won game; SIGTERM once the shot
// "here.png" is written, when asked. The player files left; status and
// output as gamerun left them.
std::map<std::string, std::string> runWon(const std::string& script, bool sigtermAtShot, int& status,
                                          std::string& output)
{
    testsupport::TempDir dir;
    const fs::path game = makeGameIn(dir.path(), EMission::won);
    std::ofstream(dir.path() / "script.txt") << script;
    CProcess run({BRAK_GAMERUN, game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir",
                  (dir.path() / "shots").string(), "--frames", "1000000"},
                 {"ALSOFT_DRIVERS=null"}, dir.path() / "gamerun");
    const auto printed = [&dir] { return readFile(dir.path() / "gamerun.out") + readFile(dir.path() / "gamerun.err"); };
    Clock::time_point sent = Clock::now();
    if (sigtermAtShot) {
        const Clock::time_point start = Clock::now();
        while (!fs::exists(dir.path() / "shots/here.png") && run.running() && secondsSince(start) < 300)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(fs::exists(dir.path() / "shots/here.png")) << printed();
        sent = Clock::now();
        run.signal(SIGTERM);
    }
    status = run.finish(sigtermAtShot ? 60 : 600);
    if (sigtermAtShot) {
        EXPECT_LT(secondsSince(sent), kEndSeconds);
    }
    output = printed();
    return playerFiles(game / "Storage");
}

class UnconfirmedQuitClose : public ::testing::TestWithParam<CCloseRow> {};

TEST_P(UnconfirmedQuitClose, AsksAgainOverTheDebriefingAndKeepsTheWin)
{
    const CCloseRow& row = GetParam();
    int status = 0;
    std::string output;
    const auto reference = runWon(kToWonDebriefing + kMenuQuit, false, status, output);
    ASSERT_EQ(status, 0) << output;
    ASSERT_NE(describePlayerFiles(reference).find("lastMission 1"), std::string::npos) << describePlayerFiles(reference);
    for (const int moment : kCloseMoments) {
        SCOPED_TRACE("the close " + std::to_string(moment) + " frames after the result");
        std::string script = std::string(kToFlight) + "until mission-state 0 500\n";
        if (moment > 0)
            script += "wait " + std::to_string(moment) + "\n";
        script += "close\nwaitfor page_debrief 3000\nwaitfor popup_quit\n"
                  "expect page_debrief debrief_name \"Mission completed\"\n";
        switch (row.answer) {
        case EAnswer::yes: script += "click popup_quit yes\nwait 1\n"; break;
        case EAnswer::no: script += std::string("click popup_quit no\nwait 10\n") + kMenuQuit; break;
        case EAnswer::none: script += "shot here.png\nwait 900000\n"; break;
        }
        const auto files = runWon(script, row.answer == EAnswer::none, status, output);
        EXPECT_EQ(status, row.answer == EAnswer::none ? 1 : 0) << output;
        EXPECT_EQ(describePlayerFiles(files), describePlayerFiles(reference));
    }
}

INSTANTIATE_TEST_SUITE_P(Closes, UnconfirmedQuitClose, ::testing::ValuesIn(kCloseRows),
                         [](const ::testing::TestParamInfo<CCloseRow>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Exits, UnconfirmedQuitExit, ::testing::ValuesIn(kExitRows),
                         [](const ::testing::TestParamInfo<CExitRow>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Places, UnconfirmedQuit, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<CPlace>& info) { return std::string(info.param.name); });

} // namespace
