// The gauge tests: the HUD fixture with the demo HUD images ("ui/game/
// gameinterface.psd", "recovering.psd", "target.psd") written from their
// descriptions into the mounted folder, the demo labels and strings, a
// fake game world with a camera, and a current HUD whose aircraft
// information is a FakeAircraftInfo.
#pragma once

#include "game/frontend/hud/HudFixture.h"
#include "game/mission/flight/SimManager.h"
#include "game/support/FakeAircraftInfo.h"
#include "game/support/FakeGameWorld.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/LayeredImageLoader.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/frontend/hud/IngameUI.h"
#include "game/mission/settings/GameSettings.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace gaugetest {

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

inline std::string demoDescription(const std::string& name)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/ui/game/" + name + ".psdgen", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string psdBytes(const std::string& description, const std::string& source)
{
    const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(description, source));
    return std::string(bytes.begin(), bytes.end());
}

class GaugeTest : public hudtest::HudTest {
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        Brak::UI::installLayeredImageLoader();
        for (const char* name : {"gameinterface", "recovering", "target"})
            dir.write(std::string("ui/game/") + name + ".psd", psdBytes(demoDescription(name), name));
        CStructuredDataText reader;
        reader.initFromText("Recovering \"Recovering\" Ready \"Ready\"");
        getLocaleStrings().clear();
        getLocaleStrings().load(reader);
        getHudLabels() = CHudLabels{"BOMBS", "ROCKETS", "TORPEDO", "%s %d  THR %d%%  %d KM/H  ALT %d", "LIFE %d%%"};
        getGameSettings() = CGameSettings();
        hud = new JIngameUI();
        hud->aircraftInfo = &info;
        hudServices.hud.hud = hud.get();
        hudScope.emplace(hudServices);
    }
    void TearDown() override
    {
        hudScope.reset();
        hudServices.hud = CFlightHud();
        hud = nullptr;
        getHudLabels() = CHudLabels();
        getLocaleStrings().clear();
        getGameSettings() = CGameSettings();
        HudTest::TearDown();
    }
    static CRefPtr<Brak::JScene> mainImage() { return Brak::loadScene("ui/game/gameinterface.psd", nullptr); }

    // A camera at the origin looking along +z (vertical field of view 90
    // degrees, square view) as the world's main camera.
    void useCamera(const CMatrix& place = CMatrix::identity())
    {
        cameraFrame = new Brak::JGroup(place);
        camera = new Brak::JCamera(1.5707964f, 1.0f, 10000.0f);
        cameraFrame->addChild(camera.get());
        cameraFrame->attachChild(*camera);
        world.viewCamera = camera.get();
    }

    gametest::FakeGameWorld world;
    gametest::FakeAircraftInfo info;
    CRefPtr<JIngameUI> hud;
    CFlightServices hudServices;
    std::optional<CFlightScope> hudScope;
    CRefPtr<Brak::JGroup> cameraFrame;
    CRefPtr<Brak::JCamera> camera;
};

} // namespace gaugetest
