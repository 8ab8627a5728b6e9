// The demo table over the demo models: every type binds every part.
#include "AircraftFixture.h"

#include "tools/demodata/AircraftModels.h"

using namespace aircrafttest;

#include <fstream>
#include <sstream>

namespace {

// Binary mode keeps the line endings as they are in the file. A file that cannot be opened gives
// an empty string, not an error.
std::string demoTable()
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/aircrafts.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ignores the name, so whatever scene is asked for through the loader is the bullet flash. The
// externals list is needed for the call and then dropped.
Brak::CRefPtr<Brak::JScene> demoFlash(const std::string&)
{
    std::vector<Brak::CSceneExternal> externals;
    return demodata::buildBulletFlash(externals);
}

TEST_F(AircraftFixture, EachDemoTypeBindsEveryPartOfItsModel)
{
    // Types loaded earlier must go first, or the count below would not match the number of demo
    // types.
    clearAircraftParameters();
    ASSERT_EQ(loadText(demoTable()), "");
    setAircraftSceneLoader(&demoFlash);
    ASSERT_EQ(aircraftParameterCount(), demodata::demoAircraftTypes().size());
    for (const std::string& type : demodata::demoAircraftTypes()) {
        SCOPED_TRACE(type);
        std::vector<Brak::CSceneExternal> externals;
        // The model is built here and handed to build() directly, so the test can also look up
        // names in the same scene further down.
        Brak::CRefPtr<Brak::JScene> scene = demodata::buildAircraftModel(type, externals);
        JAircraft& a = *build(type, false, scene);
        const JAircraftParameters& p = a.getParameters();
        EXPECT_EQ(a.ailerons.size(), 2u);
        EXPECT_EQ(a.elevators.size(), 1u);
        EXPECT_EQ(a.rudders.size(), 1u);
        // Jets have no propeller, so they expect 0; otherwise demo_bomber expects 2 and the other
        // types 1.
        const std::size_t engines = p.jet ? 0u : type == "demo_bomber" ? 2u : 1u;
        // A wrong count ends the test here, before the loop uses it to index discs and spinners.
        ASSERT_EQ(a.blades.size(), engines);
        for (std::size_t i = 0; i < engines; ++i) {
            EXPECT_NE(a.discs[i], nullptr);
            EXPECT_NE(a.spinners[i], nullptr);
        }
        // The fixed parts add up to 7, plus one per propeller engine: 7 for a jet, 8 with one
        // engine, 9 with two. A new hit part in the models changes this sum.
        EXPECT_EQ(a.hitParts.size(), 2 + 1 + 1 + 1 + 1 + engines + 1);
        EXPECT_EQ(a.guns.size(), type == "demo_bomber" ? 1u : 2u);
        // The nodes run parallel to the type's hardpoint list. Equal sizes alone would also pass
        // with null entries, so each node is checked as well.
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
        // For jets only the presence of these two names in the scene is checked, not a member of
        // the aircraft.
        if (p.jet) {
            EXPECT_NE(scene->namedNodes.count("Fire1"), 0u);
            EXPECT_NE(scene->namedNodes.count("Fire2"), 0u);
        }
    }
    // These read the loaded table without building an aircraft, so an edit to the demo table's
    // towers, hardpoints or jet flag has to be matched here.
    EXPECT_EQ(findAircraftParameters("demo_bomber")->towers.size(), 2u);
    EXPECT_EQ(findAircraftParameters("demo_fighter")->hardpoints, (std::vector<int>{1, 1, 0x10, 0x10}));
    EXPECT_EQ(findAircraftParameters("demo_bomber")->hardpoints, (std::vector<int>{4, 0x100}));
    EXPECT_TRUE(findAircraftParameters("demo_jet")->jet);
}

// The aircraft turns a rudder by replacing its transform with a turn about
// y: each model's rudder has its frame on the fin's trailing edge and its
// boxes reach back from there, so a turned rudder stays on the fin.
TEST(DemoAircraftModels, TheRudderIsHingedOnTheFinsTrailingEdge)
{
    for (const std::string& type : demodata::demoAircraftTypes()) {
        SCOPED_TRACE(type);
        std::vector<Brak::CSceneExternal> externals;
        Brak::CRefPtr<Brak::JScene> scene = demodata::buildAircraftModel(type, externals);
        // Checked before the at() calls, which throw on a missing name.
        ASSERT_EQ(scene->namedNodes.count("Fin"), 1u);
        ASSERT_EQ(scene->namedNodes.count("Rudder1"), 1u);
        Brak::JNode* fin = scene->namedNodes.at("Fin").get();
        Brak::JNode* rudder = scene->namedNodes.at("Rudder1").get();
        // A turn of 30 degrees (pi / 6) that replaces whatever transform the rudder had, as the
        // aircraft does. The checks below must hold with it in place.
        rudder->setTransform(Brak::CMatrix::createRotationY(0.5235988f));

        Brak::CBoundingBox<float> finBox, rudderBox;
        fin->getBoundingBox(finBox);
        rudder->getBoundingBox(rudderBox);
        // The hinge: the group that holds the rudder, in the fin's frame
        // (both placed by translations in the aircraft's frame).
        ASSERT_EQ(scene->namedNodes.count("RudderHinge"), 1u);
        auto* hingeGroup = dynamic_cast<Brak::JGroup*>(scene->namedNodes.at("RudderHinge").get());
        ASSERT_NE(hingeGroup, nullptr);
        ASSERT_EQ(hingeGroup->getChildCount(), 1u);
        // The offset to the fin sits on this group, not on the rudder, so replacing the rudder's
        // transform cannot lose it.
        EXPECT_EQ(hingeGroup->getChild(0), rudder);
        const Brak::CMatrix identity = Brak::CMatrix::identity();
        // A node without a transform counts as standing at the origin.
        const Brak::CMatrix hinge = hingeGroup->getTransformSlot().getValueOr(identity);
        const Brak::CMatrix finAt = fin->getTransformSlot().getValueOr(identity);
        Brak::CMatrix toFin = hinge;
        // Subtracting the offsets is enough only because both transforms are pure translations in
        // one frame; a rotated fin would need its full inverse.
        toFin._41 -= finAt._41;
        toFin._42 -= finAt._42;
        toFin._43 -= finAt._43;
        EXPECT_NEAR(toFin._41, 0.0f, 1e-4f);
        // The nose points along +z, so the fin's trailing edge is its smallest z.
        EXPECT_NEAR(toFin._43, finBox.min.z, 1e-4f) << "on the trailing edge";
        // The rudder's boxes start at the hinge, behind it, over the fin's height.
        EXPECT_NEAR(rudderBox.max.z, 0.0f, 1e-4f);
        EXPECT_LT(rudderBox.min.z, -0.5f);
        // The rudder has thickness on both sides of the hinge line.
        EXPECT_LT(rudderBox.min.x, 0.0f);
        EXPECT_GT(rudderBox.max.x, 0.0f);
        // The rudder's heights count from the hinge, so the hinge's height above the fin's origin
        // is added first: with the hinge at 0.2 and the fin's bottom at 0, the rudder's bottom
        // must be at -0.2.
        EXPECT_NEAR(rudderBox.min.y + toFin._42, finBox.min.y, 1e-4f);
        EXPECT_NEAR(rudderBox.max.y + toFin._42, finBox.max.y, 1e-4f);
    }
}

} // namespace
