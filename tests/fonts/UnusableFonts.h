// Sets of fonts none of which can draw text, as a user may have them when
// the fonts are missing or damaged, each written with a fontconfig
// configuration that lists only it.
#pragma once

#include "FixtureFonts.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fonttest {

// A set of fonts none of which can draw text: what a user may have when the
// fonts are missing or damaged.
struct CUnusableFontSet {
    const char* name;
    // The files, by name, and their bytes.
    std::vector<std::pair<std::string, std::string>> (*files)();
};

// The box font of the fixtures with its letters and digits.
inline std::string latinFixture(fontfixture::EGlyphs glyphs, std::uint16_t unitsPerEm = 1000)
{
    return fontfixture::buildFont({"Broken Fixture", fontfixture::latinCharacters(), false, glyphs, unitsPerEm});
}

inline const std::vector<CUnusableFontSet>& unusableFontSets()
{
    static const std::vector<CUnusableFontSet> sets = {
        {"none", [] { return std::vector<std::pair<std::string, std::string>>{}; }},
        {"empty", [] { return std::vector<std::pair<std::string, std::string>>{{"empty.ttf", ""}}; }},
        {"random",
         [] {
             std::string bytes;
             std::uint32_t x = 12345;
             for (int i = 0; i < 40000; ++i) {
                 x = x * 1103515245u + 12345u;
                 bytes += char(x >> 24);
             }
             return std::vector<std::pair<std::string, std::string>>{{"random.ttf", bytes}};
         }},
        // Cut inside its glyph outlines, after the tables fontconfig reads.
        {"cut",
         [] {
             const std::string whole = latinFixture(fontfixture::EGlyphs::Boxes);
             return std::vector<std::pair<std::string, std::string>>{{"cut.ttf", whole.substr(0, whole.size() * 2 / 3)}};
         }},
        {"unloadable-glyphs",
         [] {
             return std::vector<std::pair<std::string, std::string>>{
                 {"unloadable.ttf", latinFixture(fontfixture::EGlyphs::Unloadable)}};
         }},
        {"inkless-glyphs",
         [] {
             return std::vector<std::pair<std::string, std::string>>{
                 {"inkless.ttf", latinFixture(fontfixture::EGlyphs::Inkless)}};
         }},
        // 16 units to the em: every box is 44 ems high.
        {"huge-glyphs",
         [] {
             return std::vector<std::pair<std::string, std::string>>{
                 {"huge.ttf", latinFixture(fontfixture::EGlyphs::Boxes, 16)}};
         }},
    };
    return sets;
}

// Writes the fonts of set to a folder of dir with a configuration listing
// only them; returns the configuration's path.
inline std::string writeFontSet(const std::filesystem::path& dir, const CUnusableFontSet& set)
{
    const std::filesystem::path fonts = dir / "fonts";
    std::filesystem::create_directories(fonts);
    for (const auto& [name, bytes] : set.files()) {
        std::ofstream out(fonts / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string config = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n  <dir>" +
                               fonts.string() + "</dir>\n  <cachedir>" + (dir / "cache").string() +
                               "</cachedir>\n</fontconfig>\n";
    const std::filesystem::path file = dir / "fonts.conf";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << config;
    return file.string();
}

} // namespace fonttest
