// The pause key's action: stops or restarts the game clock, switches every
// game sound off or on with it and clears the player control's input
// state. Nothing happens without a game clock.
#pragma once

void toggleGamePause();

// What clears the player control's input state on a pause or a resume;
// the player control installs it for its lifetime (null: nothing).
using GamePauseInputReset = void (*)();
void setGamePauseInputReset(GamePauseInputReset reset);
GamePauseInputReset getGamePauseInputReset();
