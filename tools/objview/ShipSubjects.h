// objview's ship subjects: a demo ship model sailing across the ground
// plane, its guns engaging an aircraft crossing ahead of it.
#pragma once

#include "engine/core/scene/Group.h"
#include "tools/objview/WeaponSubjects.h"

#include <string>

namespace objview {

// Whether subject names a ship subject ("ship:<model>", "ship:<model>:sink").
bool isShipSubject(const std::string& subject);

// Loads "Scenario/equipment.txt" and builds a ship of "Models/Ships/<model>.scn"
// sailing along +x at 5 units/s from 15 before the origin, with a target
// aircraft crossing 300 up ahead of it that its guns engage; view gets a
// camera on it. With ":sink" it is destroyed at 1 s of game time: oil fire,
// roll and sinking. The game world must be the viewer's (its roads and
// objects are set here). Throws std::invalid_argument for a malformed name;
// the table's and the ship's errors pass through.
Brak::CRefPtr<Brak::JNode> makeShipSubject(const std::string& subject, CSubjectView& view);

} // namespace objview
