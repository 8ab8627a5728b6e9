// The damage entry: dropped hits, part clamps, armour, whole-object hits,
// undamageable objects, the scoring calls and the attacker totals; the
// bonus scatter of a destroyed enemy.
#include "DamageFixture.h"

#include "engine/core/math/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace damagetest;
using Brak::CRefPtr;

namespace {

// Who deals a hit.
enum class By { Player, Other, Nobody };

// One row of the hit table: who is hit and how, and what must follow. A row whose hit is dropped
// expects seen, scoring and weaponHits empty and the life as it was.
struct CHitCase {
    const char* name;
    // Sets up the victim; returns the part hit (or null).
    std::function<Brak::JNode*(JGameObject*& victim, DamageFixture& f)> setup;
    float damage;
    HitKind hitKind;
    By by;
    // A parts object starts at 15, the sum of three parts of 5, and loses what the part hit could
    // still take: 8 on a fresh part leaves 10. A hit on such an object as a whole leaves the 15
    // alone.
    float lifeAfter;
    std::vector<float> seen; // what onHit saw; empty: not called
    // In call order, the hit before the destruction. The number is the part's scoreId for a part
    // hit (11 to 13) and the object's own for a whole-object hit.
    std::vector<std::string> scoring;
    // Filled by the user's bullets on a damageable enemy. An Impact hit, a victim of our own side
    // or another attacker leaves it empty.
    std::vector<int> weaponHits;
};

class ApplyHitTest : public DamageFixture {
protected:
    // Objects made by the cases, kept until the test ends.
    std::vector<CRefPtr<JGameObject>> kept;
    // An attacker that is not the user. Its lifeState stays as constructed until a test sets it.
    CRefPtr<CTarget> other{new CTarget("germany")};

