#include "game/mission/control/Cheats.h"
#include "game/mission/scores/MissionResults.h"

namespace Scores {

// The one place the scoring reads the cheat table.
bool fullBonusesCheatOn() { return getCheatEntry(CheatFullBonuses).on != 0; }

} // namespace Scores
