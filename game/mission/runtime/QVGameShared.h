// What the game instance's source files share: the music of the mission
// and the helper that adds a node and attaches it. Only the game
// instance's own files include it.
#pragma once

#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scene/RefPtr.h"
#include "game/mission/runtime/QVGame.h"
#include "game/objects/sound/GameSound3D.h"

namespace qvgame {

// The mission's music, held from the set-up to the tear-down.
Brak::CRefPtr<JGameSound3D>& missionMusic();

} // namespace qvgame
