// The HUD's debug overlay on a headless device, seen through the font's
// DrawText hook: its rows, strings, colours and format, none without
// "DebugInfo" or while capturing, and the viewer's camera rows instead of
// the HUD in viewer mode.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/IngameUI.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/mission/world/WorldLoader.h"
#include "game/support/FakeAircraftInfo.h"
#include "game/support/FakeGameWorld.h"
#include "game/support/FakeHudImages.h"
#include "game/support/ManualGameClock.h"
#include "platform/d3dx9/D3DXFont.h"
#include "support/TempDir.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Brak::CRefPtr;

namespace {

// Renders an in-game UI object on a headless device and compares the text calls it makes, not its
// pixels. The fixture installs a DrawText hook that turns each call made without a sprite into a
// row; draw() empties the row list, renders once and returns what the hook collected. Tests set
// the global settings and the clock, call make(), then draw. Those settings are process-wide, so
// SetUp starts from defaults and TearDown resets what would reach later tests.
struct CRow {
    int y;
    std::string text;
    std::uint32_t colour;
    // The defaulted comparison covers position, text and colour together, so one EXPECT_EQ checks
    // a whole row.
    bool operator==(const CRow&) const = default;
};

class HudOverlay : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        std::ifstream fx(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx", std::ios::binary);
        std::ostringstream text;
        text << fx.rdbuf();
        dir.write("Shaders/ui.fx", text.str());
        gametest::writeHudImages([this](const std::string& path, const std::string& bytes) { dir.write(path, bytes); });
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        startDevice();
        CStructuredDataText reader;
        reader.initFromText("finalText \"The end\" outOfMissionText \"Go back\" Recovering \"R\" Ready \"R\"");
        getLocaleStrings().clear();
        getLocaleStrings().load(reader);
        // Settings are replaced by defaults first; debugInfo must be switched on after that, or
        // the reset would clear it again.
        getGameSettings() = CGameSettings();
        getQuickFlightSettings() = CQuickFlightSettings();
        getQuickFlightSettings().debugInfo = true;
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        terrain = new Brak::JTerra();
        setWorldTerrain(terrain.get());
        // The HUD's own texts draw through sprites; the overlay's rows
        // straight to the device.
        Brak::d3dx9::setDrawTextHook([this](const Brak::d3dx9::CDrawTextCall& call) {
            if (call.withSprite)
                return;
            rows.push_back({int(call.rect.top), call.text, call.colour});
            // The rectangle has no width or height: only its left top corner places the text, and
            // DT_NOCLIP lets the glyphs run past it.
            EXPECT_EQ(call.format, DWORD(DT_NOCLIP));
            EXPECT_EQ(call.rect.left, 0);
            EXPECT_EQ(call.rect.right, 0);
            EXPECT_EQ(call.rect.bottom, call.rect.top);
        });
    }
    void TearDown() override
    {
        // The hook's lambda holds a pointer to this fixture, so it goes first, before anything it
        // writes to.
        Brak::d3dx9::setDrawTextHook(nullptr);
        // Still null when SetUp's ASSERT stops the test before make(); TearDown runs all the same.
        if (hud)
            hud->setInvalid(true);
        // Dropped while the fonts, terrain and device it was set up with are still in place.
        hud = nullptr;
        releaseHudFonts();
        setWorldTerrain(nullptr);
        terrain = nullptr;
        getQuickFlightSettings() = CQuickFlightSettings();
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        getLocaleStrings().clear();
        JMessageManager::dropSharedFadePath();
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::setLayeredImageLoader(nullptr);
        RenderFixture::TearDown();
    }
    // Called by each test rather than by SetUp, so that a test can choose viewer mode or a clock
    // speed before the HUD exists.
    void make()
    {
        hud = new JIngameUI();
        hud->onGameStart(&info);
    }
    // The overlay's rows of one drawing.
    std::vector<CRow> draw()
    {
        rows.clear();
        Brak::IRenderContext plain;
        hud->render(false, plain);
        Brak::endScene();
        // Returns a copy, so a later draw() doesn't change rows a test has kept.
        return rows;
    }

