// The demo equipment table's ordnance models ("Models/Equipment/<name>.scn"
// for "bomb_1m", "rocket", "torpedo" and "tank1"): a body along +z with
// fins at its tail, in box parts on the default effect.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <vector>

namespace demodata {

Brak::CRefPtr<Brak::JScene> buildBomb(std::vector<Brak::CSceneExternal>& externals);
Brak::CRefPtr<Brak::JScene> buildRocket(std::vector<Brak::CSceneExternal>& externals);
Brak::CRefPtr<Brak::JScene> buildTorpedo(std::vector<Brak::CSceneExternal>& externals);
Brak::CRefPtr<Brak::JScene> buildDropTank(std::vector<Brak::CSceneExternal>& externals);

} // namespace demodata
