// The demo cut-scenes: short animated scenes the missions play through
// their own cameras.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <vector>

namespace demodata {

// "Scenes/cut_flyby.scn": over 4 s a box "plane" flies along a path past
// the cameras "0cam" (from the side, from 0 s) and "2cam" (from ahead of
// the path, from 2 s); the groups "smoke_point" (on the ground under the
// path's middle) and "sound_point" (at the path's middle) carry the
// cut-scene's effects.
Brak::CRefPtr<Brak::JScene> buildFlybyScene(std::vector<Brak::CSceneExternal>& externals);

} // namespace demodata
