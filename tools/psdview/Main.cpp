#include "tools/common/ToolMain.h"
#include "tools/psdview/PsdView.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tool::runMain("psdview", argc, argv, &psdview::printUsage,
        [&](const std::vector<std::string>&) { return psdview::run(argc, argv, std::cout, std::cerr); }, std::cout,
        std::cerr);
}
