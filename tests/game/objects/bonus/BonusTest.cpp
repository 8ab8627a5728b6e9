// Bonus pick-ups: the model per kind, the lookup errors of broken scenes
// (made or preloaded), the timeline on the game time, the fly-through contact, collection, the
// skull, and blinking one bonus alone.
#include "game/objects/base/DamageFixture.h"

#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace damagetest;
using Brak::CMatrix;

namespace {

// The helpers drive one bonus by hand: make creates it at a fixed time and place, movePlayer puts
// the aircraft somewhere, and at sets the clock and runs a single update. Nothing moves between
// these calls, so each test decides exactly what the bonus sees from one update to the next.
class BonusTest : public DamageFixture {
protected:
    // A bonus of kind (a number, as a file gives it) made at game time 5000
    // at (0, 0, 50).
    CRefPtr<JBonusObject> make(int kind)
    {
        // Set before the constructor runs, because the bonus takes its birth time from the game
        // clock there. Ages passed to at count from this 5000.
        world.timeMs = 5000;
        CRefPtr<JBonusObject> bonus(new JBonusObject(false, bonusKindFrom(kind)));
        bonus->placeAt(V3(0, 0, 50));
        return bonus;
    }
    void at(JBonusObject& bonus, int age)
    {
        // The time is set, not advanced, so an age is absolute: age 999 is game time 5999 whatever
        // ran before.
        world.timeMs = 5000 + age;
        bonus.update();
    }
    void movePlayer(const V3& p)
    {
        // Position and transform are set together so that they agree. The transform is a pure
        // translation, so the aircraft stays aligned with the world axes.
        player->position = p;
        player->setTransform(CMatrix::createTranslation(p));
    }
    static D3DMATERIAL9 colourOf(const JBonusObject& bonus)
    {
        // The block is brought up to date before it is read, as its value could otherwise date
        // from before the last update.
        bonus.getColourBlock()->ensureValid();
        return bonus.getColourBlock()->getValue();
    }
};

// Numbers outside the known kinds, here 6 and -1, show the last model, the same as kind 5. A new
// bonus is invisible, with full opacity in its material.
TEST_F(BonusTest, EachKindShowsItsModel)
{
    const struct {
        int kind;
        std::size_t model; // index into the demo bonus models
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {-1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CRefPtr<JBonusObject> bonus = make(c.kind);
        EXPECT_EQ(bonus->kind, ObjectKind::Bonus);
        EXPECT_EQ(bonus->country, Country::None);
        EXPECT_EQ(bonus->getBonusKind(), bonusKindFrom(c.kind));
        EXPECT_FALSE(bonus->isVisible());
        EXPECT_EQ(bonus->model->getParent(), bonus.get());
        EXPECT_EQ(bonus->getFlagValue(0), 0xFFFFFFFFu);
        EXPECT_EQ(bonus->model->getFlagValue(0), 0xFFFFFFFFu);
        EXPECT_EQ(bonus->getFlagValue(2), 0u);
        const demodata::CBonusModel& model = demodata::bonusModels()[c.model];
        const D3DMATERIAL9 colour = colourOf(*bonus);
        EXPECT_EQ(colour.Diffuse.r, model.r);
        EXPECT_EQ(colour.Diffuse.g, model.g);
        EXPECT_EQ(colour.Diffuse.b, model.b);
        EXPECT_EQ(colour.Diffuse.a, 1.0f);
    }
}

// Each case overwrites the model file of one kind and expects the constructor to throw, with the
// model's path put in front of the lookup's own message.
TEST_F(BonusTest, BrokenScenesGiveTheLookupMessages)
{
    const struct {
        BrokenBonus broken;
        const char* message;
    } cases[] = {
        {BrokenBonus::NoBonus, "Bonus model \"models\\bonuses\\as.scn\": No such object - \"bonus\""},
        {BrokenBonus::NotModelGroup,
         "Bonus model \"models\\bonuses\\as.scn\": Can't cast object \"bonus\" to \"Brak::JModelGroup\""},
    };
    for (const auto& c : cases) {
        dir.write("Models/bonuses/as.scn", bonusScene(demodata::bonusModels()[0], c.broken));
        // Without this, a scene loaded earlier could be served from the cache and the broken file
        // would never be read.
        Brak::clearResourceCaches();
        try {
            JBonusObject bonus(false, BonusKind::Maneuver);
            ADD_FAILURE() << "no error";
        } catch (const Brak::JScene::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The flight's preload reads the model of every kind, the last one too,
// and refuses a broken one as a bonus would.
TEST_F(BonusTest, ThePreloadRefusesABrokenModelOfAnyKind)
{
    // First shows that the intact models all load, so the error further down is due to the one
    // file replaced in between.
    EXPECT_NO_THROW(JBonusObject::preloadModels());
    dir.write("Models/bonuses/cher.scn", bonusScene(demodata::bonusModels()[5], BrokenBonus::NoBonus));
    Brak::clearResourceCaches();
    try {
        JBonusObject::preloadModels();
        ADD_FAILURE() << "no error";
    } catch (const Brak::JScene::exception& e) {
        EXPECT_STREQ(e.what(), "Bonus model \"models\\bonuses\\cher.scn\": No such object - \"bonus\"");
    }
}

TEST_F(BonusTest, TheTimeline)
{
    // Far to the side, so that no contact can end the bonus while its ages are sampled.
    movePlayer(V3(500, 0, 0));
    CRefPtr<JBonusObject> bonus = make(0);
    EXPECT_EQ(bonus->getBornTimeMs(), 5000);
    at(*bonus, 999);
    EXPECT_FALSE(bonus->isVisible());
    at(*bonus, 1000);
    EXPECT_TRUE(bonus->isVisible());
    // At age 1000 the model has turned by 1 radian. The rotation stands first in the product, so
    // the bonus spins about its own centre and is then moved to its place.
    EXPECT_EQ(bonus->getTransformSlot().get()->getValue(),
              CMatrix::createRotationY(1.0f) * CMatrix::createTranslation(V3(0, 0, 50)));
    const struct {
        // Age 18000 is the last with full opacity. One millisecond later it is just under a half,
        // and it stays at or below a half for the other sampled ages. Age 21000 is still alive,
        // one millisecond before the end.
        int age;
        float opacity;
    } blink[] = {{18000, 1.0f}, {18001, 0.499945f}, {18750, 0.345671f}, {19500, 0.25f}, {20250, 0.154328f}, {21000, 0.5f}};
    for (const auto& b : blink) {
        SCOPED_TRACE(b.age);
        at(*bonus, b.age);
        EXPECT_NEAR(colourOf(*bonus).Diffuse.a, b.opacity, 2e-5f);
        EXPECT_EQ(bonus->lifeState, LifeState::NotBorn);
    }
    // Finished at 21001 even with the player on it.
    movePlayer(V3(0, 0, 50));
    at(*bonus, 21001);
    EXPECT_EQ(bonus->lifeState, LifeState::Finished);
    // Expiry and collection both end in Finished, so the empty list is what shows that nothing was
    // credited.
    EXPECT_TRUE(world.recorded.bonusesAdded.empty());
}

// In long steps the travel is 9: at z 47 the rear face is at 43, and the bonus 7 ahead of it
// counts. In steps of 1 the aircraft at 47 has the same distance of 7, which is now too far. At
// rest the travel is 0, so even a bonus at the centre of the box is not taken.
TEST_F(BonusTest, AFlyThroughCollectsWithinOneFramesTravelOfTheRearFace)
{
    // The doubled box reaches z -4..4 about the aircraft; the bonus is at
    // z 50. Flying +z in steps of 5, the bonus is within the frame's
    // travel of the rear face (-4) when the aircraft reaches z 50.
    const struct {
        const char* name;
        std::vector<V3> path;
        int collectedAt; // index into path, -1: never
    } cases[] = {
        {"fly-through", {{0, 0, 30}, {0, 0, 35}, {0, 0, 40}, {0, 0, 45}, {0, 0, 50}, {0, 0, 55}}, 4},
        {"fly-through in long steps", {{0, 0, 38}, {0, 0, 47}, {0, 0, 56}}, 1},
        {"inside but not near the rear face", {{0, 0, 45}, {0, 0, 46}, {0, 0, 47}}, -1},
        {"at rest over it", {{0, 0, 50}, {0, 0, 50}, {0, 0, 50}}, -1},
        {"passing beside", {{3, 0, 30}, {3, 0, 40}, {3, 0, 50}, {3, 0, 60}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.recorded.bonusesAdded.clear();
        // The aircraft is at the start of its path before the bonus is made, and the loop puts it
        // there again, so the first update sees no travel.
        movePlayer(c.path[0]);
        CRefPtr<JBonusObject> bonus = make(3);
        int collected = -1;
        for (std::size_t i = 0; i < c.path.size() && collected < 0; ++i) {
            movePlayer(c.path[i]);
            at(*bonus, 2000 + int(i));
            if (bonus->lifeState == LifeState::Finished)
                collected = int(i);
        }
        EXPECT_EQ(collected, c.collectedAt);
        // The whole list is compared, so crediting the bonus twice would fail as well as crediting
        // the wrong kind.
        EXPECT_EQ(world.recorded.bonusesAdded, collected < 0 ? std::vector<BonusKind>{} : std::vector<BonusKind>{BonusKind::PowerGun});
    }
}

TEST_F(BonusTest, CollectingCreditsTheKindAndTheSkullHurtsAndExplodes)
{
    // Kind 6 looks like kind 5, the skull, but is collected like any ordinary bonus: it is
    // credited, with no damage and no explosion.
    for (int kind : {1, 6}) {
        SCOPED_TRACE(kind);
        world.recorded.bonusesAdded.clear();
        movePlayer(V3(0, 0, 45));
        CRefPtr<JBonusObject> bonus = make(kind);
        // The step from 45 to 50 spans the making of the bonus. It is 5 long and leaves the bonus
        // 4 ahead of the rear face, so the first update already collects it.
        movePlayer(V3(0, 0, 50));
        at(*bonus, 1500);
        EXPECT_EQ(bonus->lifeState, LifeState::Finished);
        EXPECT_EQ(world.recorded.bonusesAdded, std::vector<BonusKind>{bonusKindFrom(kind)});
        EXPECT_EQ(player->life, 100.0f);
        EXPECT_TRUE(world.broadcasts.empty());
    }
    // Armour 0.5: the aircraft loses the hit's damage, half its life.
    player->armo = 0.5f;
    for (bool frozen : {false, true}) {
        SCOPED_TRACE(frozen);
        // With this cheat on, the player's life stays at 100, but the skull still explodes,
        // finishes and sends its broadcast.
        world.cheats[1] = frozen;
        world.broadcasts.clear();
        player->life = 100.0f;
        movePlayer(V3(0, 0, 45));
        CRefPtr<JBonusObject> skull = make(5);
        movePlayer(V3(0, 0, 50));
        at(*skull, 1500);
        EXPECT_EQ(player->life, frozen ? 100.0f : 50.0f);
        EXPECT_EQ(skull->explosionKind, 2);
        EXPECT_EQ(skull->lifeState, LifeState::Finished);
        ASSERT_EQ(world.broadcasts.size(), 1u);
        // The skull names itself as the attacker, so the blast is not put down to the player who
        // flew into it.
        EXPECT_EQ(world.broadcasts[0].attacker, skull.get());
        EXPECT_EQ(world.broadcasts[0].point, V3(0, 0, 50));
        // Level of detail 3: no debris, only the air explosion's group.
        auto* group = dynamic_cast<Brak::JGroup*>(world.root->getChildren().back().get());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->getTransformSlot().get()->getValue(), CMatrix::createTranslation(V3(0, 0, 50)));
    }
}

TEST_F(BonusTest, BlinkingOneBonusLeavesAnotherAndTheTemplateAlone)
{
    movePlayer(V3(500, 0, 0));
    CRefPtr<JBonusObject> blinking = make(0);
    CRefPtr<JBonusObject> other = make(0);
    at(*blinking, 19500);
    // This turns the clock back from age 19500 to 1500. Each call updates only the bonus it is
    // given, so the blinking one keeps its opacity of 0.25.
    at(*other, 1500);
    EXPECT_NEAR(colourOf(*blinking).Diffuse.a, 0.25f, 2e-5f);
    EXPECT_EQ(colourOf(*other).Diffuse.a, 1.0f);
    EXPECT_NE(blinking->getMaterial(), other->getMaterial());
    CRefPtr<Brak::JScene> scene = Brak::loadScene("models\\bonuses\\as.scn", nullptr);
    CRefPtr<Brak::JModelGroup> group;
    scene->find("bonus", group);
    const Brak::JMaterial2& original = *group->getMaterials().front();
    EXPECT_NE(&original, blinking->getMaterial());
    // The fallback is a zeroed material with alpha 0, so an empty slot would fail here instead of
    // passing as opaque.
    EXPECT_EQ(original.getGouraudLightingSlot().getValueOr(D3DMATERIAL9{}).Diffuse.a, 1.0f);
}

} // namespace
