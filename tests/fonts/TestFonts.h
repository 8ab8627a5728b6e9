// A fontconfig configuration of the tests' own, in which the families the
// game asks for resolve first to fonts that cannot draw digits: one without
// them, one that maps them to symbols as a dingbat font does. The programs
// that use it are their own: the font backend reads the configuration once.
#pragma once

#include "FixtureFonts.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fonttest {

// Impact goes through the generic "fantasy" to the dingbat font, as the
// system configurations send it; the others are sent to a fixture directly.
inline constexpr const char* kAliases = R"(
  <alias><family>Impact</family><default><family>fantasy</family></default></alias>
  <alias><family>fantasy</family><prefer><family>Dingbat Fixture</family></prefer></alias>
  <alias><family>Tahoma</family><prefer><family>Digitless Fixture</family></prefer></alias>
  <alias><family>Arial</family><prefer><family>Dingbat Fixture</family></prefer></alias>
  <alias><family>Courier</family><prefer><family>Digitless Fixture</family></prefer></alias>
)";

// Writes the fixture fonts and DejaVu Sans, as asked, to a folder of dir with
// a configuration listing them, and points fontconfig at it.
inline void useFonts(const testsupport::TempDir& dir, bool withFixtures, bool withDejaVu)
{
    const std::filesystem::path fonts = dir.path() / "fonts";
    std::filesystem::create_directories(fonts);
    if (withFixtures) {
        dir.write("fonts/dingbat.ttf", fontfixture::buildFont({"Dingbat Fixture", fontfixture::latinCharacters(), true}));
        dir.write("fonts/digitless.ttf", fontfixture::buildFont({"Digitless Fixture", fontfixture::latinCharacters("0123456789"), false}));
    }
    if (withDejaVu)
        std::filesystem::copy_file(BRAK_DEJAVU_SANS, fonts / "DejaVuSans.ttf");
    const std::string config = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n  <dir>" +
                               fonts.string() + "</dir>\n  <cachedir>" + (dir.path() / "cache").string() + "</cachedir>\n" +
                               kAliases + "</fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", dir.write("fonts.conf", config).c_str(), 1);
}

// The fixtures and DejaVu Sans, for the life of the program.
inline void useTestFonts()
{
    static testsupport::TempDir dir;
    static const bool made = (useFonts(dir, true, true), true);
    (void)made;
}

} // namespace fonttest
