// The program-exit flag. While it is set, objects no longer unregister from
// the dependents sets of others: static objects that own those sets may
// already be gone.
#pragma once

namespace Brak {

// True once the program has started to exit.
bool programExiting();

// Registers the handler that sets the flag at exit; main calls it first
// thing. Static objects built before main are destroyed after it has run.
void registerProgramExitHandler();

// Sets or clears the flag directly (tests).
void setProgramExiting(bool exiting);

// While one lives, an exit() on any thread (a library's way out of a fatal
// error: Xlib's, LLVM's, on the game's thread or on one of the library's
// own) ends the process at once with its code, before any exit handler runs
// or any static object is destroyed: the process-wide holders still hold
// the running game, and their destructors would call into holders already
// gone, under the game's thread. exit() does not unwind, so the guard
// stays; the program's main holds one while it runs the game, up to its
// ordered end.
class CProgramExitGuard {
public:
    CProgramExitGuard();
    ~CProgramExitGuard();
    CProgramExitGuard(const CProgramExitGuard&) = delete;
    CProgramExitGuard& operator=(const CProgramExitGuard&) = delete;
};

// A holder kept by a static for the whole program: never destroyed at
// exit, so that what it still holds then (a flight whose tear-down was cut
// short) is released by no exit-time destructor, whose release would touch
// the sets and tables of other statics already gone. Each call makes a
// holder of its own.
template <class T>
T& makeExitHeld()
{
    return *new T();
}

// The request to quit from outside the program (SIGINT, SIGTERM, SIGHUP):
// set by a signal handler, taken by the main loop when it turns it into a
// quit.
void requestTermination(); // async-signal-safe
bool terminationRequested();
// True once, clearing the request; false while it is held. A hold waits
// for frames, so it binds the main loop only while frames run, and for at
// most kTerminationHoldLimitMs from the request: noFrameRuns (the window
// hidden, the device lost) or that time passed, the request is taken all
// the same.
bool takeTerminationRequest(bool noFrameRuns = false);
constexpr long long kTerminationHoldLimitMs = 3000;

// While held, a request waits: checkTermination throws nothing (a load or
// a tear-down under way runs whole) and the main loop takes nothing, within
// the bounds above. A flight's end holds it from the moment its result is
// final, while the flight is torn down and, on the way to the menu, until
// the menu has shown the debriefing, so that the quit saves what the
// player won.
// Async-signal-safe to read.
void holdTermination(bool hold);
bool terminationHeld();

// Thrown by checkTermination: not a std::exception, so that handlers of
// errors let it pass on its way to main, which ends the program as a quit.
struct CTerminationRequested {};
// The thread on which checkTermination may throw (the main thread; none
// until a program names it). Naming it starts a run: no end is under way.
void setTerminationThread();

// The program's end is under way: a quit taken or posted, its save, the
// tear-down after the main loop, the ordered end and exit. A request that
// comes now changes nothing of that end: checkTermination throws nothing
// until the next run names its thread. Async-signal-safe to read.
void beginProgramEnd();
bool programEndUnderWay();
// Throws CTerminationRequested when a request waits and this is the named
// thread: loaders call it between files, so a long load ends promptly. It
// throws once per request, so the clean-up on the way out runs whole, and
// not while an exception unwinds or is being handled (the clean-up of an
// error runs whole too, and the request waits) nor once the end is under
// way.
void checkTermination();
// A request thrown by checkTermination that no one has taken yet: the
// unwinding on its way to main, which takes it and ends the program.
// Async-signal-safe to read.
bool terminationUnwinding();

} // namespace Brak
