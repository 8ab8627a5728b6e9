/*
 * Builds aircraft from a type record and a scene model and checks what set-up binds, then what
 * cloning, disabling, blasts and finishing do to the result. Most tests go through the fixture's
 * build, which returns an aircraft with its parts bound; others take the steps apart with create
 * or the constructor, followed by setUpParts. Audio volumes, weapon limits and the equipment table
 * are shared state outside the aircraft, so a test sets them before the step that reads them.
 * Effects on the player's controls are read back from the fixture's control object, which records
 * blasts and vibrations.
 */
#include "AircraftFixture.h"

#include "engine/render/particles/SmokeTrail.h"
#include "game/objects/sound/GameSound3D.h"

#include <cmath>

using namespace aircrafttest;
using Brak::CMatrix;

namespace {

// Reads the second factor of the sound's volume product, the one compared with the audio settings
// below, and not the whole product.
float ownVolume(const JGameSound3D& sound) { return sound.getVolumeProduct()->getSecond()->getValue(); }

TEST_F(AircraftFixture, TheSyntheticModelBindsEveryPart)
{
    // Set before build, because the sounds take their volume during set-up. This aircraft is not
    // the player's, so its engine sound is expected at 0.25 along with the other six.
    getAudioVolumes().Effects = 0.25f;
    Brak::CRefPtr<Brak::JScene> scene = model();
    JAircraft& a = *build("testplane", false, scene);
    // at throws on an unknown name, so a misspelt node fails the test instead of comparing as
    // null.
    auto node = [&](const char* name) { return scene->namedNodes.at(name).get(); };

    // Aileron1 and Aileron3: the search stops at the gap.
    ASSERT_EQ(a.ailerons.size(), 1u);
    EXPECT_EQ(a.ailerons[0].get(), node("Aileron1"));
    EXPECT_EQ(a.elevators.size(), 1u);
    EXPECT_EQ(a.rudders.size(), 1u);
    // Aileron, wing, fuselage, elevator, rudder, two blades, pilot.
    EXPECT_EQ(a.hitParts.size(), 8u);

    // Blades, discs and spinners aligned by number; no Propeller_2 or kolpak2.
    ASSERT_EQ(a.blades.size(), 2u);
    ASSERT_EQ(a.discs.size(), 2u);
    ASSERT_EQ(a.spinners.size(), 2u);
    EXPECT_EQ(a.discs[0].get(), node("Propeller_1"));
    // A missing disc leaves a null entry instead of closing the gap, so one index means the same
    // propeller in blades, discs and spinners. Code that walks these lists has to expect nulls.
    EXPECT_EQ(a.discs[1].get(), nullptr);
    EXPECT_EQ(a.spinners[0].get(), node("kolpak1"));
    EXPECT_EQ(a.spinners[1].get(), nullptr);

    // Two guns of "M4" under their nodes; four hardpoints.
    ASSERT_EQ(a.guns.size(), 2u);
    EXPECT_EQ(a.guns[0]->getItem(), findEquipmentItem("M4"));
    EXPECT_EQ(a.guns[1]->getParent(), node("Gun2"));
    ASSERT_EQ(a.hardpointNodes.size(), 4u);
    EXPECT_EQ(a.hardpointNodes[3].get(), node("Sight4"));

    // Undercarriage controllers for Shassi1 and Shassi3 only.
    EXPECT_NE(a.gearControllers[0], nullptr);
    EXPECT_EQ(a.gearControllers[0]->getAlphas().size(), 1u);
    // The undercarriage search goes on past a missing number and leaves a null slot, whereas the
    // aileron search ends at the first gap.
    EXPECT_EQ(a.gearControllers[1], nullptr);
    EXPECT_NE(a.gearControllers[2], nullptr);

    // Cameras 0-4, the chase camera as entry 5 under the game instance.
    ASSERT_EQ(a.cameras.size(), 6u);
    // The chase camera is appended after the model's own cameras, so its index depends on how many
    // the model has: 5 here, 3 for a model with three.
    EXPECT_EQ(a.cameras[5], a.chaseCamera);
    EXPECT_EQ(a.chaseCamera->getParent(), world.root.get());
    // The angles are in radians: 1.5707964 is 90 degrees, and below 1.3962634 is 80, 2.0943952 is
    // 120 and 0.7853982 is 45.
    EXPECT_EQ(*a.chaseCamera->getFOV(), 1.5707964f);
    EXPECT_EQ(*a.chaseCamera->getNearPlane(), 5.0f);
    EXPECT_EQ(*a.cameras[0]->getNearPlane(), 0.5f);
    EXPECT_EQ(*a.cameras[1]->getFarPlane(), 40000.0f);
    EXPECT_EQ(*a.cameras[0]->getFOV(), 0.5f);
    EXPECT_EQ(*a.cameras[2]->getFOV(), 1.3962634f);
    EXPECT_EQ(*a.cameras[3]->getFOV(), 2.0943952f);
    EXPECT_EQ(*a.cockpitCamera->getFOV(), 0.7853982f);
    // The fifth camera folded into its mount: mount at (0, 1, -5).
    const CMatrix mount = node("mount")->getTransformSlot().getValueOr(CMatrix::identity());
    EXPECT_EQ(mount._42, 1.0f);
    EXPECT_EQ(mount._43, -5.0f);
    // The fallback is deliberately not the identity. Its _43 is 0, the expected value, so an empty
    // slot would pass unnoticed.
    EXPECT_EQ(a.cameras[4]->getTransformSlot().getValueOr(at(9, 9, 9))._43, 0.0f);
    // The sound group at the fifth camera.
    const CMatrix group = a.soundGroup->getTransformSlot().getValueOr(CMatrix::identity());
    EXPECT_FLOAT_EQ(group._42, 1.0f);
    EXPECT_FLOAT_EQ(group._43, -5.0f);

    // Seven sounds under the group, hidden, the engine one ahead.
    ASSERT_EQ(a.soundGroup->getChildCount(), std::size_t(JAircraft::SoundCount));
    // The children of the group stand in the order of the sound indices, so child i and sounds[i]
    // must be the same object.
    for (int i = 0; i < JAircraft::SoundCount; ++i) {
        EXPECT_EQ(a.soundGroup->getChild(std::size_t(i)), a.sounds[std::size_t(i)].get());
        EXPECT_FALSE(a.sounds[std::size_t(i)]->isVisible());
        EXPECT_EQ(ownVolume(*a.sounds[std::size_t(i)]), 0.25f) << i;
    }
    EXPECT_EQ(a.sounds[JAircraft::Engine]->getTransformSlot().getValueOr(CMatrix::identity())._43, 1.0f);
    EXPECT_EQ(a.getBulletHitSound(), a.sounds[JAircraft::BulletImpact].get());

    // The radius from c1-c3, the trails, the contrail and wheel nodes.
    EXPECT_FLOAT_EQ(a.getPartsRadius(), 4.0f);
    ASSERT_NE(a.smokeTrails[1], nullptr);
    EXPECT_EQ(a.smokeTrails[0]->getSource(), node("smoke1"));
    EXPECT_EQ(a.smokeTrails[0]->getLifetime(), 3000);
    // The trail hangs under the world root although its source is a node of the model, so it is
    // not a descendant of the aircraft.
    EXPECT_EQ(a.smokeTrails[1]->getParent(), world.root.get());
    EXPECT_EQ(a.contrailNodes.size(), 3u);
    EXPECT_EQ(a.wheels[1].get(), node("wh2"));

    // Two towers at their nodes, the first current; the flash at 0.001.
    ASSERT_EQ(a.towers.size(), 2u);
    EXPECT_EQ(a.getCurrentTowerIndex(), 0);
    // A tower's parent is the scene itself and not the node that marks its place; the node's
    // position arrives through the transform checked next.
    EXPECT_EQ(a.towers[0]->getParent(), scene.get());
    EXPECT_EQ(a.towers[1]->getTransformSlot().getValueOr(CMatrix::identity())._43, -3.0f);
    ASSERT_NE(a.muzzleFlash, nullptr);
    EXPECT_EQ(a.muzzleFlash->getParent(), &a);
    // An unscaled flash would have 1 in _11, so 0.001 shows that set-up shrank it.
    EXPECT_EQ(a.muzzleFlash->getTransformSlot().getValueOr(CMatrix::identity())._11, 0.001f);

    // Counts and mass from the record; the marks.
    EXPECT_EQ(a.counts[1], 4);
    EXPECT_EQ(a.counts[2], 3);
    EXPECT_EQ(a.mass, 3000.0f);
    EXPECT_TRUE(a.flagA);
    EXPECT_TRUE(a.flagB);
    EXPECT_TRUE(a.isBomber());
}

TEST_F(AircraftFixture, ThePlayersEngineSoundAndHudFlags)
{
    getAudioVolumes().Engine = 0.5f;
    getAudioVolumes().Effects = 0.75f;
    JAircraft& player = *build("quad", true);
    EXPECT_EQ(ownVolume(*player.sounds[JAircraft::Engine]), 0.5f);
    EXPECT_EQ(ownVolume(*player.sounds[JAircraft::Wind]), 0.75f);
    // The flags come from a global getter and not from the aircraft, so they are read before a
    // second aircraft is built.
    EXPECT_TRUE(getAircraftHudFlags().bombs);
    EXPECT_FALSE(getAircraftHudFlags().rocketsOrTorpedoes);
    EXPECT_TRUE(getAircraftHudFlags().notBomber);
    // A computer aircraft's engine takes the effects volume.
    JAircraft& other = *build("quad");
    EXPECT_EQ(ownVolume(*other.sounds[JAircraft::Engine]), 0.75f);
}

TEST_F(AircraftFixture, MissingPartsBuildWithoutACrash)
{
    // Three cameras: the sound group at the origin, the chase camera fourth.
    JAircraft& three = *build("testplane", false, model({}, 3));
    ASSERT_EQ(three.cameras.size(), 4u);
    EXPECT_EQ(three.cameras[3], three.chaseCamera);
    EXPECT_EQ(three.soundGroup->getTransformSlot().getValueOr(at(1, 1, 1))._42, 0.0f);
    // No "high"/"low": level changes skip them.
    JAircraft& bare = *build("testplane", false, model({"high", "low", "tow_p2", "Pilot", "Sight2"}));
    // Level 2 would show the low model and level 3 would hide both, so the two calls reach for
    // both missing nodes.
    bare.setLodLevel(2);
    bare.setLodLevel(3);
    EXPECT_EQ(bare.towers.size(), 1u);
    // The missing second hardpoint keeps its place as null, so the later ones do not move down.
    EXPECT_EQ(bare.hardpointNodes[1].get(), nullptr);
    // One fewer than the eight of the full model, because the pilot is left out.
    EXPECT_EQ(bare.hitParts.size(), 7u);
    bare.disable();
    // Disabling an aircraft that was never made active leaves it NotBorn; an Active one becomes
    // Disabled, as a later test checks.
    EXPECT_EQ(bare.lifeState, LifeState::NotBorn);
}

TEST_F(AircraftFixture, SetUpErrorsNameWhatIsMissing)
{
    // The model's guns are looked up by name in this table, so emptying it makes set-up fail at
    // the first "M4".
    clearEquipmentTable();
    JAircraft* a = create("testplane");
    try {
        a->setUpParts(model().get());
        // FAIL records the failure and returns without throwing, so the catch below cannot swallow
        // it.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such equipment - \"M4\"");
    }
    CAircraftPilotRecord record;
    record.aircraftType = "Nothing";
    try {
        // The constructor itself throws on an unknown type, before any model is involved.
        JAircraft unknown(record, false);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown aircraft type \"Nothing\"");
    }
}

