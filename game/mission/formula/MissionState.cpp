/*
 * Keeps the unowned program-wide mission pointer and the cut-scene hooks; installMissionState sets
 * the mission and game-world pointers together.
 */
#include "game/mission/formula/MissionState.h"

namespace {
IMissionState* missionState = nullptr;
}

IMissionState* getMissionState() { return missionState; }

void setMissionState(IMissionState* state) { missionState = state; }

CPreanimatedHooks& preanimatedHooks()
{
    static CPreanimatedHooks hooks;
    return hooks;
}

void installMissionState(IMissionState* state)
{
    setMissionState(state);
    setGameWorld(state);
}
