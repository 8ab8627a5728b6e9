#include "tools/common/ToolMain.h"
#include "tools/gamerun/GameRun.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tool::runMain("gamerun", argc, argv, &gamerun::printUsage,
        [](const std::vector<std::string>& args) {
            return gamerun::run(gamerun::parseArguments(args), std::cout, std::cerr);
        },
        std::cout, std::cerr);
}
