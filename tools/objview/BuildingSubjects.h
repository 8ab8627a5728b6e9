// objview's building subjects: a building of a demo model, intact or
// destroyed, on the game clock of the viewer's game world.
#pragma once

#include "engine/core/scene/Group.h"
#include "tools/objview/WeaponSubjects.h"

#include <string>

namespace objview {

// Whether subject names a building subject ("building:<model>",
// "building:<model>:destroy").
bool isBuildingSubject(const std::string& subject);

// Reads "scenario/objdesc.txt" and "Scenario/equipment.txt" and builds the
// building of the model (a scene file that has a description group) at the
// origin, standing on the ground plane; view gets a camera that frames it.
// With ":destroy" every part is hit at 1 s of game time: ruins, part
// explosions, falls and burns. The readers' and the scene cache's errors
// pass through.
Brak::CRefPtr<Brak::JNode> makeBuildingSubject(const std::string& subject, CSubjectView& view);

} // namespace objview
