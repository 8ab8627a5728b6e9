// skyshot end to end: the sky test game folder (tests/data/skygame with the
// demo sky effects) drawn into a PNG that matches its reference, and the
// answers to bad arguments and files.
#include "support/TempDir.h"
#include "tools/demodata/DemoSky.h"
#include "tools/skyshot/SkyShot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

struct CResult {
    int code;
    std::string out;
    std::string err;
};

CResult runSkyshot(std::initializer_list<std::string> args)
{
    std::vector<std::string> words{"skyshot"};
    words.insert(words.end(), args);
    std::vector<const char*> argv;
    for (const auto& w : words)
        argv.push_back(w.c_str());
    std::ostringstream out, err;
    const int code = skyshot::run(int(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct CShot {
    unsigned width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

CShot readShot(const std::string& png)
{
    CShot shot;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        ADD_FAILURE() << "no PNG";
        return shot;
    }
    image.format = PNG_FORMAT_BGRA;
    shot.width = image.width;
    shot.height = image.height;
    shot.pixels.resize(std::size_t(image.width) * image.height);
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, shot.pixels.data(), 0, nullptr));
    return shot;
}

class SkyShot : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::filesystem::path sky = std::filesystem::path(BRAK_TEST_SOURCE_DIR) / "data/skygame/Media/Sky";
        for (const auto& entry : std::filesystem::directory_iterator(sky))
            game.write("Media/Sky/" + entry.path().filename().string(), readFile(entry.path()));
        for (const char* effect : {"sky.fx", "cldFlat.fx", "cldPart.fx", "raindrop.fx"})
            game.write(std::string("Media/Sky/") + effect,
                readFile(std::filesystem::path(BRAK_DEMO_DATA_DIR) / "sky" / effect));
    }
    std::string path(const char* name) const { return (game.path() / name).string(); }

    testsupport::TempDir game;
};

} // namespace

TEST_F(SkyShot, DrawsTheSkyIntoAPngLikeItsReference)
{
    const CResult r = runSkyshot({game.path().string(), "--out", path("day.png"), "--weather", "clear", "--sun", "57.29578"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const CShot shot = readShot(readFile(path("day.png")));
    ASSERT_EQ(shot.width, 128u);
    ASSERT_EQ(shot.height, 96u);
    const CShot reference =
        readShot(readFile(std::filesystem::path(BRAK_TEST_SOURCE_DIR) / "data/sky/reference/clear_day.png"));
    ASSERT_EQ(reference.pixels.size(), shot.pixels.size());
    int differing = 0;
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
        int d = 0;
        for (int shift : {0, 8, 16})
            d += std::abs(int((shot.pixels[i] >> shift) & 0xFF) - int((reference.pixels[i] >> shift) & 0xFF));
        differing += d > 12 ? 1 : 0;
    }
    EXPECT_LE(differing, 128 * 96 / 100);

    // Another size, height and heading.
    const CResult wide = runSkyshot({game.path().string(), "--out", path("wide.png"), "--size", "64x32", "--height",
        "4000", "--heading", "90", "--weather", "overcast"});
    ASSERT_EQ(wide.code, 0) << wide.err;
    const CShot small = readShot(readFile(path("wide.png")));
    EXPECT_EQ(small.width, 64u);
    EXPECT_EQ(small.height, 32u);
}

TEST(DemoSkyShot, RainShowsBelowTheHorizonOverOvercast)
{
    // The demo game folder's sky: rain is overcast with streaks in front.
    testsupport::TempDir game;
    demodata::writeDemoSky(game.path() / "Media");
    for (const char* effect : {"sky.fx", "cldFlat.fx", "cldPart.fx", "raindrop.fx"})
        game.write(std::string("Media/Sky/") + effect, readFile(std::filesystem::path(BRAK_DEMO_DATA_DIR) / "sky" / effect));
    CShot shots[2];
    for (int i = 0; i < 2; ++i) {
        const char* weather = i == 0 ? "overcast" : "rain";
        const std::string out = (game.path() / (std::string(weather) + ".png")).string();
        const CResult r = runSkyshot({game.path().string(), "--out", out, "--weather", weather, "--size", "160x120"});
        ASSERT_EQ(r.code, 0) << r.err;
        shots[i] = readShot(readFile(out));
        ASSERT_EQ(shots[i].pixels.size(), 160u * 120u);
    }
    // Below the horizon (the lower half of a level view) the overcast is an
    // even haze; streaks change a good share of it, in both halves across.
    int changed[2] = {0, 0};
    for (unsigned y = 60; y < 120; ++y)
        for (unsigned x = 0; x < 160; ++x) {
            const std::uint32_t a = shots[0].pixels[y * 160 + x], b = shots[1].pixels[y * 160 + x];
            int d = 0;
            for (int shift : {0, 8, 16})
                d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
            changed[x < 80] += d > 8 ? 1 : 0;
        }
    EXPECT_GT(changed[0], 80 * 60 / 50);
    EXPECT_GT(changed[1], 80 * 60 / 50);
}

TEST_F(SkyShot, BadArgumentsAndFilesAreNamed)
{
    const std::string folder = game.path().string();
    const struct {
        std::initializer_list<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, 2, "usage"},
        {{folder}, 2, "--out FILE.png is required"},
        {{folder, "--out"}, 2, "--out needs a value"},
        {{folder, "--out", "x.png", "--size", "0x96"}, 2, "bad value for --size: \"0x96\""},
        {{folder, "--out", "x.png", "--size", "128"}, 2, "bad value for --size"},
        {{folder, "--out", "x.png", "--size", "99999x2"}, 2, "bad value for --size"},
        {{folder, "--out", "x.png", "--sun", "noon"}, 2, "bad value for --sun: \"noon\""},
        {{folder, "--out", "x.png", "--sun", "nan"}, 2, "bad value for --sun"},
        {{folder, "--out", "x.png", "--zoom", "2"}, 2, "unknown option --zoom"},
        {{(game.path() / "nowhere").string(), "--out", "x.png"}, 2, "has no Media"},
        {{folder, "--out", "x.png", "--sun", "180.5"}, 2, "bad value for --sun: \"180.5\""},
        {{folder, "--out", "x.png", "--sun", "-181"}, 2, "bad value for --sun"},
        // An unknown weather lists the ones the folder has.
        {{folder, "--out", path("x.png"), "--weather", "fog"}, 2,
            "no weather \"fog\" in sky/weather.txt; it has broken1, clear, linear, overcast, square, white\nusage"},
        {{folder, "--out", path("missing/folder/x.png")}, 1, "missing/folder/x.png"},
    };
    for (const auto& c : cases) {
        const CResult r = runSkyshot(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const CResult help = runSkyshot({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: skyshot"), std::string::npos);
}

TEST_F(SkyShot, AStarCatalogueErrorNamesTheCatalogue)
{
    // A NUL does not cut the text short: the error is at the bad word after it.
    game.write("Media/Sky/Zvezdy.dat", std::string("{\n\0\nbogus", 9));
    const CResult r = runSkyshot({game.path().string(), "--out", path("x.png"), "--size", "32x24"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Zvezdy.dat\", line 3"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("x.png")));
}
