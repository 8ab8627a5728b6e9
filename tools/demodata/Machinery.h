// The demo vehicles, "Models/Machinery/": the train (a locomotive and two
// wagons) and the column (two trucks and a flak truck). Each unit is a
// scene file of its own with its body "!", its wreck "#1" and the wheels
// "wheel1" (front) and "wheel2" on the z axis, front towards +z; the
// locomotive adds its chimney "smoke" and the steam nodes "par1" and
// "par2", the trucks "dust", the flak truck its gun mount "g". The type
// scenes hold copies of the units, named like the units of the vehicle
// types, the front unit at the origin and the others behind it along -z.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <string>
#include <vector>

namespace demodata {

// "loco", "wagon", "truck", "flaktruck".
Brak::CRefPtr<Brak::JScene> buildVehicleUnit(const std::string& unit, std::vector<Brak::CSceneExternal>& externals);
// "train" or "column".
Brak::CRefPtr<Brak::JScene> buildVehicle(const std::string& type, std::vector<Brak::CSceneExternal>& externals);

} // namespace demodata
