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

} // namespace Brak
