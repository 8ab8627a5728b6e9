// objview's damage subjects: a bonus pick-up and a destroyed box object,
// game objects on the game clock of the viewer's game world.
#pragma once

#include "engine/core/scene/Group.h"

#include <string>

namespace objview {

// Whether subject names a damage subject ("bonus:<kind>", "wreck").
bool isDamageSubject(const std::string& subject);

// The subject's node, to go under the game world's group once the world is
// set (getGameWorld):
// - "bonus:<kind>": the bonus of that kind at the origin, born now; no
//   player collects it. It leaves when it finishes, after 21 s; with
//   repeat set (a window) a new one takes its place.
// - "wreck": a box object with three parts and two debris nodes that
//   explodes at level of detail 0 after 0.5 s of game time (debris, smoke
//   pieces, the ground explosion) and leaves; with repeat set a new one
//   stands there every 6 s.
// Throws std::invalid_argument for a kind that is no whole number.
Brak::CRefPtr<Brak::JNode> makeDamageSubject(const std::string& subject, bool repeat);

} // namespace objview
