// Ground vehicles under fire: flak control, destroyed units in trains and
// columns, unit explosions, fires, blasts and the segment test.
#include "VehicleFixture.h"

#include "engine/core/scene/RenderCore.h"

#include <cmath>

using namespace Brak;
using namespace vehicletest;

namespace {

// Puts trains and truck columns on a straight road, brings aircraft, hits, fires, blasts and
// segments to bear on them and checks the state left behind. A test places a vehicle from its
// entry text, then either calls it directly (a hit, a blast, a unit fire, a segment) or runs
// frames, which is when guns pick targets and dead fires are dropped. Results are read from the
// units themselves and from the fixture's fakes: the road network records the blocks and the
// terrain records the craters. The helpers build a hit on one unit, count the blocks at a point
// and lead a hit node back to its unit.
class VehicleDamage : public VehicleFixture {
protected:
    void hit(JVehicle& v, JVehicleUnit& u, float damage)
    {
        CHitRecord h;
        h.damage = damage;
        h.victim = &v;
        h.part = u.node;
        v.applyHit(h);
    }
    // The blocks recorded at point with radius.
    int blocksAt(const V3& point, float radius) const
    {
        int n = 0;
        // The centre may be off by rounding, but the radius must match exactly. This compares
        // centres, not coverage: a part lying inside the block of another part counts 0 unless a
        // block was recorded at its own position.
        for (const auto& b : roads.blocks)
            n += (b.point - point).getLength() < 1e-3f && b.radius == radius ? 1 : 0;
        return n;
    }
    // The unit whose node holds n (n itself or an ancestor), or null.
    static JVehicleUnit* unitHolding(JVehicle& v, JNode* n)
    {
        // Climbs from the node to the root and compares each step with the units' nodes, so the
        // nearest enclosing unit wins. A null node skips the loop and gives null, which the
        // segment test relies on for a miss.
        for (; n; n = n->getParent())
            for (JVehicleUnit* u : v.getUnits())
                if (u->node == n)
                    return u;
        return nullptr;
    }
};

TEST_F(VehicleDamage, FlakShellsHighTargetsAndAimsDirectlyAtLowOnes)
{
    // Offsets count from x = 124. "high ahead" is about 720 away and 34 degrees up, "low ahead"
    // about 320 away. "too wide" is as high as the first but only 300 ahead, so it stands about 53
    // degrees up, and "too far" is some 1600 away.
    const struct {
        const char* name;
        V3 at;
        bool engaged;
        bool shells;
    } cases[] = {
        {"high ahead", {124 + 600, 400, 0}, true, true},
        {"low ahead", {124 + 300, 100, 30}, true, false},
        {"behind", {124 - 300, 100, 0}, false, false},
        {"too wide", {124 + 300, 400, 0}, false, false},
        {"too far", {124 + 1500, 600, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        addAircraft(c.at, V3(0, 0, 0), "a");
        JVehicle* v = place("tr road r1 stratpos 0.1 task { destroy a 1 }");
        frames(1);
        JFlak* gun = v->getGuns().at(0);
        EXPECT_EQ(gun->trigger, c.engaged);
        EXPECT_EQ(v->tasks[0]->served, c.engaged);
        EXPECT_EQ(gun->getTarget(), c.engaged ? world.findObject("a") : nullptr);
        EXPECT_EQ(gun->shellMode, c.shells);
        if (c.engaged && c.shells) {
            EXPECT_EQ(gun->aimError, 20.0f);
        }
        if (c.engaged && !c.shells) {
            // The gun turned towards the target (standing still: the aim point).
            const V3 mount = worldPosition(gun->getParent());
            const V3 want = (c.at - mount).getNormalized();
            // The third row of the world matrix is the gun's own z axis in world space, so it must
            // equal the unit vector from the mount to the aircraft.
            const CMatrix& m = gun->getWorldMatrix();
            EXPECT_NEAR(m._31, want.x, 1e-4f);
            EXPECT_NEAR(m._32, want.y, 1e-4f);
            EXPECT_NEAR(m._33, want.z, 1e-4f);
        }
        // Each pass places another train on the same road and uses the name "a" again, so the old
        // train is disabled and the old aircraft removed first; otherwise the lookup of "a" could
        // find the wrong one.
        v->disable();
        world.remove("a");
    }
}

TEST_F(VehicleDamage, EachTaskServesOneGunAndDisabledGunsAreSkipped)
{
    CUnitParts twin;
    twin.groups = {"g01", "g02"};
    writeUnit("twin", twin);
    writeModel("tw", {{"u", "twin", at(0, 0, 0)}});
    // Loading this table clears the fixture's, so "tr" and "col" have no entries for the rest of
    // this test.
    table("tw { unit u { 5 1 } }");
    gametest::FakeAircraft* a1 = addAircraft({700, 400, 0}, V3(0, 0, 0), "a1");
    gametest::FakeAircraft* a2 = addAircraft({720, 400, 0}, V3(0, 0, 0), "a2");
    // Three tasks meet two guns. The third also names an aircraft that does not exist, so it must
    // stay unserved.
    JVehicle* v = place("tw road r1 stratpos 0.1 task { destroy a1 1 } task { destroy a2 1 } task { destroy nobody 1 }");
    frames(1);
    ASSERT_EQ(v->getGuns().size(), 2u);
    EXPECT_EQ(v->getGuns()[0]->getTarget(), a1);
    EXPECT_EQ(v->getGuns()[1]->getTarget(), a2);
    EXPECT_TRUE(v->tasks[0]->served && v->tasks[1]->served);
    EXPECT_FALSE(v->tasks[2]->served);

    v->getGuns()[0]->outOfAction = true;
    // Clearing the target makes the second gun choose afresh. It goes through the tasks from the
    // first again, which leaves a2 without a gun and shows that the served flag is worked out anew
    // and does not stick.
    v->getGuns()[1]->setTarget(nullptr);
    frames(1);
    EXPECT_FALSE(v->getGuns()[0]->trigger);
    EXPECT_TRUE(v->getGuns()[1]->trigger);
    EXPECT_EQ(v->getGuns()[1]->getTarget(), a1) << "the free gun takes the first task";
    EXPECT_FALSE(v->tasks[1]->served);

    // A target that is not an active aircraft is not engaged.
    a1->lifeState = LifeState::Destroyed;
    // The two fail on different grounds, a1 by its state and a2 by its kind. Both must fail, as
    // the gun would otherwise turn to the one left.
    a2->kind = ObjectKind::Building;
    frames(1);
    EXPECT_FALSE(v->getGuns()[1]->trigger);
}

TEST_F(VehicleDamage, DestroyingATrainsMiddleWagonStopsItAndBlocksTheRoadAtEveryPart)
{
    JVehicle* v = place("tr velocity 10 road r1 stratpos 0.1");
    JVehicleUnit* wagon = unit(*v, 1);
    // The position and the child count are taken before the hit, to compare with what the
    // explosion adds to the world.
    const V3 p = worldPosition(wagon->node);
    const std::size_t before = world.root->getChildCount();
    hit(*v, *wagon, 100.0f);
    EXPECT_TRUE(v->isStopping());
    EXPECT_EQ(wagon->strength, 0.0f);
    // The train starts with 40 + 25 + 25 = 90. The hit of 100 takes only the 25 the wagon had,
    // which leaves 65.
    EXPECT_EQ(v->life, 65.0f);
    EXPECT_EQ(v->lifeState, LifeState::Active);
    for (JVehicleUnit* u : v->getUnits())
        EXPECT_GE(blocksAt(worldPosition(u->node), 40.0f), 1) << u->node->getName();
    EXPECT_EQ(blocksAt(p, 40.0f), 2) << "the part and the explosion, radius 2 x 20";
    EXPECT_FALSE(roads.roads["r1"].blocked.empty());
    // The wreck, the explosion, the crater and the fire.
    EXPECT_FALSE(wagon->scene->namedNodes.at("!")->isVisible());
    EXPECT_TRUE(wagon->scene->namedNodes.at("#1")->isVisible());
    ASSERT_EQ(terrain.vertexUpdates.size(), 1u);
    EXPECT_FLOAT_EQ(terrain.vertexUpdates[0].x, p.x);
    EXPECT_FLOAT_EQ(terrain.vertexUpdates[0].z, p.z);
    EXPECT_EQ(terrain.vertexUpdates[0].radius, 20.0f);
    ASSERT_GT(world.root->getChildCount(), before);
    bool scaled = false;
    for (const CRefPtr<JNode>& child : world.root->getChildren()) {
        const CMatrix m = child->getTransformSlot().getValueOr(CMatrix::identity());
        // Scale 2 is compared exactly and the place only in x and z, within rounding; the height
        // is left open.
        if (m._11 == 2.0f && m._22 == 2.0f && std::fabs(m._41 - p.x) < 1e-3f && std::fabs(m._43 - p.z) < 1e-3f)
            scaled = true;
    }
    EXPECT_TRUE(scaled) << "an explosion of scale 2 at the wagon";
    ASSERT_EQ(wagon->fires.size(), 1u);
    EXPECT_EQ(wagon->fires[0].first->stop, 30000);
    EXPECT_EQ(wagon->fires[0].second->getParent(), wagon->node);

    // The loco's gun goes out of action with it; the whole train gone is
    // destroyed.
    hit(*v, *unit(*v, 0), 100.0f);
    EXPECT_TRUE(unit(*v, 0)->flak->outOfAction);
    EXPECT_EQ(v->lifeState, LifeState::Active);
    hit(*v, *unit(*v, 2), 100.0f);
    EXPECT_EQ(v->life, 0.0f);
    // Life reaches 0 only with the last unit. After the loco's loss the rear wagon still has
    // strength, so the train was still active above.
    EXPECT_EQ(v->lifeState, LifeState::Destroyed);
}

TEST_F(VehicleDamage, DestroyingAColumnsMiddleTruckUncouplesItAndBlocksTheRoadBehind)
{
    JVehicle* v = place("col velocity 10 road r1 stratpos 0.1");
    JVehicleUnit* t1 = unit(*v, 0);
    JVehicleUnit* t2 = unit(*v, 1);
    JVehicleUnit* t3 = unit(*v, 2);
    hit(*v, *t2, 100.0f);
    EXPECT_FALSE(v->isStopping());
    // The link is cut on both sides. The front truck drives on alone with its dust, while the
    // wreck and the truck behind it stand still.
    EXPECT_EQ(t1->nextNode, nullptr);
    EXPECT_EQ(t2->prevNode, nullptr);
    // The block lies at the truck left standing behind the wreck, not at the one that drives on.
    EXPECT_EQ(blocksAt(worldPosition(t3->node), 40.0f), 1);
    EXPECT_EQ(blocksAt(worldPosition(t1->node), 40.0f), 0);
    EXPECT_TRUE(t1->dust->emitting);
    EXPECT_FALSE(t2->dust->emitting);
    EXPECT_FALSE(t3->dust->emitting);
    const V3 t3At = t3->wheel1->position;
    const float t1Before = t1->wheel1->roadPos;
    world.clock.run(500);
    EXPECT_EQ(t3->wheel1->position, t3At);
    EXPECT_GT(t1->wheel1->roadPos, t1Before);

    // The front truck destroyed stops the column.
    JVehicle* w = place("col velocity 10 road r1 stratpos 0.5");
    hit(*w, *unit(*w, 0), 100.0f);
    EXPECT_TRUE(w->isStopping());
}

TEST_F(VehicleDamage, FiresAtLeastFourApart)
{
    JVehicle* v = place("tr road r1 stratpos 0.1");
    JVehicleUnit* wagon = unit(*v, 1);
    const V3 p = worldPosition(wagon->node);
    // The limit belongs to the allowed side: a second fire 3.9 away is refused, one exactly 4.0
    // away is added.
    const struct {
        float offset;
        std::size_t fires;
    } cases[] = {{0.0f, 1}, {3.9f, 1}, {4.0f, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        for (JVehicleUnit* u : v->getUnits())
            u->fires.clear();
        v->startUnitFire(*wagon, p);
        v->startUnitFire(*wagon, p + V3(0, c.offset, 0));
        EXPECT_EQ(wagon->fires.size(), c.fires);
    }
    // A fire whose system has left is dropped by the next frame.
    wagon->fires[0].first->detachFromParent();
    frames(1);
    // The last case left two fires, so dropping the detached one leaves one.
    EXPECT_EQ(wagon->fires.size(), 1u);
}

TEST_F(VehicleDamage, BlastsReachPartsWithinTheirMeanExtentPlusTheRadius)
{
    JVehicle* v = place("tr road r1 stratpos 0.1");
    JVehicleUnit* wagon = unit(*v, 2);
    const V3 p = worldPosition(wagon->node);
    CBoundingBox<float> box;
    wagon->node->getBoundingBox(box);
    const V3 size = box.max - box.min;
    // The mean of the three extents does not change when the box is turned by a right angle. For
    // the fixture's 3 x 4 x 10 body it is 17 / 3, about 5.67, so a blast of radius 10 reaches
    // about 15.67.
    const float e = (std::fabs(size.x) + std::fabs(size.y) + std::fabs(size.z)) / 3.0f;
    const float radius = 10.0f;
    // Below the train, on both sides of the reach.
    for (const float d : {e + radius + 0.05f, e + radius - 0.05f}) {
        SCOPED_TRACE(d);
        const float strength = wagon->strength;
        v->applyBlast(nullptr, p - V3(0, d, 0), 5.0f, -0.001f, radius);
        const float taken = strength - wagon->strength;
        // Just inside the reach, d is about 15.62 and the damage 5 x exp(-0.001 x 243.9), about
        // 3.92. That is above the 2 this wagon has as its minimum damage, so it counts in full.
        if (d < e + radius)
            EXPECT_NEAR(taken, 5.0f * std::exp(-0.001f * d * d), 1e-4f);
        else
            EXPECT_EQ(taken, 0.0f);
    }
    const float strength = wagon->strength;
    // The blast sits on the part itself, at distance 0, so the extent alone would put it within
    // reach. A radius of 0 must therefore mean no blast at all.
    v->applyBlast(nullptr, p, 5.0f, -0.001f, 0.0f);
    EXPECT_EQ(wagon->strength, strength) << "radius 0";
}

TEST_F(VehicleDamage, TheSegmentTestStopsAtTheFirstPartHit)
{
    JVehicle* v = place("tr road r1 stratpos 0.1");
    frames(1);
    CSegmentQuery& query = getSegmentQuery();
    // Box tests: the units' boxes stand for their meshes here.
    query.mask = 0xFFFFFFFFu;
    query.boxOnly = true;
    const V3 loco = worldPosition(unit(*v, 0)->node);
    const V3 rear = worldPosition(unit(*v, 2)->node);
    // The first two cases run the same line in opposite directions and both give the loco, so the
    // answer follows the order of the units, not the distance from the start. Height 2 is the
    // middle of the 4 high bodies; the last case passes above them at 20.
    const struct {
        V3 a, b;
        const char* unit;
    } cases[] = {
        {rear + V3(-20, 2, 0), loco + V3(20, 2, 0), "loco"},
        {loco + V3(20, 2, 0), rear + V3(-20, 2, 0), "loco"},
        {rear + V3(0, 2, -20), rear + V3(0, 2, 20), "wagon2"},
        {rear + V3(0, 2, 20), rear + V3(0, 2, -20), "wagon2"},
        {rear + V3(0, 20, -20), rear + V3(0, 20, 20), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        v->intersectSegment(CSegment{c.a, c.b}, true);
        // The hit node may lie below the unit's node, hence the climb. The last case also needs
        // the node of the previous hit to be gone from the query.
        JVehicleUnit* u = unitHolding(*v, query.hitNode);
        EXPECT_EQ(u ? u->node->getName() : std::string(), c.unit);
    }
    // The query is one shared object, so its mask and box mode are put back for whoever uses it
    // next.
    query.mask = 0;
    query.boxOnly = false;
}

} // namespace
