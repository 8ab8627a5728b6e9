// A running mission with no objects, flags, counters or events, at a set
// game time: what the tools and fuzz targets evaluate formulas against.
#pragma once

#include "game/mission/formula/MissionState.h"
#include "game/objects/base/EmptyGameWorld.h"

#include <map>

// Answers queries with fixed neutral values and drops changes to flags, objects and sounds; named
// vectors and the progress value are kept, so a formula that writes them can read them back from
// the same instance.
class CEmptyMission : public CEmptyGameWorldT<IMissionState> {
public:
    // The inherited timeMs holds the same moment in milliseconds, cut toward zero: 1.5 seconds
    // gives 1500.
    explicit CEmptyMission(float seconds) : seconds(seconds) { timeMs = int(seconds * 1000.0f); }

    int flag(const std::string&) override { return 0; }
    CMissionCircle missionCircle() override { return {}; }
    MissionState missionState() override { return MissionState::Running; }
    bool eventResult(const std::string&) override { return false; }
    bool isRemovedName(const std::string&) override { return false; }
    float gameTime() override { return seconds; }
    bool hasMissionTimer() override { return false; }

    // Scripts change only what the mission itself keeps.
    void setFlag(const std::string&, int) override {}
    // A name's first use makes a zero vector; later uses find the same one. Map nodes do not move,
    // so a returned reference stays valid while more names are added.
    Brak::CVector3<float>& namedVector(const std::string& name) override
    {
        return vectors.try_emplace(name, 0.0f, 0.0f, 0.0f).first->second;
    }
    const CLocaleStrings* missionStrings() override { return nullptr; }
    float& progress() override { return progressValue; }
    void setProgressObject(JGameObject*) override {}
    void removeObject(JGameObject*) override {}
    void removeMissionSounds() override {}
    bool trainingActionUsed(const std::string&, bool) override { return false; }
    bool startPreanimated(const std::string&, const Brak::CMatrix&) override { return false; }
    bool isPreanimationPlaying() override { return false; }
    Brak::JGroup* rootGroup() override { return nullptr; }
    JAircraft* userAircraft() override { return nullptr; }

private:
    float seconds;
    std::map<std::string, Brak::CVector3<float>> vectors;
    float progressValue = 0.0f;
};
