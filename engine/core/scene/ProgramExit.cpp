#include "engine/core/scene/ProgramExit.h"

#include <cstdlib>

namespace Brak {
namespace {
bool exitingFlag = false;
bool handlerRegistered = false;

void onExit() { exitingFlag = true; }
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

} // namespace Brak
