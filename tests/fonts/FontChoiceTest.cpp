// The font backend under the test fonts (TestFonts.h): the families the
// game asks for resolve first to fonts that cannot draw digits.
#include "TestFonts.h"
#include "UnusableFonts.h"

#include "platform/gdi/FontBackend.h"
#include "platform/gdi/Gdi.h"
#include "platform/win32/CodePage.h"
#include "support/ErrorLogCapture.h"
#include "support/StandardErrorCapture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The grey bitmap of c in a font of face, 32 pixels to the em, as text is drawn.
std::vector<std::uint8_t> glyphBits(const char* face, UINT c)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(-32, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, OUT_TT_ONLY_PRECIS, 0, ANTIALIASED_QUALITY, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    GLYPHMETRICS m{};
    std::vector<std::uint8_t> bits;
    const DWORD size = GetGlyphOutlineA(dc, c, GGO_GRAY8_BITMAP, &m, 0, nullptr, &kIdentity);
    if (size != GDI_ERROR && size > 0) {
        bits.assign(size, 0);
        if (GetGlyphOutlineA(dc, c, GGO_GRAY8_BITMAP, &m, size, bits.data(), &kIdentity) == GDI_ERROR)
            bits.clear();
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return bits;
}

std::string faceFamily(const char* family, int weight = 400)
{
    Brak::gdi::CFontRequest request;
    request.family = family;
    request.weight = weight;
    request.height = -32;
    const auto font = Brak::gdi::openFont(request);
    return font && font->face()->family_name ? font->face()->family_name : "(none)";
}

TEST(FontChoice, TheGameFamiliesDrawDigitsThoughTheirFirstFontHasNone)
{
    fonttest::useTestFonts();
    testsupport::ErrorLogCapture log;
    testsupport::StandardErrorCapture terminal("font-choice");
    // The score is "100": the HUD's score texts ask for Impact.
    const std::vector<std::uint8_t> one = glyphBits("DejaVu Sans", '1');
    const std::vector<std::uint8_t> zero = glyphBits("DejaVu Sans", '0');
    ASSERT_FALSE(one.empty());
    ASSERT_FALSE(zero.empty());
    ASSERT_NE(one, zero);
    struct Case {
        const char* family;
        int weight;
    };
    for (const Case& c : {Case{"Impact", 400}, Case{"Tahoma", 400}, Case{"Arial", 700}, Case{"Courier", 400}}) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(faceFamily(c.family, c.weight), "DejaVu Sans");
        if (c.weight == 400) {
            EXPECT_TRUE(glyphBits(c.family, '1') == one) << "1 is not the digit";
            EXPECT_TRUE(glyphBits(c.family, '0') == zero) << "0 is not the digit";
        }
    }
    // A face that has them all says nothing.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(terminal.text(), "");
}

TEST(FontChoice, AFontWithoutDigitsIsNotTakenEvenByItsOwnName)
{
    fonttest::useTestFonts();
    EXPECT_EQ(faceFamily("DejaVu Sans"), "DejaVu Sans");
    EXPECT_EQ(faceFamily("Dingbat Fixture"), "DejaVu Sans");
    EXPECT_EQ(faceFamily("Digitless Fixture"), "DejaVu Sans");
}

// Each in a process of its own with its own configuration (the backend
// reads it once): the error log and the terminal name the family once.
TEST(FontChoiceDeathTest, WithoutAFontThatHasThemTheFamilyIsNamedOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failures = 0;
            {
                testsupport::TempDir dir;
                fonttest::useFonts(dir, true, false);
                testsupport::ErrorLogCapture log;
                // The digitless font misses fewer than the dingbat one.
                failures += faceFamily("Impact") != "Digitless Fixture";
                failures += faceFamily("Impact", 700) != "Digitless Fixture";
                failures += faceFamily("Impact") != "Digitless Fixture";
                failures += faceFamily("Tahoma") != "Digitless Fixture";
                failures += log.messages() !=
                            "No installed font has the letters and digits of the font \"Impact\": its text is drawn in "
                            "\"Digitless Fixture\", which lacks some of them\r\n"
                            "No installed font has the letters and digits of the font \"Tahoma\": its text is drawn in "
                            "\"Digitless Fixture\", which lacks some of them\r\n";
            }
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0),
        "^No installed font has the letters and digits of the font \"Impact\": its text is drawn in \"Digitless "
        "Fixture\", which lacks some of them\n"
        "No installed font has the letters and digits of the font \"Tahoma\"[^\n]*\n$");
}