    // Takes a reference so that the raw pointer handed back stays valid once the caller's own
    // CRefPtr is gone. The setup lambdas rely on this: their CPartsObject dies on return, while
    // the part nodes live on through the object's model.
    JGameObject* keep(JGameObject* obj)
    {
        kept.emplace_back(obj);
        return obj;
    }
    CPartsObject parts(const std::string& country = "germany")
    {
        CPartsObject made = makePartsObject(country);
        keep(made.object.get());
        return made;
    }
    // An object without model or parts, so a hit is taken straight from its life.
    CTarget* plain(const std::string& country = "germany", float life = 10.0f)
    {
        auto* t = new CTarget(country);
        t->life = t->maxLife = life;
        keep(t);
        return t;
    }
    // armo scales what a hit takes from life: in the table a hit for 10 costs 10 at armo 0.5 and
    // 20 at armo 0, so a row with armo 0 loses twice its damage.
    gametest::FakeAircraft* aircraft(float armo, float life = 100.0f)
    {
        auto* a = new gametest::FakeAircraft("germany");
        a->armo = armo;
        a->life = a->maxLife = life;
        keep(a);
        return a;
    }
};

TEST_F(ApplyHitTest, OneTableOverObjectsWithAndWithoutPartsAndAircraft)
{
    using F = DamageFixture;
    // Life 0 and life -1 are different cases: at exactly 0 the hit is dropped before onHit, while
    // an object with negative life still reacts (seen holds 4) but is neither lowered nor scored.
    // Likewise a crashing aircraft still scores the hit but no second destruction.
    const CHitCase cases[] = {
        {"spent part", [this](JGameObject*& v, F&) {
             CPartsObject p = parts();
             p.object->getNodeSubObject(p.parts[1])->strength = 0.0f;
             v = p.object.get();
             return p.parts[1];
         }, 3.0f, HitKind::Bullet, By::Player, 15.0f, {}, {}, {}},
        {"below minDamage", [this](JGameObject*& v, F&) {
             v = plain();
             v->minDamage = 0.5f;
             return nullptr;
         }, 0.4f, HitKind::Bullet, By::Player, 10.0f, {}, {}, {}},
        {"below the object's minDamage on a part", [this](JGameObject*& v, F&) {
             CPartsObject p = parts();
             p.object->minDamage = 0.5f;
             v = p.object.get();
             return p.parts[1];
         }, 0.4f, HitKind::Bullet, By::Player, 15.0f, {}, {}, {}},
        {"life exactly 0", [this](JGameObject*& v, F&) {
             v = plain("germany", 10.0f);
             v->life = 0.0f;
             return nullptr;
         }, 3.0f, HitKind::Bullet, By::Player, 0.0f, {}, {}, {}},
        {"player with frozen life", [](JGameObject*& v, F& f) {
             f.world.cheats[1] = true;
             v = f.player.get();
             return nullptr;
         }, 3.0f, HitKind::Other, By::Other, 100.0f, {}, {}, {}},
        {"player in ghost mode", [](JGameObject*& v, F& f) {
             f.world.cheats[2] = true;
             v = f.player.get();
             return nullptr;
         }, 3.0f, HitKind::Other, By::Other, 100.0f, {}, {}, {}},
        {"part hit above its strength", [this](JGameObject*& v, F&) {
             CPartsObject p = parts();
             v = p.object.get();
             return p.parts[0];
         }, 8.0f, HitKind::Bullet, By::Player, 10.0f, {5.0f}, {"hit 11", "destroyed 11"}, {1}},
        {"part hit below its strength", [this](JGameObject*& v, F&) {
             CPartsObject p = parts();
             v = p.object.get();
             return p.parts[2];
         }, 2.0f, HitKind::Impact, By::Player, 13.0f, {2.0f}, {"hit 13"}, {}},
        {"armo 0.5 hit for 10", [this](JGameObject*& v, F&) {
             v = aircraft(0.5f);
             return nullptr;
         }, 10.0f, HitKind::Other, By::Nobody, 90.0f, {10.0f}, {}, {}},
        {"armo 0 hit for 10", [this](JGameObject*& v, F&) {
             v = aircraft(0.0f);
             return nullptr;
         }, 10.0f, HitKind::Other, By::Nobody, 80.0f, {10.0f}, {}, {}},
        {"whole-object hit on parts", [this](JGameObject*& v, F&) {
             CPartsObject p = parts();
             p.object->scoreId = 7;
             v = p.object.get();
             return nullptr;
         }, 4.0f, HitKind::Bullet, By::Player, 15.0f, {4.0f}, {"hit 7"}, {1}},
        {"life -1", [this](JGameObject*& v, F&) {
             v = plain();
             v->life = -1.0f;
             v->scoreId = 7;
             return nullptr;
         }, 4.0f, HitKind::Bullet, By::Player, -1.0f, {4.0f}, {}, {}},
        {"our part", [this](JGameObject*& v, F&) {
             CPartsObject p = parts("britain");
             v = p.object.get();
             return p.parts[1];
         }, 6.0f, HitKind::Bullet, By::Player, 10.0f, {5.0f}, {"hitOur 12", "destrOur 12"}, {}},
        {"our object as a whole", [this](JGameObject*& v, F&) {
             v = plain("britain", 3.0f);
             v->scoreId = 4;
             return nullptr;
         }, 3.0f, HitKind::Bullet, By::Player, 0.0f, {3.0f}, {"hitOur 4", "destrOur 4"}, {}},
        {"enemy main target", [this](JGameObject*& v, F&) {
             v = plain("germany", 3.0f);
             v->scoreId = 5;
             v->maintarget = true;
             return nullptr;
         }, 3.0f, HitKind::Bullet, By::Player, 0.0f, {3.0f}, {"hit 5 main", "destroyed 5 main"}, {1}},
        {"the player's own aircraft", [](JGameObject*& v, F& f) {
             v = f.player.get();
             return nullptr;
         }, 3.0f, HitKind::Bullet, By::Player, 94.0f, {3.0f}, {}, {}},
        {"a crashing aircraft", [this](JGameObject*& v, F&) {
             auto* a = aircraft(0.0f, 4.0f);
             a->crashing = true;
             a->scoreId = 9;
             v = a;
             return nullptr;
         }, 3.0f, HitKind::Bullet, By::Player, 0.0f, {3.0f}, {"hit 9"}, {1}},
        {"a falling aircraft's first destruction", [this](JGameObject*& v, F&) {
             auto* a = aircraft(0.0f, 4.0f);
             a->scoreId = 9;
             v = a;
             return nullptr;
         }, 3.0f, HitKind::Bullet, By::Player, 0.0f, {3.0f}, {"hit 9", "destroyed 9"}, {1}},
        {"not the user's hit", [this](JGameObject*& v, F&) {
             v = plain();
             v->scoreId = 7;
             return nullptr;
         }, 3.0f, HitKind::Bullet, By::Other, 7.0f, {3.0f}, {}, {}},
    };
    for (const CHitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one world and one player, so what a row can change is put back first.
        // This must come before setup, because two rows switch a cheat on there.
        world.cheats = {};
        world.recorded.scoring.clear();
        world.recorded.weaponHits.clear();
        // Rows that hit the player count from 100; the one that gets through leaves 94, its 3
        // doubled.
        player->life = 100.0f;
        JGameObject* victim = nullptr;
        // setup fills victim through its reference argument and returns only the part, which is
        // null for a whole-object hit.
        Brak::JNode* part = c.setup(victim, *this);
        CHitRecord hit;
        hit.kind = c.hitKind;
        hit.damage = c.damage;
        hit.victim = victim;
        // The cast gives the conditional a common type; a FakeAircraft pointer and a CTarget
        // pointer do not convert to each other.
        hit.attacker = c.by == By::Player ? static_cast<JGameObject*>(player.get()) : c.by == By::Other ? other.get() : nullptr;
        hit.part = part;
        victim->applyHit(hit);
        // Life stops at 0: an aircraft with 4 left that is hit for 3 at armo 0 would lose 6, and
        // ends at 0 rather than -2.
        EXPECT_FLOAT_EQ(victim->life, c.lifeAfter);
        // An aircraft is no CTarget and records nothing, so its seen column is not compared and
        // the life carries the check.
        if (auto* t = dynamic_cast<CTarget*>(victim)) {
            EXPECT_EQ(t->seen, c.seen);
        }
        EXPECT_EQ(world.recorded.scoring, c.scoring);
        EXPECT_EQ(world.recorded.weaponHits, c.weaponHits);
    }
}

TEST_F(ApplyHitTest, AVitalPartRunningOutLowersTheVitalCountOnce)
{
    CPartsObject p = parts();
    // The checks below count down from this one vital part, which is part 0.
    ASSERT_EQ(p.object->vitalParts, 1);
    for (float damage : {3.0f, 3.0f, 3.0f}) {
        // A new record for each hit, since onHit receives it by non-const reference and a used one
        // may have been changed.
        CHitRecord hit;
        hit.kind = HitKind::Bullet;
        hit.damage = damage;
        hit.part = p.parts[0];
        p.object->applyHit(hit);
    }
    // 3, then 2 (the clamp), then dropped: the part is spent.
    EXPECT_EQ(p.object->seen, (std::vector<float>{3.0f, 2.0f}));
    // The second hit spends the part and takes the count from 1 to 0; the dropped third must not
    // take it to -1.
    EXPECT_EQ(p.object->vitalParts, 0);
    // A non-vital part leaves the count alone.
    CHitRecord hit;
    // Clamped to the part's strength of 5, so the life goes 15 - 5 - 5 = 5.
    hit.damage = 9.0f;
    hit.part = p.parts[1];
    p.object->applyHit(hit);
    EXPECT_EQ(p.object->vitalParts, 0);
    EXPECT_FLOAT_EQ(p.object->life, 5.0f);
}

TEST_F(ApplyHitTest, LastPlayerHitRecordsNameTheObjectAndPartUntilItGoes)
{
    CPartsObject p = parts();
    CHitRecord hit;
    hit.kind = HitKind::Bullet;
    hit.damage = 1.0f;
    hit.attacker = player.get();
    hit.part = p.parts[2];
    p.object->applyHit(hit);
    EXPECT_EQ(JGameObject::getLastPlayerHit(), p.object.get());
    // What is recorded is the sub-object, not the node that the hit carried.
    EXPECT_EQ(JGameObject::getLastPlayerHitPart(), p.object->getNodeSubObject(p.parts[2]));
    // Another's hit leaves them.
    CTarget* t = plain();
    hit.attacker = other.get();
    // The part belongs to the first object, so the record must let go of it before it is used on
    // t.
    hit.part = nullptr;
    t->applyHit(hit);
    EXPECT_EQ(JGameObject::getLastPlayerHit(), p.object.get());
    // A whole-object hit by the player names no part.
    hit.attacker = player.get();
    t->applyHit(hit);
    EXPECT_EQ(JGameObject::getLastPlayerHit(), t);
    EXPECT_EQ(JGameObject::getLastPlayerHitPart(), nullptr);
    // kept holds the test's one reference to t, which is the object on record now. Once t is
    // destroyed the record must read null instead of dangling.
    kept.clear();
    // The parts object has a second owner here and goes only when this one lets go too.
    p.object = nullptr;
    EXPECT_EQ(JGameObject::getLastPlayerHit(), nullptr);
}

TEST_F(ApplyHitTest, DamageByAttackerGrowsOnlyForActiveAttackers)
{
    // A life of 100 outlasts three hits of 2.5, so no destruction mixes in.
    CTarget* t = plain("germany", 100.0f);
    // Keeps the lifeState it was built with, which does not count as active.
    CRefPtr<CTarget> unborn(new CTarget("britain"));
    other->lifeState = LifeState::Active;
    for (JGameObject* attacker : {other.get(), other.get(), unborn.get()}) {
        CHitRecord hit;
        hit.damage = 2.5f;
        hit.attacker = attacker;
        t->applyHit(hit);
    }
    // Comparing the whole map also shows that the inactive attacker got no entry, not even one of
    // 0. The two hits by other add up to 5.
    EXPECT_EQ(t->damageByAttacker, (std::map<JGameObject*, float>{{other.get(), 5.0f}}));
}

// The bonus scatter: count by difficulty, kinds, placement.
TEST_F(ApplyHitTest, DestroyingAnEnemyScattersBonusesByDifficulty)
{
    for (int difficulty : {0, 1, 2}) {
        SCOPED_TRACE(difficulty);
        // Without this the three bonuses of difficulty 0 would be counted again in the next round.
        world.list.clear();
        world.level = difficulty;
        world.recorded.bonusKinds = {BonusKind::PowerWeapon, BonusKind::Maneuver, BonusKind::Life};
        auto* a = aircraft(0.0f, 1.0f);
        // setTransform does not write the position field, so both are set to agree on where the
        // aircraft is.
        a->position = V3(30, 40, 50);
        a->setTransform(Brak::CMatrix::createTranslation(a->position));
        attach(*a, gametest::solidBox({-1, -0.5f, -1}, {1, 1.5f, 1}).get());
        CHitRecord hit;
        hit.kind = HitKind::Bullet;
        hit.damage = 5.0f;
        hit.attacker = player.get();
        a->applyHit(hit);
        // Difficulty 0, 1 and 2 give 3, 2 and 1 bonuses: one above the victim and then 2, 1 or 0
        // extra ones around it.
        const std::size_t count = std::size_t(3 - difficulty);
        // Fatal on failure, because the code below indexes the list up to count.
        ASSERT_EQ(world.list.size(), count);
        const BonusKind kinds[] = {BonusKind::PowerWeapon, BonusKind::Maneuver, BonusKind::Life};
        auto* first = dynamic_cast<JBonusObject*>(world.list[0].get());
        ASSERT_NE(first, nullptr);
        // The bonus box is -0.75..0.75: y = 40 + 1.5 + 0.75.
        EXPECT_EQ(first->position, V3(30, 42.25f, 50));
        for (std::size_t i = 0; i < count; ++i) {
            auto* b = dynamic_cast<JBonusObject*>(world.list[i].get());
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->getBonusKind(), kinds[i]);
            EXPECT_TRUE(b->isFromAircraft());
            EXPECT_EQ(b->getParent(), world.root.get());
            // The extra bonuses are measured from the first one. Their direction is drawn at
            // random, so only the distance and the sign of the height can be checked.
            if (i > 0) {
                const V3 d = b->position - first->position;
                // Twice the diagonal of a 1.5 cube, never below the first.
                EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2.0f * 1.5f * std::sqrt(3.0f), 1e-4f);
                EXPECT_GE(d.y, 0.0f);
            }
        }
    }
}

