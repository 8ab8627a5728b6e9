// psdgen <description> <out.psd>: writes the layered image a description
// gives (see Description.h). psdgen --fixtures <folder> writes the test
// and fuzz fixtures there.
#include "tools/psdgen/Description.h"
#include "tools/psdgen/Fixtures.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

void save(const std::string& path, const psdgen::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error(path + ": cannot write");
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
    if (argc == 3 && std::string(argv[1]) == "--fixtures") {
        try {
            writeFixtures(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "psdgen: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: psdgen <description> <out.psd> | psdgen --fixtures <folder>\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in)
            throw std::runtime_error(std::string(argv[1]) + ": cannot open");
        std::ostringstream text;
        text << in.rdbuf();
        save(argv[2], psdgen::write(psdgen::parseDescription(text.str(), argv[1])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psdgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
