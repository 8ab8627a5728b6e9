#include "engine/core/files/Package.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/ErrorLogLine.h"
#include "engine/core/text/FormatString.h"
#include "platform/win32/FileApi.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <cstring>

namespace Brak {

namespace {

constexpr std::uint32_t headerSize = 32;
constexpr std::uint32_t recordSize = 20;

std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

constexpr std::size_t signatureSize = 24;
constexpr const char packageSignature[] = "Brakmoral 2.1 Package   ";
static_assert(sizeof packageSignature == signatureSize + 1);

// Bytes for a message: printable ASCII as it is, the rest as \xNN.
std::string printable(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\')
            out += c;
        else
            out += formatString("\\x%02X", u);
    }
    return out;
}

std::string slashName(std::string_view name)
{
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

} // namespace

void JPackage::corrupt(const std::string& what) const
{
    throw std::runtime_error("Corrupt package \"" + path + "\": " + what);
}

JPackage::JPackage(const std::string& packagePath) : path(packagePath)
{
    JPlainMappedFile::open(file, path.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    const std::uint32_t fileSize = file->getSize();
    if (fileSize < headerSize)
        corrupt(formatString("the file is %u bytes long, shorter than its %u-byte header", fileSize, headerSize));

    CRefPtr<JMappedMemory> header;
    file->openChild(header, 0, headerSize);
    const std::uint32_t count = readU32(header->getData());
    const std::uint32_t directoryOffset = readU32(header->getData() + 4);
    // The reader does not depend on the signature, but a different one
    // usually means another format or a damaged file: say so once.
    const std::string_view signature(reinterpret_cast<const char*>(header->getData() + 8), signatureSize);
    if (signature != packageSignature) {
        damage = "another signature";
        writeErrorLogNote("package", formatString("Package \"%s\" has the signature \"%s\" instead of \"%s\"; it is "
                                             "read as a package all the same",
                                             path.c_str(), printable(signature).c_str(), packageSignature));
    }
    header = nullptr;

    // A count of 0 or below (as a signed number) reads no records.
    const std::uint32_t records = static_cast<std::int32_t>(count) > 0 ? count : 0;
    if (records > 0) {
        if (std::uint64_t(directoryOffset) + std::uint64_t(records) * recordSize > fileSize)
            corrupt(formatString("the directory of %u records at offset %u runs past the end of the file (%u bytes)",
                                 records, directoryOffset, fileSize));
        CRefPtr<JMappedMemory> directory;
        file->openChild(directory, directoryOffset, records * recordSize);
        const std::uint8_t* p = directory->getData();
        index.reserve(records);
        for (std::uint32_t i = 0; i < records; ++i, p += recordSize) {
            Entry entry;
            const std::uint32_t id = readU32(p);
            entry.offset = readU32(p + 4);
            entry.length = readU32(p + 8);
            entry.timeLow = readU32(p + 12);
            entry.timeHigh = readU32(p + 16);
            if (entry.length != aliasLength && entry.length != missingLength &&
                std::uint64_t(entry.offset) + entry.length > fileSize)
                corrupt(formatString("entry %u (offset %u, length %u) lies outside the file (%u bytes)", id,
                                     entry.offset, entry.length, fileSize));
            index[id] = entry;
        }
    }

    resolveAliases();
    if (!resolve(0))
        corrupt("it has no name table (entry 0)");
    openById(nameTable, 0, true);
    const std::uint8_t* table = nameTable->getData();
    const std::uint32_t tableSize = nameTable->getSize();
    names.reserve(index.size());
    std::uint32_t at = 0;
    for (;;) {
        if (tableSize - at < 4)
            corrupt(formatString("the name table runs past its end (%u bytes)", tableSize));
        const std::uint32_t id = readU32(table + at);
        if (id == 0)
            break;
        at += 4;
        const void* nul = std::memchr(table + at, 0, tableSize - at);
        if (!nul)
            corrupt(formatString("a name in the name table runs past its end (%u bytes)", tableSize));
        const auto nameLength = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - (table + at));
        const std::string_view name(reinterpret_cast<const char*>(table + at), nameLength);
        names.insert_or_assign(name, id);
        index[id].name = name;
        // Past the NUL, then up to the next multiple of 4 from the table start.
        const std::uint64_t next = (std::uint64_t(at) + nameLength + 1 + 3) & ~std::uint64_t(3);
        at = next > tableSize ? tableSize : static_cast<std::uint32_t>(next);
    }
    noteDamage();
}

void JPackage::noteDamage()
{
    std::size_t namesWithoutData = 0;
    std::unordered_map<const Entry*, bool> reached;
    for (const auto& [name, id] : names) {
        if (const Entry* data = resolve(id))
            reached[data] = true;
        else
            ++namesWithoutData;
    }
    std::size_t unreached = 0;
    for (const auto& [id, entry] : index)
        if (id != 0 && entry.length != aliasLength && entry.length != missingLength && !reached.count(&entry))
            ++unreached;
    auto add = [&](std::size_t count, const char* what) {
        if (count == 0)
            return;
        if (!damage.empty())
            damage += ", ";
        damage += formatString("%zu %s%s", count, what, count == 1 ? "" : "s");
    };
    add(namesWithoutData, "name without data");
    add(unreached, "entry that no name leads to");
}

void JPackage::resolveAliases()
{
    // Every record joins one walk and is then done: a later walk that meets
    // it takes its result, so the whole pass is linear in the records.
    enum class Mark : std::uint8_t { unvisited, walking, done };
    std::unordered_map<std::uint32_t, Mark> marks;
    marks.reserve(index.size());
    std::vector<std::pair<std::uint32_t, Entry*>> chain;
    std::size_t cycles = 0;
    std::uint32_t firstCycle = 0;
    for (auto& [startId, start] : index) {
        if (marks[startId] == Mark::done)
            continue;
        chain.clear();
        const Entry* result = nullptr;
        for (std::uint32_t id = startId;;) {
            const auto it = index.find(id);
            if (it == index.end())
                break; // a dangling alias
            Mark& mark = marks[id];
            if (mark == Mark::done) {
                result = it->second.data;
                break;
            }
            if (mark == Mark::walking) {
                if (cycles++ == 0)
                    firstCycle = id;
                break; // a cycle: no data, as if it dangled
            }
            mark = Mark::walking;
            Entry& entry = it->second;
            chain.emplace_back(id, &entry);
            if (entry.length != aliasLength) {
                result = entry.length == missingLength ? nullptr : &entry;
                break;
            }
            id = entry.offset;
        }
        for (auto& [id, entry] : chain) {
            entry->data = result;
            marks[id] = Mark::done;
        }
    }
    if (cycles > 0)
        OutputDebugStringA(formatString("Package \"%s\": %zu alias cycle%s (the first through entry %u); names "
                                        "that lead into a cycle have no data\n",
                                        path.c_str(), cycles, cycles == 1 ? "" : "s", firstCycle)
                               .c_str());
}

const JPackage::Entry* JPackage::resolve(std::uint32_t id) const
{
    const auto it = index.find(id);
    return it == index.end() ? nullptr : it->second.data;
}

bool JPackage::findFile(const char* name, CRefPtr<JMappedMemory>* out)
{
    return findFile(std::string_view(name ? name : ""), out);
}

bool JPackage::findFile(std::string_view name, CRefPtr<JMappedMemory>* out)
{
    const auto it = names.find(name);
    if (it == names.end())
        return false;
    if (!out)
        return true;
    return openEntry(it->second, *out);
}

bool JPackage::openEntry(std::uint32_t id, CRefPtr<JMappedMemory>& out)
{
    const Entry* entry = resolve(id);
    if (!entry)
        return false;
    // A length of 0 gives an empty window, never the rest of the file.
    file->openChild(out, entry->offset, entry->length);
    const auto named = index.find(id);
    std::string_view name = named->second.name.empty() ? entry->name : named->second.name;
    if (!name.empty())
        static_cast<JPlainMappedFile::JChild*>(out.get())->setName(slashName(name));
    return true;
}

CRefPtr<JMappedMemory>& JPackage::openById(CRefPtr<JMappedMemory>& out, std::uint32_t id, bool direct)
{
    if (!direct) {
        const auto it = index.find(id);
        if (it != index.end() && !it->second.name.empty())
            return openResourceFile(out, slashName(it->second.name), nullptr);
    }
    if (!openEntry(id, out))
        throw std::runtime_error(formatString("Package \"%s\" has no data for entry %u", path.c_str(), id));
    return out;
}

bool JPackage::hasEntry(const char* name) const
{
    const auto it = names.find(std::string_view(name ? name : ""));
    return it != names.end() && resolve(it->second) != nullptr;
}

std::vector<std::string> JPackage::getNames() const
{
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& [name, id] : names)
        out.emplace_back(name);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return lessNoCase(a, b); });
    return out;
}

} // namespace Brak
