// The demo ships, "Models/Ships/": the gunboat (hull "high" and "low",
// gun mounts "Gun1" fore and "Gun2" aft facing forward, the wake nodes
// "water1" at the bow and "water2" at the stern) and the transport ("high"
// and "low" only). Bow towards +z, waterline at y = 0.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <string>
#include <vector>

namespace demodata {

// "gunboat" or "transport".
Brak::CRefPtr<Brak::JScene> buildShip(const std::string& type, std::vector<Brak::CSceneExternal>& externals);

} // namespace demodata