TEST(FontChoiceDeathTest, WithNoFontAtAllTheFamilyIsNamedOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failures = 0;
            {
                testsupport::TempDir dir;
                fonttest::useFonts(dir, false, false);
                testsupport::ErrorLogCapture log;
                failures += faceFamily("Arial") != "(none)";
                failures += faceFamily("Arial", 700) != "(none)";
                failures += log.messages() != "No installed font can draw the font \"Arial\": its text is not drawn\r\n";
            }
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "^No installed font can draw the font \"Arial\": its text is not drawn\n$");
}

// Missing, empty, garbled or cut files, and glyphs that do not load, draw
// nothing or are huge: no font is taken and the family is named as one no
// font draws.
TEST(FontChoiceDeathTest, NoFontOfAnUnusableSetIsTaken)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const fonttest::CUnusableFontSet& set : fonttest::unusableFontSets()) {
        SCOPED_TRACE(set.name);
        EXPECT_EXIT(
            {
                int failures = 0;
                {
                    testsupport::TempDir dir;
                    ::setenv("FONTCONFIG_FILE", fonttest::writeFontSet(dir.path(), set).c_str(), 1);
                    testsupport::ErrorLogCapture log;
                    failures += faceFamily("Arial") != "(none)";
                    failures += faceFamily("Impact", 700) != "(none)";
                    failures += log.messages() != "No installed font can draw the font \"Arial\": its text is not drawn\r\n"
                                              "No installed font can draw the font \"Impact\": its text is not drawn\r\n";
                }
                std::exit(failures);
            },
            ::testing::ExitedWithCode(0), "^No installed font can draw the font \"Arial\"[^\n]*\nNo installed[^\n]*\n$");
    }
}

// DejaVu Sans with fewer units to the em: each glyph is 2048 / units times
// its size. Within four ems a letter is drawn; beyond, the face is left out
// as one that cannot draw, before any glyph of it is drawn.
TEST(FontChoiceDeathTest, AFaceWhoseUnitsMakeItsGlyphsHugeIsLeftOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::ifstream in(BRAK_DEJAVU_SANS, std::ios::binary);
    const std::string dejaVu((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(dejaVu.size(), 100000u);
    struct Case {
        std::uint16_t unitsPerEm;
        bool drawn;
    };
    for (const Case& c : {Case{2048, true}, Case{1024, true}, Case{256, false}, Case{16, false}}) {
        SCOPED_TRACE(c.unitsPerEm);
        const std::string patched = fontfixture::withUnitsPerEm(dejaVu, c.unitsPerEm);
        ASSERT_FALSE(patched.empty());
        EXPECT_EXIT(
            {
                int failures = 0;
                {
                    testsupport::TempDir dir;
                    // The configuration of a set without files, over the folder
                    // that holds the patched copy.
                    dir.write("fonts/DejaVuSans.ttf", patched);
                    const fonttest::CUnusableFontSet none = fonttest::unusableFontSets().front();
                    ::setenv("FONTCONFIG_FILE", fonttest::writeFontSet(dir.path(), none).c_str(), 1);
                    testsupport::ErrorLogCapture log;
                    const std::string family = faceFamily("DejaVu Sans");
                    const std::string expected = c.drawn ? "" : "No installed font can draw the font \"DejaVu Sans\": its text is not drawn\r\n";
                    if (family != (c.drawn ? "DejaVu Sans" : "(none)") || log.messages() != expected) {
                        std::fprintf(stderr, "family %s, log \"%s\"\n", family.c_str(), log.messages().c_str());
                        ++failures;
                    }
                }
                std::exit(failures);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
