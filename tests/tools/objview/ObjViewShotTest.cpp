// objview shot run as a process on the built demo game folder: the pictures
// show the subject as the flight draws it.
#include "support/PngPicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using CPicture = testsupport::PngPicture;
using testsupport::readPng;

// Status of "objview shot <game> <subject> --size 160x120 --time <s> --out <png>",
// run with the given ASAN_OPTIONS.
int shoot(const std::string& subject, const std::string& time, const fs::path& out,
    const std::string& asanOptions = "detect_leaks=0")
{
    const std::string command = "ASAN_OPTIONS=" + asanOptions + " '" + BRAK_OBJVIEW + "' shot '" + BRAK_GAME_DIR + "' '" +
                                subject + "' --size 160x120 --time " + time + " --out '" + out.string() +
                                "' >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Bright flame pixels, told apart by green against red: the orange flame0
// (green at most 0.8 of red) and the pale yellow flame1 (at least 0.9).
// The sky (blue above red) and the grey ground (red below 230) are neither.
struct CFlamePixels {
    int flame0 = 0;
    int flame1 = 0;
};

CFlamePixels countFlamePixels(const CPicture& p)
{
    CFlamePixels n;
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            if (c[0] < 230 || c[2] >= 0.85 * c[0])
                continue;
            if (c[1] <= 0.8 * c[0])
                ++n.flame0;
            else if (c[1] >= 0.9 * c[0])
                ++n.flame1;
        }
    return n;
}

