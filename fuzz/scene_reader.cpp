// Scene files over arbitrary bytes, loaded by name through the scene cache
// as the game loads them, with the renderer's scene types installed and a
// small game folder mounted (the default effect, a texture, a sound and an
// external scene "part.scn"). The input is a set of files: its parts,
// split at fileSeparator, are written as "0.scn", "1.scn", ... (at most
// maxFiles), so external references between them are reached; "0.scn" is
// loaded and copied. Every failure must be a clean exception.
//
// The game folder is the target's scratch folder, removed at exit.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/scenefile/RenderSceneTypes.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzzscratch::writeFile;

constexpr std::string_view fileSeparator = "\n#file#\n";
constexpr std::size_t maxFiles = 8;

std::filesystem::path& gameFolder()
{
    static std::filesystem::path folder;
    return folder;
}

// The input's files, in order.
std::vector<std::string_view> splitFiles(std::string_view input)
{
    std::vector<std::string_view> files;
    while (files.size() + 1 < maxFiles) {
        const std::size_t at = input.find(fileSeparator);
        if (at == std::string_view::npos)
            break;
        files.push_back(input.substr(0, at));
        input.remove_prefix(at + fileSeparator.size());
    }
    files.push_back(input);
    return files;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gameFolder() = fuzzscratch::folder("scene");
    const std::filesystem::path& root = gameFolder();
    writeFile(root / "Shaders/default.fx", "technique t {}");
    writeFile(root / "Textures/a.dds", "DDS ");
    writeFile(root / "a.wav", "RIFF");
    // An external scene: version 15, no root transform or flags, one NODE.
    std::string part("\x04\0\0\0\x0f\0\0\0", 8);
    auto word = [&part](std::int32_t v) { part.append(reinterpret_cast<const char*>(&v), 4); };
    for (int i = 0; i < 5; ++i)
        word(-1);
    word(1);
    word(1);
    part += std::string("n\0\0\0NODE", 8);
    for (int i = 0; i < 6; ++i)
        word(-1);
    for (std::int32_t v : {0, 0, -1, 0, 0})
        word(v);
    writeFile(root / "part.scn", part);
    Brak::mountResourceComponent(root.c_str());
    Brak::registerRenderSceneTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Nothing of the last input stays mapped or cached.
    Brak::clearResourceCaches();
    const std::vector<std::string_view> files =
        splitFiles(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::size_t i = 0; i < maxFiles; ++i) {
        const std::filesystem::path path = gameFolder() / (std::to_string(i) + ".scn");
        if (i < files.size()) {
            writeFile(path, files[i]);
        } else {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
    // Every file is loaded in turn ("0.scn" first, and copied); a file read
    // before through a reference comes from the cache.
    std::vector<Brak::CRefPtr<Brak::JNode>> loaded;
    for (std::size_t i = 0; i < files.size(); ++i) {
        try {
            Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene(std::to_string(i) + ".scn", nullptr);
            loaded.emplace_back(scene.get());
            if (i == 0) {
                Brak::CRefPtr<Brak::JSceneGraphObject> copy;
                Brak::cloneTemplate(scene.get(), copy, nullptr);
                loaded.emplace_back(static_cast<Brak::JScene*>(copy.get()));
            }
        } catch (const std::exception&) {
        }
    }
    // Scenes that name themselves own themselves: let them go.
    std::vector<Brak::JNode*> roots;
    for (const auto& scene : loaded)
        roots.push_back(scene.get());
    Brak::dropSceneSelfReferences(roots);
    loaded.clear();
    Brak::clearResourceCaches();
    return 0;
}
