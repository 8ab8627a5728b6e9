#include "game/mission/scores/MissionResults.h"

namespace Scores {

// The one place the scoring reads the cheat table.
bool fullBonusesCheatOn() { return false; }

} // namespace Scores
