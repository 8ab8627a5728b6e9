// The scenes of the demo game folder, built in code and written with the
// engine's scene writer. Each scene has a resource name below "Media".
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace demodata {

struct CDemoScene {
    // Resource name below "Media", e.g. "Scenes/demo.scn".
    std::string name;
    std::function<Brak::CRefPtr<Brak::JScene>()> build;
    // Used instead of build by a scene that refers to outside objects.
    std::function<Brak::CRefPtr<Brak::JScene>(std::vector<Brak::CSceneExternal>&)> buildWithExternals;
};

// Every scene the demo game folder needs.
const std::vector<CDemoScene>& demoScenes();

// Writes every demo scene below media (each file written beside its final
// name, then renamed). Throws std::runtime_error naming a file that fails.
void writeDemoScenes(const std::filesystem::path& media);

} // namespace demodata