TEST_F(AircraftFixture, ConstructorStepsAndWeaponLimits)
{
    // One limit per ordnance kind, in the order of counts: -1 sets no limit, and another value
    // caps the type's count. For torpedoes min(3, 2) gives 2.
    world.limits = {-1, 0, -1, 2};
    ASSERT_EQ(loadText("big { " + entryKeys("sightCnt 0") + "}"), ""); // rockets 1, bombs 2, torpedoes 3
    CAircraftPilotRecord record;
    record.objectName = "Red 1";
    record.country = "germany";
    // Spelt unlike the table's "big" on purpose, since the lookup ignores case.
    record.aircraftType = "BIG";
    record.life = 2.5f;
    record.strength = 0.5f;
    record.visible = false;
    record.maintarget = true;
    record.scoreOType = 7;
    Brak::CRefPtr<JAircraft> a(new JAircraft(record, true));
    const JAircraftParameters& p = a->getParameters();
    EXPECT_EQ(p.counts[1], 0); // limit 0 below 2
    EXPECT_EQ(p.counts[2], 1); // -1: unchanged
    EXPECT_EQ(p.counts[3], 2); // 2 of 3
    // The limits change the aircraft's own copy of the parameters. The shared table keeps 3, or
    // the next aircraft of the type would start from reduced counts.
    EXPECT_EQ(findAircraftParameters("big")->counts[3], 3);
    // A score type other than 0 in the pilot record takes precedence over the type's own.
    EXPECT_EQ(a->scoreOType, 7);
    EXPECT_EQ(a->getName(), "Red 1");
    EXPECT_EQ(a->country, Country::Germany);
    EXPECT_EQ(a->life, 2.5f);
    EXPECT_EQ(a->maxLife, 2.5f);
    EXPECT_EQ(a->damageFactor, 0.5f);
    EXPECT_TRUE(a->maintarget);
    EXPECT_EQ(a->kind, ObjectKind::Aircraft);
    EXPECT_TRUE(a->isPlayer);
    EXPECT_TRUE(a->isUser);
    EXPECT_NE(dynamic_cast<JUserPilot*>(a->getPilot()), nullptr);
    EXPECT_EQ(a->lodDistances[0], 1000.0f);
    EXPECT_EQ(a->lodDistances[1], 4000.0f);
    EXPECT_EQ(a->lodDistances[2], 4000.0f);
    EXPECT_EQ(a->repairProgress, 1.0f);
    // No tower is current until set-up has created some.
    EXPECT_EQ(a->getCurrentTowerIndex(), -1);
    EXPECT_TRUE(a->gearAtRest);
    EXPECT_FALSE(a->isVisible());

    // A computer aircraft takes the type's score type and an autopilot;
    // "fighter" types are no bombers, and without a bomber category none is.
    record.scoreOType = 0;
    record.aircraftType = "quad";
    Brak::CRefPtr<JAircraft> b(new JAircraft(record, false));
    EXPECT_EQ(b->scoreOType, 1);
    EXPECT_EQ(dynamic_cast<JUserPilot*>(b->getPilot()), nullptr);
    EXPECT_FALSE(b->isBomber());
    setScoreTypeLookup(nullptr);
    record.aircraftType = "big";
    Brak::CRefPtr<JAircraft> c(new JAircraft(record, false));
    // The text for "big" has no setScoreOType, so its score type is 0. An absent bomber category
    // must not match that 0.
    EXPECT_FALSE(c->isBomber());
}