    testsupport::TempDir dir;
    gametest::FakeGameWorld world;
    gametest::FakeAircraftInfo info;
    // Declared before the scope and the clock, which refer to it: members are destroyed in
    // reverse, and the clock's destructor still writes to it.
    CFlightServices services;
    CFlightScope scope{services};
    gametest::ManualGameClock clock{services};
    CRefPtr<Brak::JTerra> terrain;
    CRefPtr<JIngameUI> hud;
    std::vector<CRow> rows;
};

TEST_F(HudOverlay, DebugRowsSpelledAndColouredAsTheToolsShowThem)
{
    clock.setSpeed(0.125f);
    make();
    // The position row shows the offset from referencePosition: 110.4 - 10 = 100.4 prints as 100,
    // 50.6 as 51 and -20.5 as -20.
    info.at = Brak::CVector3<float>(110.4f, 50.6f, -20.5f);
    hud->referencePosition = Brak::CVector3<float>(10, 0, 0);
    hud->measuredTime = 1.234f;
    const std::vector<CRow> drawn = draw();
    ASSERT_EQ(drawn.size(), 6u);
    const std::vector<CRow> expected = {
        {10, "Autopilot(TAB or any control): OFF", 0xFF00FF00},
        {30, "Timer Tool (Z): : 1.23 sec", 0xFF00FF00},
        {40, "Position Tool (X): : 100 51 -20", 0xFFFFFF00},
        // The clock's speed rounds to one decimal: 0.1.
        {50, "Time Accelaration (1:slower,2:normal,3:faster): : 10%", 0xFFFFFF00},
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(drawn[i], expected[i]) << i << ": " << drawn[i].text;
    // The frame rate varies from run to run, so only the start of this row's text is compared, and
    // of the last row only place and colour.
    EXPECT_EQ(drawn[4].y, 60);
    EXPECT_EQ(drawn[4].text.rfind("FPS Med: ", 0), 0u) << drawn[4].text;
    EXPECT_EQ(drawn[4].colour, 0xFF00FF00u);
    EXPECT_EQ(drawn[5].y, 70);
    EXPECT_EQ(drawn[5].colour, 0xFFFFFF00u);
}

TEST_F(HudOverlay, NoRowsWithoutDebugInfoOrWhileCapturing)
{
    make();
    // Shows that the rows are there to begin with, so the empty results below come from the flags.
    // The same HUD object serves all three draws: each flag takes effect at the next one.
    EXPECT_EQ(draw().size(), 6u);
    getCaptureKeys().capturing = true;
    EXPECT_TRUE(draw().empty());
    // TearDown doesn't reset this flag; left on, it would suppress the rows in later tests too.
    getCaptureKeys().capturing = false;
    getQuickFlightSettings().debugInfo = false;
    EXPECT_TRUE(draw().empty());
}

TEST_F(HudOverlay, ViewerModeDrawsTheCameraRowsInsteadOfTheHud)
{
    // Set before make(), as the viewer camera is expected right after it.
    Brak::getProgramGlobals().viewerEnable = true;
    getFlightSettings().mapWidth = 6000;
    getFlightSettings().mapHeight = 6000;
    make();
    ASSERT_TRUE(hud->viewerCamera);
    int hudTexts = 0;
    // Takes the place of SetUp's hook to count sprite texts instead of ignoring them. It refers to
    // a local, which is fine because TearDown removes it before anything else.
    Brak::d3dx9::setDrawTextHook([&](const Brak::d3dx9::CDrawTextCall& call) {
        if (call.withSprite)
            ++hudTexts;
        else
            rows.push_back({int(call.rect.top), call.text, call.colour});
    });
    const std::vector<CRow> drawn = draw();
    EXPECT_EQ(hudTexts, 0) << "the HUD is not drawn";
    // Also keeps the loop below within the six entries of ys.
    ASSERT_EQ(drawn.size(), 6u);
    const int ys[] = {0, 10, 20, 30, 40, 60};
    for (std::size_t i = 0; i < drawn.size(); ++i)
        EXPECT_EQ(drawn[i].y, ys[i]) << drawn[i].text;
    EXPECT_EQ(drawn[0].text, "X: 0");
    EXPECT_EQ(drawn[5].text, "FOV: 120");
    for (const CRow& row : drawn)
        EXPECT_EQ(row.colour, 0xFF00FF00u) << row.text;
}

} // namespace
