/*
 * Makes arbitrary bytes fit for display by writing unprintable ones as \x and two hex digits. Two
 * of the public functions share one escaping loop and differ only in whether line ends and tabs
 * survive; valid UTF-8 passes through. The third replaces only CR and LF and copies other bytes
 * unchanged, valid or not.
 */
#include "platform/win32/PrintableText.h"

#include <cstdint>

namespace platform {

namespace {

// The length of the valid UTF-8 sequence at text[at] that encodes no
// control character, or 0.
std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // C0 and C1 could only begin overlong forms, and leads past F4 only codes beyond U+10FFFF, so
    // neither is accepted.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // Checked before the loop reads the following bytes.
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(at + i);
        if ((next & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates, past U+10FFFF and the C1 controls.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    // The 0xA0 limit catches the C1 controls: C2 85 decodes to 0x85 and is refused.
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code < 0xA0)
        return 0;
    return length;
}

std::string escape(std::string_view text, bool keepLineEnds)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++at;
            continue;
        }
        // CR is kept only as part of CR LF; a lone one is escaped.
        if (keepLineEnds &&
            (c == '\n' || c == '\t' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))) {
            out += char(c);
            ++at;
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t length = utf8Length(text, at)) {
                out.append(text.substr(at, length));
                at += length;
                continue;
            }
        }
        // One byte at a time, so a truncated E2 82 becomes \xE2\x82. Backslashes in the input are
        // not escaped.
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 0x0F];
        ++at;
    }
    return out;
}

} // namespace

std::string printableText(std::string_view bytes) { return escape(bytes, false); }

std::string printableLines(std::string_view text) { return escape(text, true); }

std::string escapeLineBreaks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\r')
            out += "\\x0D";
        else if (c == '\n')
            out += "\\x0A";
        else
            out += c;
    }
    return out;
}

} // namespace platform
