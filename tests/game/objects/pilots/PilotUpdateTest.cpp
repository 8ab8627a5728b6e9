// The mission pilot's frame: avoidance, evasion, task choice, patrol,
// guard, air and ground attack, tracking and the automatic release, each
// over a computer aircraft of the synthetic model.
#include "../aircraft/AircraftFixture.h"

#include "engine/core/math/Random.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/pilots/Pilot.h"
#include "game/support/FakeRoads.h"
#include "game/support/FakeTask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using aircrafttest::AircraftFixture;
using V3 = Brak::CVector3<float>;
using Command = JAutoPilot::CCommand;

constexpr float kDt = 0.02f;

// Seeds spread out: the generator's first draws after nearby small seeds
// are close to one another.
unsigned seedFor(unsigned i) { return i * 7919u + 12345u; }

class PilotUpdateTest : public AircraftFixture {
protected:
    void SetUp() override
    {
        AircraftFixture::SetUp();
        world.frameMs = 20;
        world.roadNetwork = &roads;
    }
    void TearDown() override
    {
        world.list.clear();
        world.named.clear();
        pilots.clear();
        AircraftFixture::TearDown();
    }

    // A pilot in a computer "testplane" at p flying +z at 100, its
    // controller holding a marker command (type 9).
    JPilot& pilot(const V3& p = V3(0, 1000, 0), const std::string& name = "p")
    {
        JAircraft& a = *build("testplane");
        a.lifeState = LifeState::Active;
        a.position = p;
        a.velocity = V3(0, 0, 100);
        a.setTransform(Brak::CMatrix::createTranslation(p));
        CStructuredDataText reader;
        reader.initFromText("testplane 0 0 0 0 0 0 0 0");
        Brak::CRefPtr<JPilot> made(new JPilot(reader, list));
        made->name = name;
        made->aircraft = &a;
        made->active = true;
        a.missionPilot = made.get();
        pilots.push_back(made);
        Command marker;
        marker.type = 9;
        a.getPilot()->setDestination(marker, 15);
        return *made;
    }
    static const Command& command(const JPilot& p) { return p.aircraft->getPilot()->getCommand(); }
    static JAutoPilot& controller(const JPilot& p) { return *p.aircraft->getPilot(); }
    static void expectCommand(const JPilot& p, int type, int mode, const V3& v, float speed = 0.0f)
    {
        const Command& c = command(p);
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.throttleMode, mode);
        EXPECT_NEAR(c.vector.x, v.x, 1e-3f);
        EXPECT_NEAR(c.vector.y, v.y, 1e-3f);
        EXPECT_NEAR(c.vector.z, v.z, 1e-3f);
        EXPECT_NEAR(c.targetSpeed, speed, 1e-3f);
    }
    // A task of type on the named object, value v.
    static Brak::CRefPtr<IUnitTask> task(int type, const std::string& target, float v)
    {
        Brak::CRefPtr<IUnitTask> t(new gametest::FakeTask(type, target));
        t->value = v;
        return t;
    }
    // A plain object of kind at p, named.
    JGameObject* thing(const std::string& name, int kind, const V3& p)
    {
        Brak::CRefPtr<JGameObject> obj(new JGameObject(std::string("germany")));
        obj->kind = objectKindFrom(kind);
        obj->lifeState = LifeState::Active;
        obj->position = p;
        obj->setTransform(Brak::CMatrix::createTranslation(p));
        world.add(name, obj.get());
        return obj.get();
    }
    // Another computer aircraft, named, at p flying along forward.
    JAircraft& other(const std::string& name, const V3& p, const V3& forward, float speed = 100.0f)
    {
        JAircraft& t = *build("testplane");
        t.lifeState = LifeState::Active;
        t.position = p;
        t.flight.nose = forward;
        t.velocity = forward * speed;
        t.setTransform(Brak::CMatrix::createTranslation(p));
        t.setCountry("germany");
        world.add(name, &t);
        return t;
    }

    gametest::FakeRoads roads;
    gametest::FakeTaskReader taskReader;
    CPilotList list;
    std::vector<Brak::CRefPtr<JPilot>> pilots;
};

