// Writing resource packages. A package is written to "<name>.tmp" beside
// its final name and renamed over it only when complete, so an old package
// stays whole when writing fails. The names go out in case-insensitive
// order after the data, the directory last; every entry starts at a
// multiple of 4. Empty entries are written like any other.
#pragma once

#include "engine/core/files/ResourceName.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace Brak {

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return lessNoCase(a, b); }
};

// The package being built: its stream and its index of entries.
class CPackageIndex {
public:
    static constexpr std::uint32_t noEntry = 0x80000000u;

    struct Record {
        std::uint32_t offset = 0;
        std::uint32_t length = 0xFFFFFFFFu; // not written yet
        std::uint32_t timeLow = 0;
        std::uint32_t timeHigh = 0;
    };

    CPackageIndex() = default;
    CPackageIndex(const CPackageIndex&) = delete;
    CPackageIndex& operator=(const CPackageIndex&) = delete;
    // Removes the temporary file of a package that was never finished.
    ~CPackageIndex();

    std::ofstream stream;
    std::string fileName; // the final name
    std::string tempName; // where it is written until endPackage
    std::map<std::string, std::uint32_t, NoCaseLess> names; // '\' separators
    std::vector<Record> entries;                              // by id
    std::uint32_t current = noEntry;
    bool finished = false;
};

// The output name for a pattern whose file name ends in '?' placeholders:
// prefix + "0000" when nothing matches, else one past the greatest match,
// then the first free "%s%04d" name. A name without '?' is returned as it is.
std::string choosePackageFileName(const std::string& pattern);

// Opens the package chosen for pattern and writes the placeholder header;
// creates entry 0, the name table. Throws std::runtime_error naming the file.
void beginPackage(CPackageIndex& index, const std::string& pattern);
// The id of a name ('/' read as '\'), registered when new.
std::uint32_t getPackageEntryId(CPackageIndex& index, const std::string& name);
// A new unnamed id.
std::uint32_t newPackageEntry(CPackageIndex& index);
// Makes id the current entry, starting at the stream's position.
void startPackageEntry(CPackageIndex& index, std::uint32_t id);
// Ends the current entry at the stream's position and pads to 4 bytes.
void finishPackageEntry(CPackageIndex& index);
void setPackageAlias(CPackageIndex& index, std::uint32_t id, std::uint32_t target);
// Times are FILETIME values: 100 ns units since 1601.
void setPackageEntryTime(CPackageIndex& index, std::uint32_t id, std::uint64_t time);
// True when the stored time lies less than 5 seconds from time.
bool isPackageEntryTimeEqual(const CPackageIndex& index, std::uint32_t id, std::uint64_t time);
// A file's creation time (its modification time where the disk keeps none);
// 0 when the file cannot be read.
std::uint64_t getFileCreationTime(const std::string& path);
// Writes the name table, the directory and the header, then puts the
// package in place. Throws std::runtime_error naming the file.
void endPackage(CPackageIndex& index);

} // namespace Brak
