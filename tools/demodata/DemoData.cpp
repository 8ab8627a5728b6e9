// demodata <Media folder>: writes the demo game folder's scenes.
#include "tools/common/ToolMain.h"
#include "tools/demodata/DemoScenes.h"
#include "tools/demodata/DemoSky.h"

#include <iostream>

namespace {

void usage(std::ostream& out)
{
    out << "usage: demodata <Media folder>\n"
           "       demodata --help\n"
           "\n"
           "Writes the demo game folder's scenes, sounds and sky below <Media folder>\n"
           "(made when missing).\n";
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("demodata", argc, argv, &usage, [](const std::vector<std::string>& args) {
        if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
            throw tool::CUsageError("");
        tool::concerning(args[0]);
        demodata::writeDemoScenes(args[0]);
        demodata::writeDemoSky(args[0]);
        return 0;
    }, std::cout, std::cerr);
}
