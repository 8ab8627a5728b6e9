/*
 * Keeps the pointer to the current game clock without owning it.
 */
#include "game/mission/clock/GameClock.h"

namespace {

IGameClock* currentClock = nullptr;

} // namespace

IGameClock* getGameClock() { return currentClock; }

void setGameClock(IGameClock* clock) { currentClock = clock; }
