#include "engine/core/scene/ProgramExit.h"
#include "tools/common/ToolMain.h"
#include "tools/gamerun/GameRun.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tool::runMain("gamerun", argc, argv, &gamerun::printUsage,
        [](const std::vector<std::string>& args) {
            // A stop request is the game's own: the frame under way ends,
            // a load stops between two files, and the game closes in order
            // (waiting, as the game does, from a flight's end until its
            // menu is up).
            tool::forwardStopRequests(&Brak::requestTermination, &Brak::terminationHeld);
            return gamerun::run(gamerun::parseArguments(args), std::cout, std::cerr);
        },
        std::cout, std::cerr);
}
