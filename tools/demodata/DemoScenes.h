// The scenes of the demo game folder, built in code and written with the
// engine's scene writer. Each scene has a resource name below "Media".
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace demodata {

struct CDemoScene {
    // Resource name below "Media", e.g. "Scenes/demo.scn".
    std::string name;
    // Builds the scene; fills the names of its outside objects.
    std::function<Brak::CRefPtr<Brak::JScene>(std::vector<Brak::CSceneExternal>& externals)> build;
    // Writes the files the scene names below the media folder (may be empty).
    std::function<void(const std::filesystem::path& media)> writeFiles;
};

// Every scene the demo game folder needs.
const std::vector<CDemoScene>& demoScenes();

// Writes every demo scene below media (each file written beside its final
// name, then renamed). Throws std::runtime_error naming a file that fails.
void writeDemoScenes(const std::filesystem::path& media);

// Writes bytes beside path, then renames over it (making its folders);
// throws std::runtime_error naming the file on failure.
void writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

// An uncompressed 32-bit TGA, top row first; pixel(x, y) gives 0xAARRGGBB.
std::string tgaImage(int w, int h, const std::function<std::uint32_t(int, int)>& pixel);

} // namespace demodata
