// A mission state for tests, over a FakeGameWorld (which keeps the named
// counters): named flags, the mission circle and state, event results,
// removed names, a settable game time and the HUD timer flag. Installs itself as the
// program's mission state (and its world as the game world) and takes
// itself out again when destroyed.
#pragma once

#include "game/mission/formula/MissionState.h"
#include "game/support/FakeGameWorld.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gametest {

// Answers one interface from two sources. World questions are forwarded to the owned world, while
// flags, events, progress and cut-scene state come from public members that a test sets beforehand
// and inspects afterwards. Calls with side effects mostly leave a count or a list entry for the
// test to check. Objects taken out by pointer or by name both end in remove, which changes the
// world and the list of removed names together.
class FakeMission : public IMissionState {
public:
    // The body runs after every member is built, so the world is ready before the state becomes
    // reachable.
    FakeMission() { setMissionState(this); }
    ~FakeMission() override
    {
        // With two fakes alive, destroying the older one must not unhook the newer. Destroying the
        // newer leaves no state installed, since the older is not remembered.
        if (getMissionState() == this)
            setMissionState(nullptr);
    }
    FakeMission(const FakeMission&) = delete;
    FakeMission& operator=(const FakeMission&) = delete;

    JGameObject* playerAircraft() override { return world.playerAircraft(); }
    JGameObject* findObject(const std::string& name) override { return world.findObject(name); }
    bool cheatOn(int row) override { return world.cheatOn(row); }
    IMissionResults& results() override { return world.results(); }
    void addClockClient(IClockClient* client, int group) override { world.addClockClient(client, group); }
    void removeClockClient(IClockClient* client, int group) override { world.removeClockClient(client, group); }
    Brak::JGroup* group() override { return world.group(); }
    void addObject(JGameObject* obj) override { world.addObject(obj); }
    const std::vector<Brak::CRefPtr<JGameObject>>& objects() override { return world.objects(); }
    int difficulty() override { return world.difficulty(); }
    int gameTimeMs() override { return world.gameTimeMs(); }
    void broadcastExplosion(const Brak::CVector3<float>& point, float damage, float falloff, float radius,
                            JGameObject* attacker) override
    {
        world.broadcastExplosion(point, damage, falloff, radius, attacker);
    }
    IRoadNetwork* roads() override { return world.roads(); }
    std::string missionName() override { return world.missionName(); }
    std::array<int, 4> weaponLimits() override { return world.weaponLimits(); }
    void setActiveSight(OrdnanceKind kind) override { world.setActiveSight(kind); }
    float autoaimRadius() override { return world.autoaimRadius(); }
    float& namedFloat(const std::string& name) override { return world.namedFloat(name); }
    int landingSide() override { return world.landingSide(); }
    void setLandingSide(int side) override { world.setLandingSide(side); }
    int frameTimeMs() override { return world.frameTimeMs(); }
    bool namedFlag(const std::string& name) override { return world.namedFlag(name); }
    void setNamedFlag(const std::string& name, bool on) override { world.setNamedFlag(name, on); }
    bool letterboxShown() override { return world.letterboxShown(); }
    bool viewerEnabled() override { return world.viewerEnabled(); }
    Brak::JCamera* camera() override { return world.camera(); }
    void scheduleRemoval(Brak::JNode* node) override { world.scheduleRemoval(node); }
    int counter(const std::string& name) override { return world.counter(name); }
    void addToCounter(const std::string& name, int n) override { world.addToCounter(name, n); }

    // Reads the integer flags set by setFlag; namedFlag goes to the world instead, so setting one
    // does not set the other.
    int flag(const std::string& name) override { return valueOr(flags, name); }
    CMissionCircle missionCircle() override { return circle; }
    MissionState missionState() override { return state; }
    bool eventResult(const std::string& name) override
    {
        // A lookup with find keeps a mere query from adding an entry; an unknown event counts as
        // false.
        auto it = events.find(name);
        return it != events.end() && it->second;
    }
    bool isRemovedName(const std::string& name) override { return removed.count(name) != 0; }
    float gameTime() override { return time; }
    bool hasMissionTimer() override { return timerSet; }
    bool stopPreanimation() override
    {
        ++preanimationStops;
        // Returns the old value and clears it: while running, a first call gives true and a second
        // false, yet both are counted.
        return std::exchange(preanimationRunning, false);
    }

