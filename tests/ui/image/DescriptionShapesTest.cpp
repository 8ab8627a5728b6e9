// psdgen's shapes (box, disc, ring, ticks, glyphs): the pixels a layer gets,
// pinned on the edge rows and columns of each shape, blending over a fill,
// and the errors naming the description's line; every demo description
// read with each line end.
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The one layer of a 20 x 20 layer description with the items given.
struct Pixels {
    psdgen::Layer layer;
    int at(int channel, int x, int y) const
    {
        for (const psdgen::Channel& c : layer.channels)
            if (c.id == channel)
                return c.plane.at(std::size_t((y - layer.top) * layer.width() + (x - layer.left)));
        return -1;
    }
    int alpha(int x, int y) const { return at(-1, x, y); }
};

Pixels draw(const std::string& items, const std::string& fill = "")
{
    const std::string text = "image 40 40\nlayer l\n  rect 0 0 20 20\n" + fill + items + "end\n";
    const psdgen::Document d = psdgen::parseDescription(text, "shapes.psdgen");
    EXPECT_EQ(d.layers.size(), 1u);
    return Pixels{d.layers.at(0)};
}

TEST(DescriptionShapes, EdgesOfEachShapeLandOnTheirPixels)
{
    // A disc of radius 5 about (10, 10): rows 5 and 14, columns 5 and 14
    // are its edges through the middle; a corner of its square stays clear.
    const Pixels disc = draw("  disc 10 10 5 255 0 0\n");
    for (const auto& [x, y] : {std::pair{10, 5}, std::pair{10, 14}, std::pair{5, 10}, std::pair{14, 10}}) {
        EXPECT_EQ(disc.alpha(x, y), 255) << x << ", " << y;
        EXPECT_EQ(disc.at(0, x, y), 255) << x << ", " << y;
    }
    for (const auto& [x, y] : {std::pair{10, 4}, std::pair{10, 15}, std::pair{4, 10}, std::pair{15, 10}, std::pair{5, 5}})
        EXPECT_EQ(disc.alpha(x, y), 0) << x << ", " << y;
    // A pixel the rim crosses is partly covered.
    EXPECT_GT(disc.alpha(12, 5), 0);
    EXPECT_LT(disc.alpha(12, 5), 255);

    // A ring of 3 to 5: the hole's middle is clear, the band is not.
    const Pixels ring = draw("  ring 10 10 3 5 0 255 0\n");
    EXPECT_EQ(ring.alpha(10, 10), 0);
    EXPECT_EQ(ring.alpha(10, 6), 255);
    EXPECT_EQ(ring.alpha(10, 8), 0);
    EXPECT_EQ(ring.alpha(10, 5), 255);

    // One tick pointing right (90 degrees clockwise from up), radius 2 to
    // 6, 2 wide: columns 12-15 of rows 9 and 10.
    const Pixels tick = draw("  ticks 10 10 2 6 2 90 90 1 255 255 255\n");
    for (int x = 12; x <= 15; ++x)
        for (int y = 9; y <= 10; ++y)
            EXPECT_EQ(tick.alpha(x, y), 255) << x << ", " << y;
    for (const auto& [x, y] : {std::pair{11, 10}, std::pair{16, 10}, std::pair{13, 8}, std::pair{13, 11}, std::pair{7, 10}})
        EXPECT_EQ(tick.alpha(x, y), 0) << x << ", " << y;
    // Four ticks from 0 to 270: up, right, down, left.
    const Pixels four = draw("  ticks 10 10 2 6 2 0 270 4 255 255 255\n");
    for (const auto& [x, y] : {std::pair{10, 5}, std::pair{13, 10}, std::pair{10, 13}, std::pair{5, 10}})
        EXPECT_EQ(four.alpha(x, y), 255) << x << ", " << y;
    EXPECT_EQ(four.alpha(13, 7), 0);

    // "1" in cells of 2 centred on (10, 10): 6 x 10 pixels from (7, 5); its
    // foot is the full bottom row, its stem the middle column.
    const Pixels one = draw("  glyphs 10 10 2 \"1\" 255 255 255\n");
    for (int x = 7; x <= 12; ++x) {
        EXPECT_EQ(one.alpha(x, 13), 255) << x;
        EXPECT_EQ(one.alpha(x, 14), 255) << x;
    }
    EXPECT_EQ(one.alpha(6, 14), 0);
    EXPECT_EQ(one.alpha(13, 14), 0);
    EXPECT_EQ(one.alpha(9, 5), 255);
    EXPECT_EQ(one.alpha(9, 4), 0);
    EXPECT_EQ(one.alpha(7, 5), 0) << "the top row holds the stem only";
    EXPECT_EQ(one.alpha(9, 15), 0);

    // A box takes whole pixels: rows 2-3, columns 4-7.
    const Pixels box = draw("  box 2 4 4 8 255 255 255\n");
    EXPECT_EQ(box.alpha(4, 2), 255);
    EXPECT_EQ(box.alpha(7, 3), 255);
    EXPECT_EQ(box.alpha(3, 2), 0);
    EXPECT_EQ(box.alpha(8, 2), 0);
    EXPECT_EQ(box.alpha(4, 1), 0);
    EXPECT_EQ(box.alpha(4, 4), 0);
}

