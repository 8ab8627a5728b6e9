// bpk: the resource package tool, built on the engine's own writer and reader.
//
//   bpk pack <folder> <out.bpk>   every file below folder, named by its path
//   bpk list <package>            one line per name: name, TAB, size in bytes
//   bpk cat <package> <name>      the entry's bytes to standard output
//
// Errors go to standard error, naming the file, with exit status 1.
#include "engine/core/files/Package.h"
#include "engine/core/files/PackageBuilder.h"
#include "engine/core/files/ResourceName.h"
#include "engine/core/files/ResourceSystem.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int usage()
{
    std::cerr << "usage: bpk pack <folder> <out.bpk>\n"
                 "       bpk list <package>\n"
                 "       bpk cat <package> <name>\n";
    return 2;
}

std::string slashName(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

void pack(const std::string& folder, const std::string& out)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw std::runtime_error(folder + ": not a folder");

    struct File {
        std::string name; // '\' separators, as packages keep them
        fs::path path;
    };
    std::vector<File> files;
    fs::recursive_directory_iterator it(folder, error), end;
    if (error)
        throw std::runtime_error(folder + ": " + error.message());
    for (; it != end; it.increment(error)) {
        if (error)
            throw std::runtime_error(it->path().string() + ": " + error.message());
        if (!it->is_regular_file(error))
            continue;
        std::string name = fs::relative(it->path(), folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        files.push_back({name, it->path()});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return Brak::lessNoCase(a.name, b.name); });
    for (std::size_t i = 1; i < files.size(); ++i)
        if (Brak::sameResourceName(files[i - 1].name, files[i].name))
            throw std::runtime_error(files[i].path.string() + ": its name differs from " +
                                     files[i - 1].path.string() + " only in case");

    Brak::CPackageIndex index;
    Brak::beginPackage(index, out);
    std::vector<char> buffer(1 << 16);
    for (const auto& file : files) {
        const std::uint32_t id = Brak::getPackageEntryId(index, file.name);
        Brak::startPackageEntry(index, id);
        std::ifstream in(file.path, std::ios::binary);
        if (!in)
            throw std::runtime_error(file.path.string() + ": can not read");
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            index.stream.write(buffer.data(), in.gcount());
        }
        if (in.bad())
            throw std::runtime_error(file.path.string() + ": can not read");
        Brak::finishPackageEntry(index);
        Brak::setPackageEntryTime(index, id, Brak::getFileCreationTime(file.path.string()));
    }
    Brak::endPackage(index);
}

void list(const std::string& path)
{
    auto package = Brak::loadPackage(path.c_str());
    for (const auto& name : package->getNames()) {
        Brak::CRefPtr<JMappedMemory> block;
        if (package->findFile(name.c_str(), &block))
            std::cout << slashName(name) << '\t' << block->getSize() << '\n';
        else
            std::cout << slashName(name) << "\t-\n";
    }
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("standard output: write error");
}

void cat(const std::string& path, const std::string& name)
{
    auto package = Brak::loadPackage(path.c_str());
    Brak::CRefPtr<JMappedMemory> block;
    if (!package->findFile(name.c_str(), &block))
        throw std::runtime_error(path + ": no entry \"" + name + "\"");
    const std::uint32_t size = block->getSize();
    if (size && std::fwrite(block->getData(), 1, size, stdout) != size)
        throw std::runtime_error("standard output: write error");
    if (std::fflush(stdout) != 0)
        throw std::runtime_error("standard output: write error");
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "pack")
            pack(args[1], args[2]);
        else if (args.size() == 2 && args[0] == "list")
            list(args[1]);
        else if (args.size() == 3 && args[0] == "cat")
            cat(args[1], args[2]);
        else
            return usage();
    } catch (const std::exception& e) {
        std::cerr << "bpk: " << e.what() << '\n';
        Brak::shutdownResourceSystem();
        return 1;
    }
    Brak::shutdownResourceSystem();
    return 0;
}
