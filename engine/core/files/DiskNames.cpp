#include "engine/core/files/DiskNames.h"

#include "engine/core/files/ResourceName.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace Brak::diskNames {

namespace {

struct Listing {
    timespec modified{};
    // lower-cased name -> name on disk
    std::unordered_map<std::string, std::string> names;
};

std::unordered_map<std::string, Listing>& listings()
{
    static std::unordered_map<std::string, Listing> cache;
    return cache;
}

bool statPath(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

bool kindMatches(const struct stat& info, Kind kind)
{
    switch (kind) {
    case Kind::file: return S_ISREG(info.st_mode);
    case Kind::folder: return S_ISDIR(info.st_mode);
    case Kind::any: return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
    }
    return false;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Reads folder's listing; false with errno set when it cannot be read
// whole.
bool readListing(const std::string& folder, Listing& listing)
{
    struct stat info {};
    if (!statPath(folder, info))
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    listing.modified = info.st_mtim;
    listing.names.clear();
    std::vector<std::string> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            entries.emplace_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        listing.names.clear();
        errno = error;
        return false;
    }
    // Where two names differ only in case, the first in byte order answers.
    std::sort(entries.begin(), entries.end());
    for (auto& name : entries)
        listing.names.emplace(lowerAscii(name), std::move(name));
    return true;
}

// The name on disk of component inside folder, or null.
const std::string* findInFolder(const std::string& folder, const std::string& lowerComponent)
{
    auto& cache = listings();
    auto it = cache.find(folder);
    if (it == cache.end()) {
        Listing listing;
        if (!readListing(folder, listing))
            return nullptr;
        it = cache.emplace(folder, std::move(listing)).first;
    } else if (it->second.names.find(lowerComponent) == it->second.names.end()) {
        // Missing: read again only when the folder changed since.
        struct stat info {};
        if (!statPath(folder, info) || !S_ISDIR(info.st_mode)) {
            cache.erase(it);
            return nullptr;
        }
        if (!sameTime(info.st_mtim, it->second.modified) && !readListing(folder, it->second)) {
            cache.erase(it);
            return nullptr;
        }
    }
    const auto found = it->second.names.find(lowerComponent);
    return found == it->second.names.end() ? nullptr : &found->second;
}

// Splits relative into components, dropping empty ones and "."; false on "..".
bool split(std::string_view relative, std::vector<std::string_view>& parts)
{
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return true;
}

std::string join(const std::string& folder, std::string_view name)
{
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out += '/';
    out += name;
    return out;
}

} // namespace

std::optional<std::string> resolve(const std::string& root, std::string_view relative, Kind kind)
{
    std::vector<std::string_view> parts;
    if (!split(relative, parts))
        return std::nullopt;

    // The spelling on disk is usually the one asked for.
    std::string exact = root;
    for (const auto part : parts)
        exact = join(exact, part);
    struct stat info {};
    if (statPath(exact, info))
        return kindMatches(info, kind) ? std::optional<std::string>(exact) : std::nullopt;

    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string path = root;
        bool found = true;
        for (const auto part : parts) {
            const std::string* onDisk = findInFolder(path, lowerAscii(part));
            if (!onDisk) {
                found = false;
                break;
            }
            path = join(path, *onDisk);
        }
        if (!found)
            return std::nullopt;
        if (statPath(path, info))
            return kindMatches(info, kind) ? std::optional<std::string>(path) : std::nullopt;
        // A cached listing named something that is gone: read them all again.
        forget();
    }
    return std::nullopt;
}

std::vector<std::string> match(const std::string& folder, std::string_view pattern)
{
    std::vector<std::string> out;
    int error = 0;
    match(folder, pattern, out, error);
    return out;
}

bool match(const std::string& folder, std::string_view pattern, std::vector<std::string>& out, int& error)
{
    out.clear();
    error = 0;
    Listing listing;
    if (!readListing(folder, listing)) {
        error = errno;
        return false;
    }
    const std::string wanted(pattern);
    for (const auto& [lower, name] : listing.names)
        if (::fnmatch(wanted.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0)
            out.push_back(name);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return lessNoCase(a, b); });
    return true;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

void forget() { listings().clear(); }

} // namespace Brak::diskNames
