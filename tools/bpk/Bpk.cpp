// bpk: the resource package tool, built on the engine's own writer and reader.
//
//   bpk pack <folder> <out.bpk>   every file below folder, named by its path
//                                 in it; a link to a file inside the folder is
//                                 packed under its own name, a link that
//                                 leads outside is refused
//   bpk list <package>            one line per name: name, TAB, size in bytes
//   bpk cat <package> <name>      the entry's bytes to standard output
//
// Errors go to standard error, naming the file, with exit status 1; SIGINT
// or SIGTERM stop it with status 1, leaving no temporary file.
#include "engine/core/files/Package.h"
#include "engine/core/files/PackageBuilder.h"
#include "engine/core/files/ResourceName.h"
#include "engine/core/files/ResourceSystem.h"
#include "tools/common/ToolMain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void usage(std::ostream& out)
{
    out << "usage: bpk pack <folder> <out.bpk>\n"
           "       bpk list <package>\n"
           "       bpk cat <package> <name>\n"
           "       bpk --help\n";
}

// True when path (canonical) is root (canonical) or lies below it.
bool isInside(const fs::path& root, const fs::path& path)
{
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

std::string slashName(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The system's reason for the last failure (errno), or fallback when none is known.
std::string reason(int error, const char* fallback)
{
    return error ? std::strerror(error) : fallback;
}

// The package at path. The engine's open errors carry Windows error numbers;
// the tool says the system's reason instead.
Brak::CRefPtr<Brak::JPackage> openPackage(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error(path + ": " + reason(errno, "can not open"));
    if (S_ISDIR(info.st_mode))
        throw std::runtime_error(path + ": " + std::strerror(EISDIR));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(path + ": " + reason(errno, "can not open"));
    ::close(fd);
    return Brak::loadPackage(path.c_str());
}

void pack(const std::string& folder, const std::string& out)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw std::runtime_error(folder + ": " + (error ? error.message() : "not a folder"));

    struct File {
        std::string name; // '\' separators, as packages keep them
        fs::path path;
    };
    std::vector<File> files;
    const fs::path root = fs::canonical(folder, error);
    if (error)
        throw std::runtime_error(folder + ": " + error.message());
    // Links to folders are not followed: what they hold is packed where it is.
    fs::recursive_directory_iterator it(folder, error), end;
    if (error)
        throw std::runtime_error(folder + ": " + error.message());
    for (; it != end; it.increment(error)) {
        if (error)
            throw std::runtime_error(it->path().string() + ": " + error.message());
        const fs::path& path = it->path();
        if (it->is_symlink(error)) {
            const fs::path target = fs::canonical(path, error);
            if (error)
                throw std::runtime_error(path.string() + ": a link to nothing (" + error.message() + ")");
            if (!isInside(root, target))
                throw std::runtime_error(path.string() + ": a link to " + target.string() + ", outside the folder");
        }
        if (!it->is_regular_file(error)) // follows a link to its file
            continue;
        // The entry is named by where it is in the folder, never by where a link leads.
        const fs::path relative = path.lexically_relative(folder);
        std::string name = relative.generic_string();
        const bool climbs = std::any_of(relative.begin(), relative.end(),
                                        [](const fs::path& part) { return part == ".." || part == "."; });
        if (name.empty() || relative.is_absolute() || climbs)
            throw std::runtime_error(path.string() + ": no name inside the folder (" + name + ")");
        std::replace(name.begin(), name.end(), '/', '\\');
        files.push_back({name, path});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return Brak::lessNoCase(a.name, b.name); });
    for (std::size_t i = 1; i < files.size(); ++i)
        if (Brak::sameResourceName(files[i - 1].name, files[i].name))
            throw std::runtime_error(files[i].path.string() + ": its name differs from " +
                                     files[i - 1].path.string() + " only in case");

    const std::string target = Brak::choosePackageFileName(out);
    // The temporary file: removed by the index when packing fails, and on
    // a stop that does not end in time; renamed over target at the end.
    const tool::COutputFile temporary(target + ".tmp");
    Brak::CPackageIndex index;
    Brak::beginPackage(index, target);
    std::vector<char> buffer(1 << 16);
    for (const auto& file : files) {
        tool::throwIfInterrupted();
        const std::uint32_t id = Brak::getPackageEntryId(index, file.name);
        Brak::startPackageEntry(index, id);
        errno = 0;
        std::ifstream in(file.path, std::ios::binary);
        if (!in)
            throw std::runtime_error(file.path.string() + ": " + reason(errno, "can not read"));
        while (in) {
            tool::throwIfInterrupted();
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            index.stream.write(buffer.data(), in.gcount());
        }
        if (in.bad())
            throw std::runtime_error(file.path.string() + ": " + reason(errno, "can not read"));
        Brak::finishPackageEntry(index);
        Brak::setPackageEntryTime(index, id, Brak::getFileCreationTime(file.path.string()));
    }
    tool::throwIfInterrupted();
    Brak::endPackage(index);
}

void list(const std::string& path)
{
    auto package = openPackage(path);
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
    auto package = openPackage(path);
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
    const int code = tool::runMain("bpk", argc, argv, &usage, [](const std::vector<std::string>& args) {
        if (args.size() == 3 && args[0] == "pack") {
            tool::concerning(args[1]);
            pack(args[1], args[2]);
        } else if (args.size() == 2 && args[0] == "list") {
            tool::concerning(args[1]);
            list(args[1]);
        } else if (args.size() == 3 && args[0] == "cat") {
            tool::concerning(args[1]);
            cat(args[1], args[2]);
        } else {
            throw tool::CUsageError("");
        }
        return 0;
    }, std::cout, std::cerr);
    Brak::shutdownResourceSystem();
    return code;
}
