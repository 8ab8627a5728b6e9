// What the game instance's source files share: the music of the mission
// and a helper to add a node and attach it. Only the game instance's own
// files include it.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scene/RefPtr.h"
#include "game/mission/runtime/QVGame.h"
#include "game/objects/sound/GameSound3D.h"

namespace qvgame {

// The mission's music, held from the set-up to the tear-down.
Brak::CRefPtr<JGameSound3D>& missionMusic();

inline void addAndAttach(Brak::JGroup& parent, Brak::JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

} // namespace qvgame
