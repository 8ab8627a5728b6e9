#include "tools/scn/ScnRoundtrip.h"

#include "tools/scn/ScnDump.h"

#include "engine/core/files/PlainMappedFile.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneReader.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/values/Value.h"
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
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace scn {

namespace {

using namespace Brak;
namespace fs = std::filesystem;

// Stand-ins for the objects that live in other files: empty values and
// empty scenes that remember the name the file gives them, so that a
// round trip opens none of those files.
class CStandIns : public ISceneOutsideObjects {
public:
    CRefPtr<TextureValue> image(const std::string& name) override
    {
        return standIn<IDirect3DBaseTexture9>(images, name);
    }
    CRefPtr<EffectValue> effect(const std::string& name) override { return standIn<ID3DXEffect>(effects, name); }
    CRefPtr<SoundBufferValue> soundData(const std::string& name) override
    {
        return standIn<IDirectSoundBuffer8>(sounds, name);
    }
    // The reader names each copy after it.
    CRefPtr<JScene> scene(const std::string&) override { return CRefPtr<JScene>(new JScene()); }

    // The name a stand-in was made for; empty for any other object.
    std::string nameOf(const JClass* object) const
    {
        // An object that was not made here gives an empty name, which addValue takes to mean that
        // it need not be listed.
        const auto it = names.find(object);
        return it == names.end() ? std::string() : it->second;
    }

private:
    template <class I>
    using Values = std::map<std::string, CRefPtr<JAbstractValue<_com_ptr_t<I>>>>;

    // One stand-in per name, as the caches give one object per file.
    template <class I>
    CRefPtr<JAbstractValue<_com_ptr_t<I>>> standIn(Values<I>& made, const std::string& name)
    {
        // operator[] makes a null entry at the first request, which is filled below. A second
        // request for the same name gets the same object, so two materials that share a texture in
        // the file still share it in the scene.
        auto& value = made[name];
        if (!value) {
            // The value object is real and has an address of its own, but the interface pointer
            // inside it is null.
            value = new JValue<_com_ptr_t<I>>(_com_ptr_t<I>());
            names[value.get()] = name;
        }
        return value;
    }

    // One map per kind, so a texture and a sound buffer that happen to have the same name get
    // separate objects.
    Values<IDirect3DBaseTexture9> images;
    Values<ID3DXEffect> effects;
    Values<IDirectSoundBuffer8> sounds;
    // The keys are addresses of objects that the three maps above hold references to, so none can
    // be freed and its address reused while its name is stored here.
    std::map<const JClass*, std::string> names;
};

// Gathers the outside objects of a scene with the names the file gave them.
class CExternals {
public:
    CExternals(JScene& scene, const CStandIns& standIns) : root(&scene), standIns(standIns)
    {
        visit(&scene);
        // Named nodes and texture maps need not hang in the tree, so they are visited as well. One
        // that was already met through the tree adds nothing, thanks to seen.
        for (const auto& [name, node] : scene.namedNodes)
            visit(node.get());
        for (const auto& [name, map] : scene.namedTextureMaps)
            visitMap(dynamic_cast<JModelTextureMap*>(map.get()));
    }

    // In order of first meeting, with each object at most once.
    std::vector<CSceneExternal> list;

private:
    void addValue(const JClass* value)
    {
        // insert reports false for a value met before: a texture used by ten materials is listed
        // once.
        if (!value || !seen.insert(value).second)
            return;
        if (std::string name = standIns.nameOf(value); !name.empty())
            list.push_back({value, std::move(name)});
    }
    void visitMap(JModelTextureMap* map)
    {
        if (map)
            addValue(map->getTextureSlot().get());
    }
    void visitMaterials(const std::vector<CRefPtr<JMaterial2>>& materials)
    {
        for (const auto& material : materials) {
            // Materials may be shared between models; the second meeting is skipped.
            if (!material || !seen.insert(material.get()).second)
                continue;
            // A material refers to outside objects in three ways: through its texture maps, its
            // texture parameters and its effect. One left out here would be missing from the
            // writer's list.
            for (const auto& [name, map] : material->getTextureMaps())
                visitMap(map.get());
            for (const auto& [name, texture] : material->getTextureParameters())
                addValue(texture.get());
            addValue(material->getEffect());
        }
    }
    void visit(JNode* node)
    {
        // The node is marked before anything below it is visited, so a loop, such as a light that
        // lights the group it sits in, comes to an end.
        if (!node || !seen.insert(node).second)
            return;
        // The root is a JScene too and has to be walked, hence the comparison with it.
        if (auto* scene = dynamic_cast<JScene*>(node); scene && scene != root) {
            // A copy of another file: written as its name, not descended into.
            if (!scene->externalName.empty())
                list.push_back({scene, scene->externalName});
            return;
        }
        // Lit nodes are followed because a light may refer to a node that is not reached as a
        // child.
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
    const CStandIns& standIns;
    // Nodes, materials and values share this one set, which works because they are stored by their
    // common base JClass.
    std::set<const JClass*> seen;
};

// Reads the file's own records; what it refers to is only named.
CRefPtr<JScene> loadFile(const fs::path& path, CStandIns& standIns)
{
    CRefPtr<JPlainMappedFile> file;
    JPlainMappedFile::open(file, path.string().c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    // The reader is a temporary that ends with this statement; the returned reference keeps the
    // scene alive.
    return CSceneReader(CRefPtr<JMappedMemory>(file.get()), nullptr, &standIns).scene;
}

std::string writeScene(JScene& scene, const CStandIns& standIns, const std::string& name)
{
    // Written to memory first, so a failure while writing leaves the disk untouched and the two
    // passes can be compared as strings. The externals are gathered anew for each call because
    // they are tied to the objects of this one scene.
    std::ostringstream out(std::ios::binary);
    saveSceneFile(scene, out, CExternals(scene, standIns).list, name);
    return out.str();
}

// Writes beside the target, then renames over it.
void writeAtomically(const fs::path& path, const std::string& bytes)
{
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system: out.scn is first written as out.scn.tmp.
    const fs::path temporary = path.string() + ".tmp";
    const tool::COutputFile partial(temporary.string()); // gone once renamed
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test, so that an error in writing out the last buffered bytes is
        // noticed too.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error("can't write \"" + path.string() + "\"");
        }
    }
    std::error_code ec;
    // Up to here an existing target still has its old content.
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw std::runtime_error("can't write \"" + path.string() + "\"");
    }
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
    registerRenderSceneTypes();
    registerRenderSceneWriter();
    int code = 0;
    try {
        // An interrupt that has already come in stops the run before anything is written.
        tool::throwIfInterrupted();
        // Declared before the scene and so destroyed after it.
        CStandIns standIns;
        CRefPtr<JScene> scene = loadFile(input, standIns);
        const std::string written = writeScene(*scene, standIns, output.string());
        writeAtomically(output, written);
        CStandIns againStandIns;
        CRefPtr<JScene> again = loadFile(output, againStandIns);
        // Both passes are given the same output name, so a difference in the bytes comes from the
        // scenes. The target has already been replaced by now: a mismatch gives status 1 but
        // leaves the new file in place.
        if (writeScene(*again, againStandIns, output.string()) != written)
            throw std::runtime_error("\"" + output.string() + "\" does not read back to the same scene");
        out << "wrote \"" << output.string() << "\" (" << written.size() << " bytes)\n";
    } catch (...) {
        tool::sayError(err, "scn: " + tool::describe(std::current_exception(), argv[2]));
        code = 1;
    }
    // Both registrations are taken back after success and failure alike, when the scenes of the
    // try block are already gone.
    setSceneFileTypes(nullptr);
    setSceneWriterTypes(nullptr);
    return code;
}

} // namespace scn