TEST(ObjViewShot, TheGunFlameShowsFlame0At100MsAndFlame1At200Ms)
{
    testsupport::TempDir dir;
    const struct {
        const char* time;
        bool flame0;
    } cases[] = {{"0.1", true}, {"0.2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const fs::path out = dir.path() / (std::string("flame") + c.time + ".png");
        ASSERT_EQ(shoot("gunflame", c.time, out), 0);
        const CPicture picture = readPng(out);
        ASSERT_EQ(picture.width, 160u);
        ASSERT_EQ(picture.height, 120u);
        // The flame, 30 away, is a few pixels of its frame's colour.
        const CFlamePixels n = countFlamePixels(picture);
        EXPECT_GE(c.flame0 ? n.flame0 : n.flame1, 5) << n.flame0 << " flame0 and " << n.flame1 << " flame1 pixels";
        EXPECT_EQ(c.flame0 ? n.flame1 : n.flame0, 0) << "the other frame";
        // Sky along the top row, grey ground along the bottom one.
        for (unsigned x = 0; x < picture.width; ++x) {
            const std::uint8_t* top = picture.at(x, 0);
            const std::uint8_t* bottom = picture.at(x, picture.height - 1);
            EXPECT_TRUE(top[2] > top[0] + 60 && top[2] > top[1] + 30) << "top row at " << x;
            EXPECT_TRUE(bottom[0] == bottom[1] && bottom[1] == bottom[2] && bottom[0] > 100) << "bottom row at " << x;
        }
    }
}

// The picture of subject at time, read back.
CPicture shot(const testsupport::TempDir& dir, const std::string& subject, const std::string& time)
{
    const fs::path out = dir.path() / (subject.substr(subject.find(':') + 1) + time + ".png");
    EXPECT_EQ(shoot(subject, time, out), 0) << subject;
    CPicture picture = readPng(out);
    EXPECT_EQ(picture.width, 160u) << subject;
    return picture;
}

// Pixels of rows from..to-1 that are brighter than reference by at least
// step in every channel.
int brighterPixels(const CPicture& p, const std::uint8_t* reference, unsigned from, unsigned to, int step)
{
    int n = 0;
    for (unsigned y = from; y < to && y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            if (c[0] >= reference[0] + step && c[1] >= reference[1] + step && c[2] >= reference[2] + step)
                ++n;
        }
    return n;
}

TEST(ObjViewShot, TransparentSheetsOnTheWaterShowOverTheGround)
{
    testsupport::TempDir dir;
    const CPicture plain = shot(dir, "gunflame", "0.3");
    const CPicture wake = shot(dir, "wake", "3");
    const CPicture water = shot(dir, "explosion:water", "1.5");
    ASSERT_FALSE(plain.rgb.empty() || wake.rgb.empty() || water.rgb.empty());
    const std::uint8_t* ground = plain.at(0, plain.height - 1);

    // The torpedo, 10 units to the right after 3 s, leaves a few pale sheets.
    EXPECT_EQ(brighterPixels(plain, ground, 0, plain.height, 20), 0) << "the plain ground";
    EXPECT_GE(brighterPixels(wake, wake.at(0, wake.height - 1), 0, wake.height, 20), 20) << "the wake";
    // The splash sheets, grown to 35 units, cover the foreground (the lower
    // third): the ground there differs from the plain ground.
    int changed = 0;
    for (unsigned y = water.height * 2 / 3; y < water.height; ++y)
        for (unsigned x = 0; x < water.width; ++x)
            if (std::abs(int(water.at(x, y)[1]) - int(plain.at(x, y)[1])) >= 10)
                ++changed;
    EXPECT_GE(changed, int(water.width * water.height / 3 / 2)) << "the splash";
}

// An aircraft's burst in the air (also ordnance bursting on a target): a
// fireball of the aircraft's size that turns into smoke and still hangs
// there seconds later. From 30 away, at 2 s and 3 s, it covers a good part
// of the picture across at least half its width.
TEST(ObjViewShot, AnAirBurstHangsAsFireAndSmokeForSeconds)
{
    testsupport::TempDir dir;
    const CPicture plain = shot(dir, "gunflame", "0.3");
    ASSERT_FALSE(plain.rgb.empty());
    for (const char* time : {"2", "3"}) {
        SCOPED_TRACE(time);
        const CPicture burst = shot(dir, "explosion:air", time);
        ASSERT_EQ(burst.rgb.size(), plain.rgb.size());
        int changed = 0;
        unsigned left = burst.width, right = 0;
        for (unsigned y = 0; y < burst.height; ++y)
            for (unsigned x = 0; x < burst.width; ++x) {
                int d = 0;
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(int(burst.at(x, y)[c]) - int(plain.at(x, y)[c])));
                if (d >= 20) {
                    ++changed;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        EXPECT_GE(changed, int(burst.width * burst.height / 4));
        ASSERT_LE(left, right);
        EXPECT_GE(right - left + 1, burst.width / 2);
    }
}

TEST(ObjViewShot, AFlashLightLightsAPatchOfTheGround)
{
    testsupport::TempDir dir;
    const CPicture plain = shot(dir, "gunflame", "0.3");
    const CPicture flash = shot(dir, "flash", "0.3");
    ASSERT_FALSE(plain.rgb.empty() || flash.rgb.empty());
    const unsigned x = flash.width / 2, bottom = flash.height - 1;
    // Near the light the ground is lit well above the sun's grey, warm.
    EXPECT_GE(flash.at(x, bottom)[1], plain.at(x, bottom)[1] + 60);
    EXPECT_GT(flash.at(x, bottom)[0], flash.at(x, bottom)[2]);
    // Towards the horizon the light falls off: orange at the patch's rim,
    // back to the sun's grey on the far ground.
    unsigned horizon = 0;
    while (horizon < flash.height && flash.at(x, horizon)[2] > flash.at(x, horizon)[0])
        ++horizon;
    ASSERT_LT(horizon, bottom);
    EXPECT_LE(std::abs(int(flash.at(x, horizon)[1]) - int(plain.at(x, horizon)[1])), 15) << "far ground";
    bool rim = false;
    for (unsigned y = horizon; y < bottom; ++y) {
        const std::uint8_t* c = flash.at(x, y);
        rim = rim || c[0] - c[2] >= 40;
        EXPECT_LE(c[1], flash.at(x, y + 1)[1]) << "brighter nearer the light, row " << y;
    }
    EXPECT_TRUE(rim) << "an orange rim";
    // The sun alone lights the plain ground evenly, grey.
    EXPECT_EQ(plain.at(x, bottom)[1], plain.at(x, (horizon + bottom) / 2)[1]);
}

} // namespace

namespace {

TEST(ObjViewShot, AnAircraftRetractsItsGearAndAnUnknownTypeIsNamed)
{
    testsupport::TempDir dir;
    const fs::path down = dir.path() / "down.png";
    const fs::path up = dir.path() / "up.png";
    ASSERT_EQ(shoot("aircraft:demo_bomber:gear", "0", down), 0);
    ASSERT_EQ(shoot("aircraft:demo_bomber:gear", "2", up), 0);
    const CPicture a = readPng(down);
    const CPicture b = readPng(up);
    ASSERT_EQ(a.width, 160u);
    ASSERT_EQ(b.rgb.size(), a.rgb.size());
    // The sky's top row and the ground's bottom row stay; the gear moves.
    for (unsigned x = 0; x < a.width; x += 7) {
        EXPECT_EQ(a.at(x, 0)[2], b.at(x, 0)[2]);
        EXPECT_GT(a.at(x, 0)[2], a.at(x, 0)[0]);
        EXPECT_EQ(a.at(x, a.height - 1)[1], b.at(x, b.height - 1)[1]);
    }
    EXPECT_NE(a.rgb, b.rgb);

    const std::string command = std::string("'") + BRAK_OBJVIEW + "' shot '" + BRAK_GAME_DIR +
                                "' aircraft:no_such_type --size 160x120 --time 0 --out '" +
                                (dir.path() / "x.png").string() + "' 2>'" + (dir.path() / "err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    std::ifstream err(dir.path() / "err.txt");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("unknown aircraft type \"no_such_type\""), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir.path() / "x.png"));
}

