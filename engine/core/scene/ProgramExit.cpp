#include "engine/core/scene/ProgramExit.h"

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
// Thrown once per request: the clean-up on the way out opens files too.
bool terminationThrown = false;
std::atomic<bool> threadNamed{false};
std::thread::id terminationThread;
// An error unwinds or is being handled: the clean-up it runs (a flight
// that failed to start releasing what it made) opens files too, and the
// error goes on first.
bool errorUnderWay() { return std::uncaught_exceptions() > 0 || std::current_exception(); }

// The exit guard. When a thread calls exit(), the destructors of its
// thread_local objects run before any static object goes; the guard's
// registers the handler that ends the process, which exit() then calls
// first of all, as the last one registered.
extern "C" void endAtOnce(int status, void*)
{
    std::fflush(nullptr);
    ::_exit(status);
}

struct CExitGuard {
    int scopes = 0;
    ~CExitGuard()
    {
        if (scopes > 0)
            ::on_exit(&endAtOnce, nullptr);
    }
};
thread_local CExitGuard exitGuard;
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

CProgramExitGuard::CProgramExitGuard() { ++exitGuard.scopes; }

CProgramExitGuard::~CProgramExitGuard() { --exitGuard.scopes; }

void requestTermination() { terminationFlag = 1; }

bool terminationRequested() { return terminationFlag != 0; }

bool takeTerminationRequest()
{
    if (!terminationFlag || terminationHold)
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
}

void checkTermination()
{
    if (terminationFlag && !terminationThrown && !terminationHold && threadNamed &&
        std::this_thread::get_id() == terminationThread && !errorUnderWay()) {
        terminationThrown = true;
        throw CTerminationRequested{};
    }
}

} // namespace Brak
