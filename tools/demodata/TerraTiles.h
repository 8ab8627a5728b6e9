// The demo terrain's tiles scene "terra/tiles3D.scn": the object models of
// the village (surface 2) and forest (surface 4) surfaces, and the forest's
// ground texture map "4".
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <vector>

namespace demodata {

// The scene, and the outside objects it refers to (the effect
// "default.fx" and the model textures), by the names they load under.
Brak::CRefPtr<Brak::JScene> buildTerraTiles(std::vector<Brak::CSceneExternal>& externals);

} // namespace demodata
