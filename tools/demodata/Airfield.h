// The demo base scene "Scenes/airfield.scn": a group "base" whose first
// child is the runway plate (a 600 x 200 model group of four triangles),
// the anchors "gate", "runway_start" and "runway_end", and the smoke
// placeholders "smoke_hangar" and "smoke_tower".
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <vector>

namespace demodata {

Brak::CRefPtr<Brak::JScene> buildAirfield(std::vector<Brak::CSceneExternal>& externals);

} // namespace demodata
