// hudview in-process on the built demo game folder: its wrong command
// lines, a folder without the HUD images, and the full and light panels'
// shots, the dial's units and the bonus icons.
#include "support/PngPicture.h"
#include "support/TempDir.h"
#include "tools/hudview/HudView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CResult {
    int code;
    std::string out;
    std::string err;
};

CResult runHudView(std::vector<std::string> args)
{
    args.insert(args.begin(), "hudview");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = hudview::run(int(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

TEST(HudView, WrongCommandLinesGiveTheUsageAndStatus2)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus"},
        {BRAK_GAME_DIR, "--speed"},
        {BRAK_GAME_DIR, "--speed", "-5"},
        {BRAK_GAME_DIR, "--altitude", "high"},
        {BRAK_GAME_DIR, "--heading", "nan"},
        {BRAK_GAME_DIR, "--progress", "1.5"},
        {BRAK_GAME_DIR, "--frames", "0"},
        {BRAK_GAME_DIR, "--frames", "2.5"},
        {BRAK_GAME_DIR, "--light", "--light"},
        {BRAK_GAME_DIR, "--shot", "a.png", "--shot", "b.png"},
        {BRAK_GAME_DIR, "extra"},
    };
    for (const auto& args : cases) {
        const CResult r = runHudView(args);
        EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args.back());
        EXPECT_NE(r.err.find("usage: hudview"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const hudview::COptions o = hudview::parseOptions(
        {"game", "--speed", "500", "--altitude", "1500", "--heading", "90", "--progress", "0.5", "--light", "--frames",
         "3", "--shot", "x.png"});
    EXPECT_EQ(o.speed, 500.0f);
    EXPECT_EQ(o.altitude, 1500.0f);
    EXPECT_EQ(o.heading, 90.0f);
    EXPECT_EQ(o.progress, 0.5f);
    EXPECT_TRUE(o.light);
    EXPECT_EQ(o.frames, 3);
    EXPECT_EQ(o.shot, "x.png");
}

TEST(HudView, AFolderWithoutTheHudImagesNamesTheFile)
{
    testsupport::TempDir dir;
    dir.write("Media/locale/strings.txt", "AppTitle \"x\"\n");
    const std::string shot = (dir.path() / "hud.png").string();
    const CResult r = runHudView({dir.path().string(), "--shot", shot});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ui/game/gameinterface.psd"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(shot));
}

TEST(HudView, FullAndLightShotsDifferInsideThePanel)
{
    testsupport::TempDir dir;
    const std::string full = (dir.path() / "full.png").string(), light = (dir.path() / "light.png").string();
    const CResult a = runHudView({BRAK_GAME_DIR, "--speed", "500", "--altitude", "1500", "--shot", full});
    ASSERT_EQ(a.code, 0) << a.err;
    const CResult b = runHudView({BRAK_GAME_DIR, "--speed", "500", "--altitude", "1500", "--light", "--shot", light});
    ASSERT_EQ(b.code, 0) << b.err;
    const testsupport::PngPicture p = testsupport::readPng(full), q = testsupport::readPng(light);
    ASSERT_EQ(p.width, 1024u);
    ASSERT_EQ(p.height, 768u);
    ASSERT_EQ(q.width, 1024u);
    // The full panel's dial and bars (x 20..384, y 570..748) are gone on
    // the light one.
    int differ = 0;
    for (unsigned y = 570; y < 748; y += 4)
        for (unsigned x = 20; x < 384; x += 4)
            differ += std::memcmp(p.at(x, y), q.at(x, y), 3) != 0;
    EXPECT_GT(differ, 100);
    // The radar (x 800..1000, y 540..740) is the same on both.
    int same = 0, all = 0;
    for (unsigned y = 545; y < 735; y += 5)
        for (unsigned x = 805; x < 995; x += 5, ++all)
            same += std::memcmp(p.at(x, y), q.at(x, y), 3) == 0;
    EXPECT_EQ(same, all);
}

// The radar's compass is a round card that turns about its centre: at any
// heading the corners of its 200 x 200 layer (x 800..999, y 540..739) show
// the background, the rim (radius 96..99 about (900, 640)) is drawn where it
// crosses the axes, and nothing of it runs past the layer's edges.
TEST(HudView, TheCompassStaysRoundAtEveryHeading)
{
    testsupport::TempDir dir;
    const std::uint8_t background[3] = {0x30, 0x40, 0x50};
    const auto isBackground = [&](const std::uint8_t* c) {
        return std::abs(c[0] - background[0]) <= 2 && std::abs(c[1] - background[1]) <= 2 &&
               std::abs(c[2] - background[2]) <= 2;
    };
    for (const char* heading : {"0", "45", "100"}) {
        SCOPED_TRACE(heading);
        const std::string shot = (dir.path() / (std::string("h") + heading + ".png")).string();
        const CResult r = runHudView({BRAK_GAME_DIR, "--heading", heading, "--light", "--shot", shot});
        ASSERT_EQ(r.code, 0) << r.err;
        const testsupport::PngPicture p = testsupport::readPng(shot);
        for (const auto& [x, y] : {std::pair{803u, 543u}, std::pair{996u, 543u}, std::pair{803u, 736u},
                                   std::pair{996u, 736u}, std::pair{826u, 566u}, std::pair{974u, 714u}})
            EXPECT_TRUE(isBackground(p.at(x, y))) << "corner " << x << ", " << y;
        // The rim on the axes, and the background just past it.
        for (const auto& [x, y] : {std::pair{900u, 739u}, std::pair{802u, 640u}, std::pair{998u, 640u}})
            EXPECT_FALSE(isBackground(p.at(x, y))) << "rim " << x << ", " << y;
        for (unsigned x = 1001; x < 1024; ++x)
            EXPECT_TRUE(isBackground(p.at(x, 640))) << "right of the card at " << x;
        for (unsigned y = 741; y < 768; ++y)
            EXPECT_TRUE(isBackground(p.at(900, y))) << "below the card at " << y;
    }
}

} // namespace

namespace {

// The dial's height legend stands in two lines of yellow glyphs on the
// face under the hub (x 40..140; rows 709..719 and 723..733 of the image,
// a layer drawn a row low), each ending in its unit "m". Read from the
// shot, that last glyph (the glyphs stand two columns apart) stands on
// three stems joined along its top, as an "m" does.
TEST(HudView, TheDialsHeightUnitsRead)
{
    testsupport::TempDir dir;
    const std::string shot = (dir.path() / "dial.png").string();
    const CResult r = runHudView({BRAK_GAME_DIR, "--speed", "500", "--altitude", "1500", "--shot", shot});
    ASSERT_EQ(r.code, 0) << r.err;
    const testsupport::PngPicture p = testsupport::readPng(shot);
    ASSERT_EQ(p.width, 1024u);
    const auto yellow = [&](unsigned x, unsigned y) {
        const std::uint8_t* c = p.at(x, y);
        return c[0] >= 180 && c[1] >= 130 && c[2] <= 120;
    };
    for (const auto& [top, bottom] : {std::pair{709u, 720u}, std::pair{723u, 734u}}) {
        SCOPED_TRACE(top);
        const auto inkAt = [&](unsigned x) {
            for (unsigned y = top; y <= bottom; ++y)
                if (yellow(x, y))
                    return true;
            return false;
        };
        unsigned right = 140;
        while (right > 40 && !inkAt(right))
            --right;
        ASSERT_GT(right, 40u) << "no legend";
        unsigned left = right;
        while (left > 41 && (inkAt(left - 1) || inkAt(left - 2)))
            --left;
        // The glyph's first and last rows, and the runs of ink across each.
        unsigned first = bottom + 1, last = top;
        for (unsigned y = top; y <= bottom; ++y)
            for (unsigned x = left; x <= right; ++x)
                if (yellow(x, y)) {
                    first = std::min(first, y);
                    last = std::max(last, y);
                }
        ASSERT_LT(first, last);
        const auto runs = [&](unsigned y) {
            int n = 0;
            for (unsigned x = left; x <= right; ++x)
                n += yellow(x, y) && (x == left || !yellow(x - 1, y)) ? 1 : 0;
            return n;
        };
        EXPECT_EQ(runs(last), 3) << "stems of the glyph at x " << left << ".." << right;
        EXPECT_EQ(runs(first), 1) << "its top";
        EXPECT_GE(right - left + 1, 9u) << "wide enough for three stems";
    }
}

// Every bonus counter of hudview's scene shows its kind's icon: the four
// icons of a panel (the full panel's in 30 x 24 boxes at x 570, 630, 690,
// 750, y 706; the light panel's 24 x 20 at x 832, 877, 922, 967, y 64) are
// drawn, and no two look alike.
TEST(HudView, EachBonusCounterShowsItsKindsIcon)
{
    testsupport::TempDir dir;
    const struct {
        bool light;
        unsigned xs[4];
        unsigned y, width, height;
    } panels[] = {{false, {570, 630, 690, 750}, 706, 30, 24}, {true, {832, 877, 922, 967}, 64, 24, 20}};
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.light ? "light" : "full");
        const std::string shot = (dir.path() / (panel.light ? "light.png" : "full.png")).string();
        std::vector<std::string> args = {BRAK_GAME_DIR, "--shot", shot};
        if (panel.light)
            args.push_back("--light");
        const CResult r = runHudView(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const testsupport::PngPicture p = testsupport::readPng(shot);
        ASSERT_EQ(p.width, 1024u);
        std::vector<std::vector<std::uint8_t>> icons;
        for (unsigned left : panel.xs) {
            // A layer draws a row low.
            std::vector<std::uint8_t> pixels;
            int bright = 0;
            for (unsigned y = panel.y + 1; y <= panel.y + panel.height; ++y)
                for (unsigned x = left; x < left + panel.width; ++x) {
                    pixels.insert(pixels.end(), p.at(x, y), p.at(x, y) + 3);
                    bright += std::max({p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]}) >= 100 ? 1 : 0;
                }
            EXPECT_GT(bright, int(panel.width * panel.height) / 8) << "the icon at x " << left;
            for (std::size_t k = 0; k < icons.size(); ++k)
                EXPECT_NE(icons[k], pixels) << "x " << left << " looks like x " << panel.xs[k];
            icons.push_back(std::move(pixels));
        }
    }
}

} // namespace
