#include "tools/common/ToolMain.h"
#include "tools/skyshot/SkyShot.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tool::runMain("skyshot", argc, argv, &skyshot::printUsage,
        [&](const std::vector<std::string>&) { return skyshot::run(argc, argv, std::cout, std::cerr); }, std::cout,
        std::cerr);
}