TEST_F(AircraftFixture, ACopyRebindsOnItsOwnModel)
{
    JAircraft& a = *build("testplane");
    Brak::CRefPtr<Brak::JSceneGraphObject> out;
    Brak::CloneMap map;
    a.clone(out, &map);
    Brak::CRefPtr<JAircraft> copy(dynamic_cast<JAircraft*>(out.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(&copy->getParameters(), &a.getParameters());
    // Cloning copies the record data but not the bound parts, which belong to the original's
    // model. The copy needs its own setUpParts call before it has guns or ailerons.
    EXPECT_TRUE(copy->guns.empty());
    EXPECT_FALSE(copy->isSetUp());
    EXPECT_EQ(copy->typeName, "testplane");
    // A second model, so that equal node names lead to different objects and a pointer left over
    // from the original would show.
    Brak::CRefPtr<Brak::JScene> own = model();
    world.root->addChild(copy.get());
    world.root->attachChild(*copy);
    copy->setUpParts(own.get());
    EXPECT_EQ(copy->ailerons[0].get(), own->namedNodes.at("Aileron1").get());
    EXPECT_NE(copy->ailerons[0], a.ailerons[0]);
    EXPECT_EQ(copy->guns.size(), 2u);
    copy->disable();
}

TEST_F(AircraftFixture, DisableReleasesThePartsAndDetachesTheChaseCamera)
{
    JAircraft& a = *build("testplane");
    // This reference keeps the camera alive after the aircraft drops its own, so that its parent
    // can still be read.
    Brak::CRefPtr<Brak::JCamera> chase = a.chaseCamera;
    JGameObject* objects[4] = {addAircraft({0, 0, 100}), nullptr, nullptr, nullptr};
    a.setTrackedObjects(objects);
    // Needed for the last check, because an aircraft still NotBorn would keep that state.
    a.lifeState = LifeState::Active;
    a.disable();
    EXPECT_EQ(chase->getParent(), nullptr);
    EXPECT_TRUE(a.guns.empty());
    EXPECT_TRUE(a.towers.empty());
    EXPECT_EQ(a.tracked[0], nullptr);
    EXPECT_EQ(a.gearControllers[0], nullptr);
    EXPECT_EQ(a.lifeState, LifeState::Disabled);
}

TEST_F(AircraftFixture, BlastsJoltOnlyThePlayer)
{
    JAircraft& player = *build("quad", true);
    JAircraft& other = *build("quad");
    player.life = -1.0f;
    other.life = -1.0f;
    // 25 units straight ahead of a blast of radius 10: 1 - 25 / 100.
    player.applyBlast(nullptr, {0, 0, 25}, 1.0f, 1.0f, 10.0f);
    ASSERT_EQ(control.blasts.size(), 1u);
    EXPECT_FLOAT_EQ(control.blasts[0][0], 0.0f);
    EXPECT_FLOAT_EQ(control.blasts[0][1], 1.0f);
    EXPECT_FLOAT_EQ(control.blasts[0][2], 0.75f);
    // Out of reach, or not the player.
    player.applyBlast(nullptr, {0, 0, 100}, 1.0f, 1.0f, 10.0f);
    // At 25 units this aircraft is well within reach, so not being the player is the one thing
    // that keeps it out.
    other.applyBlast(nullptr, {0, 0, 25}, 1.0f, 1.0f, 10.0f);
    EXPECT_EQ(control.blasts.size(), 1u);
}

TEST_F(AircraftFixture, FinishStopsGunsReleaseAndRumble)
{
    JAircraft& a = *build("testplane", true);
    a.setGunsFiring(true);
    a.finish();
    for (const auto& gun : a.guns)
        EXPECT_FALSE(gun->trigger);
    EXPECT_FALSE(a.muzzleFlash->isVisible());
    // Must be an ASSERT, since back on an empty list is undefined.
    ASSERT_FALSE(control.vibrations.empty());
    EXPECT_EQ(control.vibrations.back(), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(a.lifeState, LifeState::Finished);
}

} // namespace
