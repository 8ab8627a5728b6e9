// Ground vehicles: the mission entry, the model set-up, poses and sway,
// and the movement along the road on the game clock.
#include "VehicleFixture.h"

#include <cmath>

using namespace Brak;
using namespace vehicletest;

namespace {

// These tests drive one ground vehicle from its text entry in a mission to its motion along a
// road. An entry is first read by make(), or by failure() where the error text is wanted; tests
// that need units, wheels or guns go through place(), which also sets up the model. Wheels are
// then put on the road by normalized position, units take their poses from the wheels, and the
// clock, tick() or frames() moves things on. The roads, the terrain and the world come from the
// fixture, so a test that changes a road does so before the step that reads it.
class Vehicle : public VehicleFixture {};

// Keys are read in one fixed order and may be left out, except for the type name and "road". The
// first entry checks what each omitted key leaves behind, the second gives them all in order.
TEST_F(Vehicle, MissionEntryKeysInOrderWithDefaults)
{
    JVehicle* plain = make("tr road r1");
    EXPECT_EQ(plain->typeName, "tr");
    EXPECT_EQ(plain->damageFactor, 1.0f);
    EXPECT_FALSE(plain->maintarget);
    EXPECT_EQ(plain->speed, 0.0f);
    EXPECT_EQ(plain->displace, 0.0f);
    EXPECT_EQ(plain->stratpos, 0.0f);
    EXPECT_EQ(plain->velocity, V3(0, 0, 0));
    EXPECT_EQ(plain->kind, ObjectKind::Vehicle);
    // Life stays at zero after reading alone; the unit values are added only when the vehicle is
    // placed, where the same type reaches 90.
    EXPECT_EQ(plain->life, 0.0f);
    EXPECT_EQ(plain->maxLife, 0.0f);
    EXPECT_TRUE(plain->visible);
    EXPECT_TRUE(plain->flagA);
    for (float d : plain->lodDistances)
        EXPECT_EQ(d, 2000.0f);
    EXPECT_EQ(plain->getRoad(), &roads.roads["r1"]);
    EXPECT_TRUE(plain->tasks.empty());
    EXPECT_EQ(plain->getVelocity(), V3(0, 0, 0));

    JVehicle* full = make("tr strength 2 maintarget true visible false velocity 5 road r1 displace 1.5 stratpos 0.25 "
                          "task { destroy a 1 } other { } task { attack b 2 }");
    EXPECT_EQ(full->damageFactor, 2.0f);
    EXPECT_TRUE(full->maintarget);
    EXPECT_TRUE(full->visible) << "\"visible\" has no effect";
    EXPECT_EQ(full->speed, 5.0f);
    // The velocity vector is the speed times the direction of the road's first segment, here +x,
    // so 5 becomes (5, 0, 0).
    EXPECT_EQ(full->velocity, V3(5, 0, 0));
    EXPECT_EQ(full->displace, 1.5f);
    EXPECT_EQ(full->stratpos, 0.25f);
    // The unknown "other" section is skipped without ending the list, so both tasks around it are
    // kept in order. The size is asserted because the next lines index the vector.
    ASSERT_EQ(full->tasks.size(), 2u);
    EXPECT_EQ(full->tasks[0]->targetName, "a");
    EXPECT_EQ(full->tasks[1]->targetName, "b");

    // A key out of its place is not read: "road" is then missing.
    EXPECT_NE(failure("tr velocity 5 strength 2 road r1").find("Expected \"road\", got \"strength\""), std::string::npos);
}

// Without "stratpos" the start comes from "location", in thousands of units, projected on the
// segments in the ground plane. The share along the matching segment is blended between the road
// positions of its ends.
TEST_F(Vehicle, StratposWinsAndLocationProjectsOnTheFirstSegment)
{
    // Along x for 100, then a vertical piece, then along +z for 100.
    CRoad& r = roads.roads["bent"];
    r.length = 250.0f;
    // The fourth value of a point is its road position. For "0.025 0.005" the place is (25, 5), a
    // quarter along the first segment, giving 0.25 x 0.4 = 0.1. For (100, 50) the third segment
    // matches halfway: 0.6 + 0.4 x 0.5 = 0.8. The vertical piece has no extent on the ground to
    // project on.
    r.points = {{0, 0, 0, 0.0f, false}, {100, 0, 0, 0.4f, false}, {100, 50, 0, 0.6f, false}, {100, 50, 100, 1.0f, false}};
    const struct {
        const char* keys;
        float stratpos;
    } cases[] = {
        {"stratpos 0.3 location 0.05 0", 0.3f},
        {"location 0.025 0.005", 0.1f},           // (25, 5): a quarter of the first segment
        {"location 0.1 0.05", 0.6f + 0.4f * 0.5f}, // (100, 50): past the first, the vertical one skipped
        {"location 0.5 0.5", 0.0f},                // beyond every segment
        {"location -0.01 -0.005", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_FLOAT_EQ(make(std::string("tr road bent ") + c.keys)->stratpos, c.stratpos);
    }
}

// A road needs at least two points, a length above zero and two points that differ, since
// otherwise no direction can be derived for the velocity. The remaining cases check the syntax and
// range errors of the entry itself.
TEST_F(Vehicle, EntryAndRoadErrors)
{
    roads.roads["one"].points = {{0, 0, 0, 0, false}};
    roads.roads["one"].length = 10.0f;
    roads.roads["flat"] = gametest::FakeRoads::straight(100.0f);
    roads.roads["flat"].length = 0.0f;
    roads.roads["dot"].points = {{5, 0, 5, 0, false}, {5, 0, 5, 1, false}};
    roads.roads["dot"].length = 10.0f;
    // Only the first two points coincide here, so this road is accepted, unlike "dot", where no
    // segment has a direction.
    roads.roads["twice"].points = {{0, 0, 0, 0, false}, {0, 0, 0, 0, false}, {0, 0, 100, 1, false}};
    roads.roads["twice"].length = 100.0f;
    const struct {
        const char* entry;
        const char* error;
    } cases[] = {
        // Named where the mission names them.
        {"tr road x", "line 1, column 10 - No such road - \"x\""},
        {"tr road one", "Road \"one\" is too short"},
        {"tr road flat", "Road \"flat\" is too short"},
        {"tr road dot", "Road \"dot\" is too short"},
        {"zz road r1", "line 1, column 3 - No vehicles with name zz!"},
        {"tr velocity 5", "Expected \"road\", got \"\""},
        {"tr road { }", "Opening section while data is expected"},
        {"tr road r1 other 5", "Section is expected"},
        {"tr road r1 other { 5 }", "Attempt to leave section before all data is read"},
        {"tr velocity 1 road twice", ""},
        // The tables' ceiling on strength, refused at the value.
        {"tr strength 3.4e38 road r1", "line 1, column 19 - Value of \"strength\" out of range"},
        {"tr strength -1 road r1", "line 1, column 15 - Value of \"strength\" out of range"},
        {"tr strength 1e9 road r1", ""},
    };
    // An empty expected text means the entry must load without error. The columns in the others
    // point just past the offending word: "tr road x" has nine characters, so the error is at
    // column 10.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string error = failure(c.entry);
        if (*c.error == 0)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Equal first points: the direction of the first real segment.
    EXPECT_EQ(make("tr velocity 2 road twice")->velocity, V3(0, 0, 2));
    // The substring search above would accept extra text around the message, so this compares the
    // whole of it, including the empty file name of an entry read from memory.
    try {
        make("tr road x");
        ADD_FAILURE() << "no error";
    } catch (const CStructuredDataText::exception& e) {
        EXPECT_STREQ(e.what(), "File \"\", line 1, column 10 - No such road - \"x\"");
    }
}

// Units run from front to rear, and each one's prevNode and nextNode must agree with its
// neighbours, because uncoupling later works by cutting these links.
TEST_F(Vehicle, UnitsOrderedAndChainedWithWheelsOnTheRoad)
{
    JVehicle* v = place("tr road r1 stratpos 0.1");
    ASSERT_EQ(v->getUnits().size(), 3u);
    const char* names[] = {"loco", "wagon1", "wagon2"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(unit(*v, i)->node->getName(), names[i]);
    JVehicleUnit* loco = unit(*v, 0);
    JVehicleUnit* w1 = unit(*v, 1);
    JVehicleUnit* w2 = unit(*v, 2);
    EXPECT_EQ(v->firstUnitNode, loco->node);
    EXPECT_EQ(loco->prevNode, nullptr);
    EXPECT_EQ(loco->nextNode, w1->node);
    EXPECT_EQ(w1->prevNode, loco->node);
    EXPECT_EQ(w1->nextNode, w2->node);
    EXPECT_EQ(w2->nextNode, nullptr);

    // A wheel's distance is measured from the wheel ahead of it, so the foremost has 0. The sum 0
    // + 8 + 2 + 8 + 2 + 8 = 28 is the length from the first wheel to the last.
    EXPECT_EQ(loco->wheel1->distance, 0.0f);
    for (JVehicleUnit* u : v->getUnits())
        EXPECT_FLOAT_EQ(u->wheel2->distance, 8.0f);
    EXPECT_FLOAT_EQ(w1->wheel1->distance, 2.0f);
    EXPECT_FLOAT_EQ(w2->wheel1->distance, 2.0f);
    // The rear-most wheel at "stratpos", the train towards larger positions.
    const struct {
        JVehicleUnit::JWheel* wheel;
        float x;
    } wheels[] = {{w2->wheel2.get(), 100}, {w2->wheel1.get(), 108}, {w1->wheel2.get(), 110},
                  {w1->wheel1.get(), 118}, {loco->wheel2.get(), 120}, {loco->wheel1.get(), 128}};
    // The road is 1000 long, so "stratpos 0.1" puts the last wheel at 100 and the first at 100 +
    // 28 = 128. The road position is the same place divided by 1000.
    for (const auto& w : wheels) {
        EXPECT_NEAR(w.wheel->position.x, w.x, 1e-3f);
        EXPECT_NEAR(w.wheel->roadPos, w.x / 1000.0f, 1e-6f);
        EXPECT_EQ(w.wheel->position.z, 0.0f);
    }
    // The loco's origin lies 4 behind its front wheel, so the vehicle's own position is 128 - 4 =
    // 124.
    EXPECT_NEAR(v->position.x, 124.0f, 1e-3f) << "the front unit's place";

    EXPECT_EQ(v->life, 90.0f);
    EXPECT_EQ(v->maxLife, 90.0f);
    EXPECT_EQ(w2->minDamage, 2.0f);
    EXPECT_EQ(loco->detonationDamage, 20.0f);
    EXPECT_TRUE(loco->isTargetable());
    EXPECT_FALSE(w1->isTargetable());
    EXPECT_TRUE(v->tight);
    for (JVehicleUnit* u : v->getUnits()) {
        EXPECT_FALSE(u->scene->namedNodes.at("#1")->isVisible());
        EXPECT_TRUE(u->scene->namedNodes.at("!")->isVisible());
    }
    // The smoke hangs on the loco from the start but stays hidden until a level of detail shows
    // it.
    ASSERT_NE(v->getTrainSmoke(), nullptr);
    EXPECT_FALSE(v->getTrainSmoke()->isVisible());
    EXPECT_EQ(v->getTrainSmoke()->getParent(), loco->smokeNode);
    EXPECT_EQ(v->getGuns().size(), 1u);
    EXPECT_EQ(loco->flak, v->getGuns()[0]);
    ASSERT_NE(loco->dust, nullptr);
    EXPECT_EQ(loco->dust->getParent(), loco->dustNode);
    EXPECT_EQ(w1->dust, nullptr);
    EXPECT_TRUE(world.clock.holds(v));
    EXPECT_EQ(v->lifeState, LifeState::Active);
}

TEST_F(Vehicle, EqualDistancesKeepTheModelsOrderAndPlainChildrenAreNoUnits)
{
    // All three trucks lie 10 from the model's origin, so distance cannot separate them and they
    // must keep the order in which they were added. The lamp is nearer, at 1, but is a plain group
    // and must not be taken for a unit.
    CSceneBuild model;
    model.xref("truck2", "M/truck.scn", at(0, 0, 10));
    model.xref("truck1", "M/truck.scn", at(0, 0, -10));
    model.add(plainGroup("lamp", at(0, 0, 1)));
    model.xref("truck3", "M/truck.scn", at(10, 0, 0));
    dir.write("Models/Machinery/col.scn", model.bytes("Models/Machinery/col.scn"));
    JVehicle* v = place("col road r1 stratpos 0.1");
    ASSERT_EQ(v->getUnits().size(), 3u);
    EXPECT_EQ(unit(*v, 0)->node->getName(), "truck2");
    EXPECT_EQ(unit(*v, 1)->node->getName(), "truck1");
    EXPECT_EQ(unit(*v, 2)->node->getName(), "truck3");
    EXPECT_EQ(unit(*v, 0)->nextNode, unit(*v, 1)->node);
}

// A group "g" is used alone and ends the search. Otherwise the two-digit names g01, g02 and so on
// are tried in turn until one does not exist at all.
TEST_F(Vehicle, GunsOnGOrOnNumberedMountsWhileTheNamesExist)
{
    const struct {
        std::vector<std::string> plain;
        std::vector<std::string> groups;
        std::vector<std::string> mounts;
    } cases[] = {
        {{}, {"g", "g01"}, {"g"}},
        {{"g"}, {"g01", "g03"}, {"g01"}},          // g02 is missing: the count ends
        {{"g02"}, {"g01", "g03"}, {"g01", "g03"}}, // a plain g02 makes no gun, the count goes on
        {{}, {"g01", "g02", "g03", "g04", "g05", "g06", "g07", "g08", "g09", "g10", "g11"},
         {"g01", "g02", "g03", "g04", "g05", "g06", "g07", "g08", "g09", "g10", "g11"}},
        {{}, {"g1", "g010"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mounts.size());
        CUnitParts parts;
        parts.plainNodes = c.plain;
        parts.groups = c.groups;
        writeUnit("gunner", parts);
        writeModel("gv", {{"u", "gunner", at(0, 0, 0)}});
        table("gv { unit u { 5 1 } }");
        // Each pass writes new files under the same names, so models cached by the pass before
        // must be dropped or its mounts would be found again.
        Brak::clearResourceCaches();
        JVehicle* v = place("gv road r1 stratpos 0.1");
        ASSERT_EQ(v->getGuns().size(), c.mounts.size());
        for (std::size_t i = 0; i < c.mounts.size(); ++i)
            EXPECT_EQ(v->getGuns()[i]->getParent()->getName(), c.mounts[i]);
        if (!c.mounts.empty()) {
            // With several guns the unit's flak refers to the last one made, not the first.
            EXPECT_EQ(unit(*v, 0)->flak, v->getGuns().back());
        }
    }
}

TEST_F(Vehicle, AUnitWithoutWheelsOrEntryIsAnError)
{
    CUnitParts wheelless;
    wheelless.wheels = false;
    writeUnit("bare", wheelless);
    writeModel("bv", {{"u", "bare", at(0, 0, 0)}});
    writeModel("nv", {{"stranger", "wagon", at(0, 0, 0)}});
    table("bv { unit u { 5 1 } }\nnv { unit u { 5 1 } }\n");
    // Missing wheels name the model, a unit without its entry the table.
    EXPECT_EQ(failure("bv road r1"),
              "Model \"Models/Machinery/bv.scn\" - Vehicle \"bv\": unit \"u\" has no wheel1, wheel2 or unit entry");
    // The table is written with "nv" on its third line so that the line number in the error can be
    // checked. It is cleared and loaded again because the entries read earlier are still held.
    dir.write("Scenario/vehicles.txt", "bv { unit u { 5 1 } }\n\nnv\n{ unit u { 5 1 } }\n");
    clearVehicleTable();
    loadVehicleItems();
    // A type the table lacks names the mission's place and the table.
    EXPECT_NE(failure("xx road r1").find("line 1, column 3 - No vehicles with name xx! (the types of \""),
              std::string::npos);
    EXPECT_NE(failure("nv road r1").find("Scenario/vehicles.txt\", line 3 - Vehicle \"nv\": unit \"stranger\" has "
                                         "no wheel1, wheel2 or unit entry"),
              std::string::npos);
    // Unit names compare exactly.
    writeModel("cv", {{"U", "wagon", at(0, 0, 0)}});
    table("cv { unit u { 5 1 } }");
    EXPECT_NE(failure("cv road r1").find("unit \"U\""), std::string::npos);
}

// T(-w) x rest x [R; U; F; P], worked out for a unit on the x axis: F = +x,
// R = (0, 0, -1), U = +y; w = (0, 0, 4) is the wheel1 node's place.
TEST_F(Vehicle, PosesFollowTheWheelsWithSway)
{
    for (const bool column : {false, true}) {
        SCOPED_TRACE(column ? "column" : "train");
        // Sway depends on the world time in seconds plus the unit's own phase, so the clock is
        // fixed at 1234 ms before placing and the same 1.234 goes into the expected value.
        world.timeMs = 1234;
        JVehicle* v = place(std::string(column ? "col" : "tr") + " road r1 displace 0.5 stratpos 0.1");
        // The sway amplitude depends on the type: 1.2 for the column of separate trucks, 0.75 for
        // the train, whose units are tightly coupled.
        const float a = column ? 1.2f : 0.75f;
        for (JVehicleUnit* u : v->getUnits()) {
            const V3 w1 = u->wheel1->position;
            const float sway = a * Brak::noise1(1.234f + u->phase);
            const CMatrix& m = u->node->getTransformSlot().getValueOr(CMatrix::identity());
            // Right is -z here, so sway plus displace enters z with a minus sign. The x value
            // takes off the wheel's offset of 4 in the rest matrix; the loco's 128 becomes 124.
            const CMatrix expected(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, w1.x - 4.0f, 0, -(sway + 0.5f), 1);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(m.m[r][c], expected.m[r][c], 1e-4f) << u->node->getName() << " " << r << c;
        }
        // No sway while stopping.
        v->startStopping();
        // Stopping drops the sway but not the fixed displacement, so with displace 0.5 the unit
        // ends at z = -0.5.
        v->applyWheelsToUnits();
        const CMatrix& m = unit(*v, 1)->node->getTransformSlot().getValueOr(CMatrix::identity());
        EXPECT_NEAR(m._43, -0.5f, 1e-5f);
        // The vehicle is taken out of both the object list and the scene so that the next pass
        // starts with a world that does not hold it.
        world.list.clear();
        world.root->removeChild(v);
    }
}

// The pose is wheelRest x [R; U; F; P] with F the unit vector from the
// rear wheel to the front one, R = normalized (F.z, 0, -F.x), U =
// normalized F x R and P the front wheel moved right by sway + displace;
// checked for wheels in many directions and a turned, tilted rest.
TEST_F(Vehicle, PoseIsTheRestTimesTheFrameOfTheWheels)
{
    world.timeMs = 2500;
    JVehicle* v = place("tr road r1 displace 0.25 stratpos 0.1");
    JVehicleUnit* u = unit(*v, 1);
    // The rests are the model's own, a turned and shifted one, and one tilted about z. The 0.8 and
    // 0.6 keep the last a true rotation, since 0.64 + 0.36 = 1.
    const CMatrix rests[] = {u->wheelRest,
                             CMatrix::createRotationY(0.7f) * CMatrix::createTranslation(V3(0.5f, -1.0f, -4.0f)),
                             CMatrix(0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1)};
    // The last pair is almost vertical. Its rear wheel is off by 0.001 in z, which leaves F a
    // small level part: R comes from F.x and F.z alone and would have no length if both were zero.
    const struct {
        V3 front, rear;
    } wheels[] = {
        {{10, 0, 0}, {2, 0, 0}},      {{0, 0, -5}, {0, 0, 3}},         {{3, 4, 5}, {-1, 2, 1}},
        {{-7, 1, 2}, {-1, -3, 8}},    {{1e4f, 5, 1e4f}, {1e4f - 6, 5, 1e4f - 5}}, {{0.5f, 0, 0}, {0.5f, -8, 0.001f}},
    };
    // Stopping is not undone between passes, so the swaying case has to run first.
    for (const bool stopping : {false, true}) {
        if (stopping)
            v->startStopping();
        for (const CMatrix& rest : rests)
            for (const auto& w : wheels) {
                // The rest and both wheel places are set directly, bypassing the road, so that
                // only the step from wheels to pose is tested.
                u->wheelRest = rest;
                u->wheel1->position = w.front;
                u->wheel2->position = w.rear;
                v->applyWheelsToUnits();
                const V3 f = (w.front - w.rear).getNormalized();
                const V3 r = V3(f.z, 0, -f.x).getNormalized();
                const V3 up = f.cross(r).getNormalized();
                const float sway = stopping ? 0.0f : 0.75f * Brak::noise1(2.5f + u->phase);
                const V3 p = w.front + r * (sway + 0.25f);
                const CMatrix expected =
                    rest * CMatrix(r.x, r.y, r.z, 0, up.x, up.y, up.z, 0, f.x, f.y, f.z, 0, p.x, p.y, p.z, 1);
                const CMatrix& m = u->node->getTransformSlot().getValueOr(CMatrix::identity());
                // The tolerance grows with the expected value, because floats are coarser far from
                // the origin: near 10000 it is 0.2, for values up to 1 it is 0.00002.
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        EXPECT_NEAR(m.m[i][j], expected.m[i][j], 2e-5f * std::max(1.0f, std::fabs(expected.m[i][j])))
                            << "front " << w.front.x << "," << w.front.y << "," << w.front.z << " at " << i << j;
            }
    }
}

// Driving wheel by wheel along a road of many bends (its own last segment
// first) puts each wheel where a fresh search of the road puts it.
TEST_F(Vehicle, SteppedWheelsLandWhereAFreshSearchPutsThem)
{
    CRoad& zigzag = roads.roads["zigzag"];
    zigzag.length = 400.0f;
    // This gives 41 points, so each of the 40 segments covers 0.025 of the road, with bends in
    // height and sideways at every point.
    for (int i = 0; i <= 40; ++i)
        zigzag.points.push_back({10.0f * float(i), float(i % 3), (i % 2) ? 6.0f : -6.0f, float(i) / 40.0f, true});
    JVehicle* v = place("col road zigzag stratpos 0.1");
    JVehicleUnit::JWheel& wheel = *unit(*v, 0)->wheel1;
    // The second pass starts with the wheel left far down the road and takes it back to 0.05, so
    // the search from a remembered segment is also tested backwards.
    for (const float ahead : {0.0f, 0.004f}) {
        float s = 0.05f;
        v->placeWheelOnRoad(wheel, s, ahead);
        // The steps cover the cases of the search. From 0.05 the first three stay in segment 2, up
        // to 0.0713; 0.025 moves into segment 3, and 0.07 and 0.2 jump over several at once,
        // ending at 0.3664.
        for (const float step : {0.0003f, 0.001f, 0.02f, 0.025f, 0.0001f, 0.07f, 0.2f}) {
            s += step;
            v->placeWheelOnRoad(wheel, s, ahead);
            JVehicleUnit::JWheel fresh;
            v->placeWheelOnRoad(fresh, s, ahead);
            EXPECT_EQ(wheel.position, fresh.position) << s;
            EXPECT_EQ(wheel.segment, fresh.segment) << s;
            // The stored position is s itself even when "ahead" is not zero, so the offset does
            // not build up from one step to the next.
            EXPECT_EQ(wheel.roadPos, s);
        }
    }
}

TEST_F(Vehicle, PoseOnASlopeAndABend)
{
    // Wheels placed on both sides of the bend, on a slope of the terrain.
    terrain.height = [](float x, float) { return x * 0.1f; };
    roads.roads["bend"] = gametest::FakeRoads::bent(100.0f, 100.0f);
    // The road is 200 long, so 0.5 puts the rear-most wheel exactly on the corner at x = 100,
    // where the terrain is 10 high. The wheel ahead of it is already 8 along the second leg.
    JVehicle* v = place("col road bend stratpos 0.5");
    JVehicleUnit* rear = unit(*v, 2);
    EXPECT_NEAR(rear->wheel2->position.x, 100.0f, 1e-3f);
    EXPECT_NEAR(rear->wheel2->position.y, 10.0f, 1e-3f);
    EXPECT_NEAR(rear->wheel1->position.z, 8.0f, 1e-3f);
    // The keep-height flag on both ends keeps the road's own height.
    CRoad& high = roads.roads["high"] = gametest::FakeRoads::straight(1000.0f, 1, 0.0f, 30.0f, true);
    (void)high;
    JVehicle* up = place("col road high stratpos 0.1");
    EXPECT_EQ(unit(*up, 0)->wheel1->position.y, 30.0f);
    const V3 f = (rear->wheel1->position - rear->wheel2->position).getNormalized();
    // The matrix rows hold R, U and F, so _31 to _33 are compared with the direction between the
    // wheels, and _12 is the height part of R, zero while the unit does not lean sideways.
    const CMatrix& m = rear->node->getWorldMatrix();
    EXPECT_NEAR(m._31, f.x, 1e-5f);
    EXPECT_NEAR(m._32, f.y, 1e-5f);
    EXPECT_NEAR(m._33, f.z, 1e-5f);
    EXPECT_NEAR(m._12, 0.0f, 1e-6f) << "R stays level";
}

TEST_F(Vehicle, WithoutVelocityTheVehicleNeverMoves)
{
    JVehicle* v = place("tr road r1 stratpos 0.1");
    const V3 before = unit(*v, 0)->wheel1->position;
    world.clock.run(2000);
    EXPECT_EQ(unit(*v, 0)->wheel1->position, before);
    EXPECT_FALSE(v->isStopping());
}

TEST_F(Vehicle, MovesAlongTheRoadOnTheGameClock)
{
    world.timeMs = 0;
    JVehicle* v = place("tr velocity 10 road r1 stratpos 0.1");
    // The distance driven carries a small noise term on top of speed times time. After one second
    // at 10 the front wheel is expected at 128 + 10 plus half the noise at zero.
    const float jitter = 0.5f * Brak::noise1(0.0f);
    world.clock.run(1000);
    // Both wheels must advance by the same amount: 8 units of wheelbase on a road of 1000 is
    // 0.008.
    for (JVehicleUnit* u : v->getUnits())
        EXPECT_NEAR(u->wheel1->roadPos - u->wheel2->roadPos, 0.008f, 1e-5f) << "a train keeps its shape";
    EXPECT_NEAR(unit(*v, 0)->wheel1->position.x, 128.0f + 10.0f + jitter, 1e-2f);
    EXPECT_FALSE(v->isStopping());
}

TEST_F(Vehicle, ATrainStopsOverThreeSecondsAtTheRoadsEndAndPuffsSteamOnce)
{
    // The stop is timed in elapsed milliseconds, so it must last equally long for both step sizes.
    for (const int step : {10, 20}) {
        SCOPED_TRACE(step);
        // The front wheel 1 unit short of 10 before the end.
        JVehicle* v = place("tr velocity 10 road r1 stratpos 0.953");
        JVehicleUnit* loco = unit(*v, 0);
        int steps = 0;
        // The front wheel starts at 953 + 28 = 981 and the stop begins once it reaches 990,
        // roughly 90 steps of 10 ms. The cap only keeps a train that fails to stop from looping
        // forever.
        while (!v->isStopping() && steps < 1000) {
            v->tick(step);
            ++steps;
        }
        ASSERT_TRUE(v->isStopping());
        EXPECT_GE(loco->wheel1->roadPos, 0.99f);
        EXPECT_EQ(systemsUnder(loco->steamNode1), 1);
        EXPECT_EQ(systemsUnder(loco->steamNode2), 1);
        EXPECT_FALSE(loco->dust->emitting);
        // Three seconds are 300 steps of 10 ms or 150 of 20 ms. Half of them must bring the speed
        // from 10 to 5, and one step before the end it must still be above zero.
        const int total = 3000 / step;
        for (int i = 0; i < total / 2; ++i)
            v->tick(step);
        EXPECT_NEAR(v->velocity.getLength(), 5.0f, 0.01f) << "linear";
        for (int i = total / 2; i < total - 1; ++i)
            v->tick(step);
        EXPECT_GT(v->velocity.getLength(), 0.0f) << "not ended one step before 3 s";
        v->tick(step);
        v->tick(step);
        EXPECT_EQ(v->velocity, V3(0, 0, 0)) << "ended one step after 3 s";
        EXPECT_EQ(v->getVelocity(), V3(0, 0, 0));
        const V3 standing = loco->wheel1->position;
        v->tick(step);
        EXPECT_EQ(loco->wheel1->position, standing) << "never starts again";
        EXPECT_EQ(systemsUnder(loco->steamNode1), 1) << "steam once";
    }
}

TEST_F(Vehicle, ATrainStraddlingABlockedPositionStops)
{
    JVehicle* v = place("tr velocity 10 road r1 stratpos 0.1");
    // The position 50 lies behind the whole train and must not matter, while 114 falls between
    // wagon1's wheels at 110 and 118. The road is blocked after placing, so only the tick can
    // react to it.
    roads.roads["r1"].blocked = {0.05f, 0.114f};
    v->tick(10);
    EXPECT_TRUE(v->isStopping()) << "wagon1 straddles 114";
}

// Unlike a train, a column splits in front of the blocked unit: the link between the first and
// second truck is cut on both sides, while the third stays linked to the second and stands with
// it.
TEST_F(Vehicle, AColumnUncouplesAtABlockedPosition)
{
    JVehicle* v = place("col velocity 10 road r1 stratpos 0.1");
    JVehicleUnit* t1 = unit(*v, 0);
    JVehicleUnit* t2 = unit(*v, 1);
    JVehicleUnit* t3 = unit(*v, 2);
    roads.roads["r1"].blocked = {0.114f};
    const V3 t2At = t2->wheel1->position;
    const V3 t3At = t3->wheel1->position;
    const CMatrix t3Pose = t3->node->getTransformSlot().getValueOr(CMatrix::identity());
    const float t1Before = t1->wheel1->roadPos;
    world.clock.run(1000);
    // Ticks move the wheels, but poses are applied once per frame, so a frame has to pass before
    // the node matrices say anything about who was re-posed.
    frames(1);
    EXPECT_FALSE(v->isStopping());
    EXPECT_EQ(t1->nextNode, nullptr);
    EXPECT_EQ(t2->prevNode, nullptr);
    EXPECT_EQ(t2->nextNode, t3->node);
    EXPECT_FALSE(t2->dust->emitting);
    EXPECT_TRUE(t1->dust->emitting);
    EXPECT_EQ(t2->wheel1->position, t2At) << "it stands";
    EXPECT_EQ(t3->wheel1->position, t3At) << "and the units behind it";
    EXPECT_EQ(t3->node->getTransformSlot().getValueOr(CMatrix::identity()), t3Pose) << "neither moved nor re-posed";
    // One second at 10 is 0.010 of this road; the bound of 0.009 leaves room for the noise in the
    // speed.
    EXPECT_GT(t1->wheel1->roadPos, t1Before + 0.009f) << "the front part drives on";
}

TEST_F(Vehicle, TheFrontUnitStraddlingStopsTheColumn)
{
    JVehicle* v = place("col velocity 10 road r1 stratpos 0.1");
    // The first truck's wheels stand at 120 and 128, so 124 is under it. There is no unit ahead to
    // cut loose, so the whole column stops with its links intact.
    roads.roads["r1"].blocked = {0.124f};
    v->tick(10);
    EXPECT_TRUE(v->isStopping());
    EXPECT_EQ(unit(*v, 0)->nextNode, unit(*v, 1)->node) << "no uncoupling";
    EXPECT_FALSE(unit(*v, 0)->dust->emitting);
}

TEST_F(Vehicle, AWheelBeyondTheLastPointKeepsItsPlace)
{
    JVehicle* v = place("col road r1 stratpos 0.1");
    JVehicleUnit::JWheel& wheel = *unit(*v, 0)->wheel1;
    const V3 before = wheel.position;
    const float pos = wheel.roadPos;
    // A position past either end matches no segment, and NaN fails every comparison, so the wheel
    // must keep both its place and its stored position. Exactly 1.0 still belongs to the last
    // segment.
    for (const float s : {1.5f, -0.2f, std::nanf("")}) {
        v->placeWheelOnRoad(wheel, s, 0.0f);
        EXPECT_EQ(wheel.position, before);
        EXPECT_EQ(wheel.roadPos, pos);
    }
    v->placeWheelOnRoad(wheel, 1.0f, 0.0f);
    EXPECT_NEAR(wheel.position.x, 1000.0f, 1e-3f);
    // A segment of no length holds no wheel: no NaN.
    roads.roads["r1"].points.insert(roads.roads["r1"].points.begin() + 1, roads.roads["r1"].points[1]);
    v->placeWheelOnRoad(wheel, 0.1f, 0.0f);
    EXPECT_NEAR(wheel.position.x, 100.0f, 1e-3f);
}

TEST_F(Vehicle, PerFrameWorkOncePerFrameClockAndPosesOnlyWhileMoving)
{
    JVehicle* v = place("tr velocity 10 road r1 stratpos 0.1");
    JVehicleUnit* loco = unit(*v, 0);
    frames(1);
    const CMatrix first = loco->node->getTransformSlot().getValueOr(CMatrix::identity());
    // The wheels are shifted by hand, so any new pose shows up as a change of 3 in x. A second
    // update() at the same frame clock must not produce it; the next frame must.
    loco->wheel1->position.x += 3.0f;
    loco->wheel2->position.x += 3.0f;
    v->update();
    EXPECT_EQ(loco->node->getTransformSlot().getValueOr(CMatrix::identity()), first) << "same frame clock";
    frames(1);
    EXPECT_NEAR(loco->node->getTransformSlot().getValueOr(CMatrix::identity())._41, first._41 + 3.0f, 0.01f);
    EXPECT_NEAR(v->position.x, worldPosition(loco->node).x, 1e-4f);

    // Standing: no poses, and the chimney stops.
    v->velocity = V3(0, 0, 0);
    const CMatrix standing = loco->node->getTransformSlot().getValueOr(CMatrix::identity());
    loco->wheel1->position.x += 3.0f;
    loco->wheel2->position.x += 3.0f;
    frames(1);
    EXPECT_EQ(loco->node->getTransformSlot().getValueOr(CMatrix::identity()), standing);
    EXPECT_EQ(v->getTrainSmoke()->stop, 0);
}

TEST_F(Vehicle, UnitMatrixHideUnitDisableAndLevelOfDetail)
{
    JVehicle* v = place("tr road r1 stratpos 0.1");
    CMatrix m;
    v->getUnitMatrix(m, "wagon1");
    EXPECT_EQ(m, unit(*v, 1)->node->getWorldMatrix());
    // Names are case-sensitive. The matrix still holds wagon1's values from the call before, so
    // identity here shows that an unknown name overwrites the output.
    v->getUnitMatrix(m, "Wagon1");
    EXPECT_EQ(m, CMatrix::identity());
    v->hideUnit("wagon2");
    EXPECT_FALSE(unit(*v, 2)->node->isVisible());
    EXPECT_TRUE(unit(*v, 1)->node->isVisible());

    // Level 0 shows the smoke and every unit, including one hidden by name before. Level 3 hides
    // them all, and level 1 leaves whatever was set last.
    v->setLodLevel(0);
    EXPECT_TRUE(v->getTrainSmoke()->isVisible());
    EXPECT_TRUE(unit(*v, 2)->node->isVisible());
    v->setLodLevel(3);
    for (JVehicleUnit* u : v->getUnits())
        EXPECT_FALSE(u->node->isVisible());
    EXPECT_FALSE(v->getTrainSmoke()->isVisible());
    v->setLodLevel(1);
    EXPECT_FALSE(unit(*v, 0)->node->isVisible()) << "1 changes nothing";
    v->setLodLevel(0);
    for (JVehicleUnit* u : v->getUnits())
        EXPECT_TRUE(u->node->isVisible());
    EXPECT_TRUE(v->getTrainSmoke()->isVisible());

    // The gun is fetched before disable(), which empties the list and also takes the vehicle off
    // the clock.
    JFlak* gun = v->getGuns()[0];
    EXPECT_NE(gun->getTrails()->getParent(), nullptr);
    v->disable();
    EXPECT_TRUE(v->getGuns().empty());
    EXPECT_FALSE(world.clock.holds(v));
    EXPECT_EQ(v->lifeState, LifeState::Disabled);
}

} // namespace
