// objview's vehicle subjects: a demo vehicle type driving along a road of
// the viewer's game world.
#pragma once

#include "engine/core/scene/Group.h"
#include "tools/objview/WeaponSubjects.h"

#include <string>

namespace objview {

// Whether subject names a vehicle subject ("vehicle:<type>",
// "vehicle:<type>:destroy").
bool isVehicleSubject(const std::string& subject);

// Loads "Scenario/equipment.txt" and "Scenario/vehicles.txt" and builds
// the vehicle of that type on a straight road of 2000 along x through the
// origin (blocked at 1500 of it), driving at 10 units/s from 50 before the
// origin; view gets a camera on it at 10 s. With ":destroy" its middle
// unit is destroyed at 2 s of game time, and the camera stays by the wreck. The game world must be the
// viewer's (its roads are set here). Throws std::invalid_argument for a
// malformed name; the tables' and the vehicle's errors pass through.
Brak::CRefPtr<Brak::JNode> makeVehicleSubject(const std::string& subject, CSubjectView& view);

} // namespace objview
