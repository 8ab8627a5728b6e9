// Character sets and code pages: the font character set chosen at start-up
// names a code page; multibyte text in that code page converts to wide
// (UTF-16) characters and to UTF-8.
#pragma once

#include "platform/win32/WinTypes.h"

#include <string>
#include <string_view>

using WCHAR = char16_t;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE MAC_CHARSET = 77;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGUL_CHARSET = 129;
constexpr BYTE JOHAB_CHARSET = 130;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE TURKISH_CHARSET = 162;
constexpr BYTE VIETNAMESE_CHARSET = 163;
constexpr BYTE HEBREW_CHARSET = 177;
constexpr BYTE ARABIC_CHARSET = 178;
constexpr BYTE BALTIC_CHARSET = 186;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE EASTEUROPE_CHARSET = 238;
constexpr BYTE OEM_CHARSET = 255;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_MACROMAN = 10000;
constexpr UINT CP_LATIN1 = 28591;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD TCI_SRCCHARSET = 1;

struct CHARSETINFO {
    UINT ciCharset;
    UINT ciACP;
};

// Fills the code page of a character set (TCI_SRCCHARSET only). The symbol
// set has no code page and reads as Latin-1. Returns FALSE for an unknown set.
BOOL TranslateCharsetInfo(DWORD charset, CHARSETINFO* info, DWORD flags);

// Converts multibyte text to UTF-16 as the platform call does: srcLength -1
// means NUL-terminated (the NUL is converted too); dstLength 0 asks for the
// length needed. Bytes that do not decode become U+FFFD. Returns the number
// of characters written (or needed), 0 on failure (unknown code page, small
// buffer).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLength, WCHAR* dst, int dstLength);

// The same conversions into strings.
std::u16string multiByteToWide(UINT codePage, std::string_view text);
std::string multiByteToUtf8(UINT codePage, std::string_view text);
// UTF-16 text into a code page; characters the page lacks become '?'.
// An unknown code page gives an empty string.
std::string wideToMultiByte(UINT codePage, std::u16string_view text);
