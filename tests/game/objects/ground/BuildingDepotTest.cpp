// The flat naming convention, lifting, runways, animations, moving parts,
// flak control and the damage of a depot; the fall of a blimp.
#include "BuildingFixture.h"

#include <cmath>

using namespace Brak;
using namespace buildingtest;

namespace {

// An animated group: its position follows the scene's alpha from (0,0,0)
// to (0,0,100) over a second, endlessly.
CRefPtr<JNode> animated(const std::string& name, CRefPtr<JAlpha>& alpha)
{
    using CKey = JPath<CVector3<float>>::CKey;
    // The path gives z = 100 t for t in 0..1, and the alpha below takes 1000 ms for that, so an
    // animated node moves one unit in a 10 ms frame, 100 units a second.
    const CKey keys[] = {{0.0f, V3(0, 0, 0)}, {1.0f, V3(0, 0, 100)}};
    CRefPtr<JPath<CVector3<float>>> path(new JPath<CVector3<float>>(keys, 2));
    // The caller's alpha is taken by reference: the first call with a null handle fills it in,
    // later calls reuse it. The wheel and the crane therefore run on one clock, which SetUp can
    // hand to the scene.
    if (!alpha)
        alpha = new JAlpha(0, 1000, 0);
    CRefPtr<JPathInterpolator<CVector3<float>>> move(new JPathInterpolator<CVector3<float>>(alpha.get(), path.get()));
    CRefPtr<JPRSTransform> prs(new JPRSTransform());
    prs->connectPosition(move.get());
    CRefPtr<JGroup> g(new JGroup(prs.get()));
    g->setName(name);
    return CRefPtr<JNode>(g.get());
}

// SetUp writes the two models and their descriptions but places no building, so that a test can
// still set the terrain, the seed or the world before it calls place().
class BuildingDepot : public BuildingFixture {
protected:
    void SetUp() override
    {
        BuildingFixture::SetUp();
        CSceneBuild depot;
        CRefPtr<JAlpha> alpha;
        depot.add(box("tank01", {-12.5f, 0, -5}, {12.5f, 10, 5}));
        // A flat part is recognised by its body together with a "collision_" node of the same name
        // and number; without this node tank01 would be no part at all.
        depot.add(plainNode("collision_tank01"));
        depot.add(box("tank1#01", {-12.5f, 0, -5}, {12.5f, 2, 5}));
        depot.add(box("tank2#01", {-12.5f, 0, -5}, {12.5f, 3, 5}));
        depot.add(plainNode("fire_tank01"));
        depot.add(plainGroup("gun_tank01", at(0, 10, 0)));
        // This body has no "collision_tank02" beside it, so it must not be counted as a part.
        depot.add(box("tank02", {-1, 0, -1}, {1, 1, 1}, at(60, 0, 0)));
        depot.add(box("tank12", {-1, 0, -1}, {1, 1, 1}, at(0, 0, 30)));
        depot.add(plainNode("collision_tank12", at(0, 0, 30)));
        // In the flat convention the body, the ruins and the collision node are siblings, so
        // nothing above them carries the offset z = 30 and each of them has to repeat it.
        depot.add(box("tank1#12", {-1, 0, -1}, {1, 1, 1}, at(0, 0, 30)));
        depot.add(box("tank2#12", {-1, 0, -1}, {1, 1, 1}, at(0, 0, 30)));
        depot.add(plainNode("strip01", at(0, 0, -100)));
        depot.add(animated("wheel", alpha));
        // The crane hangs one level deeper than the other parts. The x = 10 of the rig is what the
        // regrouped crane has to keep.
        Brak::JNode* rig = depot.add(plainGroup("rig", at(10, 0, 0)));
        depot.add(animated("crane01", alpha), static_cast<JGroup*>(rig));
        // The collision node stands beside the rig and not inside it; the crane is still found as
        // a part, so the two are paired by name and not by parent.
        depot.add(plainNode("collision_crane01"));
        // The clock has to be in the scene before bytes() writes it.
        depot.scene->alpha = alpha;
        dir.write("T/depot.scn", depot.bytes("T/depot.scn"));

        CSceneBuild blimpPart;
        blimpPart.add(box("!", {-10, -2, -2}, {10, 2, 2}));
        blimpPart.add(box("#", {-10, -1, -2}, {10, 1, 2}));
        dir.write("T/blimp_part.scn", blimpPart.bytes("T/blimp_part.scn"));
        CSceneBuild blimp;
        // The height of 50 is where the fall starts, and the last test measures the sinking from
        // it.
        blimp.xref("blimp01", "T/blimp_part.scn", at(0, 50, 0));
        dir.write("T/blimp.scn", blimp.bytes("T/blimp.scn"));

        // The first number is the strength: 2 for either tank and 5 for the crane add up to a life
        // of 9. The tanks alone are targets, so there are two vital parts. The detonation's 30 and
        // 40 come back as the damage and radius of the blast.
        describe("\"T/depot.scn\" { setScoreOType base { tank 2 0 detonation 30 0 40 isTarget true } "
                 "{ crane 5 0 exhaustable true } }\n"
                 "\"T/blimp.scn\" { { blimp 10 0 falling true isTarget true } }\n");
    }
    // Looks at the direct children of the model and no deeper, so crane01 under the rig would not
    // be found. Gives null when no child has the name. The model must already be loaded and be a
    // group, as the cast is unchecked.
    JNode* child(JBuilding& b, const std::string& name)
    {
        for (const auto& c : static_cast<JGroup*>(b.model.get())->getChildren())
            if (c->getName() == name)
                return c.get();
        return nullptr;
    }
};

TEST_F(BuildingDepot, FlatPartsLiftingRunwaysAndAnimation)
{
    // Set before place(), because set-up reads the height when it lifts the nodes; the heights
    // checked further down are all this 5.
    terrain.height = [](float, float) { return 5.0f; };
    Brak::srand(7);
    const float r1 = float(Brak::rand()) / 32767.0f;
    // The seed is set twice: the first time to read the number that comes next, the second time so
    // that place() draws the same one. This works as long as the ruin of tank01 takes the first
    // draw, so a new draw before it would break the expectation on the ruin's name.
    Brak::srand(7);
    JBuilding* b = place("T/depot.scn");
    ASSERT_EQ(b->getParts().size(), 3u) << "tank01, tank12, crane01; tank02 has no collision_";
    JBuildingInfo* tank = partAt(*b, 0);
    EXPECT_EQ(tank->body, tank->node);
    EXPECT_EQ(tank->collision->getName(), "collision_tank01");
    EXPECT_FALSE(tank->collision->isVisible());
    EXPECT_EQ(tank->collision->getFlagValue(2), 0xFFFFFFFFu);
    // With two flat variants the choice is round(1 + r1): 0.4 gives 1.4 and so ruin 1, 0.6 gives
    // 1.6 and so ruin 2. The grouped parts use a factor of 1.45 instead.
    EXPECT_EQ(tank->ruin->getName(), std::lround(1.0f + r1) == 1 ? "tank1#01" : "tank2#01");
    EXPECT_EQ(partAt(*b, 1)->node->getName(), "tank12");
    EXPECT_NE(partAt(*b, 1)->ruin->getName().find("#12"), std::string::npos);
    EXPECT_EQ(tank->fireNode->getName(), "fire_tank01");
    ASSERT_NE(tank->flak, nullptr);
    EXPECT_EQ(b->vitalParts, 2);
    EXPECT_EQ(b->life, 9.0f);
    EXPECT_EQ(b->scoreId, 0) << "the group's own type; only the records carry base";

    // Lifted by the terrain height; the runway too, and it is not pickable.
    EXPECT_FLOAT_EQ(tank->node->getWorldMatrix()._42, 5.0f);
    ASSERT_EQ(getRunways().size(), 1u);
    EXPECT_EQ(getRunways()[0]->getName(), "strip01");
    EXPECT_FLOAT_EQ(getRunways()[0]->getWorldMatrix()._42, 5.0f);
    EXPECT_EQ(getRunways()[0]->getFlagValue(2), 0u);
    // The animation keeps running on the lifted wheel.
    JNode* wheel = child(*b, "wheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_TRUE(wheel->getTransformSlot().isConnected());
    // A copy, not a pointer into the slot, so that the comparison at the end is with the box as it
    // was before the wheel moved.
    const CBoundingBox<float> fixed = *static_cast<JGroup*>(b->model.get())->getBoundingBoxSlot().getValuePtr();
    frames(1, 100);
    const float z1 = wheel->getWorldMatrix()._43;
    // In these 300 ms the wheel moves on by 30 units. The path jumps from 100 back to 0 once a
    // second, so z2 > z1 holds while that jump does not fall between the two readings.
    frames(1, 300);
    const float z2 = wheel->getWorldMatrix()._43;
    EXPECT_FLOAT_EQ(wheel->getWorldMatrix()._42, 5.0f);
    EXPECT_GT(z2, z1) << "two times give two places";
    EXPECT_EQ(*static_cast<JGroup*>(b->model.get())->getBoundingBoxSlot().getValuePtr(), fixed)
        << "the model's box stays";
}

TEST_F(BuildingDepot, MovingPartIsRegroupedAndRaisesDustWhileItMoves)
{
    JBuilding* b = place("T/depot.scn");
    JBuildingInfo* crane = partAt(*b, 2);
    ASSERT_NE(crane->dust, nullptr);
    EXPECT_TRUE(crane->isTargetable());
    // In the file the crane's parent is the rig inside the model. Set-up has to give it a new
    // parent directly under the building, with the rig's x = 10 carried over so that the crane
    // does not jump.
    JGroup* holder = crane->node->getParent();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->getParent(), b) << "a new group under the building";
    EXPECT_FLOAT_EQ(holder->getTransformSlot().getValuePtr()->_41, 10.0f);
    // Two frames give two positions to compare: one unit in 10 ms is the speed of 100 named below.
    frames(1, 10);
    frames(1, 10);
    EXPECT_TRUE(crane->dust->emitting) << "100 units a second";
    // Stopping the crane's animation stops the dust.
    crane->node->setTransform(crane->node->getTransformSlot().getValueOr(CMatrix::identity()));
    frames(1, 10);
    frames(1, 10);
    EXPECT_FALSE(crane->dust->emitting);
}

TEST_F(BuildingDepot, FlakEngagesTheTargetsOfActiveDestroyTasks)
{
    JBuilding* b = place("T/depot.scn");
    JFlak* flak = partAt(*b, 0)->flak;
    JFlakItem& item = *flak->getItem();
    // The aircraft are placed in fractions of the gun's reach, so they keep their meaning if the
    // equipment table changes. With 1000, "high" is 200 above the gun and 500 ahead, about 539
    // away and 22 degrees up.
    const float reach = item.maxDistance; // 1000
    // The mount looks along +z; the gun stands at (0, 10, 0).
    auto* high = addAircraft(V3(0, 10 + 0.2f * reach, 0.5f * reach), {0, 0, 0}, "high");
    // About 158 from the gun and 18 degrees up: close enough for direct fire without shells.
    auto* low = addAircraft(V3(0, 10 + 0.05f * reach, 0.15f * reach), {0, 0, 0}, "low");
    // As far ahead as "high" but just 6 degrees up, which is too flat for shells, while the
    // distance is too great for direct fire.
    auto* mid = addAircraft(V3(0, 10 + 0.05f * reach, 0.5f * reach), {0, 0, 0}, "mid");
    auto* behind = addAircraft(V3(0, 10 + 0.2f * reach, -0.5f * reach), {0, 0, 0}, "behind");
    // Same height as "high" but more than twice the reach away, so distance alone rules it out.
    auto* far = addAircraft(V3(0, 10 + 0.2f * reach, 2.0f * reach), {0, 0, 0}, "far");
    (void)high, (void)low, (void)mid, (void)behind, (void)far;
    struct CCase {
        const char* target;
        bool active;
        int targetState;
        bool outOfAction;
        bool trigger;
        bool shells;
    };
    // The first five rows vary the place of the target. The next three take "high", which is known
    // to draw fire, and change one condition at a time: the task, the target's state, the gun. The
    // last names an object that does not exist.
    const CCase cases[] = {
        {"high", true, 1, false, true, true},    {"low", true, 1, false, true, false},
        {"mid", true, 1, false, false, false},   {"behind", true, 1, false, false, false},
        {"far", true, 1, false, false, false},   {"high", false, 1, false, false, false},
        {"high", true, 4, false, false, false},  {"high", true, 1, true, false, false},
        {"nobody", true, 1, false, false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.active ? "" : " inactive") + (c.outOfAction ? " out of action" : ""));
        // All five aircraft stay in the world during each row, so it is the single task that
        // decides which of them the gun may fire at.
        b->tasks.clear();
        b->tasks.emplace_back(new gametest::FakeTask(IUnitTask::Destroy, c.target));
        b->tasks[0]->active = c.active;
        JGameObject* target = world.findObject(c.target);
        if (target)
            target->lifeState = lifeStateFrom(c.targetState);
        flak->outOfAction = c.outOfAction;
        // The rows share one gun, so the error and the turn left by the row before are wiped; the
        // mount then looks along +z again, which "behind" depends on.
        flak->aimError = 0.0f;
        flak->setTransform(CMatrix::identity());
        frames(1);
        EXPECT_EQ(flak->trigger, c.trigger);
        EXPECT_EQ(flak->shellMode, c.shells);
        if (c.shells) {
            EXPECT_EQ(flak->aimError, 100.0f);
        }
        if (c.trigger && !c.shells) {
            // Turned to the aim point: its forward axis points at the target.
            const CMatrix& m = flak->getWorldMatrix();
            // The third row of the matrix is the forward axis. The target is at rest, so the aim
            // point is its position, and a dot product of 1 between the two unit vectors means
            // that they are parallel.
            const V3 forward = V3(m._31, m._32, m._33).getNormalized();
            const V3 to = (target->position - V3(m._41, m._42, m._43)).getNormalized();
            EXPECT_NEAR(forward.x * to.x + forward.y * to.y + forward.z * to.z, 1.0f, 1e-4f);
        }
        if (target)
            target->lifeState = LifeState::Active;
    }
    // Once per frame clock value; nothing in state 3.
    b->tasks.clear();
    b->tasks.emplace_back(new gametest::FakeTask(IUnitTask::Destroy, "high"));
    frames(1);
    ASSERT_TRUE(flak->trigger);
    // The trigger is cleared by hand and update() is called without a new frame. If the gun were
    // worked a second time at the same clock value, the trigger would come back on.
    flak->trigger = false;
    b->update();
    EXPECT_FALSE(flak->trigger) << "the same frame clock value";
    b->lifeState = LifeState::Disabled;
    frames(1);
    EXPECT_FALSE(flak->trigger);
}

