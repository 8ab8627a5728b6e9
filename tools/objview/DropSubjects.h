// objview's drop subjects: a demo ordnance record ("bomb_1m", "rocket" or
// "torpedo") released by its sight at 0.5 s from a fake carrier flying at
// 100 units/s, 150 up, over flat ground with water beyond x > 200. The
// subject runs its own small game world (objects, clock, terrain) in the
// viewer's world coordinates; the camera follows the ordnance from its
// side, 30 off and 10 above, and stays where it came down: on its burst and
// the crater it leaves on the ground.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Group.h"
#include "tools/objview/WeaponSubjects.h"

#include <string>

namespace objview {

// Whether subject is "drop:<item>".
bool isDropSubject(const std::string& subject);

// The drop's node, to go under the viewer's world; view gets its camera.
// Throws std::invalid_argument for an item other than the three demo ones
// and the equipment table's error when "Scenario/equipment.txt" or a model
// is missing.
Brak::CRefPtr<Brak::JNode> makeDropSubject(const std::string& subject, CSubjectView& view);

} // namespace objview
