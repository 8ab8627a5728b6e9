// The demo mission's pilots for objview's mission subjects ("bombing",
// "dogfight"): the "pilot" entries of "scenario/missions/demo1.txt" read
// with JPilot's reader, each flying its aircraft of the demo models in the
// viewer's game world, placed where the subject wants it. The camera
// follows the first pilot given, behind and above it (with a depot, looking
// on from it to the depot).
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Group.h"
#include "tools/objview/WeaponSubjects.h"

#include <string>
#include <vector>

namespace objview {

// One pilot of the mission by name, its start and heading (+1 north, -1
// south), at its type's cruising speed.
struct CMissionStart {
    std::string pilot;
    Brak::CVector3<float> at;
    float heading;
};

// The subject's node; the game world must be objview's CClockWorld. With
// depot set, a box "depot" of one valued part, dressed as the demo depot,
// stands at the origin.
// Throws std::invalid_argument naming the mission file when a pilot is
// missing, and the reader's errors.
Brak::CRefPtr<Brak::JNode> makeMissionPilots(const std::vector<CMissionStart>& starts, bool depot,
                                             CSubjectView& view, float behind, float above);

} // namespace objview