TEST(ObjViewShot, TheMissionSubjectsShowTheDemoPilotsAircraft)
{
    // The aircraft's red markings (red well above green and blue), which
    // neither the sky nor the grey ground has. The dogfight is seen under
    // the sky; the bombing from behind and above the bomber, with the
    // depot's olive roof (green above red and well above blue) ahead.
    testsupport::TempDir dir;
    struct Case {
        const char* subject;
        const char* time;
        bool sky, depot;
    };
    for (const Case& c : {Case{"bombing", "25", false, true}, Case{"dogfight", "10", true, false}}) {
        SCOPED_TRACE(c.subject);
        const fs::path out = dir.path() / (std::string(c.subject) + ".png");
        ASSERT_EQ(shoot(c.subject, c.time, out), 0);
        const CPicture p = readPng(out);
        ASSERT_EQ(p.width, 160u);
        if (c.sky) {
            for (unsigned x = 0; x < p.width; ++x)
                EXPECT_GT(p.at(x, 0)[2], p.at(x, 0)[0]) << "top row at " << x;
        }
        int red = 0, olive = 0;
        for (unsigned y = 0; y < p.height; ++y)
            for (unsigned x = 0; x < p.width; ++x) {
                const std::uint8_t* q = p.at(x, y);
                red += q[0] > q[1] + 60 && q[0] > q[2] + 60 ? 1 : 0;
                olive += q[1] > q[0] + 12 && q[1] > q[2] + 25 ? 1 : 0;
            }
        EXPECT_GT(red, 1) << "no aircraft markings";
        if (c.depot) {
            EXPECT_GE(olive, 3) << "no depot";
        }
    }
}

} // namespace

