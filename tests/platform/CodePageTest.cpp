/*
 * Checks how text in the old Windows character sets becomes wide and UTF-8 text. The first test
 * runs a chain: a charset gives a code page, and that code page converts a sample. The second
 * calls MultiByteToWideChar directly for its return values, where 0 means failure.
 */
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

namespace {

// One row holds the input charset, the code page the lookup must give, and the same two-character
// text in three encodings.
struct CharsetCase {
    BYTE charset;
    UINT codePage;
    const char* sample; // "A" plus one or two bytes of the set
    const char* utf8;
    char16_t wide;
};

TEST(CodePage, EveryCharacterSetConvertsASampleToWideAndUtf8)
{
    const CharsetCase cases[] = {
        {ANSI_CHARSET, 1252, "A\x80", "A\u20AC", u'\u20AC'},
        {BALTIC_CHARSET, 1257, "A\xC0", "A\u0104", u'\u0104'},
        {CHINESEBIG5_CHARSET, 950, "A\xA4\xA4", "A\u4E2D", u'\u4E2D'},
        {EASTEUROPE_CHARSET, 1250, "A\x8A", "A\u0160", u'\u0160'},
        {GB2312_CHARSET, 936, "A\xD6\xD0", "A\u4E2D", u'\u4E2D'},
        {GREEK_CHARSET, 1253, "A\xC1", "A\u0391", u'\u0391'},
        {HANGUL_CHARSET, 949, "A\xB0\xA1", "A\uAC00", u'\uAC00'},
        {RUSSIAN_CHARSET, 1251, "A\xC0", "A\u0410", u'\u0410'},
        {SHIFTJIS_CHARSET, 932, "A\x82\xA0", "A\u3042", u'\u3042'},
        {TURKISH_CHARSET, 1254, "A\xD0", "A\u011E", u'\u011E'},
        {VIETNAMESE_CHARSET, 1258, "A\xD0", "A\u0110", u'\u0110'},
        {JOHAB_CHARSET, 1361, "A\x88\x61", "A\uAC00", u'\uAC00'},
        {ARABIC_CHARSET, 1256, "A\xC7", "A\u0627", u'\u0627'},
        {HEBREW_CHARSET, 1255, "A\xE0", "A\u05D0", u'\u05D0'},
        {THAI_CHARSET, 874, "A\xA1", "A\u0E01", u'\u0E01'},
        {MAC_CHARSET, CP_MACROMAN, "A\x80", "A\u00C4", u'\u00C4'},
        {OEM_CHARSET, 437, "A\x80", "A\u00C7", u'\u00C7'},
        {SYMBOL_CHARSET, CP_LATIN1, "A\xE9", "A\u00E9", u'\u00E9'},
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(int(c.charset));
        CHARSETINFO info{};
        // A failed lookup ends the test here, since the conversions below need the code page it
        // fills in.
        ASSERT_TRUE(TranslateCharsetInfo(c.charset, &info, TCI_SRCCHARSET));
        EXPECT_EQ(info.ciACP, c.codePage);
        // The conversion uses the code page just looked up, not the one in the table, so both
        // steps are tested together.
        EXPECT_EQ(multiByteToUtf8(info.ciACP, c.sample), c.utf8);
        EXPECT_EQ(multiByteToWide(info.ciACP, c.sample), (std::u16string{u'A', c.wide}));
    }
    CHARSETINFO info{};
    EXPECT_FALSE(TranslateCharsetInfo(99, &info, TCI_SRCCHARSET));
}

TEST(CodePage, MultiByteToWideCharFollowsThePlatformCall)
{
    WCHAR buffer[8] = {};
    // A length of -1 means the text runs to its NUL, and a zero-sized buffer only asks for the
    // size: three letters plus the NUL make 4.
    EXPECT_EQ(MultiByteToWideChar(1251, 0, "\xCF\xF0\xE8", -1, nullptr, 0), 4) << "the NUL counts";
    EXPECT_EQ(MultiByteToWideChar(1251, 0, "\xCF\xF0\xE8", -1, buffer, 8), 4);
    EXPECT_EQ(std::u16string(buffer), u"\u041F\u0440\u0438");
    // With an explicit length no NUL is added, so "abc" needs 3 places and 2 are too few.
    EXPECT_EQ(MultiByteToWideChar(1251, 0, "abc", 3, buffer, 2), 0) << "buffer too small";
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "abc", 3, buffer, 8), 0) << "unknown code page";
    // A truncated double-byte sequence becomes one replacement character.
    EXPECT_EQ(multiByteToWide(932, "a\x82"), u"a\uFFFD");
}

} // namespace
