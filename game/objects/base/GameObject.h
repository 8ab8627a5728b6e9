// JGameObject: the base of every object of the mission world (aircraft,
// ships, vehicles and trains, buildings, bonus pick-ups, released
// ordnance). It is a scene group the game instance attaches, updates and
// removes; it holds the side, life and the parts carrying it, the life
// state, the target, the level of detail, the destruction parameters, the
// "born" condition and the listeners told when the object leaves the game.
//
// Life states (LifeState): Disabled and Wreck are final: such an object
// takes no listeners and is no valid target.
//
// Watching: an object joins the listeners of its target and of its tracked
// object (one entry when both are the same object) and leaves them when it
// changes either, when it is told they leave, and first thing in its
// destructor, so that whichever is released first, no set keeps a pointer
// to a freed object.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/RefPtr.h"
#include "game/objects/base/BoxDistance.h"
#include "game/objects/base/Condition.h"
#include "game/objects/base/HitRecord.h"
#include "game/objects/base/ObjectStates.h"
#include "game/objects/base/UnitTask.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// Told when a watched object leaves the game.
class IDestroyEvent {
public:
    virtual ~IDestroyEvent() = default;
    virtual void onDestroy(JGameObject* obj) = 0;
};

class alignas(16) JGameObject : public Brak::JGroup, public IDestroyEvent {
public:
    // One part of an object that carries part of its life.
    class JSubObject : public JClass {
    public:
        virtual bool isTargetable() { return false; }

        Brak::JNode* node = nullptr;
        int scoreId = 0;
        float strength = 0.0f;
        float minDamage = 0.001f;
        float maxStrength = 0.0f;
        bool vital = false;
    };

    // The parts by node: an unordered map that counts its changes (every
    // non-const access), so that what is derived from it can tell when to
    // look again. A reference from operator[] is for the moment only.
    class CSubObjectMap {
    public:
        using Map = std::unordered_map<Brak::JNode*, Brak::CRefPtr<JSubObject>>;
        using const_iterator = Map::const_iterator;

        const_iterator begin() const { return map.begin(); }
        const_iterator end() const { return map.end(); }
        const_iterator find(Brak::JNode* node) const { return map.find(node); }
        std::size_t size() const { return map.size(); }
        bool empty() const { return map.empty(); }

        Brak::CRefPtr<JSubObject>& operator[](Brak::JNode* node)
        {
            ++changes;
            return map[node];
        }
        std::size_t erase(Brak::JNode* node)
        {
            ++changes;
            return map.erase(node);
        }
        void clear()
        {
            ++changes;
            map.clear();
        }
        std::uint64_t getChanges() const { return changes; }

    private:
        Map map;
        std::uint64_t changes = 0;
    };

    // What findSegmentHit found: the game object owning the hit node (null
    // when none does), the object tested, and the hit point in world space.
    struct CSegmentHit {
        JGameObject* owner = nullptr;
        JGameObject* tested = nullptr;
        Brak::CVector3<float> point{0.0f, 0.0f, 0.0f};
    };

    // The five-word status record; country is its number.
    struct CAffiliation {
        float life;
        float maxLife;
        float minDamage;
        int vitalParts;
        int country;
    };

    // country: "germany", "britain", anything else none.
    explicit JGameObject(const std::string& country);
    // The copy made by clone: kind, explosionKind and the blast parameters,
    // range, flagA, visible, isPlayer, lifeState, life, maxLife,
    // minDamage, vitalParts, country and flagB. No target, tracked
    // object, listeners, sub-objects or born formula.
    JGameObject(const JGameObject& source, Brak::CloneMap* cloneMap);
    ~JGameObject() override;

    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override;
    void validate() override;
    void invalidate() override;
    void update() override;

    // IDestroyEvent: forgets a target or tracked object that leaves.
    void onDestroy(JGameObject* obj) override;

    // The game object's own operations.
    virtual void loadModel() {}
    // Evaluates the born formula; true makes the object active.
    virtual bool tryBorn();
    // Takes the object out of the game (Destroyed -> Wreck visible, other
    // born states -> Disabled hidden) and tells each listener once, lodLevel reading
    // 255 during the call.
    virtual void disable();
    virtual int getLodLevel() const { return lodLevel; }
    // Overrides that do work when the level stays the same set
    // lodEveryFrame; the game skips the call for the others then.
    virtual void setLodLevel(int level) { lodLevel = level; }
    virtual void setTarget(JGameObject* obj);
    // setTarget, then the part (a sub-object of the target, or null).
    virtual void setTargetPart(JGameObject* obj, JSubObject* part);
    virtual void explode(bool broadcast, float dirMinY, float dirMaxY, float size);
    virtual void applyBlast(JGameObject* attacker, const Brak::CVector3<float>& point, float damage, float falloff,
                            float radius);
    // The damage reaction of subclasses.
    virtual void onHit(CHitRecord& hit);
    virtual void finish() { lifeState = LifeState::Finished; }

    // The object that released this one (released ordnance), or null.
    virtual JGameObject* getLauncher() const { return nullptr; }

    // Aircraft fields the formulas and the damage entry read.
    virtual bool isCrashing() const { return false; }
    virtual float getArmo() const { return 0.0f; }
    // The task list mission scripts replace: the object's own (an
    // aircraft's is its pilot's, whose current task goes back to 0).
    virtual void clearTasks() { tasks.clear(); }
    virtual void addTask(IUnitTask* task) { tasks.emplace_back(task); }

