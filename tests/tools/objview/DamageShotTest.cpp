// objview's bonus and wreck subjects shot as a process on the built demo
// game folder, counted by the colours of the demo models.
#include "support/PngPicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using CPicture = testsupport::PngPicture;
using testsupport::readPng;

// The 160x120 shot of subject after time seconds, empty when it failed.
CPicture shot(const std::string& subject, const std::string& time, const fs::path& out)
{
    const std::string command = std::string("'") + BRAK_OBJVIEW + "' shot '" + BRAK_GAME_DIR + "' '" + subject +
                                "' --size 160x120 --time " + time + " --out '" + out.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    return readPng(out);
}

// The demo bonus "as.scn" (0.9, 0.75, 0.1) lit, and blended half into the
// grey ground; the wreck's olive hull (lit to a light green) and its
// rust-red debris.
bool gold(int r, int, int b) { return r > 150 && b < 60; }
bool fadedGold(int r, int g, int b) { return r > g && g > b && r - b > 40 && b > 80; }
bool olive(int r, int g, int b) { return g > r + 15 && r > b + 30; }
bool rust(int r, int g, int b) { return r > 120 && r > g + 50 && r > b + 60; }

// Sky along the top row (unless smoke rises there), grey ground along the
// bottom one.
void expectSkyAndGround(const CPicture& p, bool sky = true)
{
    for (unsigned x = 0; x < p.width; ++x) {
        const std::uint8_t* top = p.at(x, 0);
        const std::uint8_t* bottom = p.at(x, p.height - 1);
        if (sky) {
            EXPECT_TRUE(top[2] > top[0] + 60 && top[2] > top[1] + 30) << "top row at " << x;
        }
        EXPECT_TRUE(bottom[0] == bottom[1] && bottom[1] == bottom[2] && bottom[0] > 100) << "bottom row at " << x;
    }
}

TEST(ObjViewDamageShot, TheBonusShowsAfterASecondAndFadesWhileBlinking)
{
    testsupport::TempDir dir;
    const struct {
        const char* time;
        bool solid, faded;
    } cases[] = {{"0.5", false, false}, {"1.5", true, false}, {"19.5", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const CPicture p = shot("bonus:0", c.time, dir.path() / "bonus.png");
        ASSERT_EQ(p.width, 160u);
        expectSkyAndGround(p);
        const int solid = p.count(gold), faded = p.count(fadedGold);
        EXPECT_EQ(solid >= 20, c.solid) << solid << " gold pixels";
        EXPECT_EQ(faded >= 20, c.faded) << faded << " faded gold pixels";
        EXPECT_LT(c.solid ? faded : solid, 5);
    }
}

TEST(ObjViewDamageShot, TheWreckExplodesAtHalfASecondIntoDebris)
{
    testsupport::TempDir dir;
    const CPicture before = shot("wreck", "0.4", dir.path() / "before.png");
    const CPicture after = shot("wreck", "1.2", dir.path() / "after.png");
    ASSERT_EQ(before.width, 160u);
    ASSERT_EQ(after.width, 160u);
    expectSkyAndGround(before);
    expectSkyAndGround(after, false);
    EXPECT_GE(before.count(olive), 50) << "the hull stands";
    EXPECT_EQ(after.count(olive), 0) << "the hull is gone";
    EXPECT_GE(after.count(rust), 10) << "the debris flies";
}

TEST(ObjViewDamageShot, ABonusKindThatIsNoNumberIsRefused)
{
    testsupport::TempDir dir;
    EXPECT_EQ(shot("bonus:x", "0", dir.path() / "x.png").width, 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "x.png"));
}

} // namespace
