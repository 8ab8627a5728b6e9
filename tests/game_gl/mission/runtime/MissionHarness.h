// Flies a mission of the built demo game headless, from file to results: a
// scratch game folder linking the built package and "Media" with its own
// "Storage", the program started on it under the offscreen driver, the
// recording HUD in place of any other, Brak::srand(seed) after start-up,
// then frames of 20 ms on a stepped clock (drawn every 50th) until the quit
// message or a frame cap. A director acts at game times; the run returns
// what it saw.
#pragma once

#include "app/ApplicationMain.h"
#include "app/StartupHooks.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/loading/SplashSets.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/formula/Event.h"
#include "game/mission/runtime/QVGame.h"
#include "game/mission/scores/MissionResults.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/ground/Building.h"
#include "game/objects/ground/Ship.h"
#include "game/objects/ground/Vehicle.h"
#include "game/support/CurrentGame.h"
#include "game/support/FakePlayerHud.h"
#include "platform/d3d9/D3D9.h"
#include "platform/win32/Input.h"
#include "platform/win32/System.h"
#include "support/FrameworkBackBuffer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace missiontest {

using V3 = Brak::CVector3<float>;

struct CObjectRow {
    std::string name;
    std::string kind;
    Country side = Country::None;
    LifeState life = LifeState::NotBorn;
    V3 position{0, 0, 0};
    bool operator==(const CObjectRow& o) const
    {
        // Bit for bit.
        return name == o.name && kind == o.kind && side == o.side && life == o.life &&
               std::memcmp(&position, &o.position, sizeof(position)) == 0;
    }
};

struct CRun {
    std::string record;
    std::optional<MissionState> missionState;
    Scores::ResultsState resultsState = Scores::ResultsState::Running;
    // Frame numbers (1 = the first frame), -1 when it never happened.
    int finishFrame = -1;
    int fadeFrame = -1;
    int quitFrame = -1;
    int frames = 0;
    // The frame on which each event first came true, and how often.
    std::map<std::string, int> eventFrame;
    std::map<std::string, int> eventCount;
    // The game's objects in list order, at the last frame of the flight.
    std::vector<CObjectRow> objects;
    // The error log's text written during the run.
    std::string errors;
};

// What the director may do during a run.
struct CDirector {
    // Called after each frame with its number and the game time (seconds).
    std::function<void(int frame, float time)> act;
};

inline std::string kindOf(JGameObject& obj)
{
    if (dynamic_cast<JAircraft*>(&obj))
        return "aircraft";
    if (dynamic_cast<JBuilding*>(&obj))
        return "building";
    if (dynamic_cast<JShip*>(&obj))
        return "ship";
    if (dynamic_cast<JVehicle*>(&obj))
        return "vehicle";
    return "object";
}

// Destroys obj with the player's hits: each part, then the whole, until it
// is destroyed (at most 50 rounds).
inline void destroyWithPlayerHits(JGameObject& obj)
{
    JQVGame* game = gametest::currentGame();
    JGameObject* player = game ? game->playerAircraft() : nullptr;
    for (int round = 0; round < 50 && obj.lifeState != LifeState::Destroyed && !JGameObject::isGone(obj.lifeState); ++round) {
        std::vector<Brak::JNode*> parts;
        if (auto* building = dynamic_cast<JBuilding*>(&obj))
            for (const auto& part : building->getParts())
                parts.push_back(part->node);
        parts.push_back(nullptr);
        for (Brak::JNode* part : parts) {
            CHitRecord hit;
            hit.damage = 1.0e6f;
            hit.victim = &obj;
            hit.attacker = player;
            hit.part = part;
            obj.applyHit(hit);
        }
    }
}

// The back buffer through a system-memory copy, A8R8G8B8 rows.
inline std::vector<std::uint32_t> readBack(UINT& width, UINT& height)
{
    return testsupport::readFrameworkBackBuffer(width, height);
}

class MissionHarness {
public:
    explicit MissionHarness(const std::string& mission = "demo1")
    {
        namespace fs = std::filesystem;
        const fs::path game(BRAK_GAME_DIR);
        for (const auto& entry : fs::directory_iterator(game)) {
            const std::string name = entry.path().filename().string();
            if (name == "Media" || (name.rfind("data", 0) == 0 && entry.path().extension() == ".bpk"))
                fs::create_symlink(entry.path(), dir.path() / name);
        }
        dir.write("Storage/global.txt", "Program { ShowIntro false SkipMenu true }\n");
        writeSettings(mission);
    }

    void writeSettings(const std::string& mission)
    {
        dir.write("Storage/fly_Settings.txt",
                  "difficulty 1\r\nname " + mission + "\r\nuserAircraft demo_fighter\r\nuserWeapon 1");
    }

