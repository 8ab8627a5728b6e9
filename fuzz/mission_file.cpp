// The game instance's readers over arbitrary text: the input as a mission
// file (the header skipped when it has one) over a region of two bases and
// a rail, and as the region objects file of a mission of one pilot. Region
// scenes are a stub of two named nodes. Only clean errors may come out:
// the reader's (with file, line and column), the objects' named ones, or a
// missing file.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/runtime/QVGame.h"
#include "game/mission/tasks/Task.h"
#include "game/mission/world/Road.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/pilots/Pilot.h"
#include "tests/game/support/FakeRoadTerrain.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using fuzzscratch::writeFile;

std::filesystem::path gameFolder;

Brak::CRefPtr<Brak::JScene> stubScene(const std::string&)
{
    Brak::CRefPtr<Brak::JScene> scene(new Brak::JScene());
    for (const char* name : {"span01", "tank01"}) {
        Brak::CRefPtr<Brak::JNode> node(new Brak::JNode(Brak::CMatrix::createTranslation({4.0f, 1.0f, 2.0f})));
        node->setName(name);
        scene->addChild(node.get());
        scene->attachChild(*node);
        scene->namedNodes[name] = node;
    }
    return scene;
}

void load(const std::string& text)
{
    try {
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        // A header as the flight manager reads it, when there is one.
        if (reader.atDataElement() && reader.isToken("weather"))
            readMissionHeader(reader);
        if (reader.atDataElement() && reader.isToken("missionCircle")) {
            float circle[3];
            readMissionCircle(reader, circle);
        }
        FlightSettings settings;
        settings.missionName = "fuzz";
        Brak::CRefPtr<JQVGame> game(new JQVGame(settings));
        installMissionState(game.get());
        game->load(reader);
        for (const auto& obj : game->objects())
            game->findObject(obj->getName());
    } catch (const CStructuredDataText::exception&) {
    } catch (const std::runtime_error&) {
    }
    installMissionState(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gameFolder = fuzzscratch::folder("mission_file");
    writeFile(gameFolder / "Locale/MisStrings.txt", "demo_intro \"Go\"\n");
    writeFile(gameFolder / "terra/Objects/obj_map1.txt",
              "depot { \"d.scn\" 1 1 12.25 4.5 0 } bridge { \"b.scn\" 0 0 500.25 508.5 0 }\n");
    writeFile(gameFolder / "terra/Roads/roads_map1.txt", "");
    writeFile(gameFolder / "scenario/Roads/roadsdesc_map1.txt",
              "rail { width 6 490.25 506.5 anchor bridge span01 anchor depot tank01 }\n");
    writeFile(gameFolder / "terra/Roads/roads_f.txt", "");
    writeFile(gameFolder / "scenario/Roads/roadsdesc_f.txt", "");
    Brak::mountResourceComponent(gameFolder.c_str());
    JTask::registerSeams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    static gametest::FakeRoadTerrain terrain;
    setGameTerrain(&terrain);
    setRegionSceneLoader(&stubScene);
    const std::string text(reinterpret_cast<const char*>(data), size);

    load(text);

    writeFile(gameFolder / "terra/Objects/obj_f.txt", std::string_view(text));
    Brak::clearOpenResourceFiles();
    load("region f country britain { pilot user { demo_fighter 0 0 0.5 1000 0.5 0 0 1 } }");

    setRegionSceneLoader(nullptr);
    setGameTerrain(nullptr);
    return 0;
}
