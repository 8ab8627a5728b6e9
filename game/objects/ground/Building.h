// JBuilding: a ground target of the mission world (a settlement, a depot,
// an airfield, a bridge, a blimp) loaded from one scene file and divided
// into parts. Which nodes are parts, and their numbers, come from the
// object descriptions (ObjectDescriptions.h): the group "AllSubObjects" and
// the group named like the model file. Each part (JBuildingInfo) has its
// own life; the building's life is their sum, and the building is
// destroyed (life state 4) when no vital part is left.
//
// Part nodes are found by two conventions, for a record "house" and the
// instance numbers 1..99 (house01 .. house09, house10 .. house99, gaps
// allowed):
// - grouped: the instance node is a sub-scene holding "!" (the body), "#"
//   or "#1", "#2", ... (ruins, one picked at random), "f" (fire) and "g"
//   (the flak mount, a group);
// - flat: the instance node is the body; "collision_<instance>" must exist;
//   ruins are house1#01, house2#01 ...; "fire_<instance>" and
//   "gun_<instance>" play the parts of "f" and "g".
// Name look-ups ignore case; the tests whether a name contains
// "collision", "strip", "#" or "!" are case-sensitive.
//
// Per frame (once per engine frame clock value) the building aims its flak
// guns at the aircraft its active "destroy" tasks name, then runs the
// destruction timeline of its destroyed parts: standing parts turn to
// ruins after 2 s, detonating parts explode three times, falling parts
// tip over and sink. Level of detail hides parts beyond a distance that
// grows with their size; it never shows a node that set-up or destruction
// hid.
//
// Shared by all buildings (created with the first, reset when the count
// returns to 0): the name registry of secret bases, the secret-base names,
// the runway list and the last radio voice played.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/values/AlphaController.h"
#include "engine/render/particles/ParticleSystem.h"
#include "game/objects/base/GameObject.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class CStructuredDataText;
class JFlak;
class JNamedSettlementGroup;
class JSettlement;

// One part of a building.
class JBuildingInfo : public JGameObject::JSubObject {
public:
    // Part states.
    enum : int { Destroyed = 0, Intact = 1, Falling = 2, Finished = 3, Ruined = 4 };

    // True with a flak gun, a dust smoke, a detonation or a fall.
    bool isTargetable() override;

    // The intact geometry; explosions and fires are placed at it.
    Brak::JNode* body = nullptr;
    Brak::JNode* ruin = nullptr;
    Brak::JNode* collision = nullptr;
    Brak::JNode* fireNode = nullptr;
    // Owned by its mount node.
    JFlak* flak = nullptr;
    float detonationDamage = 0.0f;
    float detonationFalloff = 1.0f;
    float detonationRadius = 0.0f;
    int state = Intact;
    Brak::CRefPtr<Brak::JNode> burnAnchor;
    Brak::CRefPtr<Brak::JParticleSystem2> burn;
    Brak::CRefPtr<Brak::JParticleSystem2> smoke;
    Brak::CRefPtr<Brak::JAlpha> fallClock;
    // Computed once by the level of detail; negative until then.
    float lodDistance = -1.0f;
    bool falling = false;
    bool isTarget = false;
    // The destruction timeline, in seconds.
    float explodeAt = 0.0f;
    float timer = 0.0f;
    // A moving part's last own translation, and its dust (owned by the
    // building), or null.
    Brak::CVector3<float> lastPosition{0.0f, 0.0f, 0.0f};
    Brak::JParticleSystem2* dust = nullptr;
    // A mission task aims at this part.
    bool targeted = false;
};

class JBuilding : public JGameObject {
public:
    // Invisible until its model is loaded; kind 3, no life, level-of-detail
    // distances 2000, 2000 and 5000. A name among the secret bases makes it
    // visible and enters it in the name registry.
    explicit JBuilding(const std::string& name);
    ~JBuilding() override;

    // Flak control, then the destruction timeline, then the base update;
    // once per engine frame clock value. Nothing in life state 3; only the
    // timeline in life state 5.
    void update() override;
    // Loads modelName through the scene cache and sets up its parts; the
    // scene cache's errors pass through.
    void loadModel() override;
    // Born whatever the born formula says.
    bool tryBorn() override;
    // Shuts every flak gun down and empties the list.
    void disable() override;
    // 3 hides the building; 0..2 show it and hide each part beyond its own
    // distance from the main camera.
    void setLodLevel(int level) override;
    // A null target also clears every flak gun's target.
    void setTarget(JGameObject* obj) override;
    // A hit on each part that lies within radius of point.
    void applyBlast(JGameObject* attacker, const Brak::CVector3<float>& point, float damage, float falloff,
                    float radius) override;
    // The damage reaction: impacts, burning, the radio voice, the
    // destruction of a part, the building's destruction and its score.
    void onHit(CHitRecord& hit) override;

