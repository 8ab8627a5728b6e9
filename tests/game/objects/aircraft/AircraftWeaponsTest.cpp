#include "AircraftFixture.h"

using namespace aircrafttest;

namespace {

std::vector<int> subTypes(const JAircraft& a)
{
    std::vector<int> out;
    for (const auto& s : a.sights)
        out.push_back(s->item->subType);
    return out;
}

TEST_F(AircraftFixture, SightsGoOnLoadedHardpointsWhileUnitsLast)
{
    JAircraft& a = *build("testplane");
    // Four bombs, three hardpoints carry bombs (the third two of them).
    ASSERT_TRUE(a.selectWeapon(OrdnanceKind::Bomb));
    EXPECT_EQ(subTypes(a), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(a.currentSight, 2);
    for (std::size_t i = 0; i < 3; ++i) {
        auto* bombs = dynamic_cast<JBombsight*>(&sight(a, i));
        ASSERT_NE(bombs, nullptr);
        // Each its own record, no salvo running.
        EXPECT_NE(bombs->item.get(), findEquipmentItem("bomb_1m"));
        EXPECT_EQ(bombs->salvoCount, JBombsight::kSalvoSize);
        EXPECT_EQ(&bombs->getAircraft(), static_cast<IAircraftWeaponView*>(&a));
    }
    EXPECT_EQ(sight(a, 0).getParent(), a.hardpointNodes[0].get());
    EXPECT_EQ(sight(a, 2).getParent(), a.hardpointNodes[2].get());
    // Rockets: only the third hardpoint; no salvo.
    ASSERT_TRUE(a.selectWeapon(OrdnanceKind::Rocket));
    EXPECT_EQ(subTypes(a), std::vector<int>{1});
    EXPECT_NE(dynamic_cast<JRocketsight*>(&sight(a, 0)), nullptr);
    EXPECT_EQ(sight(a, 0).getParent(), a.hardpointNodes[2].get());
    // Selecting again removes exactly the old sights.
    Brak::CRefPtr<Brak::JGroup> geometry(new Brak::JGroup());
    static_cast<Brak::JGroup&>(*a.hardpointNodes[2]).insertChildAt(geometry.get(), 0);
    ASSERT_TRUE(a.selectWeapon(OrdnanceKind::Torpedo));
    ASSERT_EQ(a.sights.size(), 1u);
    EXPECT_NE(dynamic_cast<JTorpedosight*>(&sight(a, 0)), nullptr);
    EXPECT_EQ(a.hardpointNodes[2]->getParent(), a.model.get());
    EXPECT_EQ(static_cast<Brak::JGroup&>(*a.hardpointNodes[2]).getChildren().size(), 1u);
    EXPECT_EQ(static_cast<Brak::JGroup&>(*a.hardpointNodes[2]).getChild(0), geometry.get());
    EXPECT_EQ(sight(a, 0).getParent(), a.hardpointNodes[3].get());
    // None: no sights; false.
    EXPECT_FALSE(a.selectWeapon(OrdnanceKind::None));
    EXPECT_TRUE(a.sights.empty());
    EXPECT_EQ(a.currentSight, -1);
}

TEST_F(AircraftFixture, TwoBombsLeftOnFourHardpointsMakeTwoSights)
{
    JAircraft& a = *build("quad");
    ASSERT_TRUE(a.selectWeapon(OrdnanceKind::Bomb));
    ASSERT_EQ(a.sights.size(), 2u);
    EXPECT_EQ(sight(a, 1).getParent(), a.hardpointNodes[1].get());
    EXPECT_EQ(a.currentSight, 1);
}

TEST_F(AircraftFixture, TheCheatAndTheBonusStockAddUnits)
{
    JAircraft& player = *build("testplane", true);
    player.counts[1] = 1;
    ASSERT_TRUE(player.selectWeapon(OrdnanceKind::Bomb));
    EXPECT_EQ(player.sights.size(), 1u);
    // The bonus stock (power weapons serve bombs) counts for the player.
    world.recorded.bonusStock[BonusKind::PowerWeapon] = 5;
    ASSERT_TRUE(player.selectWeapon(OrdnanceKind::Bomb));
    EXPECT_EQ(player.sights.size(), 3u);
    EXPECT_EQ(player.getWeaponAvailable(OrdnanceKind::Bomb, false), 6);
    // Key-gated: only while the bonus key is held.
    EXPECT_EQ(player.getWeaponAvailable(OrdnanceKind::Bomb, true), 1);
    control.bonusKey = true;
    EXPECT_EQ(player.getWeaponAvailable(OrdnanceKind::Bomb, true), 6);
    control.bonusKey = false;
    world.recorded.bonusStock[BonusKind::PowerWeapon] = 0;
    // Unlimited ordnance: the type's count.
    player.counts[1] = 0;
    EXPECT_FALSE(player.selectWeapon(OrdnanceKind::Bomb));
    world.cheats[14] = true;
    ASSERT_TRUE(player.selectWeapon(OrdnanceKind::Bomb));
    EXPECT_EQ(player.sights.size(), 3u);
    EXPECT_EQ(player.getWeaponAvailable(OrdnanceKind::Bomb, false), 4);
    // The HUD hears every selection of the player's.
    EXPECT_EQ(world.activeSights, std::vector<OrdnanceKind>(4, OrdnanceKind::Bomb));
}

TEST_F(AircraftFixture, AKindTheTypeDoesNotCarryGetsNoBonusAndSwitchingMovesOn)
{
    world.limits = {-1, -1, 0, -1};
    JAircraft& player = *build("testplane", true);
    world.recorded.bonusStock[BonusKind::SgMissile] = 9;
    EXPECT_EQ(player.getWeaponAvailable(OrdnanceKind::Rocket, false), 0);
    EXPECT_FALSE(player.selectWeapon(OrdnanceKind::Rocket));
    EXPECT_TRUE(player.sights.empty());
    EXPECT_EQ(world.activeSights, std::vector<OrdnanceKind>{OrdnanceKind::Rocket});
    // From bombs: rockets fail, torpedoes succeed.
    player.selectedKind = OrdnanceKind::Bomb;
    player.switchWeapon();
    EXPECT_EQ(player.selectedKind, OrdnanceKind::Torpedo);
    EXPECT_EQ(player.sights.size(), 1u);
}

TEST_F(AircraftFixture, SwitchingWithNothingAvailableReturns)
{
    world.limits = {0, 0, 0, 0};
    JAircraft& a = *build("testplane");
    a.switchWeapon();
    EXPECT_EQ(a.selectedKind, OrdnanceKind::None);
    EXPECT_TRUE(a.sights.empty());
    a.selectedKind = OrdnanceKind::Rocket;
    a.switchWeapon();
    EXPECT_EQ(a.selectedKind, OrdnanceKind::Rocket);
}

TEST_F(AircraftFixture, ConsumingTakesABonusUnitOrOneOfTheStock)
{
    JAircraft& player = *build("testplane", true);
    world.recorded.bonusStock[BonusKind::PowerWeapon] = 1;
    // Neither key nor mode: the stock.
    EXPECT_FALSE(player.consumeWeapon(OrdnanceKind::Bomb));
    EXPECT_EQ(player.counts[1], 3);
    // With the key: a bonus unit, powered.
    control.bonusKey = true;
    EXPECT_TRUE(player.consumeWeapon(OrdnanceKind::Bomb));
    EXPECT_EQ(world.recorded.bonusStock[BonusKind::PowerWeapon], 0);
    EXPECT_EQ(player.counts[1], 3);
    // The stock is out of bonuses: back to the stock.
    EXPECT_FALSE(player.consumeWeapon(OrdnanceKind::Bomb));
    EXPECT_EQ(player.counts[1], 2);
    control.bonusKey = false;
    // The bonus-weapon mode serves as well; rockets draw on the self-guided missiles.
    control.bonusMode = true;
    world.recorded.bonusStock[BonusKind::SgMissile] = 1;
    EXPECT_TRUE(player.consumeWeapon(OrdnanceKind::Rocket));
    control.bonusMode = false;
    // Unlimited: nothing is used; at 0 nothing happens.
    world.cheats[14] = true;
    EXPECT_FALSE(player.consumeWeapon(OrdnanceKind::Bomb));
    EXPECT_EQ(player.counts[1], 2);
    world.cheats[14] = false;
    player.counts[3] = 0;
    EXPECT_FALSE(player.consumeWeapon(OrdnanceKind::Torpedo));
    EXPECT_EQ(player.counts[3], 0);
}

TEST_F(AircraftFixture, TowerSwitchingRunsTheHandlersNewestFirst)
{
    JAircraft& a = *build("testplane");
    std::string calls;
    CHookToken first = a.onTowerSwitch.hook([&] { calls += "1"; });
    CHookToken second = a.onTowerSwitch.hook([&] { calls += "2"; });
    a.towers[0]->setTrigger(true);
    a.switchTower();
    EXPECT_EQ(a.getCurrentTowerIndex(), 1);
    EXPECT_EQ(a.getCurrentTower(), a.towers[1].get());
    EXPECT_FALSE(a.towers[0]->getGun()->trigger);
    EXPECT_EQ(calls, "21");
    a.switchTower();
    EXPECT_EQ(a.getCurrentTowerIndex(), 0);
    // Without towers nothing happens.
    JAircraft& none = *build("quad");
    CHookToken third = none.onTowerSwitch.hook([&] { calls += "3"; });
    none.switchTower();
    EXPECT_EQ(none.getCurrentTowerIndex(), -1);
    EXPECT_EQ(none.getCurrentTower(), nullptr);
    EXPECT_EQ(calls, "2121");
}

TEST_F(AircraftFixture, TrackedObjectsCompactAndGoToTheFirstTowerThatReaches)
{
    JAircraft& a = *build("testplane");
    gametest::FakeAircraft* ahead = addAircraft({0, 0, 500});
    gametest::FakeAircraft* above = addAircraft({0, 500, 0});
    gametest::FakeAircraft* gone = addAircraft({0, 0, -500});
    gametest::FakeAircraft* inactive = addAircraft({0, 0, -500});
    inactive->lifeState = LifeState::NotBorn;
    JGameObject* objects[4] = {gone, inactive, ahead, above};
    a.setTrackedObjects(objects);
    EXPECT_EQ(a.tracked[1], nullptr);
    gone->lifeState = LifeState::Destroyed;
    a.getPilot()->towerFire = false;
    a.getPilot()->gunnerTracking = true;
    a.updateTowerTargets();
    // Compacted in order.
    EXPECT_EQ(a.tracked[0].get(), ahead);
    EXPECT_EQ(a.tracked[1].get(), above);
    EXPECT_EQ(a.tracked[2], nullptr);
    // The first tower aims only upward: the level target goes to the
    // second, the one above to the first.
    EXPECT_EQ(a.towers[1]->getGun()->getTarget(), ahead);
    EXPECT_EQ(a.towers[0]->getGun()->getTarget(), above);
    EXPECT_TRUE(a.towers[0]->getGun()->trigger);
    EXPECT_TRUE(a.towers[1]->getGun()->trigger);

    // The other way round: the one above first still takes the first tower.
    JGameObject* swapped[4] = {above, ahead, nullptr, nullptr};
    a.setTrackedObjects(swapped);
    a.updateTowerTargets();
    EXPECT_EQ(a.towers[0]->getGun()->getTarget(), above);
    EXPECT_EQ(a.towers[1]->getGun()->getTarget(), ahead);

    // Nothing tracked: the towers that are not current lose their targets;
    // the current one fires on the tower-fire request.
    a.setTrackedObjects(nullptr);
    a.getPilot()->towerFire = true;
    a.updateTowerTargets();
    EXPECT_EQ(a.towers[1]->getGun()->getTarget(), nullptr);
    EXPECT_EQ(a.towers[0]->getGun()->getTarget(), above);
    EXPECT_TRUE(a.towers[0]->getGun()->trigger);
    EXPECT_FALSE(a.towers[1]->getGun()->trigger);
}

TEST_F(AircraftFixture, AReleaseThroughTheSightLowersTheStockAndIsTracked)
{
    JAircraft& player = *build("testplane", true);
    player.setVisible(true);
    player.position = {0, 150, 0};
    player.velocity = {0, 0, 100};
    EXPECT_EQ(player.getTrackedWeapon(), nullptr);
    ASSERT_TRUE(player.selectWeapon(OrdnanceKind::Bomb));
    ASSERT_EQ(player.sights.size(), 3u);
    player.updateOrdnanceRelease(true, 0.1f);
    ASSERT_EQ(player.currentSight, 0);
    ASSERT_TRUE(sight(player, 0).launchRequest);
    // An aircraft not yet born updates nothing under it: the sight on its own.
    frames(1);
    sight(player, 0).update();
    EXPECT_FALSE(sight(player, 0).launchRequest);
    EXPECT_EQ(sight(player, 0).launchCount, 1);
    EXPECT_EQ(player.counts[1], 3);
    ASSERT_NE(sight(player, 0).lastOrdnance, nullptr);
    JWeapon2& bomb = *sight(player, 0).lastOrdnance;
    EXPECT_NE(dynamic_cast<JBomb*>(&bomb), nullptr);
    EXPECT_EQ(bomb.launcher, &player);
    // It leaves with the aircraft's velocity, not its nose direction.
    EXPECT_EQ(bomb.velocity, (Brak::CVector3<float>{0, 0, 100}));
    EXPECT_EQ(player.getTrackedWeapon(), &bomb);
    EXPECT_EQ(world.recorded.weaponsFired.size(), 1u);

    // A computer aircraft releases without using its stock.
    JAircraft& other = *build("testplane");
    other.setVisible(true);
    ASSERT_TRUE(other.selectWeapon(OrdnanceKind::Rocket));
    other.updateOrdnanceRelease(true, 0.1f);
    frames(1);
    sight(other, 0).update();
    EXPECT_EQ(sight(other, 0).launchCount, 1);
    EXPECT_NE(dynamic_cast<JRocket*>(sight(other, 0).lastOrdnance.get()), nullptr);
    EXPECT_EQ(other.counts[2], 3);
}

} // namespace
