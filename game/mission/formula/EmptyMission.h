// A running mission with no objects, flags, counters or events, at a set
// game time: what the tools and fuzz targets evaluate formulas against.
#pragma once

#include "game/mission/formula/MissionState.h"
#include "game/objects/base/EmptyGameWorld.h"

class CEmptyMission : public CEmptyGameWorldT<IMissionState> {
public:
    explicit CEmptyMission(float seconds) : seconds(seconds) { timeMs = int(seconds * 1000.0f); }

    int flag(const std::string&) override { return 0; }
    CMissionCircle missionCircle() override { return {}; }
    int missionState() override { return 3; }
    bool eventResult(const std::string&) override { return false; }
    bool isRemovedName(const std::string&) override { return false; }
    float gameTime() override { return seconds; }
    bool hasMissionTimer() override { return false; }

private:
    float seconds;
};
