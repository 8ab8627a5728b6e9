// objview's mission subjects, flown by the demo mission's pilots
// (MissionPilots.h): "bombing" (BombingSubject.cpp) and "dogfight"
// (DogfightSubject.cpp).
#pragma once

#include "engine/core/scene/Group.h"
#include "tools/objview/WeaponSubjects.h"

#include <string>

namespace objview {

bool isMissionSubject(const std::string& subject);
// The subject's node; view gets a camera that follows the first pilot.
Brak::CRefPtr<Brak::JNode> makeMissionSubject(const std::string& subject, CSubjectView& view);

// The bomber "b1" on its run at the depot, its escort "w1" beside it.
Brak::CRefPtr<Brak::JNode> makeBombingSubject(CSubjectView& view);
// "e1" and "e2" attacking "user", who flies straight on.
Brak::CRefPtr<Brak::JNode> makeDogfightSubject(CSubjectView& view);

} // namespace objview
