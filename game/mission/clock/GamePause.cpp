/*
 * Flips the game clock between running and stopped, then brings the sounds and the player's input
 * into line with it.
 */
#include "game/mission/clock/GamePause.h"

#include "game/mission/clock/GameClock.h"
#include "game/objects/sound/GameSound3D.h"

namespace {

GamePauseInputReset inputReset = nullptr;

} // namespace

void setGamePauseInputReset(GamePauseInputReset reset) { inputReset = reset; }

GamePauseInputReset getGamePauseInputReset() { return inputReset; }

void toggleGamePause()
{
    IGameClock* clock = getGameClock();
    if (!clock)
        return;
    // Worked out once, so that clock and sounds get the same state.
    const bool running = !clock->isRunning();
    clock->setRunning(running);
    JGameSound3D::setAllEnabled(running);
    if (inputReset)
        inputReset();
}