    void setFlag(const std::string& name, int value) override { flags[name] = value; }
    Brak::CVector3<float>& namedVector(const std::string& name) override
    {
        // The first use creates a zero vector and later uses return the same one. Map references
        // survive further insertions, so callers may hold on to it.
        return vectors.try_emplace(name, 0.0f, 0.0f, 0.0f).first->second;
    }
    const CLocaleStrings* missionStrings() override { return strings; }
    float& progress() override { return progressValue; }
    void setProgressObject(JGameObject* obj) override { progressObject = obj; }
    void removeObject(JGameObject* obj) override
    {
        // Only the pointer is known, so the names are searched; an object without a name is
        // neither removed nor recorded.
        for (const auto& [name, named] : world.named)
            if (named.get() == obj) {
                // Passes a copy because name refers into the map being changed, and returns at
                // once because the loop must not continue over it.
                remove(std::string(name));
                return;
            }
    }
    void removeMissionSounds() override { ++soundRemovals; }
    bool trainingActionUsed(const std::string& action, bool consume) override
    {
        // Recorded before the check, so refused queries are listed too.
        trainingQueries.emplace_back(action, consume);
        if (!usedActions.count(action))
            return false;
        // Consuming one action empties the whole set: with "a" and "b" used, consuming "a" makes a
        // later query for "b" false.
        if (consume)
            usedActions.clear();
        return true;
    }
    bool startPreanimated(const std::string& name, const Brak::CMatrix& placement) override
    {
        // Recorded before the possible throw, so a failed start is still listed.
        animations.emplace_back(name, placement);
        if (!animationError.empty())
            throw std::runtime_error(animationError);
        // Success does not set preanimationRunning; a test that needs the scene playing sets it
        // itself.
        return true;
    }
    bool isPreanimationPlaying() override { return preanimationRunning; }
    Brak::JGroup* rootGroup() override { return world.group(); }
    JAircraft* userAircraft() override { return user; }

    // Takes the object out of the world and records its name as removed.
    void remove(const std::string& name)
    {
        world.remove(name);
        // No method takes a name out again, so it stays removed even if an object of that name is
        // added later.
        removed.insert(name);
    }

    // Declared first and so destroyed last, after the destructor body has withdrawn the mission
    // state.
    FakeGameWorld world;
    std::map<std::string, int> flags;
    CMissionCircle circle;
    MissionState state = MissionState::Running;
    // Event name -> the result of its formula's last evaluation.
    std::map<std::string, bool> events;
    std::set<std::string> removed;
    // Independent of gameTimeMs, which the world answers; a test needing both must set both.
    float time = 0.0f;
    bool timerSet = false;
    // The player control's cut-scene skip.
    bool preanimationRunning = false;
    int preanimationStops = 0;
    // Mission scripts.
    std::map<std::string, Brak::CVector3<float>> vectors;
    const CLocaleStrings* strings = nullptr;
    float progressValue = 0.0f;
    // A plain pointer that does not keep the object alive.
    JGameObject* progressObject = nullptr;
    int soundRemovals = 0;
    // The training list: actions used; (name, consume) per query.
    std::set<std::string> usedActions;
    std::vector<std::pair<std::string, bool>> trainingQueries;
    std::vector<std::pair<std::string, Brak::CMatrix>> animations;
    // When set, starting a cut scene throws it (a broken table or scene file).
    std::string animationError;
    // Separate from playerAircraft, which comes from the world.
    JAircraft* user = nullptr;

private:
    static int valueOr(const std::map<std::string, int>& values, const std::string& name)
    {
        // The map is const, so a missing name reads as 0 without being added.
        auto it = values.find(name);
        return it == values.end() ? 0 : it->second;
    }
};

} // namespace gametest
