#include "tools/demodata/DemoScenes.h"

#include "engine/render/scenefile/RenderSceneWriter.h"
#include "tools/demodata/DemoAircraft.h"
#include "tools/demodata/TerraTiles.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace demodata {

using namespace Brak;

void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = path.string() + ".tmp";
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

const std::vector<CDemoScene>& demoScenes()
{
    static const std::vector<CDemoScene> scenes{
        {"Scenes/demo.scn", buildAircraftScene, writeAircraftFiles},
        {"terra/tiles3D.scn", buildTerraTiles, {}},
    };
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
