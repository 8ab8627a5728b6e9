// Ship tests: the building fixture's world (effects, sounds with the radio
// messages 61-67 and 410-423, "flak1", a flat terrain, FakeTask) with
// roads, "oil_burn.txt", and ship models built in code and written with the
// scene writer into "Models/Ships/".
//
// "boat": "high" and "low" boxes, Gun1 and Gun2 (groups at z +10 and -10,
// facing +z), "water1" and "water2". Other models are written per test.
#pragma once

#include "BuildingFixture.h"

#include "game/objects/base/RunMemory.h"
#include "game/objects/ground/Ship.h"
#include "game/support/FakeRoads.h"

namespace shiptest {

using namespace buildingtest;

class ShipFixture : public BuildingFixture {
protected:
    void SetUp() override
    {
        BuildingFixture::SetUp();
        std::string sounds = soundTable();
        for (int id : {61, 62, 63, 64, 65, 66, 67})
            sounds += std::to_string(id) + " damage" + std::to_string(id) + " { fname \"a.wav\" }\n";
        for (int id = 410; id <= 423; ++id)
            sounds += std::to_string(id) + " lost" + std::to_string(id) + " { fname \"a.wav\" }\n";
        sounds += "500 ship_engine { fname \"a.wav\" }\n";
        dir.write("sounds/sounds.txt", sounds);
        loadSoundTable();
        dir.write("particles/oil_burn.txt",
                  "Material \"puff_mat.txt\"\nParticle { Emit { Stop 20000 } LifeTime { Base 1000 } TimeScale 1 }\n");
        world.roadNetwork = &roads;
        writeShip("boat", {"Gun1", "Gun2"}, true, true);
        runMemory() = {};
    }
    void TearDown() override
    {
        ships.clear();
        world.roadNetwork = nullptr;
        runMemory() = {};
        BuildingFixture::TearDown();
    }

    // A ship model: "high", "low" (unless left out), the gun groups named
    // (Gun<n> at z = 10 - 20 (n - 1)), plain nodes named, and the wake nodes.
    void writeShip(const std::string& name, const std::vector<std::string>& gunGroups, bool water1, bool water2,
                   const std::vector<std::string>& plainNodes = {}, bool levels = true)
    {
        CSceneBuild b;
        if (levels) {
            b.add(box("high", {-5, 0, -30}, {5, 8, 30}));
            b.add(box("low", {-5, 0, -30}, {5, 6, 30}));
        }
        for (const std::string& g : gunGroups)
            b.add(plainGroup(g, at(0, 6, 10.0f - 20.0f * float(std::stoi(g.substr(3)) - 1))));
        for (const std::string& n : plainNodes)
            b.add(plainNode(n, at(0, 6, 0)));
        if (water1)
            b.add(plainGroup("water1", at(0, 0, 30)));
        if (water2)
            b.add(plainGroup("water2", at(0, 0, -30)));
        const std::string file = "Models/Ships/" + name + ".scn";
        dir.write(file, b.bytes(file));
    }

    // A ship of the entry's text, not yet set up.
    JShip* make(const std::string& entry, const std::string& country = "germany")
    {
        CStructuredDataText reader;
        reader.initFromText(entry.c_str());
        CRefPtr<JShip> s(new JShip(country, reader));
        ships.push_back(s);
        return s.get();
    }
    // The entry's ship added to the world, set up and born.
    JShip* place(const std::string& entry, const std::string& country = "germany")
    {
        JShip* s = make(entry, country);
        world.addObject(s);
        s->ensureValid();
        s->tryBorn();
        return s;
    }
    // The error of making and setting up the entry's ship ("" when none).
    std::string failure(const std::string& entry)
    {
        try {
            make(entry)->ensureValid();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // One ship update at game time ms.
    void updateAt(JShip& s, int ms)
    {
        world.timeMs = ms;
        s.update();
    }

    gametest::FakeRoads roads;
    std::vector<CRefPtr<JShip>> ships;
};

} // namespace shiptest