    // The building's keys of a mission entry, the reader inside its
    // section: "strength" (the damage factor of its guns), "maintarget",
    // "visible", then named sections: "task" sections become tasks, any
    // other must be empty. The reader's errors pass through.
    void readMissionSection(CStructuredDataText& reader);
    // The world matrix of the first part whose body's parent is named name
    // (letter case counts); the identity when none is.
    void getSubBuildingMatrix(Brak::CMatrix& out, const std::string& name);
    // Removes the first part's body parent named name from its group.
    void hideSubBuilding(const std::string& name);
    // Trigger and shell mode of flak gun index, or of every gun for -1.
    void setFlakFiring(bool trigger, int index, int shellMode);

    // Sets a destroyed part on fire (by chance, always when it falls).
    void startBurning(JBuildingInfo& part);
    // An air explosion at the part's body and its blast, which reaches
    // this building too.
    void explodePart(JBuildingInfo& part, JGameObject* attacker);
    // Hides each "#collision" node of the subtree and makes it pickable
    // (enable) or not.
    static void setCollisionEnabled(Brak::JNode* node, bool enable);

    // A part made in code (tools, tests): intact, not vital, at node.
    JBuildingInfo* addCodePart(Brak::JNode* node, float strength);

    const std::string& getBuildingName() const { return buildingName; }
    const std::vector<Brak::CRefPtr<JBuildingInfo>>& getParts() const { return parts; }
    const std::vector<JFlak*>& getFlaks() const { return flaks; }
    bool getVoicePlayed() const { return voicePlayed; }

    // The scene file of the model (also the name of its description group).
    std::string modelName;
    // Rotation about the vertical axis, radians.
    float yaw = 0.0f;

private:
    void setUpParts(const JNamedSettlementGroup& group);
    void setUpInstance(const JSettlement& s, Brak::JNode* found, int number);
    JBuildingInfo* addPart(const JSettlement& s, Brak::JNode* node);
    void addFlak(JBuildingInfo& part, Brak::JGroup& mount);
    void setUpMovingPart(JBuildingInfo& part, Brak::JNode* node);
    void controlFlak();
    void runTimeline(float dt);
    void destroyPart(JBuildingInfo& part, JGameObject* attacker);
    void startFall(JBuildingInfo& part);
    void playVoice();
    // Shows the ruin in place of the body (state 4).
    void showRuin(JBuildingInfo& part);
    // Visibility that the level of detail leaves alone while hidden.
    void hideNode(Brak::JNode* node);
    void showNode(Brak::JNode* node);
    JBuildingInfo* partOf(Brak::JNode* node) const;

    std::string buildingName;
    std::int32_t lastFrameClock;
    bool voicePlayed = false;
    bool scored = false;
    std::vector<JFlak*> flaks;
    std::vector<Brak::CRefPtr<JBuildingInfo>> parts;
    Brak::CRefPtr<Brak::JScene> modelScene;
    std::unordered_set<Brak::JNode*> hiddenNodes;
    // Counts hideNode and showNode calls.
    std::uint64_t hiddenChanges = 0;
    // What the level of detail looks up for each model child by index: its
    // part and whether it is hidden. An entry holds while it names the child
    // at its index and neither the sub-objects nor the hidden nodes changed
    // since the entries were kept (the counts below).
    struct CLodChild {
        Brak::JNode* node = nullptr;
        JBuildingInfo* part = nullptr;
        bool hidden = false;
    };
    std::vector<CLodChild> lodChildren;
    std::uint64_t lodSubObjectChanges = 0;
    std::uint64_t lodHiddenChanges = 0;
};

// Reads a section of names into the secret bases; buildings constructed
// afterwards consult them. The reader's errors pass through.
void loadSecretBases(CStructuredDataText& reader);
// Secret bases by name.
const std::map<std::string, JBuilding*>& getSecretBaseRegistry();
// Every model node whose name contains "strip", for landing aircraft.
const std::vector<Brak::CRefPtr<Brak::JNode>>& getRunways();
// Adds or takes out a landing strip that no building model brought (tests,
// tools).
void addRunway(Brak::JNode* node);
void removeRunway(Brak::JNode* node);
// Every building alive, entered by its constructor and left by its
// destructor.
const std::set<JBuilding*>& getBuildingSet();
// The number of buildings alive.
int getBuildingCount();
// Clears the shared tables and the buildings' last voice in runMemory()
// (tests, tools).
void resetBuildingTables();