// "m" is five columns wide, so that its three stems stand apart: "1m" in
// cells of 1 centred on (10, 10) is 9 columns from x 6 (the "1", a clear
// column, the "m" at 10-14) and rows 8-12; the "m" is a bar across its
// first four columns on row 9 over stems at columns 10, 12 and 14.
TEST(DescriptionShapes, TheMStandsOnThreeStemsAndWidensItsLine)
{
    const Pixels p = draw("  glyphs 10 10 1 \"1m\" 255 255 255\n");
    for (int x = 6; x <= 8; ++x)
        EXPECT_EQ(p.alpha(x, 12), 255) << "the foot of the 1 at " << x;
    EXPECT_EQ(p.alpha(5, 12), 0);
    EXPECT_EQ(p.alpha(9, 12), 0) << "the column between";
    for (int x = 10; x <= 13; ++x)
        EXPECT_EQ(p.alpha(x, 9), 255) << "the bar at " << x;
    EXPECT_EQ(p.alpha(14, 9), 0);
    for (int y = 10; y <= 12; ++y) {
        for (int x : {10, 12, 14})
            EXPECT_EQ(p.alpha(x, y), 255) << "a stem at " << x << ", " << y;
        for (int x : {11, 13, 15})
            EXPECT_EQ(p.alpha(x, y), 0) << "clear at " << x << ", " << y;
    }
    for (int x = 10; x <= 14; ++x) {
        EXPECT_EQ(p.alpha(x, 8), 0) << "the top row is clear at " << x;
        EXPECT_EQ(p.alpha(x, 13), 0) << "below the stems at " << x;
    }
}

TEST(DescriptionShapes, ShapesBlendOverTheFillInTheirOrder)
{
    // Half-transparent red over opaque blue, then a white box over both.
    const Pixels p = draw("  disc 10 10 5 255 0 0 128\n  box 0 0 2 2 255 255 255\n", "  fill 0 0 255\n");
    EXPECT_EQ(p.alpha(10, 10), 255);
    EXPECT_EQ(p.at(0, 10, 10), 128);
    EXPECT_EQ(p.at(2, 10, 10), 127);
    EXPECT_EQ(p.at(2, 18, 18), 255) << "the fill where no shape is";
    EXPECT_EQ(p.at(1, 1, 1), 255) << "the box drawn last";
    // Without a fill and a shape, the layer is clear with a transparency
    // channel.
    const Pixels clear = draw("  disc 3 3 1 255 0 0\n");
    EXPECT_EQ(clear.alpha(15, 15), 0);
}

TEST(DescriptionShapes, BadShapesNameTheLine)
{
    const struct {
        const char* items;
        const char* message;
    } cases[] = {
        {"  glyphs 10 10 2 \"Q\" 255 255 255\n", "shapes.psdgen:4: no glyph for \"Q\""},
        {"  ticks 10 10 2 6 2 0 90 0 255 255 255\n", "shapes.psdgen:4: ticks need a count of at least 1"},
        {"  glyphs 10 10 0 \"1\" 255 255 255\n", "shapes.psdgen:4: glyphs need a cell size of at least 1"},
        {"  disc 10 10 5 255 0\n", "shapes.psdgen:4: missing value after \"disc\""},
        {"  ring 10 10 3 5 300 0 0\n", "shapes.psdgen:4: \"300\" is not 0..255"},
    };
    for (const auto& c : cases) {
        try {
            draw(c.items);
            ADD_FAILURE() << c.items;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

std::string withLineEnds(const std::string& text, const std::string& end)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? end : std::string(1, c);
    return out;
}

std::string descriptionError(const std::string& text)
{
    try {
        psdgen::parseDescription(text, "d.psdgen");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(DescriptionLineEnds, EachLineEndEndsOneLine)
{
    std::vector<std::filesystem::path> descriptions;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(BRAK_DEMO_DATA_DIR))
        if (entry.path().extension() == ".psdgen")
            descriptions.push_back(entry.path());
    std::sort(descriptions.begin(), descriptions.end());
    ASSERT_FALSE(descriptions.empty());
    for (const auto& path : descriptions) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_EQ(text.str().find('\r'), std::string::npos) << "the demo descriptions end their lines with LF";
        const psdgen::Bytes lf = psdgen::write(psdgen::parseDescription(text.str(), path.filename().string()));
        for (const std::string end : {"\r\n", "\r"}) {
            SCOPED_TRACE(end == "\r" ? "CR" : "CR LF");
            EXPECT_EQ(psdgen::write(psdgen::parseDescription(withLineEnds(text.str(), end), path.filename().string())),
                      lf);
        }
    }
    // A comment line and an empty one before the bad line; mixed ends count
    // one line each.
    for (const std::string end : {"\n", "\r\n", "\r"})
        EXPECT_EQ(descriptionError(withLineEnds("# c\nimage 40 40\n\nlayer l\n  rect 0 0 20 20\n  disc 1 1\nend\n", end)),
                  "d.psdgen:6: missing value after \"disc\"");
    EXPECT_EQ(descriptionError("image 40 40\r\n\rlayer l\n\r  rect 0 0 20 20\r  disc 1 1\rend\r"),
              "d.psdgen:6: missing value after \"disc\"");
}

} // namespace
