// Ships: the mission entry, the model set-up and port placement, birth,
// sailing, the guns, the damage reaction, oil fires and sinking.
#include "ShipFixture.h"

#include "game/objects/base/RunMemory.h"
#include "game/objects/weapons/Flak.h"

#include <cmath>

using namespace Brak;
using namespace shiptest;

namespace {

constexpr float kPi = 3.14159265f;

// A port: a building-kind object whose model holds the node "berth".
class FakePort : public JGameObject {
public:
    // The kind is a parameter so that a test can offer a port of the wrong kind with an otherwise
    // fitting model.
    FakePort(ObjectKind objectKind, const CMatrix& berth) : JGameObject("germany")
    {
        kind = objectKind;
        CRefPtr<JScene> scene(new JScene());
        CRefPtr<JNode> node(new JGroup(berth));
        node->setName("berth");
        attach(*scene, node.get());
        // No scene file is read here, so the name has to be entered by hand as well as set on the
        // node; otherwise a lookup by name would miss it.
        scene->namedNodes["berth"] = node;
        attach(*this, scene.get());
        model = scene;
    }
    // The model is already built by the constructor, so loading just counts. The count shows
    // whether a ship validated its port before using it.
    void loadModel() override { ++loads; }
    int loads = 0;
};

// Small readers shared by the tests. Matrices hold the axes in rows 1 to 3 and the translation in
// row 4, which is why positions are read from _41 to _43.
class Ship : public ShipFixture {
protected:
    JFlak* gun(JShip& s, std::size_t i) { return s.guns.at(i); }
    static V3 translation(const CMatrix& m) { return {m._41, m._42, m._43}; }
    // The node's transform relative to its parent, or identity when none has been set.
    static CMatrix own(JNode& n) { return n.getTransformSlot().getValueOr(CMatrix::identity()); }
    // Heading 0 is +z and grows toward +x: (1, 0, 0) gives atan2(1, 0) = pi / 2.
    static float headingOf(const V3& v) { return std::atan2(v.x, v.z); }
};

TEST_F(Ship, EntryTable)
{
    // make() reads the entry without setting the ship up, so these are the values straight from
    // the text. With the first pair 0 0, the pair 10 20 becomes (10000, 0, 20000); then come life
    // 100 and minimum damage 2.
    JShip* plain = make("boat 0 0 10 20 100 2");
    EXPECT_EQ(plain->typeName, "boat");
    EXPECT_EQ(plain->damageFactor, 1.0f);
    EXPECT_FALSE(plain->maintarget);
    EXPECT_FALSE(plain->visible);
    EXPECT_EQ(plain->position, V3(10000, 0, 20000)) << "the fake maps fractions x 1000";
    EXPECT_EQ(plain->heading, 0.0f);
    EXPECT_EQ(plain->life, 100.0f);
    EXPECT_EQ(plain->maxLife, 100.0f);
    EXPECT_EQ(plain->minDamage, 2.0f);
    EXPECT_EQ(plain->route, nullptr);
    EXPECT_EQ(plain->speed, 0.0f);
    EXPECT_EQ(plain->kind, ObjectKind::Ship);
    EXPECT_TRUE(plain->flagA);
    EXPECT_TRUE(plain->flagB);

    roads.roads["sea"] = gametest::FakeRoads::straight(1000.0f);
    // All the optional parts at once, with braces round the number pairs and an upper-case
    // keyword. The unknown key "other" is skipped together with its one value, and the task after
    // it is still read.
    JShip* full = make("boat STRENGTH 2 maintarget true visible true { 0 0 } { 0.5 0.25 } orient 90 50 1 route sea 5 "
                       "task { destroy a 1 } other 7 task { attack b 2 }");
    EXPECT_EQ(full->damageFactor, 2.0f);
    EXPECT_TRUE(full->maintarget);
    EXPECT_TRUE(full->visible);
    EXPECT_EQ(full->position, V3(500, 0, 250));
    // "orient" is in degrees and the heading in radians: 90 * pi / 180 = pi / 2.
    EXPECT_FLOAT_EQ(full->heading, kPi / 2);
    // The ship refers to the network's own route object and holds no copy of it.
    EXPECT_EQ(full->route, &roads.roads["sea"]);
    EXPECT_EQ(full->speed, 5.0f);
    ASSERT_EQ(full->tasks.size(), 2u);
    EXPECT_EQ(full->tasks[0]->targetName, "a");
    EXPECT_EQ(full->tasks[1]->targetName, "b");

    // "portpos" replaces the map position and "orient".
    JShip* port = make("boat portpos dock berth 80 3");
    EXPECT_EQ(port->portObject, "dock");
    EXPECT_EQ(port->portNode, "berth");
    EXPECT_EQ(port->life, 80.0f);
    EXPECT_EQ(port->minDamage, 3.0f);

    // An unknown route: no route, the speed still read.
    JShip* lost = make("boat 0 0 0 0 10 1 route nowhere 7");
    EXPECT_EQ(lost->route, nullptr);
    EXPECT_EQ(lost->speed, 7.0f);

    // The first text is 27 characters long, so its missing speed is reported at column 28, just
    // past the end. In the second, an unknown key may be followed by one plain value but not by a
    // section.
    const struct {
        const char* entry;
        const char* error;
    } errors[] = {
        {"boat 0 0 0 0 10 1 route sea", "line 1, column 28 - Attempt to read element past the end of text"},
        {"boat 0 0 0 0 10 1 route sea 5 other { }", "Opening section while data is expected"},
        {"boat 0 0 0 0 10 1 task 5", "Section is expected"},
        {"boat 0 0 0 0 10 1 task { destroy a 1 2 }", "Attempt to leave section before all data is read"},
        {"boat 0 0", "Attempt to read element past the end of text"},
    };
    for (const auto& c : errors) {
        SCOPED_TRACE(c.entry);
        try {
            make(c.entry);
            // Reached only when make() did not throw, so an entry that is wrongly accepted counts
            // as a failure.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST_F(Ship, StrengthDoublesTheGunsDamage)
{
    // The guns' damage factor is their owner's.
    JShip* s = place("boat strength 2 0 0 0 0 10 1");
    ASSERT_EQ(s->guns.size(), 2u);
    EXPECT_EQ(s->guns[0]->getOwner()->damageFactor, 2.0f);
}

TEST_F(Ship, ModelLevelsGunsSoundAndWake)
{
    JShip* s = make("boat 0 0 0 0 10 1");
    s->ensureValid();
    ASSERT_NE(s->highNode, nullptr);
    ASSERT_NE(s->lowNode, nullptr);
    // Neither model shows until a level of detail has been chosen.
    EXPECT_FALSE(s->highNode->isVisible());
    EXPECT_FALSE(s->lowNode->isVisible());
    // Levels 0 and 1 show "high", 2 shows "low" and 3 shows nothing. The order jumps back and
    // forth so that each change must also hide what the one before had shown.
    const struct {
        int level;
        bool high, low;
    } levels[] = {{0, true, false}, {2, false, true}, {1, true, false}, {3, false, false}, {2, false, true}};
    for (const auto& l : levels) {
        s->setLodLevel(l.level);
        EXPECT_EQ(s->highNode->isVisible(), l.high) << l.level;
        EXPECT_EQ(s->lowNode->isVisible(), l.low) << l.level;
    }
    EXPECT_EQ(s->lodDistances[0], 2000.0f);
    EXPECT_EQ(s->lodDistances[1], 10000.0f);
    EXPECT_EQ(s->lodDistances[2], 10000.0f);

    ASSERT_TRUE(s->engineSound);
    // The engine sound exists after set-up but stays hidden; the ship's birth makes it visible.
    EXPECT_FALSE(s->engineSound->isVisible());
    EXPECT_EQ(s->engineSound->getVolumeProduct()->getSecond()->getValue(), 1.0f);
    EXPECT_EQ(s->engineSound->getParent(), s);

    // The wake nodes: Scaling x T(0, 1.5, 0) x their own transform.
    auto* scene = static_cast<JScene*>(s->model.get());
    // The scaling comes first in the product, so it narrows the wake node without moving it: z
    // stays at 30 or -30, and the lift of 1.5 is not scaled.
    const struct {
        const char* name;
        float sx, z;
    } water[] = {{"water1", 0.9f, 30.0f}, {"water2", 0.4f, -30.0f}};
    for (const auto& w : water) {
        const CMatrix m = own(*scene->namedNodes.at(w.name));
        EXPECT_FLOAT_EQ(m._11, w.sx) << w.name;
        EXPECT_FLOAT_EQ(m._22, 1.0f) << w.name;
        EXPECT_EQ(translation(m), V3(0, 1.5f, w.z)) << w.name;
    }
    ASSERT_TRUE(s->wake);
    // The wake hangs under the world's root, not under the ship, so the ship's own transform does
    // not carry it along.
    EXPECT_EQ(s->wake->getParent(), world.root.get());

    // Guns to the first gap; the table's shared model is untouched.
    writeShip("four", {"Gun1", "Gun2", "Gun3", "Gun5"}, false, false);
    JShip* four = make("four 0 0 0 0 10 1");
    four->ensureValid();
    EXPECT_EQ(four->guns.size(), 3u);
    EXPECT_FALSE(four->wake) << "no wake without water1";

    writeShip("half", {}, true, false);
    // A model may lack both wake nodes, but once it has "water1" the lack of "water2" is an error.
    EXPECT_NE(failure("half 0 0 0 0 10 1").find("No such object - \"water2\""), std::string::npos);
    writeShip("bare", {}, false, false, {}, false);
    EXPECT_NE(failure("bare 0 0 0 0 10 1").find("No such object - \"high\""), std::string::npos);
    // A "Gun" that is no group gets no gun; the count goes on.
    writeShip("plain", {"Gun2"}, false, false, {"Gun1"});
    // Here Gun1 exists as a plain node, so unlike a missing number it does not end the count, and
    // Gun2 still gets its gun.
    JShip* plain = make("plain 0 0 0 0 10 1");
    plain->ensureValid();
    EXPECT_EQ(plain->guns.size(), 1u);
}

TEST_F(Ship, PortPlacement)
{
    const struct {
        V3 z;
        float heading;
    } cases[] = {{{0, 0, 1}, 0.0f}, {{1, 0, 0}, kPi / 2}, {{-1, 0, 0}, -kPi / 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        // The cross product of up and the wanted z axis completes the rotation; for z = (0, 0, 1)
        // it gives x = (1, 0, 0).
        const V3 x = V3(0, 1, 0).cross(c.z);
        const CMatrix berth(x.x, x.y, x.z, 0, 0, 1, 0, 0, c.z.x, c.z.y, c.z.z, 0, 40, 0, -70, 1);
        // Every case registers a new port under the same name, so the former one has to go first.
        world.named.clear();
        CRefPtr<FakePort> dock(new FakePort(ObjectKind::Building, berth));
        world.add("dock", dock.get());
        JShip* s = make("boat portpos dock berth 10 1");
        s->ensureValid();
        EXPECT_NEAR(s->heading, c.heading, 1e-5f);
        EXPECT_EQ(s->position, V3(40, 0, -70));
        // Both the ship's fields and its node must follow the berth: row 3 of the transform is the
        // ship's z axis and has to equal the berth's.
        const CMatrix t = own(*s);
        EXPECT_EQ(translation(t), V3(40, 0, -70));
        EXPECT_NEAR(t._31, c.z.x, 1e-5f);
        EXPECT_NEAR(t._33, c.z.z, 1e-5f);
        EXPECT_EQ(dock->loads, 1) << "the port is validated first";
    }
    // Not placed: a missing object, one that is no building, a missing
    // node. The ship stays at the origin on the surface.
    world.named.clear();
    CRefPtr<FakePort> tower(new FakePort(ObjectKind::Vehicle, at(40, 0, 40)));
    world.add("tower", tower.get());
    CRefPtr<FakePort> dock(new FakePort(ObjectKind::Building, at(40, 0, 40)));
    world.add("dock", dock.get());
    // With the surface at -2, a ship left at the origin is told apart from one whose height was
    // never set, which would read 0.
    terrain.height = [](float, float) { return -2.0f; };
    // One entry for each way to fail: no such object, an object of the wrong kind, and a building
    // without the named node. None of them throws.
    for (const char* entry : {"boat portpos nowhere berth 10 1", "boat portpos tower berth 10 1",
                              "boat portpos dock quay 10 1"}) {
        SCOPED_TRACE(entry);
        JShip* s = make(entry);
        s->ensureValid();
        EXPECT_EQ(s->position, V3(0, -2, 0));
        EXPECT_EQ(s->heading, 0.0f);
    }
}

TEST_F(Ship, BirthMakesTheSimpleModelPickableAndJoinsTheClock)
{
    JShip* s = make("boat 0 0 0 0 10 1");
    world.addObject(s);
    s->ensureValid();
    // A ship that is set up but not born gets no ticks; birth is what registers it.
    EXPECT_FALSE(world.clock.holds(s));
    EXPECT_TRUE(s->tryBorn());
    // The simple model is the one made pickable. The flag also has to be on the ship itself,
    // because the mark goes up through the ancestors.
    EXPECT_EQ(s->lowNode->getFlagValue(2), 0xFFFFFFFFu);
    EXPECT_EQ(s->getFlagValue(2), 0xFFFFFFFFu) << "ancestors too";
    EXPECT_TRUE(s->engineSound->isVisible());
    ASSERT_EQ(world.clock.clients.size(), 1u);
    EXPECT_EQ(world.clock.clients[0], std::make_pair(static_cast<IClockClient*>(s), 0));
    EXPECT_EQ(s->lifeState, LifeState::Active);
}

TEST_F(Ship, SailsTurningOneDegreeASecondAndStopsNearThePoint)
{
    // Route point ahead and to the right (+x) of a ship heading +z.
    roads.roads["sea"].points = {{2000, 0, 0, 0, false}, {3000, 0, 0, 1, false}};
    terrain.height = [](float x, float) { return x * 0.001f; };
    JShip* s = place("boat 0 0 0 0 10 1 route sea 10");
    EXPECT_EQ(s->velocity, V3(0, 0, 10));
    world.clock.run(1000);
    // One second at one degree a second is pi / 180, about 0.01745 radians. The turn changes the
    // direction but not the speed, which stays at 10.
    EXPECT_NEAR(headingOf(s->velocity), kPi / 180, 1e-4f);
    EXPECT_NEAR(std::hypot(s->velocity.x, s->velocity.z), 10.0f, 1e-3f);
    EXPECT_EQ(s->velocity.y, 0.0f);
    // The height follows the terrain under the ship's new x, so the slope shows that it is taken
    // afresh as the ship moves.
    EXPECT_FLOAT_EQ(s->position.y, s->position.x * 0.001f);
    EXPECT_EQ(s->getVelocity(), s->velocity);
    EXPECT_NEAR(headingOf(V3(own(*s)._31, 0, own(*s)._33)), kPi / 180, 1e-3f) << "the model faces its course";

    // Sails on until within 140 of the point and never starts again.
    for (int i = 0; i < 1000 && s->velocity != V3(0, 0, 0); ++i)
        world.clock.run(1000);
    ASSERT_EQ(s->velocity, V3(0, 0, 0));
    const V3 stop = s->position;
    // The margin beyond 140 is the way made in 10 ms at speed 10, which is 0.1, plus 1 for
    // rounding.
    EXPECT_LT(std::hypot(stop.x - 2000, stop.z), 140.0f + 10.0f * 0.01f + 1.0f);
    // The route has a second point at x = 3000, yet the ship stays where it first stopped.
    world.clock.run(5000);
    EXPECT_EQ(s->position, stop);

    // Heading straight at the point: no turn and nothing undefined.
    roads.roads["ahead"].points = {{0, 0, 5000, 0, false}};
    terrain.height = [](float, float) { return 0.0f; };
    JShip* straight = place("boat 0 0 0 0 10 1 route ahead 10");
    world.clock.run(2000);
    // Compared exactly: with no angle to turn, the velocity must come out unchanged and not merely
    // close.
    EXPECT_EQ(straight->velocity, V3(0, 0, 10));
    EXPECT_TRUE(std::isfinite(straight->position.z));
}

TEST_F(Ship, GunsFireOncePerGameMillisecond)
{
    // Straight ahead of the guns, which face +z, and low enough that they are expected to fire
    // without shells.
    gametest::FakeAircraft* low = addAircraft(V3(0, 100, 500), V3(0, 0, 0), "low");
    JShip* s = place("boat 0 0 0 0 10 1 task { destroy low 1 }");
    ASSERT_EQ(s->guns.size(), 2u);
    // Time 0 is the last update's: nothing happens.
    updateAt(*s, 0);
    EXPECT_FALSE(gun(*s, 0)->trigger);
    EXPECT_EQ(gun(*s, 0)->getTarget(), nullptr);

    updateAt(*s, 10);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(gun(*s, i)->trigger) << "full life fires always";
        EXPECT_FALSE(gun(*s, i)->shellMode);
        EXPECT_EQ(gun(*s, i)->getTarget(), low);
        // Turned toward the lead point (the target stands still).
        const CMatrix& w = gun(*s, i)->getWorldMatrix();
        // The aircraft does not move, so its lead point is its position. Two unit vectors with a
        // dot product of 1 point the same way.
        const V3 toTarget = (low->position - translation(w)).getNormalized();
        const V3 f = V3(w._31, w._32, w._33).getNormalized();
        EXPECT_NEAR(f.x * toTarget.x + f.y * toTarget.y + f.z * toTarget.z, 1.0f, 1e-4f);
    }
    // The same game time again, paused: not even the triggers change.
    gun(*s, 0)->trigger = false;
    updateAt(*s, 10);
    EXPECT_FALSE(gun(*s, 0)->trigger);

    // High targets: shells with aim error 100.
    low->position = V3(0, 400, 700);
    updateAt(*s, 20);
    EXPECT_TRUE(gun(*s, 0)->trigger);
    EXPECT_TRUE(gun(*s, 0)->shellMode);
    EXPECT_EQ(gun(*s, 0)->aimError, 100.0f);
}

TEST_F(Ship, GunsHoldFireWithoutAValidTarget)
{
    gametest::FakeAircraft* a = addAircraft(V3(0, 100, 500), V3(0, 0, 0), "a");
    JShip* s = place("boat 0 0 0 0 10 1 task { destroy a 1 }");
    int t = 0;
    // Moves the time on by 10 ms for each call, because a second update at the same time would do
    // nothing. Either gun firing counts.
    const auto fires = [&]() {
        updateAt(*s, t += 10);
        return gun(*s, 0)->trigger || gun(*s, 1)->trigger;
    };
    EXPECT_TRUE(fires());
    // Each row spoils the target, the task or the ship and then restores it. Firing again after
    // the undo shows that the change was the cause and that nothing stays blocked. Apart from the
    // "no life" row the ship has full life, so chance plays no part.
    const struct {
        const char* what;
        std::function<void()> apply, undo;
    } cases[] = {
        {"not an aircraft", [&] { a->kind = ObjectKind::Vehicle; }, [&] { a->kind = ObjectKind::Aircraft; }},
        {"not active", [&] { a->lifeState = LifeState::NotBorn; }, [&] { a->lifeState = LifeState::Active; }},
        {"task inactive", [&] { s->tasks[0]->active = false; }, [&] { s->tasks[0]->active = true; }},
        {"behind the guns", [&] { a->position = V3(0, 100, -2000); }, [&] { a->position = V3(0, 100, 500); }},
        {"out of reach", [&] { a->position = V3(0, 100, 1500); }, [&] { a->position = V3(0, 100, 500); }},
        {"no lead", [&] { a->velocity = V3(0, 0, 900); }, [&] { a->velocity = V3(0, 0, 0); }},
        {"no life", [&] { s->life = 0.0f; }, [&] { s->life = s->maxLife; }},
        {"disabled", [&] { s->lifeState = LifeState::Disabled; }, [&] { s->lifeState = LifeState::Active; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.apply();
        EXPECT_FALSE(fires());
        c.undo();
        EXPECT_TRUE(fires());
    }
}

TEST_F(Ship, FiringChanceIsTheShareOfLife)
{
    addAircraft(V3(0, 100, 500), V3(0, 0, 0), "a");
    JShip* s = place("boat 0 0 0 0 10 1 task { destroy a 1 }");
    // A quarter of the life of 10, so about 500 of the 2000 updates should fire. The tolerance of
    // 0.04 is roughly four standard deviations, sqrt(0.25 * 0.75 / 2000) being about 0.0097.
    s->life = 2.5f;
    int shots = 0;
    for (int i = 1; i <= 2000; ++i) {
        // Each round needs a new time, or the trigger would keep its last value and be counted
        // again.
        updateAt(*s, i * 10);
        shots += gun(*s, 0)->trigger ? 1 : 0;
    }
    EXPECT_NEAR(shots / 2000.0, 0.25, 0.04);
}

TEST_F(Ship, HitsStopTheShipAndLightOilFires)
{
    roads.roads["sea"].points = {{0, 0, 5000, 0, false}};
    // The map fraction 0.1 puts the ship at x = 100, so world and ship coordinates differ. The
    // minimum damage of 0 lets a hit of 1 count.
    JShip* s = place("boat 0 0 0.1 0 100 0 route sea 10");
    EXPECT_NE(s->velocity, V3(0, 0, 0));
    const V3 point(100, 5, 20);
    CHitRecord hit;
    hit.damage = 1.0f;
    hit.victim = s;
    hit.point = &point;
    s->applyHit(hit);
    EXPECT_EQ(s->velocity, V3(0, 0, 0));
    EXPECT_EQ(s->getVelocity(), V3(0, 0, 0));
    // A burn is a pair: the particle effect, which lives under the world's root, and an anchor
    // node on the ship that marks where it burns.
    ASSERT_EQ(s->burns.size(), 1u);
    EXPECT_EQ(s->burns[0].first->getParent(), world.root.get());
    // The effect's own file says 20000, so the ship sets a longer time on each fire it lights.
    EXPECT_EQ(s->burns[0].first->stop, 30000);
    EXPECT_EQ(s->burns[0].second->getParent(), s);
    // The hit at (100, 5, 20) less the ship's position (100, 0, 0) leaves (0, 5, 20).
    EXPECT_EQ(translation(own(*s->burns[0].second)), V3(0, 5, 20)) << "in the ship's frame";

    // Within 60: no new fire; farther, and without a point (the ship's
    // position), new ones.
    const V3 near(100, 5, -30);
    hit.point = &near;
    // From z = 20 to z = -30 is 50, under the limit of 60. The next point, z = -70, is 90 away
    // from the first fire and lights its own.
    s->applyHit(hit);
    EXPECT_EQ(s->burns.size(), 1u);
    const V3 far(100, 5, -70);
    hit.point = &far;
    s->applyHit(hit);
    EXPECT_EQ(s->burns.size(), 2u);
    // Taking the effect from its parent stands for its burning out. The ship's position is only
    // about 21 from that fire, so a new one may start there just because the old one no longer
    // counts; the second fire is about 70 away.
    s->burns[0].first->getParent()->removeChild(s->burns[0].first.get());
    hit.point = nullptr;
    s->applyHit(hit);
    ASSERT_EQ(s->burns.size(), 3u) << "the first fire burnt out";
    EXPECT_EQ(translation(own(*s->burns[2].second)), V3(0, 0, 0));
    updateAt(*s, 10);
    // The entry keeps its place in the list with a null effect, so the indices of the other fires
    // do not shift.
    EXPECT_EQ(s->burns[0].first, nullptr) << "a fire without its parent is dropped";
}

TEST_F(Ship, DamageMessagePlaysAtMostOnce)
{
    JShip* s = place("boat 0 0 0 0 100 0");
    CHitRecord hit;
    hit.damage = 10.0f;
    hit.victim = s;
    // Above 70 %: no draw.
    s->applyHit(hit);
    // Two hits of 10 leave 90 and then 80 of 100, both above the share at which a message may be
    // drawn.
    s->applyHit(hit);
    EXPECT_FALSE(s->damageMessagePlayed);
    EXPECT_TRUE(world.removals.empty());
    int hits = 0;
    // Up to six more hits bring the life from 80 down to 20. The message must have come by then,
    // and the ship is still afloat, so a destruction message cannot be mistaken for it.
    while (!s->damageMessagePlayed && hits < 6) {
        s->applyHit(hit);
        ++hits;
    }
    ASSERT_TRUE(s->damageMessagePlayed);
    // A played message shows up as one entry in the world's removals; the tests count these to
    // tell whether one was played.
    ASSERT_EQ(world.removals.size(), 1u);
    const int first = runMemory().lastShipDamageMessage;
    EXPECT_GE(first, 61);
    EXPECT_LE(first, 67);
    s->applyHit(hit);
    EXPECT_EQ(world.removals.size(), 1u);

    // Across ships the id never repeats the last one.
    for (int i = 0; i < 20; ++i) {
        JShip* other = place("boat 0 0 0 0 100 0");
        const int last = runMemory().lastShipDamageMessage;
        hit.victim = other;
        // The life is put back to 60 before each hit, so the draw can be repeated as often as
        // needed without the ship being destroyed.
        while (!other->damageMessagePlayed)
            other->life = 60.0f, other->applyHit(hit);
        EXPECT_NE(runMemory().lastShipDamageMessage, last);
        EXPECT_GE(runMemory().lastShipDamageMessage, 61);
        EXPECT_LE(runMemory().lastShipDamageMessage, 67);
    }
}

TEST_F(Ship, DestructionMessageSinkingAndFriendlySilence)
{
    CRefPtr<gametest::FakeAircraft> player(new gametest::FakeAircraft("britain"));
    world.player = player.get();
    // The message needs the player as attacker and a ship of another country. The other two rows
    // each take away one of these conditions.
    const struct {
        const char* country;
        JGameObject* attacker;
        bool message;
    } cases[] = {{"germany", player.get(), true}, {"germany", nullptr, false}, {"britain", player.get(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country) + (c.attacker ? " attacked" : ""));
        // The message is drawn by chance, so ten ships are sunk for each row. More than three
        // plays are asked for when it is allowed, and exactly none when it is not.
        int plays = 0;
        for (int i = 0; i < 10; ++i) {
            // Cleared for each ship, so what is found afterwards comes from this one.
            world.removals.clear();
            JShip* s = place("boat 0 0 0 0 10 0", c.country);
            // The time is set before the hit because the moment of destruction is recorded as the
            // start of the sinking.
            world.timeMs = 5000;
            CHitRecord hit;
            hit.damage = 20.0f;
            hit.victim = s;
            hit.attacker = c.attacker;
            s->applyHit(hit);
            EXPECT_EQ(s->lifeState, LifeState::Destroyed);
            EXPECT_TRUE(s->sinking);
            EXPECT_EQ(s->sinkStartMs, 5000);
            EXPECT_FALSE(s->engineSound->isVisible());
            EXPECT_FALSE(gun(*s, 0)->trigger);
            EXPECT_FALSE(gun(*s, 0)->shellMode);
            if (!world.removals.empty()) {
                ++plays;
                EXPECT_GE(runMemory().lastShipDestructionMessage, 410);
                EXPECT_LE(runMemory().lastShipDestructionMessage, 423);
            }
        }
        if (c.message)
            EXPECT_GT(plays, 3);
        else
            EXPECT_EQ(plays, 0);
    }
    // The player is owned by this test, so the world must let go of the pointer before the
    // reference ends.
    world.player = nullptr;
}

TEST_F(Ship, SinksRollingOverWithinAHundredSeconds)
{
    JShip* s = place("boat 0 0 0.1 0 10 0");
    const V3 point(100, 5, 0);
    CHitRecord hit;
    hit.damage = 1.0f;
    hit.victim = s;
    hit.point = &point;
    // This hit leaves the ship afloat and lights the first fire. The fatal one lands 100 farther
    // aft, beyond the limit of 60, and lights a second, so there are two anchors to watch.
    s->applyHit(hit);
    world.timeMs = 1000;
    hit.damage = 20.0f;
    const V3 aft(100, 5, -100);
    hit.point = &aft;
    s->applyHit(hit);
    ASSERT_TRUE(s->sinking);
    ASSERT_EQ(s->burns.size(), 2u);
    // Sets the time since the destruction at 1000 ms and ticks once. The pose must follow from
    // that time and not from adding up ticks, since the rows are 25 seconds apart.
    const auto at = [&](int ms) {
        world.timeMs = 1000 + ms;
        s->tick(10);
        return own(*s);
    };
    // The roll grows evenly to 90 degrees in 100 seconds, so 25 seconds give pi / 8. The descent
    // begins after 50 seconds at 0.5 a second: at 75 seconds it is 25 * 0.5 = 12.5. By then the
    // fires' anchors are gone.
    const struct {
        int ms;
        float roll;
        float drop;
        bool anchors;
    } poses[] = {{0, 0.0f, 0.0f, true}, {25000, kPi / 8, 0.0f, true}, {50000, kPi / 4, 0.0f, true},
                 {75000, 3 * kPi / 8, -12.5f, false}, {100000, kPi / 2, -25.0f, false}};
    for (const auto& p : poses) {
        SCOPED_TRACE(p.ms);
        const CMatrix t = at(p.ms);
        // The roll turns the ship's x axis about its own z axis.
        EXPECT_NEAR(std::atan2(t._12, t._11), p.roll, 1e-4f);
        EXPECT_NEAR(t._42, p.drop, 1e-3f);
        EXPECT_NEAR(t._41, 100.0f, 1e-3f);
        EXPECT_EQ(s->burns[0].second != nullptr, p.anchors);
        // The guns stay on the ship while it sinks; they go once the sinking has ended.
        EXPECT_EQ(s->guns.size(), 2u);
    }
    // Just past the end: this tick takes the guns away and ends the sinking, and the later time
    // must then give exactly the same matrix.
    const CMatrix end = at(100010);
    EXPECT_TRUE(s->guns.empty());
    EXPECT_FALSE(s->sinking);
    EXPECT_EQ(at(200000), end) << "the wreck keeps its pose";
}

// The game instance disables a destroyed ship on the frame after its
// destruction; the roll-over and descent go on by the game clock to their
// end, and the wreck stays in sight.
TEST_F(Ship, ADestroyedShipDisabledByTheGameSinksToTheEnd)
{
    JShip* s = place("boat 0 0 0.1 0 10 0");
    world.timeMs = 1000;
    CHitRecord hit;
    hit.damage = 20.0f;
    hit.victim = s;
    s->applyHit(hit);
    ASSERT_EQ(s->lifeState, LifeState::Destroyed);
    // Disabling a destroyed ship makes it a wreck that stays visible, and its guns go at once
    // instead of at the end of the sinking.
    s->disable();
    EXPECT_EQ(s->lifeState, LifeState::Wreck);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(s->guns.empty());
    // Moves the game time and the clock on together in single steps, so the ship must still be a
    // client of the clock to sink at all.
    const auto runTo = [&](int ms) {
        while (world.timeMs < 1000 + ms) {
            world.timeMs += gametest::ManualClock::stepMs;
            world.clock.run(gametest::ManualClock::stepMs);
        }
        return own(*s);
    };
    const struct {
        int ms;
        float roll;
        float drop;
    } poses[] = {{50000, kPi / 4, 0.0f}, {75000, 3 * kPi / 8, -12.5f}, {100000, kPi / 2, -25.0f}};
    for (const auto& p : poses) {
        SCOPED_TRACE(p.ms);
        const CMatrix t = runTo(p.ms);
        EXPECT_NEAR(std::atan2(t._12, t._11), p.roll, 1e-3f);
        // The time stops on a whole step and may pass the mark a little. At 0.5 a second, a
        // tolerance of 0.05 allows for 100 ms.
        EXPECT_NEAR(t._42, p.drop, 0.05f);
    }
    const CMatrix end = runTo(100020);
    EXPECT_FALSE(s->sinking);
    EXPECT_EQ(runTo(130000), end) << "the wreck keeps its pose";
    EXPECT_TRUE(s->isVisible());
}

TEST_F(Ship, WakeShowsWhileSailingAndDisableShutsTheGuns)
{
    roads.roads["sea"].points = {{0, 0, 5000, 0, false}};
    JShip* s = place("boat 0 0 0 0 10 1 route sea 0.6");
    updateAt(*s, 10);
    EXPECT_TRUE(s->wake->isVisible());
    // The speed is lowered by hand to 0.5, where the wake no longer shows, against 0.6 above.
    s->velocity = V3(0, 0, 0.5f);
    updateAt(*s, 20);
    EXPECT_FALSE(s->wake->isVisible());

    JFlak* g = gun(*s, 0);
    // The ship drops its guns when it is disabled; this reference keeps one alive so that its
    // state can still be looked at.
    CRefPtr<JFlak> keep(g);
    s->disable();
    EXPECT_TRUE(s->guns.empty());
    // An undamaged ship becomes Disabled, not Wreck as after a destruction.
    EXPECT_EQ(s->lifeState, LifeState::Disabled);
    // Still on the clock, but a disabled ship afloat stays where it is.
    EXPECT_TRUE(world.clock.holds(s));
    const V3 stopped = s->position;
    const CMatrix pose = own(*s);
    world.clock.run(1000);
    EXPECT_EQ(s->position, stopped);
    EXPECT_EQ(own(*s), pose);
    // The gun that was let go must have given up its target, and its firing sound must no longer
    // hang in the scene.
    EXPECT_EQ(g->getTarget(), nullptr);
    ASSERT_TRUE(g->getFiringSound());
    EXPECT_EQ(g->getFiringSound()->getParent(), nullptr);
}

} // namespace

namespace {

TEST_F(Ship, HostileEntriesFailWithTheReadersErrorOrStayFinite)
{
    roads.roads["sea"].points = {{0, 0, 5000, 0, false}};
    const std::string longName(1 << 20, 'r');
    // The reported column is the one just past the value refused: in the second row "1e30" fills
    // columns 29 to 32, hence 33. An empty error marks the one entry that must load, with a route
    // name of 1,048,576 characters.
    const struct {
        std::string entry;
        const char* error;
    } cases[] = {
        {"boat 0 0 0", "line 1, column 11 - Attempt to read element past the end of text"},
        {"boat 0 0 0 0 10 1 route sea 1e30", "line 1, column 33 - Speed out of range"},
        {"boat 0 0 0 0 orient nan 10 1", "line 1, column 24 - Float expected"},
        {"boat 0 0 0 0 0 1", "line 1, column 15 - Value of \"life\" out of range"},
        {"boat 0 0 0 0 10 -1", "line 1, column 19 - Value of \"min damage\" out of range"},
        {"boat 1e37 0 0 0 10 1", "Position out of range"},
        {"boat 0 0 0 0 10 1 route " + longName + " 5", ""},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters so that a failure does not print the whole long name.
        SCOPED_TRACE(c.entry.substr(0, 40));
        try {
            JShip* s = make(c.entry);
            // Reached only when the entry was accepted, which is right just for the row without an
            // error.
            EXPECT_STREQ(c.error, "");
            EXPECT_EQ(s->route, nullptr);
            EXPECT_EQ(s->speed, 5.0f);
        } catch (const CStructuredDataText::exception& e) {
            EXPECT_NE(*c.error, 0) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // The fastest allowed ship stays finite.
    JShip* fast = place("boat 0 0 0 0 10 1 route sea 1000");
    world.clock.run(60000);
    EXPECT_TRUE(std::isfinite(fast->position.x) && std::isfinite(fast->position.z));
}

} // namespace
