#include "engine/core/scene/ProgramExit.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <thread>

namespace Brak {
namespace {
bool exitingFlag = false;
bool handlerRegistered = false;

void onExit() { exitingFlag = true; }

volatile std::sig_atomic_t terminationFlag = 0;
// Thrown once per request: the clean-up on the way out opens files too.
bool terminationThrown = false;
std::atomic<bool> threadNamed{false};
std::thread::id terminationThread;
// An error unwinds or is being handled: the clean-up it runs (a flight
// that failed to start releasing what it made) opens files too, and the
// error goes on first.
bool errorUnderWay() { return std::uncaught_exceptions() > 0 || std::current_exception(); }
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

void requestTermination() { terminationFlag = 1; }

bool terminationRequested() { return terminationFlag != 0; }

bool takeTerminationRequest()
{
    if (!terminationFlag)
        return false;
    terminationFlag = 0;
    terminationThrown = false;
    return true;
}

void setTerminationThread()
{
    terminationThread = std::this_thread::get_id();
    threadNamed = true;
}

void checkTermination()
{
    if (terminationFlag && !terminationThrown && threadNamed && std::this_thread::get_id() == terminationThread &&
        !errorUnderWay()) {
        terminationThrown = true;
        throw CTerminationRequested{};
    }
}

} // namespace Brak