TEST_F(BuildingDepot, DetonatingPartsExplodeThreeTimesAndEachOnce)
{
    JBuilding* b = place("T/depot.scn");
    auto* player = addAircraft(V3(0, 500, 0));
    player->isUser = true;
    player->country = Country::Britain;
    world.player = player;
    b->scoreId = 9;
    b->maintarget = true; // no bonuses to scatter
    // Emptied so that the blasts caused by the hits below start at index 0.
    world.broadcasts.clear();
    Brak::srand(3);
    CHitRecord craneHit;
    craneHit.damage = 100.0f;
    craneHit.attacker = player;
    craneHit.part = partAt(*b, 2)->node;
    b->applyHit(craneHit);
    // The crane loses its strength of 5 and not the 100 of the hit, so life goes from 9 to 4. It
    // is no vital part, so the building stands until the tanks go.
    EXPECT_EQ(b->life, 4.0f);
    CHitRecord hit;
    hit.damage = 1000.0f;
    hit.attacker = player;
    hit.part = partAt(*b, 0)->node;
    b->applyHit(hit);
    JBuildingInfo* tank = partAt(*b, 0);
    JBuildingInfo* other = partAt(*b, 1);
    EXPECT_EQ(tank->strength, 0.0f);
    EXPECT_EQ(other->strength, 0.0f) << "29 from the blast of radius 40";
    ASSERT_GE(world.broadcasts.size(), 1u);
    EXPECT_EQ(world.broadcasts[0].attacker, player);
    EXPECT_EQ(world.broadcasts[0].damage, 30.0f);
    // 1600 is the square of the blast radius, 40 * 40.
    EXPECT_FLOAT_EQ(world.broadcasts[0].falloff, -4.0f / 1600.0f);
    EXPECT_EQ(world.broadcasts[0].radius, 40.0f);
    const std::size_t first = world.broadcasts.size();
    // The first blast destroys tank12, which explodes in turn within the same applyHit(). That
    // second blast reaches back to tank01, which must not go off again, or the two would never
    // stop.
    EXPECT_EQ(first, 2u) << "each detonating part explodes once";
    EXPECT_GE(tank->explodeAt, 1.0f);
    EXPECT_LE(tank->explodeAt, 1.5f);
    // The timer starts at explodeAt + r2 and runs down. The second blast comes when it reaches
    // explodeAt, the third at zero. With explodeAt = 1.2 and r2 = 1.3 it starts at 2.5, and the
    // blasts follow after 1.3 and 2.5 seconds.
    const float r2 = tank->timer - tank->explodeAt;
    EXPECT_GE(r2, 1.0f);
    EXPECT_LE(r2, 1.5f);
    EXPECT_EQ(b->lifeState, LifeState::Destroyed) << "no vital part left";
    EXPECT_EQ(std::count(world.recorded.scoring.begin(), world.recorded.scoring.end(), "destroyed 9 main"), 1);

    // The timeline: a unit explosion and a blast at r2, another at r1 + r2.
    const float r1 = tank->explodeAt;
    std::vector<float> times; // of the blasts at tank01 (tank12 stands at z = 30)
    std::size_t seen = first;
    // 400 frames of 10 ms are 4 seconds, more than the longest possible timer of 1.5 + 1.5.
    for (int step = 0; step < 400; ++step) {
        frames(1, 10);
        // A blast is noted at the end of the frame in which it appears, which is why the times
        // below are allowed one frame of 10 ms and a little rounding. The limit of 15 lies halfway
        // between the two tanks.
        for (; seen < world.broadcasts.size(); ++seen)
            if (world.broadcasts[seen].point.z < 15.0f)
                times.push_back(float(step + 1) * 0.01f);
    }
    EXPECT_EQ(world.broadcasts.size(), first + 4) << "two more of each part";
    ASSERT_GE(times.size(), 2u);
    EXPECT_NEAR(times[0], r2, 0.011f);
    EXPECT_NEAR(times[1], r1 + r2, 0.011f);
    // The first blast still names the player; the delayed ones belong to nobody.
    EXPECT_EQ(world.broadcasts[first].attacker, nullptr);
    EXPECT_FALSE(tank->body->isVisible());
    EXPECT_TRUE(tank->ruin->isVisible());
    // The later blasts must not score the building a second time.
    EXPECT_EQ(std::count(world.recorded.scoring.begin(), world.recorded.scoring.end(), "destroyed 9 main"), 1);
}

