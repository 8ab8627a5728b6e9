// menugen <layout> <folder>: writes the layered images of a menu layout
// (see MenuGen.h) into the folder, each under its page's file name.
#include "tools/common/ToolMain.h"
#include "tools/menugen/MenuGen.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

void usage(std::ostream& out)
{
    out << "usage: menugen <layout> <folder>\n"
           "       menugen --help\n"
           "\n"
           "Writes the layered images (.psd) of a menu layout into <folder>, each\n"
           "under its page's name; missing folders are made.\n"
           "\n"
           "example:\n"
           "  menugen tools/menugen/startmenu.layout build/game/Media/ui/startmenu\n";
}

void save(const std::string& path, const psdgen::Bytes& bytes)
{
    tool::throwIfInterrupted();
    tool::makeParentFolder(path);
    tool::COutputFile output(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so the test after it also catches a write that fails
    // only at the end, and keep() is reached only when nothing failed.
    out.close();
    if (!out)
        throw std::runtime_error(path + ": cannot write");
    output.keep();
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("menugen", argc, argv, &usage, [](const std::vector<std::string>& args) {
        // Both arguments must be there and neither may start with a dash, so a mistyped option
        // raises a usage error and is not taken for a path.
        if (args.size() != 2 || args[0].empty() || args[0][0] == '-' || args[1].empty() || args[1][0] == '-')
            throw tool::CUsageError("");
        tool::concerning(args[0]);
        std::ifstream in(args[0], std::ios::binary);
        if (!in)
            throw std::runtime_error(args[0] + ": cannot open");
        std::ostringstream text;
        text << in.rdbuf();
        // The whole layout is parsed before the first save, so an error in its last line throws
        // while no image has been written yet. An empty layout gives no pages, and the run
        // succeeds with nothing written.
        const std::vector<menugen::Page> pages = menugen::parseLayout(text.str(), args[0]);
        for (const menugen::Page& page : pages)
            save(args[1] + "/" + page.file, psdgen::write(page.document));
        return 0;
    }, std::cout, std::cerr);
}
