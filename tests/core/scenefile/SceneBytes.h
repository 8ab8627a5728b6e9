// Builds scene files byte by byte for tests: a string area for resource
// names, then the body. Names are padded to 4 counted from the file start
// (the body starts at a multiple of 4).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace scenebytes {

class CSceneBytes {
public:
    // Puts a resource name into the string area; its offset from the file start.
    std::int32_t addString(const std::string& text)
    {
        const auto offset = static_cast<std::int32_t>(4 + strings.size());
        strings += text;
        strings.push_back('\0');
        return offset;
    }

    CSceneBytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    CSceneBytes& u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    CSceneBytes& f32(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    CSceneBytes& floats(std::initializer_list<float> values)
    {
        for (float v : values)
            f32(v);
        return *this;
    }
    CSceneBytes& byte(std::uint8_t v)
    {
        body.push_back(static_cast<char>(v));
        return *this;
    }
    CSceneBytes& tag(const char (&text)[5])
    {
        body.append(text, 4);
        return *this;
    }
    CSceneBytes& raw(const std::string& bytes)
    {
        body += bytes;
        return *this;
    }
    // NUL-terminated, then zero bytes to the next multiple of 4 of the position.
    CSceneBytes& name(const std::string& text)
    {
        body += text;
        body.push_back('\0');
        return pad();
    }
    CSceneBytes& pad()
    {
        while (body.size() % 4)
            body.push_back('\0');
        return *this;
    }
    CSceneBytes& identity()
    {
        return floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
    CSceneBytes& translation(float x, float y, float z)
    {
        return floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
    }

    // The body's start and head: version, root transform and flags absent.
    CSceneBytes& begin(std::int32_t version)
    {
        i32(version).i32(-1);
        for (int i = 0; i < 4; ++i)
            i32(-1);
        return *this;
    }
    // A node tail with no transform, flags absent and visibility absent.
    CSceneBytes& tail()
    {
        i32(-1);
        for (int i = 0; i < 4; ++i)
            i32(-1);
        return i32(-1);
    }
    // Fields 5 to 9 empty.
    CSceneBytes& end() { return i32(0).i32(0).i32(-1).i32(0).i32(0); }

    std::size_t bodySize() const { return body.size(); }

    std::string file() const
    {
        std::string area = strings;
        while ((4 + area.size()) % 4)
            area.push_back('\0');
        std::string out;
        const auto bodyOffset = static_cast<std::uint32_t>(4 + area.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((bodyOffset >> (8 * i)) & 0xFF));
        return out + area + body;
    }

private:
    std::string strings;
    std::string body;
};

} // namespace scenebytes