// The take-off at 20 s: the aircraft in the middle of the picture, sky
// along the top; an unknown type of either flight subject fails naming it.
TEST(ObjViewShot, FlightSubjectsFlyTheTypeAndNameAnUnknownOne)
{
    testsupport::TempDir dir;
    const fs::path climb = dir.path() / "climb.png";
    ASSERT_EQ(shoot("flight:demo_fighter", "20", climb), 0);
    const CPicture p = readPng(climb);
    ASSERT_EQ(p.width, 160u);
    ASSERT_EQ(p.height, 120u);
    for (unsigned x = 0; x < p.width; ++x)
        EXPECT_GT(p.at(x, 0)[2], p.at(x, 0)[0]) << "top row at " << x;
    int body = 0;
    for (unsigned y = 40; y < 80; ++y)
        for (unsigned x = 60; x < 100; ++x)
            body += p.at(x, y)[2] > p.at(x, y)[0] + 20 ? 0 : 1;
    EXPECT_GT(body, 20) << "no aircraft in the middle";

    for (const char* subject : {"flight:no_such_type", "landing:no_such_type"}) {
        SCOPED_TRACE(subject);
        const fs::path out = dir.path() / "x.png";
        const fs::path errFile = dir.path() / "err.txt";
        const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + BRAK_OBJVIEW + "' shot '" +
                                    BRAK_GAME_DIR + "' " + subject + " --size 160x120 --time 0 --out '" +
                                    out.string() + "' 2>'" + errFile.string() + "'";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1);
        std::ifstream err(errFile);
        const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("unknown aircraft type \"no_such_type\""), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(out));
    }
}

namespace {

// A bomb released at 0.5 s from 150 up: the camera follows it down, then
// stays on its burst (about 6.3 s) and the crater it leaves.
TEST(ObjViewShot, ADroppedBombIsFollowedToItsBurstAndCrater)
{
    testsupport::TempDir dir;
    const CPicture falling = shot(dir, "drop:bomb_1m", "3");
    const CPicture burst = shot(dir, "drop:bomb_1m", "6.6");
    const CPicture crater = shot(dir, "drop:bomb_1m", "9");
    ASSERT_FALSE(falling.rgb.empty() || burst.rgb.empty() || crater.rgb.empty());
    const std::uint8_t* ground = falling.at(0, falling.height - 1);
    ASSERT_TRUE(ground[0] == ground[1] && ground[1] == ground[2] && ground[0] > 100) << "plain grey ground";
    // Pixels of the middle third (columns and rows) that differ from the
    // plain ground by at least step in green, darker or lighter.
    const auto middle = [ground](const CPicture& p, int step, bool darker) {
        int n = 0;
        for (unsigned y = p.height / 3; y < p.height * 2 / 3; ++y)
            for (unsigned x = p.width / 3; x < p.width * 2 / 3; ++x) {
                const int d = int(p.at(x, y)[1]) - int(ground[1]);
                n += darker ? d <= -step : d >= step;
            }
        return n;
    };
    // The bomb in the middle of the picture, 2.5 s into its fall.
    EXPECT_GE(middle(falling, 40, true), 4) << "the bomb";
    // Its burst: smoke brighter than the ground, the flash warming it.
    EXPECT_GE(middle(burst, 40, false), 100) << "the burst";
    const std::uint8_t* warm = burst.at(burst.width / 2, burst.height - 1);
    EXPECT_GT(int(warm[0]), int(warm[2]) + 20) << "the flash on the ground";
    // The crater: a dark patch in the middle, the plain ground along the
    // bottom row and the sky along the top one.
    // (The scorch fades to the ground's colour towards its rim.)
    EXPECT_GE(middle(crater, 60, true), int(crater.width * crater.height / 9 / 4)) << "the crater";
    for (unsigned x = 0; x < crater.width; ++x) {
        const std::uint8_t* top = crater.at(x, 0);
        const std::uint8_t* bottom = crater.at(x, crater.height - 1);
        EXPECT_TRUE(top[2] > top[0] + 60) << "top row at " << x;
        EXPECT_TRUE(std::equal(bottom, bottom + 3, ground)) << "bottom row at " << x;
    }
}

} // namespace