TEST_F(ApplyHitTest, APartsBonusSitsOnThePartAndIsNotFromAnAircraft)
{
    CPartsObject p = parts();
    p.object->life = 5.0f; // only the part hit carries life now
    CHitRecord hit;
    // Empties the part and the object's life together, so the object is destroyed although two of
    // its parts are untouched.
    hit.damage = 5.0f;
    hit.attacker = player.get();
    hit.part = p.parts[2];
    // At this level there is a single bonus, so list[0] is the unscattered one.
    world.level = 2;
    p.object->applyHit(hit);
    ASSERT_EQ(world.list.size(), 1u);
    auto* b = static_cast<JBonusObject*>(world.list[0].get());
    EXPECT_FALSE(b->isFromAircraft());
    // The part node sits at (1, 1, 0) with an empty box: y = 1 + 0 + 0.75.
    EXPECT_EQ(b->position, V3(1, 1.75f, 0));
}

TEST_F(ApplyHitTest, NoBonusForTheseVictimsAndAttackers)
{
    // Left unchanged, the victim would be an enemy with life 5 destroyed by the player's hit for
    // 5, which earns a bonus. Each row takes away one condition. The side-2 row also moves the
    // player to Germany, so that the victim stays an enemy and only its own side can be the cause.
    const struct {
        const char* name;
        // The fixture is passed in so that a row can alter its public world and player.
        std::function<void(CTarget&, CHitRecord&, DamageFixture&)> change;
    } cases[] = {
        {"a side-2 object", [](CTarget& t, CHitRecord&, DamageFixture& f) {
             t.country = Country::Britain;
             f.player->country = Country::Germany;
         }},
        {"a main target", [](CTarget& t, CHitRecord&, DamageFixture&) { t.maintarget = true; }},
        {"a user victim", [](CTarget& t, CHitRecord&, DamageFixture&) { t.isUser = true; }},
        {"a non-user attacker", [this](CTarget&, CHitRecord& h, DamageFixture&) { h.attacker = other.get(); }},
        {"no player aircraft", [](CTarget&, CHitRecord&, DamageFixture& f) { f.world.player = nullptr; }},
        {"the player's side", [](CTarget& t, CHitRecord&, DamageFixture&) { t.country = Country::Britain; }},
        {"not destroyed", [](CTarget& t, CHitRecord&, DamageFixture&) { t.life = t.maxLife = 50.0f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTarget* t = plain("germany", 5.0f);
        CHitRecord hit;
        hit.damage = 5.0f;
        hit.attacker = player.get();
        c.change(*t, hit, *this);
        t->applyHit(hit);
        // The list is not cleared between rows, so a bonus from one row would fail the later rows
        // as well.
        EXPECT_TRUE(world.list.empty());
        // Two rows change the shared world or player; the next row needs a British player in place
        // again.
        world.player = player.get();
        player->country = Country::Britain;
    }
}

TEST_F(ApplyHitTest, ExtraBonusesDrawTheGeneratorThreeTimesEach)
{
    CTarget* t = plain("germany", 1.0f);
    // Three bonuses, of which two are extra.
    world.level = 0;
    Brak::srand(5);
    CHitRecord hit;
    hit.damage = 1.0f;
    hit.attacker = player.get();
    t->applyHit(hit);
    // The first draw after the hit, to be compared with the same place in a fresh run of the seed.
    const int next = Brak::rand();
    Brak::srand(5);
    // Two extra bonuses at three draws each make six, so the draw after this loop is the seventh.
    // One draw more or less during the hit would shift every later random result, and shows here
    // as a mismatch.
    for (int i = 0; i < 6; ++i)
        Brak::rand();
    EXPECT_EQ(next, Brak::rand());
}

} // namespace
