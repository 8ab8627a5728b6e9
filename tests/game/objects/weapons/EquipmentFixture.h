// The equipment tests' table: one entry of each type in a mounted game
// folder, ordnance models served by a stub that records the names asked
// for. The table is emptied and the default loader restored after each
// test.
#pragma once

#include "support/TempDir.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "game/objects/weapons/EquipmentTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace equipmenttest {

inline const char* const kGunKeys = "bore 7.7 rate 1100 range 3 ammunition 600 movable true minDamage 0.8 "
                                    "maxDamage 1.2 maxDistance 1000 bulletSpeed 800 bulletsPerSecond 10 accuracy 0.5";
inline const char* const kOrdnanceKeys =
    "subType 1 mass 50 minDamage 2 maxDamage 3 maxDetonation 4 minDetonation 99 hitRadius 10";

// One entry of each of the six types.
inline std::string everyTypeTable()
{
    return std::string("GunItem M4 { ") + kGunKeys + " }\n" + "FlakItem flak1 { " + kGunKeys +
           " fireConusAngle 30 }\n" + "BombItem bomb_1m { " + kOrdnanceKeys + " }\n" + "RocketItem rocket { " +
           kOrdnanceKeys + " velocity 200 distance 1000 }\n" + "TorpedoItem torpedo { " + kOrdnanceKeys +
           " lifeTime 60 }\n" + "TankItem tank1 { " + kOrdnanceKeys + " }\n";
}

inline std::vector<std::string>& modelsAsked()
{
    static std::vector<std::string> names;
    return names;
}

inline Brak::CRefPtr<Brak::JNode> stubModel(const std::string& name)
{
    modelsAsked().push_back(name);
    Brak::CRefPtr<Brak::JGroup> model(new Brak::JGroup(Brak::CMatrix::identity()));
    model->setName(name);
    return Brak::CRefPtr<Brak::JNode>(model.get());
}

class EquipmentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        setEquipmentModelLoader(&stubModel);
    }
    void TearDown() override { reset(); }
    static void reset()
    {
        clearEquipmentTable();
        setEquipmentModelLoader(nullptr);
        modelsAsked().clear();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
    // Loads text as the game folder's "Scenario/equipment.txt"; the error's
    // message, or "" when it loads.
    std::string load(const std::string& text)
    {
        dir.write("Scenario/equipment.txt", text);
        if (!mounted)
            mounted = Brak::mountResourceComponent(dir.path().string().c_str());
        Brak::uncacheResourceFile("Scenario/equipment.txt");
        try {
            loadEquipment();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    testsupport::TempDir dir;
    bool mounted = false;
};

} // namespace equipmenttest
