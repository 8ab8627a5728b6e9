#include "engine/core/scene/ProgramExit.h"

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace Brak {
namespace {
bool exitingFlag = false;
bool handlerRegistered = false;

void onExit() { exitingFlag = true; }

volatile std::sig_atomic_t terminationFlag = 0;
std::atomic<bool> terminationHold{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// When the request came (monotonic milliseconds); set by the handler.
std::atomic<long long> requestedAt{0};
static_assert(std::atomic<long long>::is_always_lock_free);

// clock_gettime is async-signal-safe.
long long monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
// Thrown once per request: the clean-up on the way out opens files too.
// Read by a signal handler (terminationUnwinding).
std::atomic<bool> terminationThrown{false};
std::atomic<bool> threadNamed{false};
std::atomic<bool> endUnderWay{false};
std::thread::id terminationThread;
// An error unwinds or is being handled: the clean-up it runs (a flight
// that failed to start releasing what it made) opens files too, and the
// error goes on first.
bool errorUnderWay() { return std::uncaught_exceptions() > 0 || std::current_exception(); }

// The guards that live, on any thread.
std::atomic<int> exitGuards{0};
} // namespace

bool programExiting() { return exitingFlag; }

void registerProgramExitHandler()
{
    if (!handlerRegistered) {
        handlerRegistered = true;
        std::atexit(onExit);
    }
}

void setProgramExiting(bool exiting) { exitingFlag = exiting; }

CProgramExitGuard::CProgramExitGuard() { ++exitGuards; }

CProgramExitGuard::~CProgramExitGuard() { --exitGuards; }

void requestTermination()
{
    if (!terminationFlag)
        requestedAt = monotonicMs();
    terminationFlag = 1;
}

bool terminationRequested() { return terminationFlag != 0; }

bool takeTerminationRequest(bool noFrameRuns)
{
    if (!terminationFlag)
        return false;
    if (terminationHold && !noFrameRuns && monotonicMs() - requestedAt < kTerminationHoldLimitMs)
        return false;
    terminationFlag = 0;
    terminationThrown = false;
    return true;
}

void holdTermination(bool hold) { terminationHold = hold; }

bool terminationHeld() { return terminationHold; }

void setTerminationThread()
{
    terminationThread = std::this_thread::get_id();
    threadNamed = true;
    endUnderWay = false;
}

void beginProgramEnd() { endUnderWay = true; }

bool programEndUnderWay() { return endUnderWay; }

bool terminationUnwinding() { return terminationThrown && terminationFlag; }

void checkTermination()
{
    if (terminationFlag && !terminationThrown && !terminationHold && !endUnderWay && threadNamed &&
        std::this_thread::get_id() == terminationThread && !errorUnderWay()) {
        terminationThrown = true;
        throw CTerminationRequested{};
    }
}

} // namespace Brak

// The program's own exit(): the executable's definition comes first in the
// lookup of every shared library, those opened later too, so a library's
// exit() on any thread comes here. While a guard lives it ends the process
// before any exit handler or static destructor runs; otherwise the C
// library's exit() runs as usual (the leak check at the end of a test too).
extern "C" void exit(int status) noexcept
{
    if (Brak::exitGuards.load() == 0) {
        using Exit = void (*)(int);
        if (const auto next = reinterpret_cast<Exit>(::dlsym(RTLD_NEXT, "exit")))
            next(status);
    }
    std::fflush(nullptr);
    ::_exit(status);
}
