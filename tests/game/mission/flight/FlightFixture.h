// The flight manager's tests: the player control's world (an aircraft for
// the player), a scratch game folder with "fly_settings.txt", a mission
// header, map sizes and the demo pop-up, a stub world loader (a bare
// terrain with the map's bounds), a recording game instance and the
// recording HUD. Frames run through the engine's frame move, the flight
// manager as scene root.
#pragma once

#include "../control/ControlFixture.h"

#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/FatalFileError.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/world/WorldLoader.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace flighttest {

inline std::string demoText(const std::string& name)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The demo pop-up as a layered image, without the layers named.
inline std::string popupImage(const std::vector<std::string>& leaveOut = {})
{
    psdgen::Document d = psdgen::parseDescription(demoText("ui/game/popup_break.psdgen"), "popup_break.psdgen");
    std::erase_if(d.layers, [&](const psdgen::Layer& layer) {
        return std::find(leaveOut.begin(), leaveOut.end(), layer.name) != leaveOut.end();
    });
    const psdgen::Bytes bytes = psdgen::write(d);
    return std::string(bytes.begin(), bytes.end());
}

// What the game instance factory was given.
struct CGameRecord {
    int made = 0;
    // The instances alive, and the last one made.
    int alive = 0;
    Brak::JGroup* last = nullptr;
    // The reader's token and line when the instance was made.
    std::string token;
    std::uint32_t line = 0;
    FlightSettings settings;
    // Validations of the instance so far.
    int validations = 0;
    // Run at each update of the instance.
    std::function<void()> onUpdate;
    // Run as the instance is torn down.
    std::function<void()> onInvalidate;
};

class RecordingGame : public Brak::JGroup {
public:
    explicit RecordingGame(CGameRecord& record) : record(record)
    {
        ++record.alive;
        record.last = this;
    }
    ~RecordingGame() override { --record.alive; }
    void update() override
    {
        if (record.onUpdate)
            record.onUpdate();
        JGroup::update();
    }

protected:
    void validate() override
    {
        ++record.validations;
        JGroup::validate();
    }
    void invalidate() override
    {
        if (record.onInvalidate)
            record.onInvalidate();
        JGroup::invalidate();
    }

private:
    CGameRecord& record;
};

class FlightFixture : public controltest::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        Brak::resetFramework();
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        previousFatal = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw std::runtime_error(text); });
        dir.write("Shaders/ui.fx", "technique t {}");
        dir.write("ui/game/popup_break.psd", popupImage());
        dir.write("fly_settings.txt", "Name m1");
        dir.write("Scenario/Missions/m1.txt", "weather clear sunangle 40 area map1 missionCircle 16 8 500\n"
                                              "objectives { }\n");
        dir.write("Scenario/Missions/t2.txt", "weather rain sunangle 10 area map2\nrest\n");
        dir.write("terra/mapsizes.txt", "map1 64 32 map2 32 32\n");
        CStructuredDataText reader;
        const std::string strings = demoText("locale/strings.txt");
        reader.initFromText(strings.c_str());
        getLocaleStrings().clear();
        getLocaleStrings().load(reader);

        getFlightSettings() = FlightSettings();
        Brak::getProgramGlobals().skipMenu = false;
        setQuitRequest(false);
        Scores::getMissionResults().beginMission();
        menus = 0;
        menuCount = &menus;
        setOpenStartMenuHook([] { ++*menuCount; });
        setWorldLoader([this](const std::string& weather, float sun) {
            worlds.emplace_back(weather, sun);
            Brak::CRefPtr<Brak::JTerra> terra(new Brak::JTerra());
            const FlightSettings& s = getFlightSettings();
            int bounds[4];
            centredBounds({s.mapWidth, s.mapHeight}, bounds);
            terra->setBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
            // No maps: every tile is missing, the ground flat at 0.
            terra->setTiled(true);
            terra->setElevationMapFile("none/%02d_%02d.raw");
            terra->setEcoMapFile("none/e_%02d_%02d.raw");
            setWorldTerrain(terra.get());
        });
        setGameInstanceFactory([this](const FlightSettings& settings, const CFlightValues&) {
            ++game.made;
            game.settings = settings;
            CGameInstance instance;
            instance.group = new RecordingGame(game);
            instance.load = [this](CStructuredDataText& header) {
                game.token = !header.atSectionEnd() ? header.getToken() : std::string();
                game.line = header.getLine();
            };
            return instance;
        });
        setHudFactory([this] {
            CFlightHud h;
            h.node = new Brak::JGroup();
            h.hud = &hud;
            hudNode = h.node.get();
            return h;
        });
    }

    void TearDown() override
    {
        releaseCurrentFlight();
        Brak::setSceneRoot(nullptr);
        setWorldLoader(nullptr);
        setGameInstanceFactory(nullptr);
        setHudFactory(nullptr);
        setOpenStartMenuHook(nullptr);
        setLeaveFlightHook(nullptr);
        // The menu that the hook stands for would end it.
        setDebriefingDue(false);
        setQuitRequest(false);
        Brak::getProgramGlobals().skipMenu = false;
        getFlightSettings() = FlightSettings();
        getLocaleStrings().clear();
        Brak::clearResourceCaches();
        Brak::UI::setFatalFileErrorHandler(previousFatal);
        Brak::resetFramework();
        Brak::resetLoadingScreen();
        ControlFixture::TearDown();
    }

    // Starts the flight and runs its first frame (the set-up).
    JSimManager& start(int pilot = 0)
    {
        startFlight(pilot);
        JSimManager* manager = getSimManager();
        EXPECT_NE(manager, nullptr);
        Brak::frameMove(0);
        return *manager;
    }
    // n frames of ms each.
    static void run(int n, int ms)
    {
        for (int i = 0; i < n; ++i)
            Brak::frameMove(std::uint32_t(ms));
    }
    // The player's aircraft in the flight's control.
    JAircraft* flyer()
    {
        JAircraft* a = player();
        getPlayerControl()->setUserAircraft(a);
        return a;
    }

    CGameRecord game;
    std::vector<std::pair<std::string, float>> worlds;
    Brak::JNode* hudNode = nullptr;
    int menus = 0;
    static inline int* menuCount = nullptr;
    Brak::UI::FatalFileErrorHandler previousFatal;
};

} // namespace flighttest
