// Damage of standing parts: blasts, crashes, impacts, flak out of action,
// the radio voice, the ruin timer, burns and the building's destruction.
#include "BuildingFixture.h"

#include "game/objects/base/RunMemory.h"

#include <set>

using namespace Brak;
using namespace buildingtest;

namespace {

// Damages a small town by three routes and reads the outcome from the part records and from what
// the test world recorded. applyBlast takes a point and a radius, onHit a hit that names no part,
// such as an aircraft's crash, and applyHit a hit on one part. SetUp writes the scene files, then
// each test calls describe() before place(), because the parts get their strength of 20 from the
// description. Later effects, such as the change to a ruin, need frames() to move time on.
class BuildingDamage : public BuildingFixture {
protected:
    void SetUp() override
    {
        BuildingFixture::SetUp();
        CSceneBuild part;
        part.add(box("!", {-12.5f, 0, -5}, {12.5f, 10, 5}));
        part.add(box("#", {-12.5f, 0, -5}, {12.5f, 2, 5}));
        part.add(plainGroup("g", at(0, 10, 0)));
        dir.write("T/hall.scn", part.bytes("T/hall.scn"));
        CSceneBuild town;
        // The halls are 25 wide and 100 apart, which leaves a gap of 75, so a blast of radius 10
        // beside one cannot touch the other.
        town.xref("hall01", "T/hall.scn", at(0, 0, 0));
        town.xref("hall02", "T/hall.scn", at(100, 0, 0));
        dir.write("T/town.scn", town.bytes("T/town.scn"));
    }
    // Counts the systems under the world's group (and one level below).
    int systemsNamedIn(const char* what)
    {
        (void)what;
        int n = 0;
        for (const auto& c : world.root->getChildren()) {
            if (dynamic_cast<JParticleSystem2*>(c.get()))
                ++n;
            if (auto* g = dynamic_cast<JGroup*>(c.get()))
                for (const auto& cc : g->getChildren())
                    n += dynamic_cast<JParticleSystem2*>(cc.get()) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(BuildingDamage, BlastsHitEachPartStrictlyWithinTheRadius)
{
    describe("\"T/town.scn\" { { hall 20 0 isTarget true } }");
    JBuilding* b = place("T/town.scn");
    // The point 10 beyond the box's min corner along -x.
    b->applyBlast(nullptr, V3(-22.5f, 0, -5), 5, 0, 10.0f);
    EXPECT_EQ(partAt(*b, 0)->strength, 20.0f) << "exactly at the radius";
    b->applyBlast(nullptr, V3(-22.5f, 0, -5), 5, 0, 0.0f);
    EXPECT_EQ(partAt(*b, 0)->strength, 20.0f) << "radius 0";
    // The damage falls off as 5 * exp(-0.01 * distance * distance). At distance 10 that is 5 *
    // exp(-1), about 1.84, leaving about 18.16 of 20.
    b->applyBlast(nullptr, V3(-22.5f, 0, -5), 5, -0.01f, 10.001f);
    EXPECT_NEAR(partAt(*b, 0)->strength, 20.0f - 5.0f * std::exp(-0.01f * 100.0f), 1e-3f);
    // Its nearest face is at x = 87.5, 110 from the blast point.
    EXPECT_EQ(partAt(*b, 1)->strength, 20.0f) << "the other hall is far";
}

TEST_F(BuildingDamage, CrashesCountAndBurnByChance)
{
    describe("\"T/town.scn\" { { hall 20 0 } }");
    JBuilding* b = place("T/town.scn");
    auto* aircraft = addAircraft(V3(0, 100, 0));
    const V3 point(1, 2, 3);
    int burns = 0;
    // With 400 tries at a chance of 0.40 the standard deviation is about 0.024, so the allowed
    // 0.07 is nearly three of them. Fewer tries would need a wider tolerance.
    const int tries = 400;
    objectDetail().ObjDetail = 0.0f;
    for (int i = 0; i < tries; ++i) {
        // A burn shows up as a new child of the world's root. Earlier burns may still be there, so
        // the count is taken afresh before each hit.
        const std::size_t before = world.root->getChildCount();
        CHitRecord hit;
        hit.damage = 1;
        hit.attacker = aircraft;
        hit.point = &point;
        b->onHit(hit);
        burns += world.root->getChildCount() > before ? 1 : 0;
    }
    EXPECT_EQ(world.counter("FallAircrafts"), tries);
    EXPECT_NEAR(double(burns) / tries, 0.40, 0.07) << "ObjDetail 0: 40 %";
    // This hit has no attacker, so the aircraft counter must stay where it is.
    CHitRecord byShip;
    byShip.damage = 1;
    b->onHit(byShip);
    EXPECT_EQ(world.counter("FallAircrafts"), tries) << "no aircraft";
    EXPECT_FALSE(b->getVoicePlayed()) << "nothing else";
}

TEST_F(BuildingDamage, StandingPartImpactFlakVoiceRuinAndDestruction)
{
    describe("\"T/town.scn\" { { hall 20 0 } }");
    JBuilding* b = place("T/town.scn");
    auto* player = addAircraft(V3(0, 500, 0));
    player->isUser = true;
    player->country = Country::Britain;
    world.player = player;
    b->maintarget = true;
    b->scoreId = 5;
    JBuildingInfo* hall = partAt(*b, 0);
    ASSERT_NE(hall->flak, nullptr);
    objectDetail().ObjDetail = 1.0f; // always burns

    CHitRecord hit;
    hit.attacker = player;
    hit.part = hall->node;
    // Half of the hall's 20: enough to silence its flak, while the part itself still stands until
    // the second hit of 10 brings it to 0.
    hit.damage = 10.0f;
    const std::size_t before = world.root->getChildCount();
    b->applyHit(hit);
    EXPECT_GT(world.root->getChildCount(), before) << "the impact";
    EXPECT_TRUE(hall->flak->outOfAction) << "at half strength";
    EXPECT_EQ(b->lifeState, LifeState::Destroyed) << "no vital part: destroyed at the first hit";

    // The ruin 2.0 s after destruction, checked within one step.
    hit.damage = 10.0f;
    b->applyHit(hit);
    ASSERT_EQ(hall->state, JBuildingInfo::Destroyed);
    ASSERT_NE(hall->burn, nullptr);
    EXPECT_EQ(hall->burn->getParent(), hall->burnAnchor.get());
    EXPECT_EQ(hall->burn->stop, 30000 + 60000) << "ObjDetail 1";
    EXPECT_EQ(hall->burn->getMaterial()->getVectorParameters().count("Color"), 1u);
    // 199 steps of 10 ms make 1990 ms, one step short of the 2.0 s; two more make 2010 ms. The
    // change may thus fall one step either side of the exact time.
    frames(199, 10);
    EXPECT_EQ(hall->state, JBuildingInfo::Destroyed) << "T minus one step";
    EXPECT_TRUE(hall->body->isVisible());
    frames(2, 10);
    EXPECT_EQ(hall->state, JBuildingInfo::Ruined) << "T plus one step";
    EXPECT_TRUE(hall->ruin->isVisible());
    EXPECT_FALSE(hall->body->isVisible());
    EXPECT_EQ(hall->body->getFlagValue(2), 0u);
    // The building already counts as destroyed since the first hit, but the score entry waits
    // until both halls are down.
    EXPECT_EQ(std::count(world.recorded.scoring.begin(), world.recorded.scoring.end(), "destroyed 5 main"), 0)
        << "the other hall still stands";
    hit.part = partAt(*b, 1)->node;
    hit.damage = 20.0f;
    b->applyHit(hit);
    // The second hit on the fallen hall shows that the score entry is not written twice.
    b->applyHit(hit);
    EXPECT_EQ(std::count(world.recorded.scoring.begin(), world.recorded.scoring.end(), "destroyed 5 main"), 1);
}

TEST_F(BuildingDamage, VoicePlaysOncePerBuildingNeverRepeatingByCountry)
{
    describe("\"T/town.scn\" { { hall 20 0 } }");
    auto* player = addAircraft(V3(0, 500, 0));
    world.player = player;
    player->country = Country::Germany;
    std::set<int> own, enemy;
    int last = -1;
    for (int i = 0; i < 60; ++i) {
        // The player is German, so odd rounds place a building of his own side and even rounds an
        // enemy one. Each round needs a new building, because the played mark belongs to the
        // building, whereas the last voice is kept in the run memory.
        JBuilding* b = place("T/town.scn", 0, 0, "v" + std::to_string(i), i % 2 ? "germany" : "britain");
        CHitRecord hit;
        hit.part = partAt(*b, 0)->node;
        hit.damage = 1.0f;
        // One hit need not start the voice, so up to ten are tried. At damage 1 they leave the
        // hall at least 10 of its 20, so it stays standing.
        for (int n = 0; n < 10 && !b->getVoicePlayed(); ++n)
            b->applyHit(hit);
        ASSERT_TRUE(b->getVoicePlayed());
        const int id = runMemory().lastBuildingVoice;
        EXPECT_NE(id, last);
        last = id;
        (i % 2 ? own : enemy).insert(id);
        ASSERT_FALSE(world.removals.empty());
        // A played voice leaves an entry in world.removals, so an unchanged count means that no
        // second voice was started.
        const std::size_t removals = world.removals.size();
        b->applyHit(hit);
        EXPECT_EQ(world.removals.size(), removals) << "once per building";
    }
    // The sets are sorted, so begin() is the lowest id and rbegin() the highest. Own voices must
    // include 301 and stay within 316; enemy voices must include 84 and not go below 80.
    EXPECT_EQ(*own.begin(), 301);
    EXPECT_LE(*own.rbegin(), 316);
    EXPECT_GE(*enemy.begin(), 80);
    EXPECT_EQ(*enemy.rbegin(), 84);
}

TEST_F(BuildingDamage, BurnDescriptionBySize)
{
    describe("\"T/town.scn\" { { hall 20 0 } }");
    JBuilding* b = place("T/town.scn");
    objectDetail().ObjDetail = 1.0f;
    JBuildingInfo* hall = partAt(*b, 0);
    // Strength is set by hand and the burn started directly, so no hit, voice or ruin timer plays
    // a part here.
    hall->strength = 0.0f;
    b->startBurning(*hall);
    ASSERT_NE(hall->burn, nullptr);
    CRefPtr<JParticleSystem2> template30;
    loadParticleSystem(template30, "building30_burn.txt", "particles");
    EXPECT_EQ(hall->burn->getTimeScale(), template30->getTimeScale());
    EXPECT_EQ(getParticleCacheSize() > 0, true);
    // The anchor stands at the body's parent.
    EXPECT_EQ(hall->burnAnchor->getParent(), world.root.get());
    // A burn still burning is kept; a finished one is dropped.
    JParticleSystem2* first = hall->burn.get();
    b->startBurning(*hall);
    EXPECT_EQ(hall->burn.get(), first);
    // Being detached is what marks a burn as finished, so the next start has to replace it. The
    // old system may be freed then and its address used again, so first is no longer a sound thing
    // to compare with.
    hall->burn->detachFromParent();
    b->startBurning(*hall);
    EXPECT_NE(hall->burn.get(), nullptr);
    EXPECT_NE(hall->burn->getParent(), nullptr);
}

} // namespace
