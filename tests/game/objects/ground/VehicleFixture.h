// Vehicle tests: the building fixture's world (effects, sounds, "flak1",
// a fake world with a camera, a flat terrain, FakeTask) with roads, the
// train particle descriptions, a vehicle type table, and unit scenes built
// in code and written with the scene writer into "Models/Machinery/".
//
// The train "tr": loco (chimney "smoke", steam "par1"/"par2", dust, a gun
// "g"), wagon1 and wagon2, each 8 long between its wheels and 2 apart, the
// loco in front, written in the model in the order wagon2, loco, wagon1.
// The column "col": truck1, truck2, truck3 likewise, each with "dust".
#pragma once

#include "BuildingFixture.h"

#include "engine/core/math/Noise.h"
#include "game/objects/ground/Vehicle.h"
#include "game/objects/ground/VehicleItems.h"
#include "game/support/FakeRoads.h"

namespace vehicletest {

using namespace buildingtest;

struct CUnitParts {
    float wheel1 = 4.0f;
    float wheel2 = -4.0f;
    bool chimney = false;
    bool steam = false;
    bool dust = false;
    bool wheels = true;
    // Names of plain nodes and of groups that may carry guns.
    std::vector<std::string> plainNodes;
    std::vector<std::string> groups;
};

// A unit scene: body "!" (a 3 x 4 x 10 box), wreck "#1", the wheels on
// the z axis and the parts asked for.
inline std::string unitScene(const CUnitParts& p, const std::string& file)
{
    CSceneBuild b;
    b.add(box("!", {-1.5f, 0, -5}, {1.5f, 4, 5}));
    b.add(box("#1", {-1.5f, 0, -5}, {1.5f, 1, 5}));
    if (p.wheels) {
        b.add(plainNode("wheel1", at(0, 0, p.wheel1)));
        b.add(plainNode("wheel2", at(0, 0, p.wheel2)));
    }
    if (p.chimney)
        b.add(plainGroup("smoke", at(0, 5, 3)));
    if (p.steam) {
        b.add(plainGroup("par1", at(1, 0.5f, 2)));
        b.add(plainGroup("par2", at(-1, 0.5f, 2)));
    }
    if (p.dust)
        b.add(plainGroup("dust", at(0, 0, -5)));
    for (const std::string& n : p.plainNodes)
        b.add(plainNode(n, at(0, 4, 0)));
    for (const std::string& n : p.groups)
        b.add(plainGroup(n, at(0, 4, 0)));
    return b.bytes(file);
}

class VehicleFixture : public BuildingFixture {
protected:
    void SetUp() override
    {
        BuildingFixture::SetUp();
        for (const char* name : {"train_smoke.txt", "train_steam.txt"})
            dir.write(std::string("particles/") + name,
                      "Material \"puff_mat.txt\"\nParticle { Emit { Delay 0.1 } LifeTime { Base 1000 } }\n");
        world.roadNetwork = &roads;
        roads.roads["r1"] = gametest::FakeRoads::straight(1000.0f, 10);
        CUnitParts loco;
        loco.chimney = loco.steam = loco.dust = true;
        loco.groups = {"g"};
        writeUnit("loco", loco);
        writeUnit("wagon", {});
        CUnitParts truck;
        truck.dust = true;
        writeUnit("truck", truck);
        writeModel("tr", {{"wagon2", "wagon", at(0, 0, -20)}, {"loco", "loco", at(0, 0, 0)},
                          {"wagon1", "wagon", at(0, 0, -10)}});
        writeModel("col", {{"truck1", "truck", at(0, 0, 0)}, {"truck2", "truck", at(0, 0, -10)},
                           {"truck3", "truck", at(0, 0, -20)}});
        table("tr { tight true unit loco { 40 1 detonation 20 0 30 targetable true } unit wagon1 { 25 1 } "
              "unit wagon2 { 25 2 } }\n"
              "col { unit truck1 { 10 1 } unit truck2 { 10 1 } unit truck3 { 10 1 } }\n");
    }
    void TearDown() override
    {
        vehicles.clear();
        clearVehicleTable();
        world.roadNetwork = nullptr;
        BuildingFixture::TearDown();
    }

    struct CChild {
        std::string name;
        std::string unitFile;
        CMatrix m;
    };
    void writeUnit(const std::string& name, const CUnitParts& parts)
    {
        const std::string file = "M/" + name + ".scn";
        dir.write(file, unitScene(parts, file));
    }
    void writeModel(const std::string& type, const std::vector<CChild>& children)
    {
        CSceneBuild model;
        for (const CChild& c : children)
            model.xref(c.name, "M/" + c.unitFile + ".scn", c.m);
        const std::string file = "Models/Machinery/" + type + ".scn";
        dir.write(file, model.bytes(file));
    }
    static void table(const std::string& text)
    {
        clearVehicleTable();
        CStructuredDataText reader;
        reader.initFromText(text.c_str());
        loadVehicleItemsFrom(reader);
    }

    // A vehicle of the entry's text, not yet set up.
    JVehicle* make(const std::string& entry)
    {
        CStructuredDataText reader;
        reader.initFromText(entry.c_str());
        CRefPtr<JVehicle> v(new JVehicle(reader, "germany"));
        vehicles.push_back(v);
        return v.get();
    }
    // The entry's vehicle added to the world, born and set up.
    JVehicle* place(const std::string& entry)
    {
        JVehicle* v = make(entry);
        world.addObject(v);
        v->tryBorn();
        return v;
    }
    // The error of making and setting up the entry's vehicle ("" when none).
    std::string failure(const std::string& entry)
    {
        try {
            JVehicle* v = make(entry);
            v->ensureValid();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    static JVehicleUnit* unit(JVehicle& v, std::size_t i) { return v.getUnits().at(i); }
    static V3 worldPosition(Brak::JNode* n)
    {
        const CMatrix& m = n->getWorldMatrix();
        return {m._41, m._42, m._43};
    }
    // The number of particle systems hanging under node.
    static int systemsUnder(Brak::JNode* node)
    {
        int n = 0;
        if (auto* g = dynamic_cast<Brak::JGroup*>(node))
            for (const CRefPtr<Brak::JNode>& c : g->getChildren())
                n += dynamic_cast<Brak::JParticleSystem2*>(c.get()) ? 1 : 0;
        return n;
    }

    gametest::FakeRoads roads;
    std::vector<CRefPtr<JVehicle>> vehicles;
};

} // namespace vehicletest
