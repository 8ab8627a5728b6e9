// What the material and particle description targets share: a game folder,
// files written into it whole, and effect and image loaders that accept any
// name and hand out empty values.
#pragma once

#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/Value.h"
#include "engine/render/material/Material2Description.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace fuzzloaders {

inline std::filesystem::path& gameFolder()
{
    static std::filesystem::path folder;
    return folder;
}

// Written under another name, then renamed: a reader never sees a file
// shrink under it.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::rename(temporary, path);
}

inline Brak::CRefPtr<Brak::EffectValue> anyEffect(const std::string&, const char*)
{
    return new Brak::JValue<_com_ptr_t<ID3DXEffect>>(nullptr);
}

inline Brak::CRefPtr<Brak::TextureValue> anyImage(const std::string&, const char*)
{
    return new Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>(nullptr);
}

// Makes the target's scratch folder the game folder with the given files
// (name in the folder, bytes) written into it, mounts it, and from then on
// material descriptions load their effects and images through anyEffect
// and anyImage.
inline void openGameFolder(const std::string& target,
    std::initializer_list<std::pair<const char*, std::string_view>> files)
{
    gameFolder() = fuzzscratch::folder(target);
    for (const auto& [name, bytes] : files)
        writeFile(gameFolder() / name, bytes);
    Brak::mountResourceComponent(gameFolder().c_str());
    static const Brak::CMaterialDescriptionLoaders loaders{&anyEffect, &anyImage};
    Brak::setMaterialDescriptionLoaders(&loaders);
}

} // namespace fuzzloaders
