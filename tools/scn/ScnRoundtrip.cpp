#include "tools/scn/ScnRoundtrip.h"

#include "tools/scn/ScnDump.h"

#include "engine/core/files/PlainMappedFile.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/SkinnedModel.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "engine/render/sound/MappedSoundData.h"
#include "engine/render/sound/Sound3D.h"
#include "platform/win32/FileApi.h"
#include "tools/common/ToolMain.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace scn {

namespace {

using namespace Brak;
namespace fs = std::filesystem;

// Gathers the outside objects of a scene with the names they load by.
class CExternals {
public:
    explicit CExternals(JScene& scene) : root(&scene)
    {
        visit(&scene);
        for (const auto& [name, node] : scene.namedNodes)
            visit(node.get());
        for (const auto& [name, map] : scene.namedTextureMaps)
            visitMap(dynamic_cast<JModelTextureMap*>(map.get()));
    }

    std::vector<CSceneExternal> list;

private:
    void add(const JClass* object, JMappedMemory* file)
    {
        if (!object || !file || !seen.insert(object).second)
            return;
        const std::string name = findOpenResourceName(file);
        // A leading '/' keeps the reader's base folder off the name.
        if (!name.empty())
            list.push_back({object, "/" + name});
    }
    void addValue(const JClass* value)
    {
        if (auto* image = dynamic_cast<const JMappedImage*>(value))
            add(image, image->getFile());
        else if (auto* shader = dynamic_cast<const JMappedShader*>(value))
            add(shader, shader->getFile());
        else if (auto* sound = dynamic_cast<const JMappedSoundData*>(value))
            add(sound, sound->getFile());
    }
    void visitMap(JModelTextureMap* map)
    {
        if (map)
            addValue(map->getTextureSlot().get());
    }
    void visitMaterials(const std::vector<CRefPtr<JMaterial2>>& materials)
    {
        for (const auto& material : materials) {
            if (!material || !seen.insert(material.get()).second)
                continue;
            for (const auto& [name, map] : material->getTextureMaps())
                visitMap(map.get());
            for (const auto& [name, texture] : material->getTextureParameters())
                addValue(texture.get());
            addValue(material->getEffect());
        }
    }
    void visit(JNode* node)
    {
        if (!node || !seen.insert(node).second)
            return;
        if (auto* scene = dynamic_cast<JScene*>(node); scene && scene != root) {
            // A copy of another file: written as its name, not descended into.
            if (!scene->externalName.empty())
                list.push_back({scene, scene->externalName});
            return;
        }
        if (auto* light = dynamic_cast<JLight*>(node))
            for (JNode* lit : light->getLitNodes())
                visit(lit);
        if (auto* model = dynamic_cast<JModelGroup*>(node))
            visitMaterials(model->getMaterials());
        if (auto* skin = dynamic_cast<JSkinnedModel*>(node)) {
            visitMaterials(skin->getMaterials());
            for (const auto& bone : skin->getBones())
                visit(bone.get());
        }
        if (auto* sound = dynamic_cast<JSound3D*>(node))
            addValue(sound->getSoundDataSlot().get());
        if (auto* group = dynamic_cast<JGroup*>(node))
            for (const auto& child : group->getChildren())
                visit(child.get());
    }

    JScene* root;
    std::set<const JClass*> seen;
};

CRefPtr<JScene> loadFile(const fs::path& path)
{
    CRefPtr<JPlainMappedFile> file;
    JPlainMappedFile::open(file, path.string().c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    return loadScene(CRefPtr<JMappedMemory>(file.get()));
}

std::string writeScene(JScene& scene, const std::string& name)
{
    std::ostringstream out(std::ios::binary);
    saveSceneFile(scene, out, CExternals(scene).list, name);
    return out.str();
}

// Writes beside the target, then renames over it.
void writeAtomically(const fs::path& path, const std::string& bytes)
{
    const fs::path temporary = path.string() + ".tmp";
    const tool::COutputFile partial(temporary.string()); // gone once renamed
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error("can't write \"" + path.string() + "\"");
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw std::runtime_error("can't write \"" + path.string() + "\"");
    }
}

// The input's folder and its parents up to a "Media" folder, then the rest
// of the game folder that holds it (its packages and Storage, as the game
// mounts them). Without a "Media" folder on the way, only the input's own
// folder.
void mountAround(const fs::path& input)
{
    std::vector<fs::path> folders;
    bool inMedia = false;
    for (fs::path folder = input.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        folders.push_back(folder);
        if (lowerAscii(folder.filename().string()) == "media") {
            inMedia = true;
            break;
        }
        if (folder == folder.parent_path()) {
            folders.resize(1);
            break;
        }
    }
    for (const auto& folder : folders)
        mountResourceComponent(folder.string().c_str());
    if (inMedia)
        mountGameFolder(folders.back().parent_path(), false);
}

} // namespace

int roundtrip(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    if (argc != 4 || std::string(argv[1]) != "roundtrip") {
        printUsage(err);
        return 2;
    }
    std::error_code ec;
    const fs::path input = fs::absolute(argv[2], ec);
    const fs::path output = fs::absolute(argv[3], ec);
    if (!fs::is_regular_file(input)) {
        err << "scn: \"" << argv[2] << "\" is not a file\n";
        return 2;
    }
    mountAround(input);
    registerRenderSceneTypes();
    registerRenderSceneWriter();
    int code = 0;
    try {
        tool::throwIfInterrupted();
        CRefPtr<JScene> scene = loadFile(input);
        const std::string written = writeScene(*scene, output.string());
        writeAtomically(output, written);
        CRefPtr<JScene> again = loadFile(output);
        if (writeScene(*again, output.string()) != written)
            throw std::runtime_error("\"" + output.string() + "\" does not read back to the same scene");
        out << "wrote \"" << output.string() << "\" (" << written.size() << " bytes)\n";
    } catch (...) {
        err << "scn: " << tool::describe(std::current_exception(), argv[2]) << '\n';
        code = 1;
    }
    clearResourceCaches();
    shutdownResourceSystem();
    setSceneFileTypes(nullptr);
    setSceneWriterTypes(nullptr);
    return code;
}

} // namespace scn
