#include "tools/common/ToolMain.h"
#include "tools/flyover/FlyoverScene.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tool::runMain("flyover", argc, argv, &flyover::printUsage,
        [](const std::vector<std::string>& args) { return flyover::run(args, std::cout, std::cerr); }, std::cout,
        std::cerr);
}
