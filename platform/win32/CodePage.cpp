/*
 * Converts text between Windows code pages and Unicode through iconv. A page number first becomes
 * an iconv name, and a page without one makes each conversion return an empty result or 0.
 * Decoding to UTF-16 and to UTF-8 shares one loop, while encoding from UTF-16 has its own, because
 * it must skip bad input by character and not by byte. The Win32-style call adds the length and
 * buffer rules on top of the UTF-16 decoder. No state is kept between calls: each conversion opens
 * and closes its own descriptor.
 */
#include "platform/win32/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

// Null marks an unknown page. CP_ACP is fixed to 1252 here, whatever the system's locale.
const char* iconvName(UINT codePage)
{
    switch (codePage) {
    case CP_ACP:
    case 1252: return "CP1252";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1361: return "JOHAB";
    case 437: return "CP437";
    case CP_MACROMAN: return "MACINTOSH";
    case CP_LATIN1: return "ISO-8859-1";
    case CP_UTF8: return "UTF-8";
    default: return nullptr;
    }
}

// Decodes with iconv into the target encoding, one replacement character
// for each byte that does not decode. Returns false for an unknown page.
bool convert(UINT codePage, std::string_view text, const char* target, const std::string& replacement,
             std::string& out)
{
    const char* source = iconvName(codePage);
    if (!source)
        return false;
    iconv_t cd = iconv_open(target, source);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    // Four output bytes per input byte, plus 16 so that the buffer has room even for an empty text
    // and its final flush.
    std::vector<char> buffer(4 * text.size() + 16);
    while (inLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        const std::size_t result = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        // Appended before the result is looked at: on an error iconv has already written the
        // characters ahead of the bad one, and they must be kept.
        out.append(buffer.data(), buffer.size() - dstLeft);
        if (result != static_cast<std::size_t>(-1))
            continue;
        // The buffer filled up with input left over; the next round goes on with the buffer empty
        // again.
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (truncated sequence): replace one byte and go on.
        out += replacement;
        // iconv stops with the pointer at the start of the bad sequence, so the step must be made
        // here or the loop would never end. UTF-8 text ending in E2 82 gives two replacements: E2
        // is truncated, then 82 cannot start a character.
        ++in;
        --inLeft;
        // Puts the descriptor back in its initial state before decoding resumes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // A converter may hold back its last character in case a combining mark follows; a call
    // without input writes it out.
    char* dst = buffer.data();
    std::size_t dstLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer.data(), buffer.size() - dstLeft);
    iconv_close(cd);
    return true;
}

} // namespace

BOOL TranslateCharsetInfo(DWORD charset, CHARSETINFO* info, DWORD flags)
{
    // Here charset is the character set's value itself, not a pointer or a code page.
    if (flags != TCI_SRCCHARSET || !info)
        return FALSE;
    UINT codePage = 0;
    // DEFAULT_CHARSET has no case and so fails like an unknown set, leaving info untouched.
    switch (charset) {
    case ANSI_CHARSET: codePage = 1252; break;
    case BALTIC_CHARSET: codePage = 1257; break;
    case CHINESEBIG5_CHARSET: codePage = 950; break;
    case EASTEUROPE_CHARSET: codePage = 1250; break;
    case GB2312_CHARSET: codePage = 936; break;
    case GREEK_CHARSET: codePage = 1253; break;
    case HANGUL_CHARSET: codePage = 949; break;
    case RUSSIAN_CHARSET: codePage = 1251; break;
    case SHIFTJIS_CHARSET: codePage = 932; break;
    case TURKISH_CHARSET: codePage = 1254; break;
    case VIETNAMESE_CHARSET: codePage = 1258; break;
    case JOHAB_CHARSET: codePage = 1361; break;
    case ARABIC_CHARSET: codePage = 1256; break;
    case HEBREW_CHARSET: codePage = 1255; break;
    case THAI_CHARSET: codePage = 874; break;
    case MAC_CHARSET: codePage = CP_MACROMAN; break;
    case OEM_CHARSET: codePage = 437; break;
    case SYMBOL_CHARSET: codePage = CP_LATIN1; break;
    default: return FALSE;
    }
    info->ciCharset = charset;
    info->ciACP = codePage;
    return TRUE;
}

std::u16string multiByteToWide(UINT codePage, std::string_view text)
{
    // FD FF is U+FFFD with the low byte first, matching the target. Naming the byte order in the
    // target also keeps iconv from writing a byte order mark.
    std::string bytes;
    if (!convert(codePage, text, "UTF-16LE", std::string("\xFD\xFF", 2), bytes))
        return {};
    // Two bytes make one unit, low byte first: AC 20 becomes 0x20AC. The casts to unsigned char
    // stop bytes from 0x80 up from being sign-extended into the high half.
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return wide;
}

std::string multiByteToUtf8(UINT codePage, std::string_view text)
{
    std::string out;
    if (!convert(codePage, text, "UTF-8", "\xEF\xBF\xBD", out))
        return {};
    return out;
}

std::string wideToMultiByte(UINT codePage, std::u16string_view text)
{
    const char* target = iconvName(codePage);
    if (!target)
        return {};
    iconv_t cd = iconv_open(target, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string bytes;
    bytes.reserve(2 * text.size());
    // Split by hand into low byte, then high byte, so the input is UTF-16LE on a host of either
    // byte order.
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    std::string out;
    char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    std::vector<char> buffer(4 * bytes.size() + 16);
    while (inLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        const std::size_t result = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer.data(), buffer.size() - dstLeft);
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // A character the page lacks (or a broken surrogate): one '?' per
        // UTF-16 character.
        const auto unit = [&](std::size_t at) {
            return static_cast<char16_t>(static_cast<unsigned char>(in[at]) |
                                         (static_cast<unsigned char>(in[at + 1]) << 8));
        };
        // A valid surrogate pair is skipped as a whole and gives one '?': D83D DE00 into page 1252
        // skips 4 bytes. A lone surrogate skips 2.
        std::size_t skip = inLeft >= 2 ? 2 : inLeft;
        if (inLeft >= 4 && unit(0) >= 0xD800 && unit(0) < 0xDC00 && unit(2) >= 0xDC00 && unit(2) < 0xE000)
            skip = 4;
        out += '?';
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer.data();
    std::size_t dstLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer.data(), buffer.size() - dstLeft);
    iconv_close(cd);
    return out;
}

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR src, int srcLength, WCHAR* dst, int dstLength)
{
    // A srcLength of 0 passes this check but still returns 0, since nothing is converted.
    if (!src || srcLength < -1 || dstLength < 0 || !iconvName(codePage))
        return 0;
    // With -1 the NUL counts as text: "abc" gives length 4, and the call returns 4.
    const std::size_t length = srcLength == -1 ? std::char_traits<char>::length(src) + 1 : std::size_t(srcLength);
    const std::u16string wide = multiByteToWide(codePage, std::string_view(src, length));
    if (wide.empty() && length != 0)
        return 0;
    // Answered before dst is checked, so a length query may pass a null dst.
    if (dstLength == 0)
        return static_cast<int>(wide.size());
    // A buffer that is too small gets nothing written to it, not a shortened text.
    if (!dst || wide.size() > std::size_t(dstLength))
        return 0;
    std::copy(wide.begin(), wide.end(), dst);
    return static_cast<int>(wide.size());
}
