// The demo aircraft types' models ("Models/Aircrafts/<type>.scn"): boxes
// carrying every part name the aircraft binds, a two-pose undercarriage,
// and the muzzle flash ("Models/Fx/bulletflash.scn").
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <string>
#include <vector>

namespace demodata {

// The demo types, in table order.
const std::vector<std::string>& demoAircraftTypes();
// The model of a demo type; std::invalid_argument for another name.
Brak::CRefPtr<Brak::JScene> buildAircraftModel(const std::string& type, std::vector<Brak::CSceneExternal>& externals);
Brak::CRefPtr<Brak::JScene> buildBulletFlash(std::vector<Brak::CSceneExternal>& externals);

} // namespace demodata
