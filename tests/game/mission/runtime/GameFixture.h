// The game instance's tests: the flight manager's scratch folder with the
// mission strings, the region files of "map1", "britain" and the common
// map, a building scene with named nodes, the bonus models, a ramp
// terrain for the region objects, and JQVGame registered as the flight's
// game instance.
#pragma once

#include "../flight/FlightFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/values/AlphaController.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "game/mission/formula/Event.h"
#include "game/mission/runtime/QVGame.h"
#include "game/mission/scenes/Preanimated.h"
#include "game/mission/tasks/Task.h"
#include "game/mission/world/Road.h"
#include "game/objects/ground/Building.h"
#include "game/objects/pilots/Pilot.h"
#include "game/support/BonusModels.h"
#include "game/support/CurrentGame.h"
#include "game/support/EffectMedia.h"
#include "game/support/FakeRoadTerrain.h"
#include "support/TextureFiles.h"

#include <sstream>
#include <string>

namespace gametest {

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

// The node named, under its parent, in the scene's names.
inline void addNamedNode(Brak::JScene& scene, Brak::JGroup& parent, Brak::JNode* node, const std::string& name)
{
    node->setName(name);
    parent.addChild(node);
    parent.attachChild(*node);
    scene.namedNodes[name] = node;
}

// A building model: a root with "n1" at (10, 0, 0) and, under the group "g"
// at (0, 0, 5), "n2" at (1, 2, 3).
inline std::string buildingScene()
{
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    auto add = [&](Brak::JGroup& parent, Brak::JNode* node, const std::string& name) {
        addNamedNode(*scene, parent, node, name);
    };
    CRefPtr<Brak::JNode> n1(new Brak::JNode(CMatrix::createTranslation(V3(10, 0, 0))));
    add(*scene, n1.get(), "n1");
    CRefPtr<Brak::JGroup> g(new Brak::JGroup(CMatrix::createTranslation(V3(0, 0, 5))));
    add(*scene, g.get(), "g");
    CRefPtr<Brak::JNode> n2(new Brak::JNode(CMatrix::createTranslation(V3(1, 2, 3))));
    add(*g, n2.get(), "n2");
    Brak::registerRenderSceneWriter();
    std::ostringstream out(std::ios::binary);
    Brak::saveSceneFile(*scene, out, {}, "T/house.scn");
    return out.str();
}

// A cut-scene's scene file "T/cut.scn": 4 s long, its camera "0cam".
inline std::string cutScene()
{
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    scene->alpha = new Brak::JAlpha(1, 4000, 0);
    CRefPtr<Brak::JCamera> cam(new Brak::JCamera(0.8f, 3, 2000));
    cam->setName("0cam");
    scene->addChild(cam.get());
    scene->namedNodes["0cam"] = cam;
    std::ostringstream bytes(std::ios::binary);
    Brak::saveSceneFile(*scene, bytes, {}, "T/cut.scn");
    return bytes.str();
}

// A user pilot in the air over tile (0, 0), heading north.
inline const char* kUser = "pilot user { testplane 0 0 0.5 1000 0.5 0 0 1 }";

class GameFixture : public flighttest::FlightFixture {
protected:
    void SetUp() override
    {
        FlightFixture::SetUp();
        setGameTerrain(&terrain);
        dir.write("T/house.scn", buildingScene());
        dir.write("Locale/MisStrings.txt", "hello \"Hello\" bye \"Bye\" hello \"Hi\"\n");
        dir.write("terra/Objects/obj_map1.txt", "depot { \"T/house.scn\" 0 0 0.5 0.5 90 }\n"
                                                "bridge { \"T/house.scn\" 1 0 0.25 0.5 0 }\n");
        dir.write("terra/Roads/roads_map1.txt", "");
        dir.write("scenario/Roads/roadsdesc_map1.txt", "");
        dir.write("terra/Objects/obj_britain.txt", "hall { \"T/house.scn\" 0 0 0.5 0.5 0 }\n");
        dir.write("terra/Roads/roads_britain.txt", "");
        dir.write("scenario/Roads/roadsdesc_britain.txt", "rb { width 4 0.1 0.1 0.2 0.2 }\n");
        dir.write("terra/objects.txt", "common { \"T/house.scn\" 0 0 0.5 0.5 0 }\n");
        dir.write("terra/roads.txt", "");
        dir.write("scenario/roadsdesc.txt", "rc { width 4 0.1 0.1 0.2 0.2 }\n");
        for (int i = 0; i < 4; ++i)
            dir.write("Textures/airplaneshadow" + std::to_string(i) + ".tga",
                      testsupport::texturefiles::tga(4, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0x80000000u; }));
        effectmedia::writeEmptyParticleFiles(dir);
        bonusmodels::writeBonusModels(dir);
        JTask::registerSeams();
        registerPreanimatedScenes();
        registerGameInstance();
    }
    void TearDown() override
    {
        releaseCurrentFlight();
        Brak::setSceneRoot(nullptr);
        installMissionState(nullptr);
        setGameTerrain(nullptr);
        FlightFixture::TearDown();
    }

    // A game instance over a mission body (the text behind the header),
    // made with the values of the running flight, if any, and installed as
    // the mission state, as a flight does; a failed load takes it out again.
    CRefPtr<JQVGame> load(const std::string& body, FlightSettings settings = FlightSettings())
    {
        text = body;
        CStructuredDataText reader;
        reader.initFromText(text.c_str());
        CFlightValues values;
        if (JSimManager* flight = getSimManager())
            values = {flight->getNamedValues(), &flight->onReposUser};
        CRefPtr<JQVGame> game(new JQVGame(settings, values));
        installMissionState(game.get());
        try {
            game->load(reader);
        } catch (...) {
            installMissionState(nullptr);
            throw;
        }
        return game;
    }
    // The error text of loading body.
    std::string loadError(const std::string& body, FlightSettings settings = FlightSettings())
    {
        try {
            load(body, settings);
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // The flight "m1" over the header and body; its first frame run.
    JQVGame& fly(const std::string& body)
    {
        dir.write("Scenario/Missions/m1.txt", "weather clear sunangle 40 area map1 missionCircle 16 8 500\n" + body);
        start();
        JQVGame* game = gametest::currentGame();
        EXPECT_NE(game, nullptr);
        return *game;
    }

    FakeRoadTerrain terrain;
    std::string text;
};

} // namespace gametest
