#include "game/mission/formula/MissionState.h"

namespace {
IMissionState* missionState = nullptr;
}

IMissionState* getMissionState() { return missionState; }

void setMissionState(IMissionState* state) { missionState = state; }

void installMissionState(IMissionState* state)
{
    setMissionState(state);
    setGameWorld(state);
}
