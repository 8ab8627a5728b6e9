// objview's aircraft subjects: "aircraft:<type>" (that type of the
// aircraft table over its model, standing on the ground with its
// propellers turning and its gear down) and "aircraft:<type>:gear" (the
// gear retracting from 0.5 s). The equipment and aircraft tables are read
// on first use.
#pragma once

#include "engine/core/scene/Group.h"

#include <string>

namespace objview {

bool isAircraftSubject(const std::string& subject);

// The subject's node, to go under the viewer's world. Throws
// std::invalid_argument naming an unknown type.
Brak::CRefPtr<Brak::JNode> makeAircraftSubject(const std::string& subject, int stepMs);

} // namespace objview
