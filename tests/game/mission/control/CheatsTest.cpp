// The cheat table: its rows, the typing buffer's matching and reset, and
// the toggles with their immediate effects.
#include "engine/render/camera/OrbitController.h"
#include "game/mission/control/Cheats.h"
#include "game/objects/aircraft/AircraftFixture.h"
#include "game/support/FakeFlight.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CheatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearCheatFlags();
        clearCheatBuffer();
    }
    void TearDown() override
    {
        clearCheatFlags();
        clearCheatBuffer();
    }
    // Types text one letter at a time; the last answer.
    static int type(const std::string& text)
    {
        int row = CheatRowCount;
        for (char c : text)
            row = appendCheatKey(std::string(1, c));
        return row;
    }
};

TEST_F(CheatsTest, EveryCodeMatchesItsOwnRowInAnyCase)
{
    const char* codes[] = {"ZBRN",      "VORTA",       "PLUMB",         "KRAG",    "MELTRO",  "DASKU",
                           "ZUL",       "TRIVOLKA",    "GRAVLINKS",     "PENTAFOLDER", "QUIBBLEHATCHY",
                           "SORBELT",   "DRAXIMO",     "B4TRASK",       "WEXFORTH", "CLAMBERNOTE"};
    for (int row = 0; row < CheatRowCount; ++row) {
        SCOPED_TRACE(codes[row]);
        EXPECT_STREQ(getCheatEntry(row).code, codes[row]);
        EXPECT_EQ(getCheatEntry(row).on, 0);
        std::string lower = codes[row];
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(type(lower), row);
        clearCheatBuffer();
    }
    EXPECT_STREQ(getCheatEntry(4).message, "Time acceleration");
    EXPECT_STREQ(getCheatEntry(15).message, "Full bonuses");
    EXPECT_THROW(getCheatEntry(16), std::out_of_range);
    EXPECT_THROW(getCheatEntry(-1), std::out_of_range);
    EXPECT_FALSE(isCheatOn(16));
}

TEST_F(CheatsTest, BufferMatchesOnlyWholeAndEmptiesAtTwentyCharacters)
{
    // A prefix does not match; the whole word does.
    EXPECT_EQ(type("MELTR"), CheatRowCount);
    EXPECT_EQ(type("O"), 4);

    // A wrong letter keeps the buffer collecting: nothing matches after it.
    clearCheatBuffer();
    EXPECT_EQ(type("MEXLTRO"), CheatRowCount);
    EXPECT_EQ(getCheatBuffer(), "MEXLTRO");
    EXPECT_EQ(type("MELTRO"), CheatRowCount);
    EXPECT_EQ(getCheatBuffer(), "MEXLTROMELTRO");
    // The twentieth character empties it; then the code matches again.
    EXPECT_EQ(type("ZZZZZZ"), CheatRowCount);
    EXPECT_EQ(getCheatBuffer(), "MEXLTROMELTROZZZZZZ");
    EXPECT_EQ(type("Z"), CheatRowCount);
    EXPECT_EQ(getCheatBuffer(), "");
    EXPECT_EQ(type("zul"), 6);

    // A longer key name is appended as it is and spoils the code.
    clearCheatBuffer();
    appendCheatKey("Left Shift");
    EXPECT_EQ(type("ZUL"), CheatRowCount);
    // A key without a name appends nothing but matches again.
    clearCheatBuffer();
    type("ZU");
    appendCheatKey("L");
    EXPECT_EQ(appendCheatKey(""), 6);
}

TEST_F(CheatsTest, ToggleFlipsFlagsAndOneShotsActEveryTime)
{
    gametest::FakeFlight flight;
    toggleCheat(4, {});
    EXPECT_EQ(cheatMessage(4), "Time acceleration On");
    toggleCheat(4, {});
    EXPECT_EQ(cheatMessage(4), "Time acceleration Off");

    // Row 6 ends the mission when switched on, and only then.
    toggleCheat(6, {});
    EXPECT_TRUE(isCheatOn(6));
    ASSERT_EQ(flight.finishes.size(), 1u);
    EXPECT_TRUE(flight.finishes[0].first);
    EXPECT_EQ(flight.finishes[0].second, 0.0f);
    toggleCheat(6, {});
    EXPECT_FALSE(isCheatOn(6));
    EXPECT_EQ(flight.finishes.size(), 1u);
    EXPECT_EQ(cheatMessage(6), "Mission completed successfully Off");

    // One-shot rows without an aircraft: the flag goes back to off.
    for (int row = 7; row <= 10; ++row) {
        toggleCheat(row, {});
        EXPECT_FALSE(isCheatOn(row)) << row;
        EXPECT_EQ(cheatMessage(row), std::string(getCheatEntry(row).message) + " Off");
    }

    toggleCheat(15, {});
    EXPECT_TRUE(isCheatOn(15));
    clearCheatFlags();
    EXPECT_FALSE(isCheatOn(15));
}

TEST_F(CheatsTest, FreeCameraLiftsAndRestoresTheOrbitLimits)
{
    Brak::CRefPtr<Brak::JOrbitController> orbit(new Brak::JOrbitController());
    orbit->pitchOn = orbit->rollOn = false;
    orbit->roll = 0.7f;
    orbit->offset = {1.0f, 2.0f, -80.0f};
    orbit->zoomBound = 7.0f;

    toggleCheat(0, {nullptr, orbit.get()});
    EXPECT_EQ(cheatMessage(0), "Free Camera On");
    EXPECT_TRUE(orbit->pitchOn);
    EXPECT_TRUE(orbit->rollOn);
    EXPECT_EQ(orbit->zoomBound, -100000000.0f);
    EXPECT_EQ(orbit->roll, 0.7f);

    toggleCheat(0, {nullptr, orbit.get()});
    EXPECT_FALSE(orbit->pitchOn);
    EXPECT_FALSE(orbit->rollOn);
    EXPECT_TRUE(orbit->yawOn);
    EXPECT_EQ(orbit->roll, 0.0f);
    EXPECT_EQ(orbit->offset.x, 0.0f);
    EXPECT_EQ(orbit->offset.y, 0.0f);
    EXPECT_EQ(orbit->offset.z, -30.0f);
    // No aircraft: a parts radius of 0.
    EXPECT_EQ(orbit->zoomBound, 0.5f);
}

class CheatsOnAircraftTest : public aircrafttest::AircraftFixture {
protected:
    void SetUp() override
    {
        AircraftFixture::SetUp();
        clearCheatFlags();
    }
    void TearDown() override
    {
        clearCheatFlags();
        AircraftFixture::TearDown();
    }
};

// "Life is 100%" repairs through the life setter: the damage smoke stops and
// the damage manoeuvre ends, as after any other repair.
TEST_F(CheatsOnAircraftTest, FullLifeRepairsThroughTheLifeSetter)
{
    JAircraft& player = *build("testplane", true);
    ASSERT_TRUE(player.tryBorn());
    player.updateDamageSmoke(0.3f * player.maxLife);
    player.damaged = true;
    ASSERT_NE(player.damageSmoke, nullptr);
    CCheatTargets targets;
    targets.aircraft = &player;
    toggleCheat(CheatFullLife, targets);
    EXPECT_EQ(player.life, player.maxLife);
    EXPECT_EQ(player.damageSmoke, nullptr) << "the smoke trail stops";
    EXPECT_FALSE(player.damaged);
    EXPECT_FALSE(isCheatOn(CheatFullLife));
}

} // namespace
