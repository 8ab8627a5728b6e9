// Brak::JPackage: one loaded resource package, a file of named entries.
//
// Layout (little-endian): u32 entry count, u32 directory offset, 24 bytes
// of signature (another one is reported on the error log, and the file is
// read all the same), entry data. The directory holds 20-byte records
// {id, offset, length, time low, time high}; a length of aliasLength makes
// the record an alias whose offset field is the id it stands for, and
// missingLength marks a record without data. Entry 0 is the name table:
// {u32 id, name, NUL, zeros to a multiple of 4 from the table start}...,
// ended by id 0. No order is relied on: a later record or name wins.
// Alias chains are followed once, at load; one that dangles or loops gives
// its names no data.
#pragma once

#include "engine/core/files/PlainMappedFile.h"
#include "engine/core/files/ResourceName.h"
#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Brak {

class JPackage : public JClass {
public:
    static constexpr std::uint32_t aliasLength = 0xFFFFFFFEu;
    static constexpr std::uint32_t missingLength = 0xFFFFFFFFu;

    struct Entry {
        std::uint32_t offset = missingLength; // or the alias target
        std::uint32_t length = missingLength;
        std::uint32_t timeLow = 0;
        std::uint32_t timeHigh = 0;
        std::string_view name; // as stored in the name table; empty if unnamed
        // The record holding the data after aliases, resolved once at load;
        // null when the chain dangles, loops or ends without data.
        const Entry* data = nullptr;
    };

    // Reads the package at path (opened with this exact path). Throws
    // std::runtime_error naming the file when it is short or corrupt, and
    // the errors of JPlainMappedFile when it cannot be opened.
    explicit JPackage(const std::string& path);

    // True when the name table lists the name; with out, also opens it
    // (false when the name has no data). '/' and '\' are alike, case is ignored.
    bool findFile(const char* name, CRefPtr<JMappedMemory>* out);
    bool findFile(std::string_view name, CRefPtr<JMappedMemory>* out);
    // Opens the entry's data after aliases; false when it has none (an alias
    // that dangles or is part of a cycle has none). The block carries the
    // entry's name.
    bool openEntry(std::uint32_t id, CRefPtr<JMappedMemory>& out);
    // With direct false and a named entry, opens the name through the virtual
    // file system (the winning copy); otherwise the entry's own data. Throws
    // when there is none.
    CRefPtr<JMappedMemory>& openById(CRefPtr<JMappedMemory>& out, std::uint32_t id, bool direct);
    // True when the name is listed and has data after aliases.
    bool hasEntry(const char* name) const;

    // Listed names as stored ('\' separators), in case-insensitive order.
    std::vector<std::string> getNames() const;
    const std::string& getPath() const { return path; }
    // What the load found wrong without refusing the package: names that
    // lead to no data, data that no name leads to, another signature; ""
    // for a sound package. A name that is not found says so, since a
    // damaged name or id hides the file it stood for.
    const std::string& getDamage() const { return damage; }

private:
    // Follows every alias chain once, in time linear in the records; a cycle
    // is reported once through the debug output.
    void resolveAliases();
    // The record an id ends at after aliases; null when there is none.
    const Entry* resolve(std::uint32_t id) const;
    [[noreturn]] void corrupt(const std::string& what) const;
    // Fills damage once the name table is read.
    void noteDamage();

    std::unordered_map<std::uint32_t, Entry> index;
    std::unordered_map<std::string_view, std::uint32_t, ResourceNameHash, ResourceNameEqual> names;
    CRefPtr<JPlainMappedFile> file;
    CRefPtr<JMappedMemory> nameTable; // kept mapped: names point into it
    std::string path;
    std::string damage;
};

// Loads the package at path and registers it under its lower-cased path,
// replacing an earlier one. A package that fails to load is not registered.
CRefPtr<JPackage> loadPackage(const char* path);
// The package registered under path (any case), loaded when there is none.
CRefPtr<JPackage> getPackage(const char* path);

} // namespace Brak
