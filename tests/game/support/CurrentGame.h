// The installed mission state as a game instance, or null: what tests that
// run a mission read the game through.
#pragma once

#include "game/mission/formula/MissionState.h"
#include "game/mission/runtime/QVGame.h"

namespace gametest {

inline JQVGame* currentGame() { return dynamic_cast<JQVGame*>(getMissionState()); }

} // namespace gametest
