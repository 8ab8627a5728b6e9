// Package files assembled byte by byte, for tests that need layouts the
// package writer never makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RawRecord {
    std::uint32_t id, offset, length;
};

inline void putU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

// A name table: {id, name, NUL, zero padding to 4 from the table start}..., 0.
inline std::string nameTable(const std::vector<std::pair<std::uint32_t, std::string>>& names)
{
    std::string t;
    for (const auto& [id, name] : names) {
        putU32(t, id);
        t += name;
        t.push_back('\0');
        while (t.size() % 4)
            t.push_back('\0');
    }
    putU32(t, 0);
    return t;
}

class RawPackage {
public:
    // Appends data at a 4-byte boundary and returns its offset.
    std::uint32_t add(const std::string& data)
    {
        while (body.size() % 4)
            body.push_back('\0');
        const auto offset = static_cast<std::uint32_t>(32 + body.size());
        body += data;
        return offset;
    }
    // Adds the data and a directory record for it.
    void entry(std::uint32_t id, const std::string& data)
    {
        const std::uint32_t offset = add(data);
        records.push_back({id, offset, static_cast<std::uint32_t>(data.size())});
    }
    void alias(std::uint32_t id, std::uint32_t target) { records.push_back({id, target, 0xFFFFFFFEu}); }

    // Header, body, directory. count overrides the record count when set.
    std::string bytes(std::int64_t count = -1, std::string magic = "Brakmoral 2.1 Package   ") const
    {
        std::string b = body;
        while (b.size() % 4)
            b.push_back('\0');
        std::string out;
        putU32(out, static_cast<std::uint32_t>(count >= 0 ? count : std::int64_t(records.size())));
        putU32(out, static_cast<std::uint32_t>(32 + b.size()));
        magic.resize(24, ' ');
        out += magic;
        out += b;
        for (const auto& r : records) {
            putU32(out, r.id);
            putU32(out, r.offset);
            putU32(out, r.length);
            putU32(out, 0);
            putU32(out, 0);
        }
        return out;
    }

    std::string body;
    std::vector<RawRecord> records;
};

} // namespace testsupport
