// objview's drop subjects: a demo ordnance record ("bomb_1m", "rocket" or
// "torpedo") released by its sight at 0.5 s from a fake carrier flying at
// 100 units/s, 150 up, over flat ground with water beyond x > 200. The
// subject runs its own small game world (objects, clock, terrain) in the
// viewer's world coordinates; the viewer looks at its focus, where the
// ordnance comes down.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Group.h"

#include <string>

namespace objview {

// Whether subject is "drop:<item>".
bool isDropSubject(const std::string& subject);

// The drop's node, to go under the viewer's world. Throws
// std::invalid_argument for an item other than the three demo ones and the
// equipment table's error when "Scenario/equipment.txt" or a model is
// missing.
Brak::CRefPtr<Brak::JNode> makeDropSubject(const std::string& subject);

// Where the drop of subject is best seen: bombs and rockets come down at
// the origin, the torpedo runs through (350, 0, 0).
Brak::CVector3<float> dropFocus(const std::string& subject);

} // namespace objview
