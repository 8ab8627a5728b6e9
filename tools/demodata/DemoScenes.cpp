#include "tools/demodata/DemoScenes.h"

#include "engine/render/scenefile/RenderSceneWriter.h"
#include "tools/demodata/DemoAircraft.h"
#include "tools/demodata/TerraTiles.h"
#include "tools/demodata/Airfield.h"
#include "tools/demodata/Bonuses.h"
#include "tools/demodata/CutScenes.h"
#include "tools/demodata/Buildings.h"
#include "tools/demodata/Machinery.h"
#include "tools/demodata/Ships.h"
#include "tools/demodata/GunFlame.h"
#include "tools/demodata/Ordnance.h"
#include "tools/demodata/AircraftModels.h"
#include "tools/common/ToolMain.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace demodata {

using namespace Brak;

void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes)
{
    tool::throwIfInterrupted();
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = path.string() + ".tmp";
    const tool::COutputFile partial(temporary.string()); // gone once renamed
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    std::error_code ec;
    if (out)
        std::filesystem::rename(temporary, path, ec);
    if (!out || ec) {
        std::filesystem::remove(temporary, ec);
        throw std::runtime_error("can't write \"" + path.string() + "\"");
    }
}

std::string tgaImage(int w, int h, const std::function<std::uint32_t(int, int)>& pixel)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w & 0xFF);
    s[13] = char(w >> 8);
    s[14] = char(h & 0xFF);
    s[15] = char(h >> 8);
    s[16] = 32;
    s[17] = 0x28; // top-left origin, 8 alpha bits
    s.reserve(s.size() + std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = pixel(x, y);
            for (int shift = 0; shift < 32; shift += 8)
                s += char((c >> shift) & 0xFF);
        }
    return s;
}

const std::vector<CDemoScene>& demoScenes()
{
    static const std::vector<CDemoScene> scenes = [] {
        std::vector<CDemoScene> list{
            {"Scenes/demo.scn", buildAircraftScene, writeAircraftFiles},
            {"terra/tiles3D.scn", buildTerraTiles, {}},
            {"Scenes/airfield.scn", buildAirfield, {}},
            {"Models/Fx/GunFlame.scn", buildGunFlame, {}},
            {"Models/Equipment/bomb_1m.scn", buildBomb, {}},
            {"Models/Equipment/rocket.scn", buildRocket, {}},
            {"Models/Equipment/torpedo.scn", buildTorpedo, {}},
            {"Models/Equipment/tank1.scn", buildDropTank, {}},
        };
        list.push_back({"Models/Fx/bulletflash.scn", buildBulletFlash, {}});
        for (const std::string& type : demoAircraftTypes())
            list.push_back({"Models/Aircrafts/" + type + ".scn",
                [type](std::vector<CSceneExternal>& externals) { return buildAircraftModel(type, externals); }, {}});
        for (const char* unit : {"loco", "wagon", "truck", "flaktruck"})
            list.push_back({std::string("Models/Machinery/") + unit + ".scn",
                [unit](std::vector<CSceneExternal>& externals) { return buildVehicleUnit(unit, externals); }, {}});
        for (const char* type : {"train", "column"})
            list.push_back({std::string("Models/Machinery/") + type + ".scn",
                [type](std::vector<CSceneExternal>& externals) { return buildVehicle(type, externals); }, {}});
        for (const CBonusModel& bonus : bonusModels())
            list.push_back({std::string("Models/bonuses/") + bonus.file,
                [bonus](std::vector<CSceneExternal>& externals) { return buildBonus(bonus, externals); }, {}});
        for (const CBuildingScene& building : buildingScenes())
            list.push_back({building.name, building.build, {}});
        for (const char* type : {"gunboat", "transport"})
            list.push_back({std::string("Models/Ships/") + type + ".scn",
                [type](std::vector<CSceneExternal>& externals) { return buildShip(type, externals); }, {}});
        // Cut-scenes.
        list.push_back({"Scenes/cut_flyby.scn", buildFlybyScene, {}});
        return list;
    }();
    return scenes;
}

void writeDemoScenes(const std::filesystem::path& media)
{
    registerRenderSceneWriter();
    for (const CDemoScene& demo : demoScenes()) {
        const std::filesystem::path path = media / demo.name;
        if (demo.writeFiles)
            demo.writeFiles(media);
        std::vector<CSceneExternal> externals;
        CRefPtr<JScene> scene = demo.build(externals);
        std::ostringstream bytes(std::ios::binary);
        saveSceneFile(*scene, bytes, externals, path.string());
        writeFileAtomically(path, bytes.str());
    }
}

} // namespace demodata
