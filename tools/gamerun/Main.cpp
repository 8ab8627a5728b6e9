#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/ProgramExit.h"
#include "tools/common/ToolMain.h"
#include "tools/gamerun/GameRun.h"

#include <iostream>

namespace {

// The one-second limit of a stop waits while the game holds the request,
// while a load runs (it gives way at its next file), while the request
// thrown there unwinds to the end, and while that end runs: a signal then
// changes nothing of that end.
bool stopWaits()
{
    return Brak::terminationHeld() || Brak::resourceLoadUnderWay() || Brak::terminationUnwinding() ||
           Brak::programEndUnderWay();
}

// The game holds a request three seconds at most (kTerminationHoldLimitMs);
// a load's stretch to its next file, the unwinding and the end take well
// under a second, a few on a loaded machine. A stop still waited for after
// this long hangs.
constexpr int kStopWaitSeconds = 20;

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("gamerun", argc, argv, &gamerun::printUsage,
        [](const std::vector<std::string>& args) {
            // A stop request is the game's own: the frame under way ends,
            // a load stops between two files, and the game closes in order
            // (waiting, as the game does, from a flight's end until its
            // menu is up, and while a load or the end runs, within a
            // bound).
            tool::forwardStopRequests(&Brak::requestTermination, &stopWaits, kStopWaitSeconds);
            return gamerun::run(gamerun::parseArguments(args), std::cout, std::cerr);
        },
        std::cout, std::cerr);
}
