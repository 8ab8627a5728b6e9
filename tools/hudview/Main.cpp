/*
 * Passes the raw argc and argv through tool::runMain to hudview::run, which splits and checks them
 * itself.
 */
#include "tools/common/ToolMain.h"
#include "tools/hudview/HudView.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tool::runMain("hudview", argc, argv, &hudview::printUsage,
        [&](const std::vector<std::string>&) { return hudview::run(argc, argv, std::cout, std::cerr); }, std::cout,
        std::cerr);
}
