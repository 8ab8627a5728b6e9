// The weapon sights: what they hold, when they refuse, the release itself
// and the bomb salvo.
#include "OrdnanceFixture.h"

#include "engine/core/values/AlphaController.h"
#include "engine/core/values/MulValue.h"
#include "engine/render/sound/Sound3D.h"
#include "game/objects/sound/GameSound3D.h"

#include <gtest/gtest.h>

using namespace ordnancetest;

namespace {

using SightTest = OrdnanceFixture;

// Looks at direct children and compares addresses, so a node deeper in the tree does not count. It
// checks the group's side of a link, which a node's own getParent() does not show.
bool hasChild(Brak::JGroup& group, Brak::JNode* node)
{
    for (const CRefPtr<Brak::JNode>& child : group.getChildren())
        if (child.get() == node)
            return true;
    return false;
}

TEST_F(SightTest, BombAndTorpedoSightsCarryWhistleAndHatchRocketSightsNeither)
{
    gametest::FakeAircraft* a = carrier({0, 150, 0}, {0, 0, 100});
    JWeapon2Sight* sights[] = {mount<JBombsight, JBombItem>(*a, "bomb_1m"),
                               mount<JTorpedosight, JTorpedoItem>(*a, "torpedo"),
                               mount<JRocketsight, JRocketItem>(*a, "rocket")};
    for (JWeapon2Sight* sight : sights) {
        SCOPED_TRACE(numberOf(sight->item->ordnanceKind));
        // The sight's own record, its model hanging visible under the sight.
        ASSERT_NE(sight->item->model, nullptr);
        // The pointers must differ: a release hides the model of sight->item, and that must not
        // happen on the record the table hands out.
        EXPECT_NE(sight->item.get(), findEquipmentItem(sight->item->ordnanceKind == OrdnanceKind::Bomb     ? "bomb_1m"
                                                       : sight->item->ordnanceKind == OrdnanceKind::Rocket ? "rocket"
                                                                                                           : "torpedo"));
        EXPECT_TRUE(sight->item->model->isVisible());
        EXPECT_EQ(sight->item->model->getParent(), sight);
        // Rocket sights leave the loop here, so the dereferences of both sounds below are reached
        // for the bomb and torpedo sights alone.
        if (sight->item->ordnanceKind == OrdnanceKind::Rocket) {
            EXPECT_EQ(sight->fallSound, nullptr);
            EXPECT_EQ(sight->hatchSound, nullptr);
            continue;
        }
        ASSERT_NE(sight->fallSound, nullptr);
        EXPECT_EQ(sight->fallSound->getParams().fname, "gun.wav");
        EXPECT_TRUE(sight->fallSound->isVisible());
        // Own volume (1) x the ramp: silent at its start, full 2000 ms on.
        auto* volume = dynamic_cast<JGameSound3D::CVolumeProduct*>(sight->fallSound->getVolumeProduct()->getSecond());
        // The cast gives null when the second factor is of another type, so the test stops here
        // before reading the factors.
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->getFirst()->getValue(), 1.0f);
        auto* ramp = dynamic_cast<Brak::JAlpha*>(volume->getSecond());
        ASSERT_EQ(ramp, sight->fallRamp.get());
        EXPECT_EQ(ramp->getLoopCount(), 1);
        EXPECT_EQ(ramp->getIncreasingAlphaDuration(), 2000);
        // Before a release the ramp rests at its end, 2000 of 2000 ms. The release test below
        // relies on this when it expects a time under 100 after the restart.
        EXPECT_EQ(ramp->getTime(), 2000);
        ASSERT_NE(sight->hatchSound, nullptr);
        EXPECT_EQ(sight->hatchSound->getParams().fname, "air.wav");
        EXPECT_FALSE(sight->hatchSound->isVisible());
        EXPECT_EQ(sight->hatchSound->getParent(), sight);
        ASSERT_NE(sight->hatchSound->getSoundNode(), nullptr);
        // A looping hatch sound would not come to an end, and the sight hides the sound once it
        // has stopped.
        EXPECT_FALSE(sight->hatchSound->getSoundNode()->isLooping());
        EXPECT_EQ(sight->hatchSound->getVolumeProduct()->getSecond()->getValue(), 1.0f);
    }
}

