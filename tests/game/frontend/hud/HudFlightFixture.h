// The HUD root among real flight objects: the player control's world (the
// player's "testplane" with two gun towers, a player control with its
// camera rig, a sound table with "bonus"), the demo HUD images with the
// silhouette layers renamed for "testplane", a flat terrain without maps,
// a sky with two weathers, a main camera, and an unvalidated flight
// manager as the current flight. The HUD is made, not built.
#pragma once

#include "game/mission/control/ControlFixture.h"
#include "game/support/FakeHudImages.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Value.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/world/sky/Horizon.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/IngameUI.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/sound/SoundTable.h"
#include "platform/gdi/GlyphSource.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace hudflighttest {

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

// The demo silhouettes with the bomber's layers named for type.
inline std::string planesFor(const std::string& type)
{
    std::string d = gametest::hudImageDescription("planes");
    for (std::size_t at = d.find("demo_bomber"); at != std::string::npos; at = d.find("demo_bomber", at + type.size()))
        d.replace(at, 11, type);
    return d;
}

class HudFlightFixture : public controltest::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        Brak::gditest::useFixedGlyphs(&glyphs);
        createHudFonts();
        Brak::UI::installLayeredImageLoader();
        previousFatal = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw std::runtime_error(text); });
        dir.write("Shaders/ui.fx", "technique t {}");
        gametest::writeHudImages([this](const std::string& path, const std::string& bytes) { dir.write(path, bytes); });
        dir.write("ui/game/planes.psd", gametest::hudImageBytes(planesFor("testplane"), "planes"));
        // The weapons' sounds and the HUD's chime.
        dir.write("sounds/sounds.txt", "{ defaultDir \"sounds\" }\n"
                                       "1 airHit { fname \"air.wav\" }\n"
                                       "40 bonus { fname \"bonus.wav\" }\n");
        dir.write("sounds/bonus.wav", testsupport::toneWave(1, 16, 22050, 880, 2205));
        Brak::uncacheResourceFile("sounds/sounds.txt");
        resetSoundTable();
        loadSoundTable();
        dir.write("fly_settings.txt", "Name m1");
        CStructuredDataText reader;
        reader.initFromText("finalText \"The end\" outOfMissionText \"Go back\" Recovering \"R\" Ready \"R\"");
        getLocaleStrings().clear();
        getLocaleStrings().load(reader);
        getHudLabels() = CHudLabels();
        getQuickFlightSettings() = CQuickFlightSettings();
        getQuickFlightSettings().userAircraft = "testplane";

        terra = new Brak::JTerra();
        terra->setBounds(-6000, -6000, 6000, 6000);
        terra->setTiled(true);
        terra->setElevationMapFile("none/%02d_%02d.raw");
        terra->setEcoMapFile("none/e_%02d_%02d.raw");
        setWorldTerrain(terra.get());
        moon = new Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>(nullptr);
        CStructuredDataText stars;
        stars.initFromText("");
        sky = new Brak::JHorizon(moon.get(), stars);
        CStructuredDataText weathers;
        weathers.initFromText("clear { fogDensity 0.25 } broken1 { fogDensity 0.5 }");
        sky->loadWeathers(weathers, "sky");
        sky->setWeather("clear");
        setWorldSky(sky.get());

        // The main camera 1000 up at the origin, looking along +z.
        cameraFrame = new Brak::JGroup(CMatrix::createTranslation(V3(0, 1000, 0)));
        camera = new Brak::JCamera(1.5707964f, 1.0f, 10000.0f);
        cameraFrame->addChild(camera.get());
        cameraFrame->attachChild(*camera);
        world.viewCamera = camera.get();

        make();
        plane = player();
        plane->position = V3(0, 1000, 0);
        plane->setTransform(CMatrix::createTranslation(plane->position));
        mission.user = plane;
        control->buildCameraRig(plane);
        startFlight(0);
        manager = getSimManager();
        ui = new JIngameUI();
        // The HUD of a record of the fixture's own, and the flight's: the
        // flight is never set up.
        hudServices.hud.hud = ui.get();
        manager->setHud(hudServices.hud);
        hudServices.clock = &clock;
        hudServices.control = control;
        hudScope.emplace(hudServices);
    }
    void TearDown() override
    {
        if (ui)
            ui->setInvalid(true);
        hudScope.reset();
        hudServices.hud = CFlightHud();
        hudServices.clock = nullptr;
        hudServices.control = nullptr;
        ui = nullptr;
        releaseCurrentFlight();
        manager = nullptr;
        Brak::setSceneRoot(nullptr);
        // The frame ring and capture state the HUD started.
        Brak::resetFrameTiming();
        if (control)
            control->releaseCameraRig();
        world.viewCamera = nullptr;
        setWorldSky(nullptr);
        sky = nullptr;
        setWorldTerrain(nullptr);
        terra = nullptr;
        getQuickFlightSettings() = CQuickFlightSettings();
        getFlightSettings() = FlightSettings();
        getHudLabels() = CHudLabels();
        getLocaleStrings().clear();
        Scores::getMissionResults().removeAllHandlers();
        JMessageManager::dropSharedFadePath();
        releaseHudFonts();
        Brak::clearResourceCaches();
        Brak::UI::setFatalFileErrorHandler(previousFatal);
        Brak::gditest::useFixedGlyphs(nullptr);
        ControlFixture::TearDown();
    }
    // The HUD built and started with the player's aircraft.
    void start()
    {
        ui->onGameStart();
        ASSERT_FALSE(ui->isInvalid());
        ASSERT_EQ(ui->aircraftInfo, static_cast<IAircraftInfo*>(plane));
    }

    Brak::gdi::CFixedGlyphs glyphs;
    Brak::UI::FatalFileErrorHandler previousFatal = nullptr;
    CRefPtr<Brak::JTerra> terra;
    CRefPtr<Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>> moon;
    CRefPtr<Brak::JHorizon> sky;
    CRefPtr<Brak::JGroup> cameraFrame;
    CRefPtr<Brak::JCamera> camera;
    JAircraft* plane = nullptr;
    JSimManager* manager = nullptr;
    CRefPtr<JIngameUI> ui;
    CFlightServices hudServices;
    std::optional<CFlightScope> hudScope;
};

} // namespace hudflighttest
