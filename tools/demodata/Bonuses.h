// The demo bonus pick-ups, "Models/bonuses/<file>": each a small solid of
// its own colour, the model group "bonus" of one box with one blended
// material on "Shaders/default.fx" lit in that colour; the skull
// ("cher.scn") is black.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <string>
#include <vector>

namespace demodata {

struct CBonusModel {
    const char* file; // below "Models/bonuses/"
    float r, g, b;
};

// as, naved, bomb, gun, cross, cher.
const std::vector<CBonusModel>& bonusModels();

// The scene of one bonus.
Brak::CRefPtr<Brak::JScene> buildBonus(const CBonusModel& bonus, std::vector<Brak::CSceneExternal>& externals);

} // namespace demodata
