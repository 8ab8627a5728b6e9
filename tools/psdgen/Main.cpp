// psdgen <description> <out.psd>: writes the layered image a description
// gives (see Description.h). psdgen --fixtures <folder> writes the test
// and fuzz fixtures there.
#include "tools/psdgen/Description.h"
#include "tools/psdgen/Fixtures.h"
#include "tools/common/ToolMain.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

void usage(std::ostream& out)
{
    out << "usage: psdgen <description> <out.psd>\n"
           "       psdgen --fixtures <folder>\n"
           "       psdgen --help\n"
           "\n"
           "Writes the layered image a description gives, or the test and fuzz\n"
           "fixtures into <folder>; the output's folder is made when missing.\n";
}

void save(const std::string& path, const psdgen::Bytes& bytes)
{
    tool::throwIfInterrupted();
    tool::makeParentFolder(path);
    tool::COutputFile output(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error(path + ": cannot write");
    output.keep();
}

void writeFixtures(const std::string& folder)
{
    save(folder + "/standard.psd", psdgen::write(psdgen::standardDocument()));
    save(folder + "/small.psd", psdgen::write(psdgen::smallDocument()));
    for (const auto& [name, bytes] : psdgen::messageFiles())
        save(folder + "/" + name, bytes);
    for (const auto& [name, bytes] : psdgen::robustnessFiles())
        save(folder + "/" + name, bytes);
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("psdgen", argc, argv, &usage, [](const std::vector<std::string>& args) {
        if (args.size() != 2 || args[1].empty() || args[1][0] == '-')
            throw tool::CUsageError("");
        if (args[0] == "--fixtures") {
            tool::concerning(args[1]);
            writeFixtures(args[1]);
            return 0;
        }
        if (args[0].empty() || args[0][0] == '-')
            throw tool::CUsageError("");
        tool::concerning(args[0]);
        std::ifstream in(args[0], std::ios::binary);
        if (!in)
            throw std::runtime_error(args[0] + ": cannot open");
        std::ostringstream text;
        text << in.rdbuf();
        save(args[1], psdgen::write(psdgen::parseDescription(text.str(), args[0])));
        return 0;
    }, std::cout, std::cerr);
}