    void setCountry(const std::string& name);
    // Enters sub for node, replacing (and taking off the life of) a part
    // the node had.
    void addSubObject(JSubObject* sub, Brak::JNode* node, bool vital);
    void addDestroyListener(IDestroyEvent* listener);
    void removeDestroyListener(IDestroyEvent* listener);
    JGameObject* getTarget() const { return target; }
    JSubObject* getTargetSubObject() const { return targetPart; }
    JGameObject* getTrackedObject() const { return trackedObject; }
    // Leaves the old tracked object's listeners and joins obj's (null: only
    // leaves).
    void setTrackedObject(JGameObject* obj);
    // The one way damage reaches an object: a hit part absorbs what it can
    // (hit.damage is lowered to that), an aircraft's armour reduces hits on
    // it as a whole, the player's hits are scored, destroying an enemy
    // scatters bonuses, and onHit sees the hit last. Dropped without onHit:
    // a spent part, damage below minDamage, a lifeless object, the player
    // while frozen life or ghost mode is on. Life -1 only calls onHit.
    void applyHit(CHitRecord& hit);
    // Whether the player destroying it scatters bonuses: an object of
    // neither Britain nor the player's country, not the user's, not a main
    // target.
    bool scattersBonusesFor(const JGameObject& player) const
    {
        return country != Country::Britain && player.country != country && !isUser && !maintarget;
    }
    // A blast's hit through applyHit on the part (null: the object as a
    // whole) at distance from the blast: damage x e^(falloff x distance^2).
    void applyBlastHit(JGameObject* attacker, Brak::JNode* part, float damage, float falloff, float distance);
    // Sweeps the segment through the game's objects (not this one, nor its
    // launcher) and records the first hit; false and a cleared record on a
    // miss. A moving object is tested with start moved back by its velocity
    // times the frame step.
    bool findSegmentHit(const Brak::CVector3<float>& start, const Brak::CVector3<float>& end);
    // The same for count segments in turn, in one pass: the index of the
    // first segment that hits (its first hit recorded), or -1. among: test
    // only these (a subset of the world's list in its order, held by it),
    // for a caller that has already left out objects that cannot be hit.
    int findSegmentHit(const Brak::CVector3<float>* starts, const Brak::CVector3<float>* ends, int count,
                       const std::vector<JGameObject*>* among);
    static const CSegmentHit& getSegmentHit() { return segmentHit; }
    // The sub-object entered for node, or null.
    JSubObject* getNodeSubObject(Brak::JNode* node) const;
    // The last object the player hit and the part hit with it (null for a
    // whole-object hit); both cleared when that object is destroyed.
    static JGameObject* getLastPlayerHit() { return lastPlayerHit; }
    static JSubObject* getLastPlayerHitPart() { return lastPlayerHitPart; }

    // Counts a weapon hit of the player in the mission results.
    void countPlayerHit(const CHitRecord& hit);
    CAffiliation getAffiliation() const { return {life, maxLife, minDamage, vitalParts, numberOf(country)}; }
    void setBornFormula(JCondition* formula) { bornFormula = formula; }
    JCondition* getBornFormula() const { return bornFormula.get(); }
    const std::set<IDestroyEvent*>& getDestroyListeners() const { return destroyListeners; }
    const CSubObjectMap& getSubObjects() const { return subObjects; }

    // Whether a state is final (Disabled or Wreck).
    static bool isGone(LifeState state) { return state == LifeState::Disabled || state == LifeState::Wreck; }

    CSubObjectMap subObjects;
    Brak::CRefPtr<Brak::JNode> model;
    ObjectKind kind = ObjectKind::None;
    float life = 1.0f;
    float maxLife = 1.0f;
    float minDamage = 0.001f;
    int vitalParts = 0;
    Country country = Country::None;
    bool isPlayer = false;
    bool isUser = false;
    // flagA is set by aircraft, buildings, ships and vehicles and cleared for
    // the mission's home base; flagB is set by aircraft, buildings and ships.
    // Both are copied with the object; no game code reads them.
    bool flagB = false;
    float damageFactor = 1.0f;
    int scoreId = 0;
    int weaponKind = 0;
    int lodLevel = 3;
    bool lodEveryFrame = false;
    float lodDistances[3] = {0.0f, 0.0f, 0.0f};
    JGameObject* target = nullptr;
    JSubObject* targetPart = nullptr;
    bool hitCounted = false;
    JGameObject* trackedObject = nullptr;
    bool modelLoaded = false;
    std::set<IDestroyEvent*> destroyListeners;
    Brak::CRefPtr<JCondition> bornFormula;
    Brak::CVector3<float> velocity{0.0f, 0.0f, 0.0f};
    Brak::CVector3<float> position{0.0f, 0.0f, 0.0f};
    Brak::CVector3<float> direction{0.0f, 0.0f, 1.0f};
    LifeState lifeState = LifeState::NotBorn;
    int explosionKind = 0;
    float blastDamage = 0.0f;
    float blastFalloff = 1.0f;
    float blastRadius = 0.0f;
    float range = 5000.0f;
    bool flagA = false;
    bool visible = false;
    std::map<JGameObject*, float> damageByAttacker;
    bool maintarget = false;
    std::vector<Brak::CRefPtr<Brak::JNode>> debrisModels;
    // The object's own tasks, from its mission entry.
    std::vector<Brak::CRefPtr<IUnitTask>> tasks;

private:
    // The bonuses of an enemy the player destroyed, at point with the top
    // of box (the hit object's or part's).
    void scatterBonuses(const Brak::CVector3<float>& point, float top);

    // The model box placed by the world matrix, as applyBlast last measured
    // to it.
    CPlacedBoxHull blastHull;

    static JGameObject* lastPlayerHit;
    static JSubObject* lastPlayerHitPart;
    static CSegmentHit segmentHit;
};
