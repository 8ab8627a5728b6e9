// The HUD root's tests: the demo HUD images in the mounted folder, the
// demo strings, a flat terrain without maps, the bomber as the quick flight's
// aircraft and the platform key table cleared after each test.
#pragma once

#include "game/frontend/hud/GaugeFixture.h"
#include "game/support/FakeHudImages.h"

#include "engine/render/framework/FrameTiming.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/mission/world/WorldLoader.h"
#include "platform/d3dx9/D3DXFont.h"
#include "platform/win32/Input.h"

#include <SDL2/SDL.h>

#include <string>

namespace hudroottest {

using Brak::CRefPtr;

class IngameUITest : public gaugetest::GaugeTest {
protected:
    void SetUp() override
    {
        GaugeTest::SetUp();
        gametest::writeHudImages([this](const std::string& path, const std::string& bytes) { dir.write(path, bytes); });
        CStructuredDataText reader;
        reader.initFromText("finalText \"The end\" outOfMissionText \"Go back\" Recovering \"Recovering\" Ready \"Ready\"");
        getLocaleStrings().clear();
        getLocaleStrings().load(reader);
        // No maps: every tile is missing, the ground flat at 0.
        terrain = new Brak::JTerra();
        terrain->setBounds(-6000, -6000, 6000, 6000);
        terrain->setTiled(true);
        terrain->setElevationMapFile("none/%02d_%02d.raw");
        terrain->setEcoMapFile("none/e_%02d_%02d.raw");
        setWorldTerrain(terrain.get());
        getQuickFlightSettings() = CQuickFlightSettings();
        getQuickFlightSettings().userAircraft = "demo_bomber";
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        hud->aircraftInfo = nullptr;
    }
    void TearDown() override
    {
        Brak::d3dx9::setDrawTextHook(nullptr);
        platform::setForeground(false);
        platform::setForeground(true);
        Brak::stopFixedStepCapture();
        Brak::stopFrameBuffer();
        getCaptureKeys() = CCaptureKeys();
        if (hud)
            hud->setInvalid(true);
        setWorldTerrain(nullptr);
        terrain = nullptr;
        getQuickFlightSettings() = CQuickFlightSettings();
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        Scores::getMissionResults().OnScoresChanged.removeAllHandlers();
        GaugeTest::TearDown();
    }
    void build()
    {
        hud->onGameStart(&info);
        ASSERT_FALSE(hud->isInvalid());
    }

    // Rewrites one HUD image from its edited demo description.
    void writeImage(const std::string& name, const std::string& description)
    {
        dir.write("ui/game/" + name + ".psd", gametest::hudImageBytes(description, name));
    }
    // The key's state in the platform key table.
    static void key(SDL_Scancode scancode, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        platform::feedInputEvent(e);
    }

    CRefPtr<Brak::JTerra> terrain;
};

} // namespace hudroottest
