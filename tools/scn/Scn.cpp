#include "tools/common/ToolMain.h"
#include "tools/scn/ScnDump.h"
#include "tools/scn/ScnRoundtrip.h"
#include "tools/scn/ScnView.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    return tool::runMain("scn", argc, argv, &scn::printUsage, [&](const std::vector<std::string>& args) {
        const std::string command = args.empty() ? "" : args[0];
        if (command == "roundtrip")
            return scn::roundtrip(argc, argv, std::cout, std::cerr);
        if (command == "view")
            return scn::view(argc, argv, std::cout, std::cerr);
        if (command == "shot")
            return scn::shot(argc, argv, std::cout, std::cerr);
        return scn::run(argc, argv, std::cout, std::cerr);
    }, std::cout, std::cerr);
}