TEST_F(PilotUpdateTest, AvoidanceClimbsNearTheGroundAndSteersAwayFromWhatLiesCloseAhead)
{
    struct Case {
        const char* what;
        float y;
        V3 velocity;
        int kind;  // of an object at obstacle moving at drift; 0: none
        V3 obstacle;
        V3 drift;
        bool manevered;
        std::optional<V3> away;
    };
    const V3 still(0, 0, 0);
    const Case cases[] = {
        {"99 above the ground", 99.0f, V3(0, 0, 100), 0, V3(), still, true, V3(0, 1, 0)},
        {"100 above, level", 100.0f, V3(0, 0, 100), 0, V3(), still, true, std::nullopt},
        {"3 s ahead at 90", 150.0f, V3(0, -20, 100), 0, V3(), still, true, std::nullopt},
        {"3 s ahead below 90", 150.0f, V3(0, -21, 100), 0, V3(), still, true, V3(0, 1, 0)},
        {"not manevered", 50.0f, V3(0, 0, 100), 0, V3(), still, false, std::nullopt},
        {"a building beside the next point", 1000.0f, V3(0, 0, 100), 3, V3(5, 1000, 110), still, true,
         V3(-5, 0, -10) * (1.0f / std::sqrt(125.0f))},
        {"40 from the next point", 1000.0f, V3(0, 0, 100), 3, V3(0, 1000, 140), still, true, std::nullopt},
        {"ordnance", 1000.0f, V3(0, 0, 100), 6, V3(5, 1000, 110), still, true, std::nullopt},
        // Next points compared: it moves to (0, 1000, 105).
        {"coming head-on", 1000.0f, V3(0, 0, 100), 1, V3(0, 1000, 200), V3(0, 0, -95), true, V3(0, 0, -1)},
        {"behind, moving close", 1000.0f, V3(0, 0, 100), 1, V3(0, 1000, -1), V3(0, 0, 105), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.list.clear();
        world.named.clear();
        JPilot& p = pilot(V3(0, c.y, 0));
        p.aircraft->velocity = c.velocity;
        p.manevered = c.manevered;
        if (c.kind)
            thing("o", c.kind, c.obstacle)->velocity = c.drift;
        controller(p).weaponRelease = true;
        p.update();
        if (c.away) {
            expectCommand(p, 1, 1, *c.away);
            EXPECT_FALSE(controller(p).weaponRelease);
        } else {
            // No task: level flight ahead.
            expectCommand(p, 1, 2, V3(0, 0, 1));
        }
    }
}

TEST_F(PilotUpdateTest, AHitAircraftEvadesByTheSeededDraws)
{
    // Over seeds, the draws decide: no evasion (r <= 400), the element
    // alone, or with the roll (n = 1: element 3) or the turn (n = 2: 4).
    int seen[3] = {0, 0, 0};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        JPilot& p = pilot();
        JGameObject* attacker = thing("a" + std::to_string(seed), 4, V3(0, 0, -5000));
        p.aircraft->damageByAttacker[attacker] = 0.1f;
        Brak::srand(seedFor(seed));
        const float r = Brak::randomFloat(1000.0f);
        const int n = r > 400.0f ? int(std::floor(Brak::randomRange(1.001f, 4.999f))) : 0;
        Brak::srand(seedFor(seed));
        p.update();
        // The queue starts with its finished element.
        const int expected = r <= 400.0f ? 0 : (n == 1 || n == 2) ? 3 : 2;
        EXPECT_EQ(controller(p).getQueueLength(), expected);
        ++seen[expected == 0 ? 0 : expected - 1];
        EXPECT_TRUE(p.aircraft->damageByAttacker.empty());
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    // No evasion: damage 0, not manevered, the player's pilot "user", or
    // a maneuver already queued.
    struct Case {
        const char* what;
        float damage;
        bool manevered;
        const char* name;
        bool queued;
    };
    for (const Case& c : {Case{"no damage", 0.0f, true, "p", false}, Case{"not manevered", 1.0f, false, "p", false},
                          Case{"user", 1.0f, true, "user", false}, Case{"busy", 1.0f, true, "p", true}}) {
        SCOPED_TRACE(c.what);
        JPilot& p = pilot(V3(0, 1000, 0), c.name);
        p.manevered = c.manevered;
        p.aircraft->damageByAttacker[thing(c.what, 4, V3(0, 0, -5000))] = c.damage;
        if (c.queued)
            controller(p).addManeuver(3, 15);
        const int before = controller(p).getQueueLength();
        for (unsigned seed = 1; seed <= 10; ++seed) {
            Brak::srand(seed);
            p.update();
            p.aircraft->damageByAttacker[world.list.back().get()] = c.damage;
        }
        EXPECT_EQ(controller(p).getQueueLength(), before);
    }
}

TEST_F(PilotUpdateTest, TheTaskOfTheHighestValueIsChosenAndTheCurrentOneKeepsAMargin)
{
    struct Case {
        const char* what;
        std::vector<float> values;
        std::vector<bool> active;
        float guard;  // < 0: none
        int chosen;   // index, or -1 for the guard task
    };
    const Case cases[] = {
        {"the first of the highest", {1.0f, 2.0f, 2.0f}, {true, true, true}, -1.0f, 1},
        {"inactive ones skipped", {1.0f, 3.0f, 2.0f}, {true, false, true}, -1.0f, 2},
        {"the guard wins a tie", {1.0f, 2.0f}, {true, true}, 2.0f, -1},
        {"the guard below", {1.0f, 2.0f}, {true, true}, 1.9f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JPilot& p = pilot();
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            p.tasks.push_back(task(IUnitTask::Achieve, "", c.values[i]));
            p.tasks.back()->active = c.active[i];
        }
        if (c.guard >= 0.0f)
            p.guardTask = task(IUnitTask::Guard, "nobody", c.guard);
        p.update();
        EXPECT_EQ(p.currentTask, c.chosen < 0 ? p.guardTask.get() : p.tasks[std::size_t(c.chosen)].get());
        // A guard task without its aircraft ends.
        if (c.chosen < 0)
            EXPECT_FALSE(p.guardTask->active);
        else
            expectCommand(p, 1, 0, V3(0, 0, 1));
    }
    // The current task stays while its value + 0.2 exceeds the best.
    for (float best : {2.0f, 2.1f}) {
        SCOPED_TRACE(best);
        JPilot& p = pilot();
        p.tasks.push_back(task(IUnitTask::Achieve, "", 1.85f));
        p.update();
        p.tasks.push_back(task(IUnitTask::Achieve, "", best));
        p.update();
        EXPECT_EQ(p.currentTask, p.tasks[best < 2.05f ? 0 : 1].get());
    }
    // Leaving a building attack resets the run and the chosen part.
    JPilot& p = pilot();
    thing("depot", 3, V3(0, 0, 3000));
    Brak::CRefPtr<JGameObject::JSubObject> part(new JGameObject::JSubObject());
    p.tasks.push_back(task(IUnitTask::Detect, "depot", 1.0f));
    p.update();
    p.tasks[0]->setTargetPart(part.get());
    p.attackState = 2;
    p.tasks.push_back(task(IUnitTask::Achieve, "", 5.0f));
    p.update();
    EXPECT_EQ(p.attackState, 0);
    EXPECT_EQ(p.tasks[0]->getTargetPart(), nullptr);
    // Detect, land and take-off give no command.
    for (int type : {IUnitTask::Detect, IUnitTask::Land, IUnitTask::Takeoff}) {
        JPilot& q = pilot();
        q.tasks.push_back(task(type, "", 1.0f));
        q.update();
        EXPECT_EQ(command(q).type, 9);
    }
}

TEST_F(PilotUpdateTest, APatrolFliesItsRoutePointByPointAtTheTaskHeight)
{
    CRoad& road = roads.roads["route"];
    road.points = {{0, 0, 0}, {1000, 0, 0}, {1000, 0, 1000}};
    roads.roads["one"].points = {{500, 0, 500}};
    struct Case {
        const char* route;
        V3 at;
        int index;
        int next;
        std::optional<V3> point;
    };
    const Case cases[] = {
        {"route", V3(0, 800, 3000), 0, 0, V3(0, 800, 0)},
        // Within 50 in the horizontal, however high the task flies.
        {"route", V3(30, 800, 30), 0, 1, V3(1000, 800, 0)},
        {"route", V3(1000, 800, 1040), 2, 0, V3(0, 800, 0)},
        {"route", V3(1000, 800, 1060), 2, 2, V3(1000, 800, 1000)},
        {"one", V3(500, 800, 500), 0, 0, V3(500, 800, 500)},
        {"missing", V3(0, 800, 0), 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + std::to_string(c.index));
        JPilot& p = pilot(c.at);
        p.tasks.push_back(task(IUnitTask::Patrol, c.route, 800.0f));
        p.patrolIndex = c.index;
        p.update();
        EXPECT_EQ(p.patrolIndex, c.next);
        if (c.point)
            expectCommand(p, 0, 1, *c.point);
        else
            EXPECT_EQ(command(p).type, 9);
    }
}

TEST_F(PilotUpdateTest, AGuardFliesToItsFormationPointAtTheLeadersSpeedPlusAShareOfTheGap)
{
    const float maxSpeed = 500.0f * JAircraftParameters::kVelocityScale;
    // The leader at (0, 1000, 500) flying +z, the formation 60 to its left
    // (out of the avoidance's reach) and 20 behind: (-60, 1000, 480).
    const V3 offset(-60, 0, -20);
    const V3 point(-60, 1000, 480);
    struct Case {
        float gap;  // own distance behind the point; < 0: past it
        float leaderSpeed;
        int type;
        float speed;
    };
    const Case cases[] = {
        {5.0f, 60.0f, 0, 60.0f},
        {10.0f, 60.0f, 0, 60.0f},
        {100.0f, 60.0f, 0, std::min(60.0f + (maxSpeed - 60.0f) * 100.0f * 0.005f - 10.0f, maxSpeed)},
        {100.0f, 0.98f * maxSpeed, 0, 0.98f * maxSpeed},
        {1000.0f, 60.0f, 0, maxSpeed},
        // Past the point: slowly on (100 in the table's speed unit).
        {-30.0f, 60.0f, 1, 100.0f * JAircraftParameters::kVelocityScale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        world.list.clear();
        world.named.clear();
        JAircraft& leader = other("leader", V3(0, 1000, 500), V3(0, 0, 1), c.leaderSpeed);
        leader.setCountry("britain");
        JPilot& p = pilot(point - V3(0, 0, c.gap));
        p.formationOffset = offset;
        p.guardTask = task(IUnitTask::Guard, "leader", 1.0f);
        p.update();
        if (c.type == 1)
            expectCommand(p, 1, 0, V3(0, 0, 1), c.speed);
        else
            expectCommand(p, 0, 0, point, c.speed);
    }
    // The guarded aircraft becomes the target: the gun follows its side.
    for (bool enemy : {true, false}) {
        world.list.clear();
        world.named.clear();
        JAircraft& leader = other("leader", V3(0, 1000, 500), V3(0, 0, 1));
        leader.setCountry(enemy ? "germany" : "britain");
        JPilot& p = pilot(point - V3(0, 0, 100));
        p.formationOffset = offset;
        p.guardTask = task(IUnitTask::Guard, "leader", 1.0f);
        p.update();
        EXPECT_EQ(p.aircraft->getTarget(), &leader);
        EXPECT_EQ(controller(p).gunTrigger, enemy);
    }
}

TEST_F(PilotUpdateTest, TheAirAttackMovesBetweenItsStatesByTheTableRows)
{
    struct Case {
        const char* what;
        int state;
        float timerA, timerB;
        V3 target;  // the target's position (the attacker at the origin height 1000, flying +z)
        int next;
        // The timer to check: 'A' within [lo, hi], 'B' within [lo, hi].
        char timer;
        float lo, hi;
        bool turning;
    };
    const Case cases[] = {
        {"4 counts down", 4, 1.0f, 1.0f, V3(0, 1000, 3000), 4, 'B', 1.0f - kDt, 1.0f - kDt, false},
        {"4 ends", 4, 1.0f, 0.0f, V3(0, 1000, 3000), 2, 'A', 15.0f * 0.65f, 15.0f * 1.35f, false},
        {"2 out of time", 2, 0.0f, 1.0f, V3(0, 1000, 3000), 1, 'B', 8.5f * 0.65f, 8.5f * 1.35f, true},
        {"2 passed close", 2, 5.0f, 1.0f, V3(300, 1000, -1000), 1, 'B', 8.5f * 0.65f, 8.5f * 1.35f, true},
        {"2 passed far", 2, 5.0f, 1.0f, V3(0, 1000, -2000), 2, 'A', 5.0f, 5.0f, false},
        {"0 well ahead", 0, 5.0f, 1.0f, V3(0, 1000, 1000), 2, 'A', 15.0f * 0.65f, 15.0f * 1.35f, false},
        {"0 out of time", 0, 5.0f, 0.0f, V3(1000, 1000, 0), 2, 'A', 15.0f * 0.65f, 15.0f * 1.35f, false},
        {"1 beside", 1, 5.0f, 1.0f, V3(1000, 1000, 100), 1, 'B', 1.0f - kDt, 1.0f - kDt, false},
        {"3 far", 3, 5.0f, 1.0f, V3(1900, 1000, 0), 2, 'A', 15.0f * 0.65f, 15.0f * 1.35f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.list.clear();
        world.named.clear();
        // The target flies across (+x), so the forward directions do not agree.
        other("t", c.target, V3(1, 0, 0));
        JPilot& p = pilot();
        ASSERT_FALSE(p.aircraft->guns.empty());
        p.tasks.push_back(task(IUnitTask::Destroy, "t", 1.0f));
        p.attackState = c.state;
        p.timerA = c.timerA;
        p.timerB = c.timerB;
        p.update();
        EXPECT_EQ(p.attackState, c.next);
        const float timer = c.timer == 'A' ? p.timerA : p.timerB;
        EXPECT_GE(timer, c.lo - 1e-4f);
        EXPECT_LE(timer, c.hi + 1e-4f);
        EXPECT_EQ(p.turning, c.turning);
        EXPECT_EQ(p.aircraft->getTarget(), world.findObject("t"));
        if (c.turning)  // away from the target's course
            expectCommand(p, 1, 1, V3(-1, 0, 0));
        else if (c.next == 4 || c.next == 1)
            EXPECT_EQ(command(p).type, 9);
        else
            EXPECT_EQ(command(p).type, 1);
    }
}

TEST_F(PilotUpdateTest, ThePursuitLeadsTheTargetAndALeadWithoutBulletSpeedStaysFinite)
{
    world.list.clear();
    JAircraft& t = other("t", V3(0, 1000, 400), V3(1, 0, 0), 50.0f);
    JPilot& p = pilot();
    p.tasks.push_back(task(IUnitTask::Destroy, "t", 1.0f));
    p.attackState = 2;
    p.timerA = 10.0f;
    JGunItem& gun = *p.aircraft->guns[0]->getItem();
    const float speed = gun.bulletSpeed;
    for (float b : {800.0f, 0.0f, 50.0f}) {
        SCOPED_TRACE(b);
        gun.bulletSpeed = b;
        p.update();
        const V3 v = command(p).vector;
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_EQ(command(p).type, 1);
        if (b == 800.0f)  // led to the right of the target
            EXPECT_GT(v.x, 0.01f);
        else  // no interception time: straight at the target
            EXPECT_NEAR(v.x, 0.0f, 1e-4f);
    }
    gun.bulletSpeed = speed;
    (void)t;
}

// The chances to fire and to start a bombing run go with the aircraft's
// share of its own life; the pilot's strength (the factor on its guns'
// damage) plays no part. A pilot with a strength below its life fires at
// every chance when unhurt, and a bomber with twice the default life
// starts its run.
TEST_F(PilotUpdateTest, FireAndReleaseChancesFollowTheAircraftsShareOfItsLife)
{
    const struct {
        float life, maxLife, strength;
        float share;
    } cases[] = {{0.5f, 2.0f, 0.25f, 0.25f}, {2.0f, 2.0f, 4.0f, 1.0f}, {1.0f, 2.0f, 1.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        world.list.clear();
        world.named.clear();
        // Dead ahead, flying along at the same speed: the lead is the nose.
        other("t", V3(0, 1000, 400), V3(0, 0, 1));
        JPilot& p = pilot();
        p.tasks.push_back(task(IUnitTask::Destroy, "t", 1.0f));
        p.strength = c.strength;
        JAircraft& a = *p.aircraft;
        a.life = c.life;
        a.maxLife = c.maxLife;
        a.damageFactor = c.strength;
        Brak::srand(seedFor(3));
        int fired = 0;
        constexpr int kFrames = 600;
        for (int i = 0; i < kFrames; ++i) {
            p.attackState = 2;
            p.timerA = 100.0f;
            p.update();
            fired += controller(p).gunTrigger;
        }
        EXPECT_NEAR(float(fired) / kFrames, c.share, 0.06f);
    }

    // The run at a target right under the impact point: state 0 goes to 2.
    world.list.clear();
    world.named.clear();
    thing("depot", 3, V3(0, 0, 3000));
    int runs = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        JPilot& p = pilot(V3(0, 500, 0));
        p.tasks.push_back(task(IUnitTask::Destroy, "depot", 1.0f));
        JAircraft& a = *p.aircraft;
        a.life = a.maxLife = 2.0f;
        a.hasImpactPoint = true;
        a.impactPoint = V3(0, 0, 3000);
        Brak::srand(seedFor(seed));
        p.update();
        runs += p.attackState == 2;
    }
    EXPECT_EQ(runs, 10);
}

TEST_F(PilotUpdateTest, TheGroundAttackPicksThePartRunsInAndTurnsBack)
{
    // A building with three parts: the most valued standing targetable one
    // is chosen.
    class CPart : public JGameObject::JSubObject {
    public:
        bool isTargetable() override { return true; }
    };
    JGameObject* depot = thing("depot", 3, V3(0, 0, 3000));
    const float values[] = {2.0f, 5.0f, 9.0f};
    const V3 places[] = {V3(0, 0, 3000), V3(40, 0, 3000), V3(-40, 0, 3000)};
    std::vector<Brak::CRefPtr<Brak::JGroup>> nodes;
    for (int i = 0; i < 3; ++i) {
        nodes.emplace_back(new Brak::JGroup(Brak::CMatrix::createTranslation(places[i])));
        nodes.back()->setName("part" + std::to_string(i));
        Brak::CRefPtr<CPart> part(new CPart());
        part->maxStrength = values[i];
        part->strength = i == 2 ? 0.0f : values[i];
        depot->addSubObject(part.get(), nodes.back().get(), false);
    }
    JPilot& p = pilot(V3(40, 500, 0));
    p.tasks.push_back(task(IUnitTask::Destroy, "depot", 1.0f));
    JAircraft& a = *p.aircraft;
    // Without a guard task and high above the ground the run keeps the
    // start height.
    p.startPosition.y = 700.0f;
    // No impact point: no command, yet the part is chosen first.
    a.hasImpactPoint = false;
    p.update();
    EXPECT_EQ(command(p).type, 9);
    ASSERT_NE(p.tasks[0]->getTargetPart(), nullptr);
    EXPECT_EQ(static_cast<JGameObject::JSubObject*>(p.tasks[0]->getTargetPart())->node, nodes[1].get());
    // On target: 0 -> 2 (release), then 1 (turning, released) after the
    // short delay, then 2 again when a draw in [0, 20] exceeds the miss.
    a.hasImpactPoint = true;
    a.impactPoint = V3(40, 0, 3000);
    Brak::srand(seedFor(1));
    p.update();
    expectCommand(p, 0, 2, V3(40, 700, 3000));
    EXPECT_EQ(p.attackState, 2);
    EXPECT_TRUE(controller(p).weaponRelease);
    p.update();
    EXPECT_EQ(p.attackState, 1);
    EXPECT_TRUE(p.turning);
    EXPECT_FALSE(controller(p).weaponRelease);
    p.timerB = 0.01f;
    p.update();
    EXPECT_EQ(p.attackState, 2);
    // Far off target: state 0 stays.
    p.attackState = 0;
    a.impactPoint = V3(40, 0, 1000);
    p.update();
    EXPECT_EQ(p.attackState, 0);
    // The impact point past the part: turn back, fly on, part cleared; back
    // to 0 only beyond 2200.
    a.impactPoint = V3(40, 0, 3100);
    p.update();
    EXPECT_EQ(p.attackState, 3);
    EXPECT_EQ(command(p).type, 1);
    EXPECT_EQ(command(p).throttleMode, 2);
    EXPECT_EQ(p.tasks[0]->getTargetPart(), nullptr);
    a.impactPoint = V3(40, 0, 3000 + 2199);
    p.update();
    EXPECT_EQ(p.attackState, 3);
    a.impactPoint = V3(40, 0, 3000 + 2201);
    p.update();
    EXPECT_EQ(p.attackState, 0);
}

TEST_F(PilotUpdateTest, TrackingFillsTheTowerSlotsAndTheAutomaticReleaseFollowsItsDraw)
{
    JPilot& p = pilot();
    p.tasks.push_back(task(IUnitTask::Achieve, "", 1.0f));
    std::vector<JGameObject*> targets;
    for (int i = 0; i < 5; ++i) {
        targets.push_back(thing("t" + std::to_string(i), 4, V3(float(i) * 100.0f, 0, 500)));
        p.trackTasks.push_back(task(IUnitTask::Destroy, "t" + std::to_string(i), 1.0f));
    }
    p.trackTasks[1]->active = false;
    p.trackingTimer = 0.03f;
    p.update();
    EXPECT_TRUE(p.aircraft->tracked[0] == nullptr);  // not yet: 0.01 left
    p.update();
    EXPECT_TRUE(controller(p).gunnerTracking);
    // Compacted by the aircraft: entries 0, 2 and 3 (the fifth has no slot).
    int n = 0;
    for (const auto& slot : p.aircraft->tracked)
        n += slot != nullptr;
    EXPECT_EQ(n, 3);
    EXPECT_GE(p.trackingTimer, 5.0f);
    EXPECT_LE(p.trackingTimer, 10.0f);

    // The automatic release over seeds: a draw above 70 releases.
    bool both[2] = {false, false};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        JPilot& q = pilot();
        q.tasks.push_back(task(IUnitTask::Achieve, "", 1.0f));
        q.autoDrop = true;
        q.autoDropTimer = 0.01f;
        Brak::srand(seedFor(seed));
        const bool release = Brak::randomFloat(100.0f) > 70.0f;
        Brak::srand(seedFor(seed));
        q.update();
        EXPECT_EQ(controller(q).weaponRelease, release);
        EXPECT_GE(q.autoDropTimer, 10.0f);
        EXPECT_LE(q.autoDropTimer, 15.0f);
        both[release] = true;
        // The next frame keeps a release for one frame, then clears it.
        q.update();
        EXPECT_EQ(controller(q).weaponRelease, release);
        q.update();
        EXPECT_FALSE(controller(q).weaponRelease);
    }
    EXPECT_TRUE(both[0] && both[1]);
}

} // namespace
