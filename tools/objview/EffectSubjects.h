// objview's effect subjects: explosions, dust, burns, torpedo wakes, ship
// swirls and flash lights built by the game's effect builders, in a small
// game world whose group is the viewer's world.
#pragma once

#include "engine/core/scene/Group.h"

#include <string>

namespace objview {

// Whether subject names an effect subject ("explosion:<kind>", "dust",
// "burn", "wake", "swirl", "flash").
bool isEffectSubject(const std::string& subject);

// The subject's node, to go under world; builders may add their emitters
// to world directly. With repeat set (a window) the short effects start
// again every few seconds and the moving emitters come round again.
// Throws std::invalid_argument for an unknown explosion kind.
Brak::CRefPtr<Brak::JNode> makeEffectSubject(const std::string& subject, Brak::JGroup& world, bool repeat);

} // namespace objview
