// A game world with nothing in it: no player, no objects, results that
// count nothing, no roads, normal difficulty. The tools and fuzz targets
// run game code over it; Base lets a mission state extend it.
#pragma once

#include "engine/core/scene/Group.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"

#include <map>
#include <string>
#include <vector>

class CNoMissionResults final : public IMissionResults {
public:
    void addObjectsTotal(int, int) override {}
    void countWeaponHit(int) override {}
    void scoreHit(int, bool) override {}
    void scoreDestroyed(int, bool) override {}
    void scoreHitOur(int) override {}
    void scoreDestrOur(int) override {}
    BonusKind pickBonusKind(bool) override { return BonusKind::None; }
    void addBonus(BonusKind) override {}
    void countWeaponFired(int, float) override {}
    float usePowerGun(float) override { return 0.0f; }
    int getBonusCount(BonusKind) override { return 0; }
    int takeBonus(BonusKind, int) override { return 0; }
    CNativeEvent<BonusKind, int, int>& onBonusChanged() override { return bonusChanged; }

private:
    CNativeEvent<BonusKind, int, int> bonusChanged;
};

template <class Base = IGameWorld>
class CEmptyGameWorldT : public Base {
public:
    // root: the group effects are handed to (a new one when null).
    explicit CEmptyGameWorldT(Brak::JGroup* root = nullptr) : root(root ? root : new Brak::JGroup()) {}

    JGameObject* playerAircraft() override { return nullptr; }
    JGameObject* findObject(const std::string&) override { return nullptr; }
    bool cheatOn(int) override { return false; }
    IMissionResults& results() override { return noResults; }
    void addClockClient(IClockClient*, int) override {}
    void removeClockClient(IClockClient*, int) override {}
    Brak::JGroup* group() override { return root.get(); }
    void addObject(JGameObject*) override {}
    const std::vector<Brak::CRefPtr<JGameObject>>& objects() override { return noObjects; }
    int difficulty() override { return 1; }
    int gameTimeMs() override { return timeMs; }
    void broadcastExplosion(const Brak::CVector3<float>&, float, float, float, JGameObject*) override {}
    IRoadNetwork* roads() override { return nullptr; }
    std::string missionName() override { return {}; }
    std::array<int, 4> weaponLimits() override { return {-1, -1, -1, -1}; }
    void setActiveSight(OrdnanceKind) override {}
    float autoaimRadius() override { return 0.0f; }

    // Buildings: no camera, removals and counters ignored.
    Brak::JCamera* camera() override { return nullptr; }
    void scheduleRemoval(Brak::JNode*) override {}
    int counter(const std::string&) override { return 0; }
    void addToCounter(const std::string&, int) override {}

    // Flight: a plain table and side.
    float& namedFloat(const std::string& name) override { return namedFloats[name]; }
    int landingSide() override { return side; }
    void setLandingSide(int value) override { side = value; }

    // Aircraft per frame: a 20 ms frame, plain flags, no letterbox.
    int frameTimeMs() override { return frameMs; }
    bool namedFlag(const std::string& name) override { return namedFlags[name]; }
    void setNamedFlag(const std::string& name, bool on) override { namedFlags[name] = on; }
    bool letterboxShown() override { return false; }
    bool viewerEnabled() override { return false; }

    int timeMs = 0;
    int frameMs = 20;
    std::map<std::string, bool> namedFlags;

private:
    std::map<std::string, float> namedFloats;
    int side = 0;
    CNoMissionResults noResults;
    std::vector<Brak::CRefPtr<JGameObject>> noObjects;
    Brak::CRefPtr<Brak::JGroup> root;
};

using CEmptyGameWorld = CEmptyGameWorldT<>;
