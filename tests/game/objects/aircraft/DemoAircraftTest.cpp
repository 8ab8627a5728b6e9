// The demo table over the demo models: every type binds every part.
#include "AircraftFixture.h"

#include "tools/demodata/AircraftModels.h"

using namespace aircrafttest;

#include <fstream>
#include <sstream>

namespace {

std::string demoTable()
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/aircrafts.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Brak::CRefPtr<Brak::JScene> demoFlash(const std::string&)
{
    std::vector<Brak::CSceneExternal> externals;
    return demodata::buildBulletFlash(externals);
}

TEST_F(AircraftFixture, EachDemoTypeBindsEveryPartOfItsModel)
{
    clearAircraftParameters();
    ASSERT_EQ(loadText(demoTable()), "");
    setAircraftSceneLoader(&demoFlash);
    ASSERT_EQ(aircraftParameterCount(), demodata::demoAircraftTypes().size());
    for (const std::string& type : demodata::demoAircraftTypes()) {
        SCOPED_TRACE(type);
        std::vector<Brak::CSceneExternal> externals;
        Brak::CRefPtr<Brak::JScene> scene = demodata::buildAircraftModel(type, externals);
        JAircraft& a = *build(type, false, scene);
        const JAircraftParameters& p = a.getParameters();
        EXPECT_EQ(a.ailerons.size(), 2u);
        EXPECT_EQ(a.elevators.size(), 1u);
        EXPECT_EQ(a.rudders.size(), 1u);
        const std::size_t engines = p.jet ? 0u : type == "demo_bomber" ? 2u : 1u;
        ASSERT_EQ(a.blades.size(), engines);
        for (std::size_t i = 0; i < engines; ++i) {
            EXPECT_NE(a.discs[i], nullptr);
            EXPECT_NE(a.spinners[i], nullptr);
        }
        EXPECT_EQ(a.hitParts.size(), 2 + 1 + 1 + 1 + 1 + engines + 1);
        EXPECT_EQ(a.guns.size(), type == "demo_bomber" ? 1u : 2u);
        ASSERT_EQ(a.hardpointNodes.size(), p.hardpoints.size());
        for (const auto& node : a.hardpointNodes)
            EXPECT_NE(node, nullptr);
        for (const auto& gear : a.gearControllers) {
            ASSERT_NE(gear, nullptr);
            EXPECT_EQ(gear->getLength(), 1000);
        }
        EXPECT_EQ(a.cameras.size(), 6u);
        EXPECT_NE(a.detailHigh, nullptr);
        EXPECT_NE(a.detailLow, nullptr);
        EXPECT_EQ(a.collisionPoints.size(), 3u);
        EXPECT_GT(a.getPartsRadius(), 0.0f);
        EXPECT_NE(a.smokeTrails[1], nullptr);
        EXPECT_EQ(a.contrailNodes.size(), 3u);
        EXPECT_NE(a.wheels[0], nullptr);
        EXPECT_NE(a.wheels[1], nullptr);
        EXPECT_EQ(a.towers.size(), p.towers.size());
        EXPECT_NE(a.muzzleFlash, nullptr);
        if (p.jet) {
            EXPECT_NE(scene->namedNodes.count("Fire1"), 0u);
            EXPECT_NE(scene->namedNodes.count("Fire2"), 0u);
        }
    }
    EXPECT_EQ(findAircraftParameters("demo_bomber")->towers.size(), 2u);
    EXPECT_EQ(findAircraftParameters("demo_fighter")->hardpoints, (std::vector<int>{1, 1, 0x10, 0x10}));
    EXPECT_EQ(findAircraftParameters("demo_bomber")->hardpoints, (std::vector<int>{4, 0x100}));
    EXPECT_TRUE(findAircraftParameters("demo_jet")->jet);
}

} // namespace
