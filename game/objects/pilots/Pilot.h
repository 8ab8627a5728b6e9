// JPilot: the crew of one aircraft of a mission, read from a "pilot" entry.
// It carries the aircraft type and the aircraft's starting values, lists
// the tasks the crew works on and, once its aircraft is in the world and
// born, decides every frame where the aircraft flies and when it fires or
// releases weapons: it hands steering commands and trigger flags to the
// aircraft's controller, which flies it.
//
// The section, in this order (keys in any case, sub-section names exact):
//   clone <name> | <aircraft type>
//   [life f] [strength f] [visible b]
//   airdromepos <object> <node> | <tile: 2 floats> <offset: 3> <direction: 3>
//   [maintarget b] [revive i] [secweapon i] [manevered b] [autoDrop b] [secfire b]
//   { task | task2 | taskGuard | born | die } { ... } ...
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"
#include "game/objects/base/Condition.h"
#include "game/objects/base/ObjectStates.h"
#include "game/objects/base/UnitTask.h"

#include <string>
#include <unordered_map>
#include <vector>

class CStructuredDataText;
class JAircraft;
class JGameObject;

class JPilot;

// The pilots of a mission in the order read, with the first of each name
// ("clone" takes the first exact match).
class CPilotList {
public:
    // Appends pilot under its name (set it first).
    void add(JPilot* pilot);
    JPilot* findFirst(const std::string& name) const;
    const std::vector<Brak::CRefPtr<JPilot>>& all() const { return pilots; }

private:
    std::vector<Brak::CRefPtr<JPilot>> pilots;
    std::unordered_map<std::string, JPilot*> firstByName;
};

class JPilot : public JClass {
public:
    // Reads the section the reader stands in, stopping at its closing
    // brace (or at the first token it does not know, which the caller's
    // leaveSection then refuses). earlier: the pilots read so far, for
    // "clone". Throws std::runtime_error "File "<name>", line <n> - No name
    // specified!" without an aircraft type (the line of the word that should
    // give it), and the reader's errors.
    JPilot(CStructuredDataText& reader, const CPilotList& earlier);
    ~JPilot() override;

    void addTask(IUnitTask* task);
    // The frame's decision step.
    void update();
    // Releases the selected weapon (active pilots with an aircraft only).
    void dropBomb();
    std::string getAircraftName() const { return aircraftType; }

    std::string aircraftType;
    // "File \"<name>\", line <n>" of the word that gave aircraftType ("" for
    // text without a file), for the error of a type the table lacks.
    std::string aircraftTypePlace;
    float trackingTimer = 5.0f;
    int attackState = 0;
    float timerA = 15.0f;
    float timerB = 8.5f;
    float autoDropTimer = 0.0f;
    int patrolIndex = 0;
    bool turning = true;
    void* side = nullptr;
    std::vector<Brak::CRefPtr<IUnitTask>> tasks;
    std::vector<Brak::CRefPtr<IUnitTask>> trackTasks;
    Brak::CRefPtr<IUnitTask> guardTask;
    IUnitTask* currentTask = nullptr;
    std::string name;
    std::string groupName;
    // The country section the pilot was read in, and its score object type
    // (0: the aircraft type's own).
    std::string country;
    int scoreOType = 0;
    // "airdromepos": the object and the node of its model, and
    // "File \"<name>\", line <n>" of the object's name.
    std::string airdrome;
    std::string airdromeNode;
    std::string airdromePlace;
    bool hasAirdrome = false;
    // Whether the airfield's node gave the start position and direction.
    bool airdromePlaced = false;
    Brak::CVector3<float> startPosition{0.0f, 0.0f, 0.0f};
    float startTile[2] = {0.0f, 0.0f};
    float startOffset[3] = {0.0f, 0.0f, 0.0f};
    float startDirection[3] = {0.0f, 0.0f, 0.0f};
    JAircraft* aircraft = nullptr;
    Brak::CVector3<float> formationOffset{-20.0f, 0.0f, -20.0f};
    bool visible = true;
    bool autoDrop = false;
    bool secFire = false;
    bool mainTarget = false;
    OrdnanceKind secWeapon = OrdnanceKind::None;
    bool active = false;
    Brak::CRefPtr<JCondition> bornFormula;
    Brak::CRefPtr<JCondition> dieFormula;
    float life = 1.0f;
    bool flag = false;
    float strength = 1.0f;
    int revive = 1;
    bool manevered = true;
    bool bombDropped = false;
    // Kept for the game instance; read by nothing here.
    float spare = 0.0f;
    float spareValues[4] = {2.0f, 0.0f, 0.0f, 0.0f};

private:
    void attackAir(JGameObject& target);
    // False when the aircraft predicts no impact point (the update ends).
    bool attackGround(IUnitTask& task, JGameObject& target);
    void guard(JGameObject& leader);
    void command(int kind, int mode, const Brak::CVector3<float>& v, float speed);
};
