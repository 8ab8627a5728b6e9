// The aircraft's reaction to hits: the damage thresholds and their draws,
// scoring, the radio, death and the life bonus.
#include "AircraftFixture.h"

#include "engine/core/math/Random.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/RunMemory.h"
#include "game/objects/pilots/Pilot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using aircrafttest::AircraftFixture;
using V3 = Brak::CVector3<float>;

unsigned seedFor(unsigned i) { return i * 7919u + 12345u; }

class AircraftDamageTest : public AircraftFixture {
protected:
    void SetUp() override
    {
        AircraftFixture::SetUp();
        runMemory() = {};
    }
    void TearDown() override
    {
        runMemory() = {};
        world.list.clear();
        pilots.clear();
        AircraftFixture::TearDown();
    }
    // An active aircraft; computer ones are British, the player German.
    JAircraft& active(bool player = false)
    {
        JAircraft& a = *build("testplane", player);
        a.lifeState = LifeState::Active;
        // Far apart: one's explosion does not reach another.
        a.position = V3(100.0f + 5000.0f * float(aircraft.size()), 500, 0);
        if (player)
            a.setCountry("germany");
        world.list.emplace_back(&a);
        return a;
    }
    // Gives the aircraft a mission pilot of type.
    void flownAs(JAircraft& a, const std::string& type)
    {
        // The reader reads the text in place.
        const std::string text = type + " 0 0 0 0 0 0 0 0";
        CStructuredDataText reader;
        reader.initFromText(text.c_str());
        Brak::CRefPtr<JPilot> p(new JPilot(reader, list));
        a.missionPilot = p.get();
        pilots.push_back(p);
    }
    // A hit of the kind by attacker leaving life at l.
    static void hitTo(JAircraft& a, float l, JGameObject* attacker, HitKind kind = HitKind::Bullet)
    {
        a.life = l;
        CHitRecord hit;
        hit.kind = kind;
        hit.victim = &a;
        hit.attacker = attacker;
        a.onHit(hit);
    }
    int count(const std::string& prefix) const
    {
        return int(std::count_if(world.recorded.scoring.begin(), world.recorded.scoring.end(),
                                 [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }

    CPilotList list;
    std::vector<Brak::CRefPtr<JPilot>> pilots;
};

TEST_F(AircraftDamageTest, RadioMessagesNeverRepeatWithinTheirGroup)
{
    Brak::srand(seedFor(3));
    struct Group {
        int asked;
        int lo1, hi1, lo2, hi2;
    };
    const Group groups[] = {{101, 101, 119, 401, 409}, {409, 101, 119, 401, 409}, {501, 501, 515, 501, 515},
                            {85, 85, 86, 85, 86}};
    int last[4] = {0, 0, 0, 0};
    for (int i = 0; i < 1000; ++i) {
        const std::size_t g = std::size_t(i % 4);
        // Asking for the same id each time: it is drawn again when it was
        // the last of its group.
        JAircraft::playRadio(groups[g].asked);
        const int id = JAircraft::getLastRadio(groups[g].asked);
        // Groups 0 and 1 share the enemy-hit messages.
        const std::size_t shared = g == 1 ? 0 : g;
        EXPECT_NE(id, last[shared]) << i;
        EXPECT_TRUE((id >= groups[g].lo1 && id <= groups[g].hi1) || (id >= groups[g].lo2 && id <= groups[g].hi2))
            << id;
        last[shared] = id;
        if (g == 0)
            last[1] = id;
        if (g == 1)
            last[0] = id;
    }
}

TEST_F(AircraftDamageTest, TheDamageThresholdsDrawInOrder)
{
    // A British computer aircraft hit by the German player. Replays the
    // draws: the heavy-damage test, then the radio chance, its coin and
    // id; or the taunt test, its chance and id.
    struct Case {
        float life;
        bool heavyAlways, heavyNever;
    };
    for (const Case& c : {Case{0.19f, true, false}, Case{0.22f, false, false}, Case{0.26f, false, true},
                          Case{0.65f, false, true}, Case{0.71f, false, true}}) {
        bool seenHeavy = false, seenLight = false, seenRadio = false, seenTaunt = false;
        for (unsigned i = 1; i <= 30; ++i) {
            SCOPED_TRACE(std::to_string(c.life) + " seed " + std::to_string(i));
            runMemory() = {};
            world.recorded.scoring.clear();
            JAircraft& player = active(true);
            JAircraft& a = active();
            Brak::srand(seedFor(i));
            const float r = Brak::randomFloat(1.0f);
            const bool heavy = (0.2f + 0.05f * r) >= c.life;
            int radio = 0, taunt = 0;
            if (heavy) {
                if (Brak::randomFloat(1.0f) * 100.0f > 20.0f)
                    radio = Brak::rand() % 2 ? 101 + Brak::rand() % 19 : 401 + Brak::rand() % 9;
            } else if ((0.6f + 0.1f * Brak::randomFloat(1.0f)) >= c.life && Brak::randomFloat(100.0f) > 50.0f) {
                taunt = 85 + Brak::rand() % 2;
            }
            Brak::srand(seedFor(i));
            hitTo(a, c.life, &player);
            EXPECT_EQ(a.damaged, heavy);
            EXPECT_EQ(count("destroyed"), heavy ? 1 : 0);
            EXPECT_EQ(count("playerHit"), heavy ? 1 : 0);
            EXPECT_EQ(JAircraft::getLastRadio(101), radio);
            EXPECT_EQ(JAircraft::getLastRadio(85), taunt);
            EXPECT_EQ(a.tauntSent, taunt != 0);
            (heavy ? seenHeavy : seenLight) = true;
            seenRadio |= radio != 0;
            seenTaunt |= taunt != 0;
            if (c.heavyAlways) {
                EXPECT_TRUE(heavy);
            }
            if (c.heavyNever) {
                EXPECT_FALSE(heavy);
            }
        }
        // The seeds reach both sides of the draws that decide.
        if (c.life == 0.22f) {
            EXPECT_TRUE(seenHeavy && seenLight);
        }
        if (c.life == 0.19f) {
            EXPECT_TRUE(seenRadio);
        }
        if (c.life == 0.65f) {
            EXPECT_TRUE(seenTaunt);
        }
        if (c.life == 0.71f) {
            EXPECT_FALSE(seenTaunt);
        }
    }
}

TEST_F(AircraftDamageTest, AnAircraftShotDownIsScoredDestroyedOnce)
{
    // A heavy hit, then the kill; or the kill at once. Either way one
    // "destroyed" (the heavy hit scores it, the falling aircraft's kill
    // does not) and one explosion.
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce);
        world.recorded.scoring.clear();
        world.broadcasts.clear();
        JAircraft& player = active(true);
        JAircraft& a = active();
        CHitRecord hit;
        hit.kind = HitKind::Bullet;
        hit.victim = &a;
        hit.attacker = &player;
        if (!atOnce) {
            hit.damage = 0.85f;
            a.applyHit(hit);
            ASSERT_TRUE(a.damaged);
            EXPECT_EQ(count("destroyed"), 1);
        }
        hit.damage = 1.5f;
        a.applyHit(hit);
        EXPECT_LE(a.life, 0.0f);
        EXPECT_EQ(count("destroyed"), 1);
        EXPECT_EQ(a.explosionKind, 2);
        EXPECT_EQ(world.broadcasts.size(), 1u);
        // A further hit on the wreck explodes nothing more.
        hitTo(a, 0.0f, &player, HitKind::Impact);
        EXPECT_EQ(world.broadcasts.size(), 1u);
    }
}

TEST_F(AircraftDamageTest, ThePlayersDeathSwitchesToCameraSixUnlessTheLetterboxShows)
{
    for (bool letterbox : {false, true}) {
        SCOPED_TRACE(letterbox);
        world.letterbox = letterbox;
        control.camera = CameraMode::Orbit;
        JAircraft& player = active(true);
        hitTo(player, 0.0f, nullptr);
        EXPECT_EQ(control.camera, letterbox ? CameraMode::Orbit : CameraMode::Movie);
        // A computer aircraft's death leaves the camera alone.
        control.camera = CameraMode::Orbit;
        hitTo(active(), 0.0f, nullptr);
        EXPECT_EQ(control.camera, CameraMode::Orbit);
    }
}

TEST_F(AircraftDamageTest, AV1StaysSilentAndThePlayersMessagePlaysOncePerRun)
{
    for (unsigned i = 1; i <= 20; ++i) {
        JAircraft& player = active(true);
        JAircraft& v1 = active();
        flownAs(v1, "v1");
        Brak::srand(seedFor(i));
        hitTo(v1, 0.1f, &player);
        EXPECT_TRUE(v1.damaged);
        JAircraft& light = active();
        flownAs(light, "v1");
        hitTo(light, 0.5f, &player);
    }
    EXPECT_EQ(JAircraft::getLastRadio(101), 0);
    EXPECT_EQ(JAircraft::getLastRadio(85), 0);

    // The player's own message: once in the first mission, not again in
    // the second (a new aircraft), again after a new run.
    JAircraft& first = active(true);
    hitTo(first, 0.39f, nullptr);
    const int played = JAircraft::getLastRadio(501);
    EXPECT_GE(played, 501);
    EXPECT_LE(played, 515);
    for (unsigned i = 1; i <= 20; ++i) {
        Brak::srand(seedFor(i));
        JAircraft& second = active(true);
        hitTo(second, 0.3f, nullptr);
        EXPECT_EQ(JAircraft::getLastRadio(501), played);
    }
    runMemory() = {};
    hitTo(active(true), 0.39f, nullptr);
    EXPECT_NE(JAircraft::getLastRadio(501), 0);
    // A v1 player says nothing either.
    runMemory() = {};
    JAircraft& pv1 = active(true);
    flownAs(pv1, "v1");
    hitTo(pv1, 0.39f, nullptr);
    EXPECT_EQ(JAircraft::getLastRadio(501), 0);
}

TEST_F(AircraftDamageTest, TheLifeBonusTakesTheWholeStockAndHealsOnce)
{
    struct Case {
        float life;
        float healed;
        bool smokeBefore;
    };
    JAircraft& player = active(true);
    ASSERT_TRUE(player.tryBorn());
    for (const Case& c : {Case{1.0f, 1.0f, false}, Case{0.4f, 0.7f, true}, Case{0.9f, 1.0f, false}}) {
        SCOPED_TRACE(c.life);
        player.updateDamageSmoke(c.life);
        player.damaged = c.smokeBefore;
        EXPECT_EQ(player.damageSmoke != nullptr, c.smokeBefore);
        world.recorded.bonusStock[BonusKind::Life] = 2;
        world.recorded.bonusChanged.raise(BonusKind::Life, 1, 2);
        EXPECT_NEAR(player.life, c.healed, 1e-5f);
        EXPECT_EQ(world.recorded.bonusStock[BonusKind::Life], 0);
        EXPECT_EQ(player.damageSmoke, nullptr);
        EXPECT_FALSE(player.damaged);
    }
    // A decrease or another kind does nothing.
    player.updateDamageSmoke(0.4f);
    world.recorded.bonusStock[BonusKind::Life] = 1;
    world.recorded.bonusChanged.raise(BonusKind::Life, 2, 1);
    world.recorded.bonusChanged.raise(BonusKind::PowerGun, 0, 1);
    EXPECT_NEAR(player.life, 0.4f, 1e-5f);
    EXPECT_EQ(world.recorded.bonusStock[BonusKind::Life], 1);
}

} // namespace
