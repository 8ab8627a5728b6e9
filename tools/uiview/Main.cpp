#include "tools/common/ToolMain.h"
#include "tools/uiview/UiView.h"

#include <iostream>

int main(int argc, char** argv)
{
    return tool::runMain("uiview", argc, argv, &uiview::printUsage,
        [&](const std::vector<std::string>&) { return uiview::run(argc, argv, std::cout, std::cerr); }, std::cout,
        std::cerr);
}
