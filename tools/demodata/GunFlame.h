// The demo gun flame, "Models/Fx/GunFlame.scn": the model group "Flame",
// two quads crossed along the barrel (+z from the muzzle at the origin),
// with one material on the default effect. The effect preload gives the
// material its animated flame texture.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <vector>

namespace demodata {

Brak::CRefPtr<Brak::JScene> buildGunFlame(std::vector<Brak::CSceneExternal>& externals);

} // namespace demodata
