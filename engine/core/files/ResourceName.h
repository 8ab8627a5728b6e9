// Name comparison for files and package entries: ASCII letters compare
// without regard to case, and '/' and '\' are the same separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Brak {

constexpr char foldNameChar(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c == '\\' ? '/' : c;
}

// True when a and b name the same resource.
inline bool sameResourceName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldNameChar(a[i]) != foldNameChar(b[i]))
            return false;
    return true;
}

// Case-insensitive ordering (ASCII), '\' and '/' kept as they are.
inline bool lessNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        x = (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x;
        y = (y >= 'A' && y <= 'Z') ? char(y - 'A' + 'a') : y;
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

// Map ordering for names where "Gun" and "gun" are one key.
struct CNoCaseLess {
    bool operator()(std::string_view a, std::string_view b) const { return lessNoCase(a, b); }
};

// The lower-cased copy (A-Z only) used as a key.
inline std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Hash and equality for unordered maps keyed by resource names; both accept
// std::string_view for lookups without a copy.
struct ResourceNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept
    {
        std::uint64_t h = 14695981039346656037ull;
        for (char c : s) {
            h ^= static_cast<unsigned char>(foldNameChar(c));
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};

struct ResourceNameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return sameResourceName(a, b); }
};

} // namespace Brak