TEST_F(BuildingDepot, FallingPartTipsAndSinks)
{
    JBuilding* b = place("T/blimp.scn");
    JBuildingInfo* blimp = partAt(*b, 0);
    ASSERT_NE(blimp->body, nullptr);
    CHitRecord hit;
    hit.damage = 100.0f;
    hit.part = blimp->node;
    b->applyHit(hit);
    // The clock exists as soon as applyHit() returns, before any frame has run.
    ASSERT_NE(blimp->fallClock, nullptr);
    EXPECT_EQ(blimp->fallClock->getIncreasingAlphaDuration(), 5000);
    EXPECT_TRUE(blimp->fallClock->getSineEase());
    ASSERT_NE(blimp->burn, nullptr) << "a falling part always burns";
    frames(20, 10);
    EXPECT_EQ(blimp->state, JBuildingInfo::Ruined) << "the ruin replaces the body as the fall starts";
    EXPECT_TRUE(blimp->ruin->isVisible());
    EXPECT_FALSE(blimp->body->isVisible());
    // Until 2000 ms it does not sink; by 5000 ms it is down by 50 and on its side.
    frames(160, 10);
    EXPECT_NEAR(blimp->body->getWorldMatrix()._42, 50.0f, 0.01f);
    // Another 3200 ms bring the total to exactly 5000, the length of the fall clock. The body is
    // hidden by now, but its matrix still follows the fall.
    frames(320, 10);
    const CMatrix& m = blimp->body->getWorldMatrix();
    EXPECT_NEAR(m._42, 0.0f, 0.05f);
    // For a turn about x this element is the cosine of the angle, which is 0 at 90 degrees.
    EXPECT_NEAR(m._22, 0.0f, 1e-3f) << "a quarter turn about x";
    EXPECT_EQ(blimp->state, JBuildingInfo::Finished);
}

} // namespace