TEST_F(SightTest, RefusalsClearTheRequestAndDoNothingElse)
{
    // One row of the table. The field releases is the expected outcome, and the model, stock and
    // count checks in the loop are derived from it.
    struct CCase {
        const char* name;
        bool prompt;
        bool request;
        float pitchDegrees;
        bool rocket;
        bool releases;
    };
    // The two bomb rows put the dive limit between 0.9 and 2 degrees. The rocket row at 2 degrees
    // shows that this limit does not hold for rockets, while an open prompt stops both kinds.
    const CCase cases[] = {
        {"prompt open", true, true, 0.0f, false, false},
        {"no request", false, false, 0.0f, false, false},
        {"bomb diving 2 degrees", false, true, -2.0f, false, false},
        {"bomb diving 0.9 degrees", false, true, -0.9f, false, true},
        {"rocket diving 2 degrees", false, true, -2.0f, true, true},
        {"rocket with a prompt open", true, true, 0.0f, true, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what earlier passes left in the world, so that the count of 0 or 1 below speaks of
        // this case alone.
        world.list.clear();
        gametest::FakeAircraft* a = carrier({0, 150, 0}, {0, 0, 100});
        // Pitch is kept in radians and is negative in a dive: -2 degrees become about -0.0349,
        // -0.9 degrees about -0.0157.
        a->pitch = c.pitchDegrees * 0.017453292f;
        control.prompt = c.prompt;
        JWeapon2Sight* sight = c.rocket ? static_cast<JWeapon2Sight*>(mount<JRocketsight, JRocketItem>(*a, "rocket"))
                                        : mount<JBombsight, JBombItem>(*a, "bomb_1m");
        sight->launchRequest = c.request;
        frames(1);
        // The request is used up whether or not anything was released, so a refused press does not
        // fire later when the obstacle has gone.
        EXPECT_FALSE(sight->launchRequest);
        EXPECT_EQ(released().size(), c.releases ? 1u : 0u);
        EXPECT_EQ(sight->launchCount, c.releases ? 1 : 0);
        EXPECT_EQ(sight->item->model->isVisible(), !c.releases);
        EXPECT_EQ(a->consumed.size(), c.releases ? 1u : 0u);
        EXPECT_EQ(world.recorded.weaponsFired.size(), c.releases ? 1u : 0u);
        world.recorded.weaponsFired.clear();
        // Takes the sight off its aircraft, so that the frames of later passes no longer reach it
        // from there.
        a->removeChild(sight);
    }
    control.prompt = false;
}

TEST_F(SightTest, WithoutStockNothingIsReleasedButTheModelIsHidden)
{
    gametest::FakeAircraft* a = carrier({0, 150, 0}, {0, 0, 100});
    // Index 1 is the bombs' slot, in stock as well as in bonusStock.
    a->stock[1] = 0;
    a->bonusStock[1] = 2; // the bonus counts only while its key is held
    JBombsight* sight = mount<JBombsight, JBombItem>(*a, "bomb_1m");
    sight->launchRequest = true;
    frames(1);
    EXPECT_FALSE(sight->launchRequest);
    EXPECT_TRUE(released().empty());
    // This differs from a refusal by prompt or dive, where the model stays visible: with no stock
    // there is nothing left to show under the sight.
    EXPECT_FALSE(sight->item->model->isVisible());
    EXPECT_TRUE(a->consumed.empty());
    EXPECT_TRUE(world.recorded.weaponsFired.empty());
    EXPECT_EQ(sight->launchCount, 0);

    // With the key held the bonus bomb goes.
    a->bonusKey = true;
    // The request has to be set again, since the failed attempt cleared it.
    sight->launchRequest = true;
    frames(1);
    EXPECT_EQ(released().size(), 1u);
    // The bomb came out of the bonus stock, 2 to 1, as the normal stock was already 0.
    EXPECT_EQ(a->bonusStock[1], 1);
}

TEST_F(SightTest, TheReleaseArmsHandsOverAndPlacesTheOrdnance)
{
    gametest::FakeAircraft* a = carrier({10, 150, 20}, {0, 0, 100});
    a->setCountry("germany");
    // The offset is relative to the aircraft. With the carrier at (10, 150, 20) the sight lies at
    // y = 150 - 1.5 = 148.5 and z = 20 + 0.5 = 20.5, where the bomb is expected below.
    JBombsight* sight = mount<JBombsight, JBombItem>(*a, "bomb_1m", {0, -1.5f, 0.5f});
    sight->launchRequest = true;
    frames(1);
    ASSERT_EQ(released().size(), 1u);
    JWeapon2* bomb = released()[0];
    EXPECT_NE(dynamic_cast<JBomb*>(bomb), nullptr);
    EXPECT_EQ(bomb->getParent(), world.root.get());
    EXPECT_EQ(bomb->launcher, a);
    EXPECT_TRUE(bomb->isUser);
    EXPECT_EQ(bomb->country, Country::Germany);
    EXPECT_TRUE(bomb->isVisible());
    EXPECT_EQ(bomb->getTrackedObject(), a);
    // The bomb keeps a link to its launcher, so it must be among those told when the aircraft is
    // destroyed.
    EXPECT_TRUE(a->getDestroyListeners().count(bomb));
    // The whistle went to the bomb, its ramp restarted; the hatch plays.
    EXPECT_EQ(sight->fallSound->getParent(), bomb);
    // Both directions of the link are checked, the parent pointer above and the bomb's child list
    // here.
    EXPECT_TRUE(hasChild(*bomb, sight->fallSound.get()));
    EXPECT_LT(sight->fallRamp->getTime(), 100);
    EXPECT_TRUE(sight->hatchSound->isVisible());
    // Placed at the sight's world position with the aircraft's velocity.
    EXPECT_EQ(bomb->position, V3(10, 148.5f, 20.5f));
    // Equal positions mean that the bomb starts at rest at the sight and is not moved within the
    // frame of its release.
    EXPECT_EQ(bomb->previousPosition, bomb->position);
    EXPECT_EQ(bomb->velocity, V3(0, 0, 100));
    EXPECT_EQ(sight->lastOrdnance.get(), bomb);
    EXPECT_EQ(sight->launchCount, 1);
    EXPECT_FALSE(sight->launchRequest);
    EXPECT_EQ(a->consumed, std::vector<OrdnanceKind>{OrdnanceKind::Bomb});
    EXPECT_EQ(a->stock[1], 9);
    ASSERT_EQ(world.recorded.weaponsFired.size(), 1u);
    EXPECT_EQ(world.recorded.weaponsFired[0], (std::pair<int, float>(3, 1.0f)));
    EXPECT_FALSE(bomb->powered);

    // The hatch is hidden once it has stopped (silent here: at once).
    frames(1);
    EXPECT_FALSE(sight->hatchSound->isVisible());
    // The last ordnance is let go once it is no longer active.
    bomb->lifeState = LifeState::Finished;
    frames(1);
    EXPECT_EQ(sight->lastOrdnance, nullptr);
}

TEST_F(SightTest, PoweredReleasesOfTheUserAndComputerReleases)
{
    gametest::FakeAircraft* target = addAircraft({0, 150, 500});
    JGameObject::JSubObject* part = new JGameObject::JSubObject();
    CRefPtr<Brak::JGroup> partNode(new Brak::JGroup(CMatrix::identity()));
    appendChild(*target, partNode.get());
    target->addSubObject(part, partNode.get(), false);

    // Ships: at 30 degrees within range, one behind, one dead ahead at 3001.
    auto ship = [&](const V3& at) {
        // The lambda hands out a raw pointer. The ship outlives the local reference because
        // addObject puts it into the world's list.
        CRefPtr<CScriptedTarget> s(new CScriptedTarget(ObjectKind::Ship, at, 0.0f));
        world.addObject(s.get());
        return s.get();
    };
    // At (500, 0, 866) this ship is about 1011 away from the carrier at height 150. The ship
    // behind is nearer and the one at 3001 has the smaller angle, so neither distance nor angle
    // alone would pick this one.
    CScriptedTarget* near = ship({1000.0f * 0.5f, 0, 1000.0f * 0.8660254f});
    ship({0, 0, -100});
    ship({0, 150, 3001});

    // The world is not emptied between the two passes, so the checks go through each sight's
    // lastOrdnance instead of the released() list.
    for (bool user : {true, false}) {
        SCOPED_TRACE(user ? "user" : "computer");
        gametest::FakeAircraft* a = carrier({0, 150, 0}, {0, 0, 100}, user);
        a->powered = true;
        a->setTargetPart(target, part);
        JBombsight* bombs = mount<JBombsight, JBombItem>(*a, "bomb_1m");
        JRocketsight* rockets = mount<JRocketsight, JRocketItem>(*a, "rocket");
        JTorpedosight* torpedoes = mount<JTorpedosight, JTorpedoItem>(*a, "torpedo");
        // All three requests are served in the same frame. The expected order of consumed and
        // counted, bomb, rocket, torpedo, is the order in which the sights were mounted.
        for (JWeapon2Sight* s : {static_cast<JWeapon2Sight*>(bombs), static_cast<JWeapon2Sight*>(rockets),
                                 static_cast<JWeapon2Sight*>(torpedoes)})
            s->launchRequest = true;
        frames(1);
        ASSERT_EQ(bombs->lastOrdnance != nullptr && rockets->lastOrdnance != nullptr &&
                      torpedoes->lastOrdnance != nullptr,
                  true);
        // The aircraft is powered in both passes, yet the computer's bomb is not: the flag is
        // passed on for the user alone.
        EXPECT_EQ(bombs->lastOrdnance->powered, user);
        EXPECT_EQ(rockets->lastOrdnance->getTarget(), user ? target : nullptr);
        EXPECT_EQ(rockets->lastOrdnance->getTargetSubObject(), user ? part : nullptr);
        // The torpedo picks a ship by itself. The aircraft's chosen target, which the rocket takes
        // over, plays no part here.
        EXPECT_EQ(torpedoes->lastOrdnance->getTarget(), user ? near : nullptr);
        // Only the user lowers the stock and counts: bombs 3, rockets 2,
        // torpedoes 4.
        EXPECT_EQ(a->consumed, user ? (std::vector<OrdnanceKind>{OrdnanceKind::Bomb, OrdnanceKind::Rocket, OrdnanceKind::Torpedo})
                                    : std::vector<OrdnanceKind>{});
        EXPECT_EQ(a->stock[1], user ? 9 : 10);
        std::vector<int> counted;
        for (const auto& [kind, amount] : world.recorded.weaponsFired) {
            counted.push_back(kind);
            EXPECT_EQ(amount, 1.0f);
        }
        EXPECT_EQ(counted, user ? (std::vector<int>{3, 2, 4}) : std::vector<int>{});
        world.recorded.weaponsFired.clear();
    }
}

TEST_F(SightTest, APoweredTorpedoWithoutAShipInFrontOfItRunsWithoutTarget)
{
    // One ship exactly behind: its angle is pi, which never beats the start.
    CRefPtr<CScriptedTarget> behind(new CScriptedTarget(ObjectKind::Ship, {0, 150, -200}, 0.0f));
    world.addObject(behind.get());
    gametest::FakeAircraft* a = carrier({0, 150, 0}, {0, 0, 100});
    a->powered = true;
    JTorpedosight* sight = mount<JTorpedosight, JTorpedoItem>(*a, "torpedo");
    sight->launchRequest = true;
    frames(1);
    // Finding no target does not hold the torpedo back; it is released all the same.
    ASSERT_NE(sight->lastOrdnance, nullptr);
    EXPECT_EQ(sight->lastOrdnance->getTarget(), nullptr);
}

TEST_F(SightTest, ASalvoDropsFiveBombs150MsApartTheWhistleOnTheFirst)
{
    // The subType is changed on a clone, so the table's own record stays as it was loaded.
    CRefPtr<JWeapon2Item> salvoItem = requireEquipmentItem<JBombItem>("bomb_1m").clone();
    salvoItem->subType = 4;
    gametest::FakeAircraft* a = carrier({0, 1000, 0}, {0, 0, 100});
    CRefPtr<JBombsight> sight(new JBombsight(*a, static_cast<JBombItem&>(*salvoItem)));
    appendChild(*a, sight.get());
    sight->salvoCount = 5;
    sight->launchRequest = true;
    std::vector<int> releaseMs;
    std::vector<bool> whistled;
    for (int ms = 0; ms <= 800; ms += 10) {
        // The second press, held from 300 ms on, is taken after the fifth.
        if (ms >= 300 && releaseMs.size() < 6)
            sight->launchRequest = true;
        const std::size_t before = released().size();
        frames(1);
        if (released().size() > before) {
            // A frame may drop one bomb at most, else a single time entry would stand for several.
            ASSERT_EQ(released().size(), before + 1) << ms;
            releaseMs.push_back(ms);
            whistled.push_back(sight->fallSound->getParent() == released().back());
        }
    }
    // The fifth bomb falls at 600, the waiting request is taken one frame later at 610, and its
    // second bomb follows at 610 + 150 = 760. The next would be due at 910, past the end of the
    // loop at 800.
    EXPECT_EQ(releaseMs, (std::vector<int>{0, 150, 300, 450, 600, 610, 760}));
    // The whistle goes to the first bomb of each salvo, here the first and the sixth.
    EXPECT_EQ(whistled, (std::vector<bool>{true, false, false, false, false, true, false}));
    EXPECT_EQ(a->consumed.size(), 7u);
}

TEST_F(SightTest, TheWhistleOfAVanishedBombGoesToTheNextOne)
{
    gametest::FakeAircraft* a = carrier({0, 150, 0}, {0, 0, 100});
    JBombsight* sight = mount<JBombsight, JBombItem>(*a, "bomb_1m");
    sight->launchRequest = true;
    frames(1);
    ASSERT_EQ(released().size(), 1u);
    // The bomb leaves the game and is freed: the whistle has no parent.
    {
        Brak::JNode* bomb = released()[0];
        // The scene, the world's list and lastOrdnance each hold the bomb, so all three must let
        // go before it is freed. The raw pointer serves just for the comparison and ends with this
        // block.
        world.root->removeChild(bomb);
        world.list.erase(std::remove_if(world.list.begin(), world.list.end(),
                                        [&](const CRefPtr<JGameObject>& o) { return o.get() == bomb; }),
                         world.list.end());
        sight->lastOrdnance = nullptr;
    }
    EXPECT_EQ(sight->fallSound->getParent(), nullptr);
    sight->launchRequest = true;
    frames(1);
    // The count is 1 again because the first bomb has left the list.
    ASSERT_EQ(released().size(), 1u);
    EXPECT_EQ(sight->fallSound->getParent(), released()[0]);
}

} // namespace
