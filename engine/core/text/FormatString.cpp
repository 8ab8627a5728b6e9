/*
 * Formats printf-style text into a string by measuring it first and then writing it, and shortens
 * quoted text for messages. Both shortening functions go through capped, so they cut at the same
 * length.
 */
#include "engine/core/text/FormatString.h"

#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <cstdio>

std::string formatStringV(const char* format, std::va_list args)
{
    std::va_list measure;
    // Measuring uses up an argument list, so it works on a copy and args is still unread for the
    // second pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string formatString(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::string out = formatStringV(format, args);
    va_end(args);
    return out;
}

namespace {

std::string capped(std::string_view text)
{
    if (text.size() <= quotedTextLimit)
        return std::string(text);
    return std::string(text.substr(0, quotedTextLimit)) + "...";
}

} // namespace

// Cutting comes first, so the limit counts source bytes and no \xNN escape is split.
std::string quotedToken(std::string_view text) { return platform::printableText(capped(text)); }

std::string capQuotedRuns(std::string_view message)
{
    std::string out;
    out.reserve(std::min(message.size(), std::size_t(4096)));
    std::size_t at = 0;
    while (at < message.size()) {
        const std::size_t open = message.find('"', at);
        if (open == std::string_view::npos) {
            out.append(message.substr(at));
            break;
        }
        out.append(message.substr(at, open + 1 - at));
        const std::size_t close = message.find('"', open + 1);
        // An unpaired quote runs to the end of the message: its tail is cut the same way and no
        // closing quote is added.
        const std::size_t end = close == std::string_view::npos ? message.size() : close;
        out += capped(message.substr(open + 1, end - open - 1));
        if (close == std::string_view::npos)
            break;
        out += '"';
        at = close + 1;
    }
    return out;
}
