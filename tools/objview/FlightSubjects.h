// objview's flight subjects: "flight:<type>" (that type of the aircraft
// table taking off from a 600-unit strip of the ground plane: full
// throttle, lift-off, gear up, climb) and "landing:<type>" (the same type
// landing on that strip and rolling out), flown by the flight tests'
// scripts with the camera 30 behind. The equipment and aircraft tables
// are read on first use.
#pragma once

#include "engine/core/scene/Group.h"
#include "tools/objview/WeaponSubjects.h"

#include <string>

namespace objview {

bool isFlightSubject(const std::string& subject);

// The subject's node, to go under the viewer's world; view gets a camera
// that follows it. Throws std::invalid_argument naming an unknown type.
Brak::CRefPtr<Brak::JNode> makeFlightSubject(const std::string& subject, int stepMs, CSubjectView& view);

} // namespace objview
