// The HUD made by its registered factory in a flight of the real game
// instance: the final sequence silences the instance's battle sound.
#include "game/mission/runtime/GameFixture.h"

#include "engine/core/values/Clock.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/IngameUI.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/frontend/widgets/MovingText.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/support/FakeHudImages.h"
#include "platform/gdi/GlyphSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The images, labels, aircraft choice and HUD factory are put in place in SetUp because the HUD is
// built when fly() starts the game, so a later change would come after the build. TearDown puts
// the shared settings, labels, score handlers and fonts back for the next test.
class HudGame : public gametest::GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        Brak::gditest::useFixedGlyphs(&glyphs);
        gametest::writeHudImages([this](const std::string& path, const std::string& bytes) { dir.write(path, bytes); });
        getHudLabels() = CHudLabels();
        getQuickFlightSettings() = CQuickFlightSettings();
        getQuickFlightSettings().userAircraft = "testplane";
        registerIngameHud();
    }
    void TearDown() override
    {
        // The HUD is invalidated while the game still exists, before the base TearDown. The cast
        // gives null when a test left no HUD of this type.
        if (auto* ui = dynamic_cast<JIngameUI*>(getPlayerHud()))
            ui->setInvalid(true);
        GameFixture::TearDown();
        getQuickFlightSettings() = CQuickFlightSettings();
        getHudLabels() = CHudLabels();
        Scores::getMissionResults().removeAllHandlers();
        JMessageManager::dropSharedFadePath();
        releaseHudFonts();
        // The glyph source is a plain pointer to a member of this fixture, so it is cleared before
        // the member dies.
        Brak::gditest::useFixedGlyphs(nullptr);
    }

    Brak::gdi::CFixedGlyphs glyphs;
};

TEST_F(HudGame, TheFinalSequenceHidesTheBattleSoundAtTheHoldTime)
{
    JQVGame& game = fly(std::string("region map1 country britain { ") + gametest::kUser + " } ");
    auto* ui = dynamic_cast<JIngameUI*>(getPlayerHud());
    ASSERT_NE(ui, nullptr);
    ASSERT_FALSE(ui->isInvalid()) << "built when the game started";
    JGameSound3D* battle = game.battleSound();
    ASSERT_NE(battle, nullptr);
    ASSERT_EQ(battle->getParent(), game.playerAircraft());
    // A fight near the player.
    battle->setVisible(true);
    run(1, 20);

    ui->showWideScreenFaded();
    const std::int64_t hold = ui->holdTime;
    ASSERT_GT(hold, 0);
    ASSERT_TRUE(ui->finalText);
    int frames = 0;
    // Frames of 100 ms lead up to the hold time. The cap of 40 frames, 4000 ms, ends the loop if
    // the text never appears.
    while (!ui->finalText->isVisible() && frames < 40) {
        EXPECT_TRUE(battle->isVisible()) << "before the hold time, at " << Brak::getClock().getTime();
        run(1, 100);
        ++frames;
    }
    ASSERT_TRUE(ui->finalText->isVisible());
    const std::int64_t now = std::int64_t(Brak::getClock().getTime());
    EXPECT_GE(now, hold);
    // With 100 ms steps, the first frame at or past the hold time lies less than 100 ms after it.
    EXPECT_LT(now - 100, hold) << "the first frame at the hold time";
    EXPECT_FALSE(battle->isVisible());
    // The sound is only hidden; it stays attached to the aircraft.
    EXPECT_EQ(battle->getParent(), game.playerAircraft());
}

} // namespace