    std::string path() const { return dir.path().string(); }

    CRun run(std::uint32_t seed, int frameCap, const CDirector& director = {})
    {
        CRun out;
        reset();
        double now = 0.0;
        Brak::setTimeSource([&now] { return now; });
        platform::saveOriginalStandardError();
        const std::string log = (dir.path() / "Storage" / "errorlog.txt").string();
        const std::uintmax_t logBefore = fileSize(log);
        Brak::CGlobalSettings settings;
        CApplicationOptions options;
        options.folder = path();
        if (!startApplication(options, settings)) {
            ADD_FAILURE() << "the game did not start";
            return out;
        }
        setHudFactory([this] {
            CFlightHud h;
            h.node = new Brak::JGroup();
            h.hud = hud.get();
            return h;
        });
        Brak::srand(seed);
        std::size_t fades = 0;
        for (int frame = 1; frame <= frameCap; ++frame) {
            now += 0.02;
            Brak::pumpMessages();
            if (Brak::isQuitPosted())
                break;
            Brak::frameMove(20);
            if (frame % 50 == 0)
                Brak::renderFrame();
            // Drawn or not, the frame counts as shown.
            Brak::markInputShown();
            out.frames = frame;
            JSimManager* manager = getSimManager();
            if (out.finishFrame < 0 && manager && manager->getEndState() != JSimManager::EndState::None)
                out.finishFrame = frame;
            for (; fades < hud->fades.size(); ++fades)
                if (hud->fades[fades].first && out.fadeFrame < 0)
                    out.fadeFrame = frame;
            if (JQVGame* game = gametest::currentGame()) {
                out.missionState = game->missionState();
                observeEvents(*game, frame, out);
                out.objects.clear();
                for (const auto& obj : game->objects())
                    out.objects.push_back({obj->getName(), kindOf(*obj), obj->country, obj->lifeState, obj->position});
                if (director.act)
                    director.act(frame, game->gameTime());
            }
            if (Brak::isQuitPosted()) {
                out.quitFrame = frame;
                break;
            }
        }
        const Scores::CMissionResults& results = Scores::getMissionResults();
        std::ostringstream record;
        results.getRecord().write(record);
        out.record = record.str();
        out.resultsState = results.getState();
        Brak::postQuitMessage(0);
        runApplication();
        endProgram();
        Brak::setTimeSource({});
        setHudFactory(nullptr);
        out.errors = readFrom(log, logBefore);
        reset();
        return out;
    }

    std::unique_ptr<gametest::FakePlayerHud> hud = std::make_unique<gametest::FakePlayerHud>();

private:
    static std::uintmax_t fileSize(const std::string& name)
    {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(name, error);
        return error ? 0 : size;
    }
    static std::string readFrom(const std::string& name, std::uintmax_t from)
    {
        std::ifstream in(name, std::ios::binary);
        if (!in)
            return {};
        in.seekg(std::streamoff(from));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Each event's rising results, by name (the later of a name counts).
    void observeEvents(JQVGame& game, int frame, CRun& out)
    {
        for (const auto& event : game.getEvents()) {
            bool& was = lastResults[event.get()];
            if (event->lastResult && !was) {
                for (const auto& [name, value] : namesOf(game))
                    if (value == event.get()) {
                        out.eventFrame.try_emplace(name, frame);
                        ++out.eventCount[name];
                    }
            }
            was = event->lastResult;
        }
    }
    static std::map<std::string, JEvent*> namesOf(JQVGame& game)
    {
        std::map<std::string, JEvent*> names;
        for (const char* name : {"intro", "look", "depot_down", "bridge_hint", "flyby"})
            if (JEvent* event = game.findEvent(name))
                names[name] = event;
        return names;
    }
    void reset()
    {
        lastResults.clear();
        hud = std::make_unique<gametest::FakePlayerHud>();
        Brak::resetFramework();
        Brak::setSceneRoot(nullptr);
        Brak::resetRenderCore();
        Brak::resetLoadingScreen();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setProgramExiting(false);
        platform::closeErrorLog();
        getLocaleStrings().clear();
        CSplashSets::clear();
        Brak::resetEngineSettings();
        Brak::getDeviceSettings() = Brak::CDeviceSettings();
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        Brak::setTimeSource({});
        getStartupHooks() = CStartupHooks();
        clearCheatFlags();
        // Keys an earlier run left held: a focus loss empties the key table.
        platform::setForeground(false);
        platform::setForeground(true);
    }

    testsupport::TempDir dir;
    std::map<JEvent*, bool> lastResults;
};

} // namespace missiontest
