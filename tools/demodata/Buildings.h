// The demo building models ("Models/Buildings/<name>.scn") and the
// sub-scenes their grouped parts copy: a house block, a fuel depot, a
// blimp, an airfield and a bridge, in boxes painted on the default effect.
// Their part names follow the object descriptions of
// "scenario/objdesc.txt".
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <string>
#include <vector>

namespace demodata {

struct CBuildingScene {
    // Resource name below "Media".
    std::string name;
    Brak::CRefPtr<Brak::JScene> (*build)(std::vector<Brak::CSceneExternal>& externals);
};

// Sub-scenes first: a model's copies read them when it is written.
const std::vector<CBuildingScene>& buildingScenes();

} // namespace demodata
