// The player control's cameras: the rig around the player's aircraft, the
// mode table, the per-step pull-back, look and zoom, and the scripted
// cameras.
#include "game/mission/control/ControlFixture.h"

#include "game/mission/camera/CameraValues.h"
#include "game/mission/camera/Viewer.h"
#include "engine/render/camera/NavController.h"
#include "game/support/FakeTerrain.h"
#include "game/objects/weapons/Ordnance.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/Viewport.h"

#include <cmath>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JCamera;

namespace controltest {
namespace {

// Single precision, like the camera's own values, so that EXPECT_FLOAT_EQ against kPi / 4 compares
// floats with floats.
constexpr float kPi = 3.14159265f;

// Compares cell by cell with EXPECT rather than ASSERT, so one wrong matrix reports each differing
// cell. A tolerance of 0 demands exact equality, which the tests use where a saved matrix is put
// back or must stay untouched.
void expectMatrix(const CMatrix& actual, const CMatrix& expected, float tolerance = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

// Adds to the control's world what the camera code reads: flat or shaped ground, a HUD viewport
// and an aircraft with the rig built around it. The tests either drive the rig directly with
// tick() and applyCameraMode(), or run whole frames.
class GameControlCameraTest : public ControlFixture {
protected:
    void SetUp() override
    {
        // The base comes first because it sets up the world. The shake, movie and target values
        // are static members of JGameControl and outlive a single control, so they are reset for
        // each test.
        ControlFixture::SetUp();
        JGameControl::resetCameraValues();
    }
    void TearDown() override
    {
        // The rig goes while the control still exists, because the base's TearDown drops the
        // control. A test that never made one has nothing to release.
        if (control)
            control->releaseCameraRig();
        ControlFixture::TearDown();
    }
    // The cast gives the engine's viewport type, whose getCamera() tells which camera the main
    // picture shows.
    Brak::JViewport& mainViewport() { return static_cast<Brak::JViewport&>(*flight.viewport); }
    // The control with its rig around the player's aircraft, high above the
    // flat ground.
    JAircraft* rigged(const std::string& type = "testplane")
    {
        // The control must exist before player() runs, since player() hands the aircraft over only
        // when there is a control to take it.
        make();
        JAircraft* a = player(type);
        // Position and scene transform are set separately here. They must agree, because the tests
        // compute expected places from both the position and the world matrix.
        a->position = {0.0f, 1000.0f, 0.0f};
        a->setTransform(CMatrix::createTranslation(a->position));
        mission.user = a;
        // Handed over before the rig is built, so that the build itself puts the extra camera on
        // the HUD's viewport. The opposite order is tested with the bomb impact.
        control->setViewport(hudViewport.get());
        control->buildCameraRig(a);
        return a;
    }
    // Setting a mode records the request, and applying it puts the camera on the viewport. Calling
    // both here saves a test from running a frame in between.
    void apply(int mode)
    {
        control->setCameraMode(mode);
        control->applyCameraMode();
    }

    // Tests replace its height function to shape the ground and read its count of batch clears.
    gametest::FakeTerrain terrain;
    CRefPtr<Brak::JViewport> hudViewport{new Brak::JViewport()};
};

// Checks the rig straight after buildCameraRig(), with no tick in between, and then what
// releaseCameraRig() gives back to the aircraft's own cameras.
TEST_F(GameControlCameraTest, RigBuildHangsTheCamerasOnTheAircraftAndReleaseRestoresThem)
{
    JAircraft* a = rigged();
    JGameControl& c = *control;
    // The indices checked below split the six: 0 to 4 are the cockpit cameras and 5 is the extra
    // camera for the HUD.
    ASSERT_EQ(a->cameras.size(), 6u);
    EXPECT_EQ(c.getRigGroup()->getParent(), a);
    EXPECT_EQ(c.getRigCamera(), a->cockpitCamera.get());
    EXPECT_EQ(c.getRigCamera()->getParent(), c.getRigGroup());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c.getCockpitCamera(i), a->cameras[std::size_t(i)].get()) << i;
    // Cockpit cameras 3 and 4 follow shake x their own transform (the
    // aircraft folded camera 4's placement into its parent).
    const CMatrix saved4 = CMatrix::identity();
    EXPECT_TRUE(c.getCockpitCamera(4)->getTransformSlot().isConnected());
    expectMatrix(c.getCockpitCamera(4)->getTransformSlot().get()->getValue(), saved4);
    EXPECT_TRUE(c.getCockpitCamera(3)->getTransformSlot().isConnected());
    EXPECT_EQ(c.getExtraCamera(), a->cameras[5].get());
    EXPECT_EQ(hudViewport->getCamera(), a->cameras[5].get());
    Brak::JOrbitController* orbit = c.getOrbit();
    ASSERT_NE(orbit, nullptr);
    // The bound depends on the aircraft's size: the radius of its parts plus half a unit keeps the
    // orbiting camera outside the model.
    EXPECT_FLOAT_EQ(orbit->zoomBound, a->getPartsRadius() + 0.5f);
    EXPECT_EQ(orbit->offset, CVector3<float>(0.0f, 0.0f, -30.0f));
    EXPECT_FALSE(orbit->pitchOn);
    EXPECT_FALSE(orbit->rollOn);
    EXPECT_FLOAT_EQ(orbit->getSensitivity(), 5.0f);
    ASSERT_NE(JGameControl::getMovieValue(), nullptr);
    EXPECT_EQ(JGameControl::getMovieValue()->getTarget(), a);
    EXPECT_EQ(mainViewport().getCamera(), c.getRigCamera());
    EXPECT_EQ(c.getRigTransform(), c.getChaseTransform());
    ASSERT_NE(c.getFollowCamera(), nullptr);
    EXPECT_FLOAT_EQ(*c.getFollowCamera()->getFOV(), kPi / 4.0f);
    EXPECT_FLOAT_EQ(*c.getFollowCamera()->getNearPlane(), 0.5f);
    // Unlike the rig camera, the follow camera hangs in the mission's world group, so the
    // aircraft's motion does not carry it along.
    EXPECT_EQ(c.getFollowCamera()->getParent(), mission.world.group());
    EXPECT_EQ(c.getUserAircraft(), a);

    // Both pointers are taken before the release, so that the aircraft's cameras can be examined
    // after the control has let go of them.
    JCamera* c3 = c.getCockpitCamera(3);
    JCamera* c4 = c.getCockpitCamera(4);
    c.releaseCameraRig();
    EXPECT_FALSE(c4->getTransformSlot().isConnected());
    // With the slots disconnected, the plain matrices must be back bit for bit: identity for
    // camera 4 and the shift by 3 along x for camera 3.
    expectMatrix(c4->getTransformSlot().getValueOr(CMatrix::identity()), saved4, 0.0f);
    expectMatrix(c3->getTransformSlot().getValueOr(CMatrix::identity()), CMatrix::createTranslation({3, 0, 0}), 0.0f);
    EXPECT_EQ(JGameControl::getMovieValue(), nullptr);
    // A listener left behind on the aircraft would still refer to the control after the rig is
    // gone.
    EXPECT_EQ(a->getDestroyListeners().size(), 0u);
}

// Each row requests a mode and checks what changes at once, then applies it and checks what had to
// wait.
TEST_F(GameControlCameraTest, ModeTableTakesEffectAtTheNextApply)
{
    JAircraft* a = rigged();
    JGameControl& c = *control;
    struct CRow {
        int mode;
        JCamera* camera;
        bool visible;
        Brak::JAbstractValue<CMatrix>* rig;
    };
    // No row repeats the mode before it, or the check that the applied mode still lags would fail.
    // The tower row stands last because the checks after the loop need mode 3 in place. A null rig
    // means that the rig transform is not checked for that mode.
    const std::vector<CRow> rows = {
        {0, c.getCockpitCamera(4), false, JGameControl::getShakeValue()},
        {1, c.getRigCamera(), true, c.getOrbitTransform()},
        {2, c.getRigCamera(), true, c.getChaseTransform()},
        {4, c.getRigCamera(), true, c.getSideTransform()},
        {5, c.getCockpitCamera(3), false, nullptr},
        {6, c.getScriptCamera(), true, nullptr},
        {3, a->getCurrentTower()->getCamera(), true, nullptr},
    };
    for (const CRow& row : rows) {
        // Taken per row, so that the check at the end proves exactly one batch clear per applied
        // mode, and none skipped or doubled.
        const int clears = terrain.batchClears;
        c.setCameraMode(row.mode);
        EXPECT_EQ(c.getCameraMode(), row.mode);
        EXPECT_NE(c.getAppliedMode(), cameraModeFrom(row.mode)) << "waits for the frame";
        // The model's visibility follows the request itself, so this is checked before the apply.
        // Modes 0 and 5, seen from the cockpit, hide the model.
        EXPECT_EQ(a->model->isVisible(), row.visible) << row.mode;
        c.applyCameraMode();
        EXPECT_EQ(c.getAppliedMode(), cameraModeFrom(row.mode));
        EXPECT_EQ(mainViewport().getCamera(), row.camera) << row.mode;
        if (row.rig) {
            EXPECT_EQ(c.getRigTransform(), row.rig) << row.mode;
        }
        EXPECT_EQ(terrain.batchClears, clears + 1) << row.mode;
    }
    // The tower camera shakes; a second request of 3 switches towers.
    EXPECT_EQ(a->getCurrentTower()->getCamera()->getTransformSlot().get(), JGameControl::getShakeValue());
    // The synthetic aircraft has two towers, so asking for the mode already set must give a
    // different index.
    const int tower = a->getCurrentTowerIndex();
    c.setCameraMode(3);
    EXPECT_NE(a->getCurrentTowerIndex(), tower);
    // 8 changes no camera; 7 is refused without a weapon in flight.
    JCamera* before = mainViewport().getCamera();
    // Mode 8 is stored but leaves the viewport alone. The refused 7 then leaves that 8 standing as
    // the current mode.
    apply(8);
    EXPECT_EQ(mainViewport().getCamera(), before);
    apply(7);
    EXPECT_EQ(c.getCameraMode(), 8);
}

// A model with fewer camera points: the modes of the missing ones keep the
// view on a camera of the rig rather than leaving none.
TEST_F(GameControlCameraTest, ModesWithoutTheirCameraKeepAView)
{
    // The steps of rigged() are spelled out here because the aircraft needs a model with three
    // camera points instead of the usual one.
    make();
    JAircraft* a = build("testplane", true, model({}, 3));
    a->lifeState = LifeState::Active;
    control->setUserAircraft(a);
    mission.user = a;
    control->buildCameraRig(a);
    ASSERT_EQ(control->getCockpitCamera(4), nullptr);
    // Mode 0 wants cockpit camera 4, which is missing, and falls back to the rig camera. Mode 2
    // uses the rig camera anyway.
    for (int mode : {0, 2}) {
        apply(mode);
        EXPECT_EQ(control->getAppliedMode(), cameraModeFrom(mode));
        EXPECT_EQ(mainViewport().getCamera(), control->getRigCamera()) << mode;
    }
}

// Reads the pull-back from the z translation of the rig camera's own matrix, then the zoom from
// its field of view and near plane.
TEST_F(GameControlCameraTest, PullBackNearTheGroundAndZoomLimits)
{
    JAircraft* a = rigged();
    JGameControl& c = *control;
    apply(2);
    const CMatrix T = c.getRigTransform()->getValue();
    // The world height of the chase position. Matrices multiply row vectors, so the rig's
    // transform stands on the left and the y translation is _42.
    const float py = (T * a->getWorldMatrix())._42;
    // The pull is what is missing to a clearance of 15. At 5 above the ground it is 15 - 5 = 10,
    // and at 15 or 100 it is 0.
    for (const auto& [above, pull] : {std::pair{15.0f, 0.0f}, std::pair{5.0f, 10.0f}, std::pair{100.0f, 0.0f}}) {
        // The init capture copies the structured binding, which a lambda could not capture by name
        // before C++20. Flat ground at py - above gives exactly the wanted clearance.
        terrain.height = [py, above = above](float, float) { return py - above; };
        c.tick(0);
        EXPECT_NEAR(c.getRigCamera()->getTransformSlot().getValueOr(CMatrix::identity())._43, -pull, 1e-3f) << above;
    }
    // The flight's sequence value lifts it.
    flight.sequence = 4.0f;
    c.tick(0);
    EXPECT_NEAR(c.getRigCamera()->getTransformSlot().getValueOr(CMatrix::identity())._43, -4.0f, 1e-3f);
    // Ghost mode: no pull-back at all.
    getCheatEntry(CheatGhostMode).on = 1;
    c.tick(0);
    expectMatrix(c.getRigCamera()->getTransformSlot().getValueOr(CMatrix::identity()), CMatrix::identity(), 0.0f);
    getCheatEntry(CheatGhostMode).on = 0;

    // Zoom in to 10 degrees, out to 45; the near plane keeps the view's bottom.
    c.setZoomIn(true);
    // 150 steps of 10 ms give 1.5 seconds, enough for the zoom to reach its end. The exact 1.0
    // shows that it stops there.
    for (int i = 0; i < 150; ++i)
        c.tick(10);
    EXPECT_FLOAT_EQ(c.getZoom(), 1.0f);
    EXPECT_NEAR(*c.getRigCamera()->getFOV(), 0.17453294f, 1e-6f);
    // The near plane moves so that near x tan(half the angle) stays the same. From 0.5 at 45
    // degrees this gives 0.5 x 0.4142 / 0.0875, about 2.37, at 10 degrees.
    EXPECT_NEAR(*c.getRigCamera()->getNearPlane(), 0.5f * std::tan(0.3926991f) / std::tan(0.08726647f), 1e-4f);
    c.setZoomIn(false);
    for (int i = 0; i < 150; ++i)
        c.tick(10);
    EXPECT_FLOAT_EQ(c.getZoom(), 0.0f);
    EXPECT_NEAR(*c.getRigCamera()->getFOV(), 0.7853982f, 1e-6f);
    EXPECT_NEAR(*c.getRigCamera()->getNearPlane(), 0.5f, 1e-6f);
}

// On a slope the ground under the camera differs from that under the aircraft, so the avoidance
// has to turn or lift the rig. The test first rules out NaN and infinity, then checks a point
// below the view's axis.
TEST_F(GameControlCameraTest, GroundAvoidanceOverARampKeepsEverythingFinite)
{
    JAircraft* a = rigged();
    JGameControl& c = *control;
    apply(2);
    // A ramp rising along x through the aircraft's height.
    terrain.height = [](float x, float) { return 990.0f + x * 0.5f; };
    c.tick(10);
    const CMatrix rig = c.getRigGroup()->getTransformSlot().getValueOr(CMatrix::identity());
    // ASSERT stops the test at the first bad cell, as a NaN would make the geometry below
    // meaningless.
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            ASSERT_TRUE(std::isfinite(rig.m[r][col]));
    // The near plane's bottom edge ends on or above the ground.
    const CMatrix cam = c.getRigCamera()->getWorldMatrix();
    // Row 4 of the world matrix holds the camera's place and row 3 its viewing direction.
    const CVector3<float> eye(cam._41, cam._42, cam._43);
    CVector3<float> v(cam._31, cam._32, cam._33);
    v.normalize();
    // Straight down with its part along the view removed, which leaves the downward direction
    // within the picture. The dot product of (0, -1, 0) and v is -v.y.
    CVector3<float> u = CVector3<float>(0.0f, -1.0f, 0.0f) - v * (-v.y);
    u.normalize();
    const float n = 1.0f;
    const CVector3<float> p = eye + v * n + u * (n / std::cos(kPi / 8.0f));
    // The ground is read under the point itself, because on the ramp it differs from the height
    // under the eye. The wanted clearance is 5, with 0.05 left for rounding.
    EXPECT_GE(p.y, terrain.getHeight(p.x, p.z) + 5.0f - 0.05f);
    (void)a;
}

// Follows a target camera from its refusal under the lock, through mode 10, back to the mode
// before it.
TEST_F(GameControlCameraTest, TargetCameraShowsTenAndReturnsWhenFinished)
{
    JAircraft* a = rigged();
    JGameControl& c = *control;
    apply(2);
    CRefPtr<gametest::FakeAircraft> other(new gametest::FakeAircraft());
    other->position = {0.0f, 1000.0f, 500.0f};
    std::vector<std::pair<int, int>> changes;
    CHookToken token = c.onCameraModeChanged.hook([&](int mode, int old) { changes.emplace_back(mode, old); });

    // The same call is made twice, and only the lock differs, so the lock alone explains the first
    // refusal.
    controlMemory().cameraLock = 100;
    c.setTargetCamera(other.get(), 3, 200.0f, 100.0f);
    EXPECT_EQ(c.getCameraMode(), 2) << "refused while locked";
    controlMemory().cameraLock = 0;
    c.setTargetCamera(other.get(), 3, 200.0f, 100.0f);
    EXPECT_EQ(c.getCameraMode(), 10);
    // The argument 3 counts seconds and the timer holds milliseconds.
    EXPECT_EQ(c.getCameraTimer(), 3000);
    EXPECT_EQ(changes.back(), std::make_pair(10, 2));
    c.applyCameraMode();
    EXPECT_EQ(mainViewport().getCamera(), c.getScriptCamera());
    EXPECT_EQ(JGameControl::getTargetValue()->getTarget(), other.get());

    // The value jumps once: the view goes back to the mode before.
    other->position.z += 1000.0f;
    // The engine clock moves on before the value is read again, and that read is what notices the
    // move of 1000 units as a jump.
    Brak::advanceClock(16);
    JGameControl::getTargetValue()->getValue();
    ASSERT_EQ(JGameControl::getTargetValue()->jumpCount, 1);
    // Only 10 of the 3000 ms have passed, so the return to mode 2 comes from the jump and not from
    // the timer.
    frame(10);
    EXPECT_EQ(c.getCameraMode(), 2);
    EXPECT_EQ(c.getCameraTimer(), 0);
    (void)a;
}

// Listeners hear of mode 9 before it is stored. A second point while mode 9 runs changes the
// argument but neither the mode nor the picture.
TEST_F(GameControlCameraTest, PointCameraRaisesBeforeStoringAndUpdatesOnlyTheArgumentAgain)
{
    rigged();
    JGameControl& c = *control;
    apply(1);
    std::vector<std::pair<int, int>> seen;
    // Stores the announced mode beside the one getCameraMode() gives at that moment, which is the
    // only way to see the order of raising and storing.
    CHookToken token = c.onCameraModeChanged.hook([&](int mode, int) { seen.emplace_back(mode, c.getCameraMode()); });
    c.setPointCamera({0.0f, 0.0f, 300.0f}, 4, 300.0f, 0.78f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(9, 1)) << "raised while the old mode is stored";
    EXPECT_EQ(c.getCameraMode(), 9);
    EXPECT_EQ(c.getLastNormalMode(), CameraMode::Orbit);
    EXPECT_EQ(c.getCameraTimer(), 4000);
    // The viewport already shows the script camera although no applyCameraMode() has run since the
    // call.
    EXPECT_EQ(mainViewport().getCamera(), c.getScriptCamera());
    // The camera looks at the point from 300 away, at least 10 above ground.
    const CMatrix m = c.getScriptCamera()->getTransformSlot().get()->getValue();
    const CVector3<float> q(m._41, m._42, m._43);
    EXPECT_NEAR((CVector3<float>(0.0f, 0.0f, 300.0f) - q).getLength(), 300.0f, 0.5f);
    EXPECT_GE(q.y, 10.0f);

    // The point lies 600 units further on, so an exactly unchanged matrix proves that the new
    // place was ignored while the argument went from 4 to 7.
    c.setPointCamera({0.0f, 0.0f, 900.0f}, 7, 300.0f, 0.78f);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(c.getScriptArgument(), 7);
    expectMatrix(c.getScriptCamera()->getTransformSlot().get()->getValue(), m, 0.0f);
}

TEST_F(GameControlCameraTest, ShakeAndRespawn)
{
    JAircraft* a = rigged();
    JGameControl& c = *control;
    c.shakeCamera(0.5f);
    // The factor is 10 degrees in radians, so a strength of 0.5 gives 5 degrees.
    EXPECT_FLOAT_EQ(JGameControl::getShakeValue()->intensity, 0.5f * 0.17453292f);
    // The shake starts at the engine clock's time and not at the world's game time.
    EXPECT_EQ(JGameControl::getShakeValue()->startStamp, int(Brak::getClock().getTime()));

    // A new user aircraft takes the rig once the old one is no longer active.
    JAircraft* next = player();
    mission.user = next;
    c.tick(10);
    EXPECT_EQ(c.getRigAircraft(), a);
    a->lifeState = LifeState::Disabled;
    c.tick(10);
    EXPECT_EQ(c.getRigAircraft(), next);
    EXPECT_EQ(c.getRigGroup()->getParent(), next);
}

// The look in the cockpit turns the camera toward the target's targeted
// part when the player's aim holds one, else toward the target itself.
TEST_F(GameControlCameraTest, LookTurnsToTheTargetedPartElseTheTarget)
{
    JAircraft* a = rigged();
    JGameControl& c = *control;
    // Mode 0 looks through cockpit camera 4, whose world matrix is measured below.
    apply(0);
    JAircraft* g = build("quad");
    g->lifeState = LifeState::Active;
    g->position = {0.0f, 1000.0f, 500.0f};
    g->setTransform(CMatrix::createTranslation(g->position));
    // The part's node is a group of its own, placed 300 units beside the target. Seen from the
    // origin the two lie about 31 degrees apart, so looking at the wrong one fails clearly.
    CRefPtr<Brak::JGroup> wing(new Brak::JGroup(CMatrix::createTranslation({300.0f, 1000.0f, 500.0f})));
    CRefPtr<JGameObject::JSubObject> part(new JGameObject::JSubObject());
    part->node = wing.get();
    struct Case {
        JGameObject::JSubObject* part;
        CVector3<float> aim;
    } const cases[] = {{part.get(), {300.0f, 1000.0f, 500.0f}}, {nullptr, g->position}, {part.get(), {300.0f, 1000.0f, 500.0f}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.part ? "the part" : "the target");
        a->setTargetPart(g, k.part);
        // 10 seconds of ticks let the gradual turn settle before the direction is measured.
        for (int i = 0; i < 200; ++i)
            c.tick(50);
        const CMatrix m = c.getCockpitCamera(4)->getWorldMatrix();
        CVector3<float> view(m._31, m._32, m._33);
        CVector3<float> toAim = k.aim - CVector3<float>(m._41, m._42, m._43);
        view.normalize();
        toAim.normalize();
        // The dot product of unit vectors is the cosine of the angle between them. Above 0.9999
        // means less than about 0.8 degrees off.
        EXPECT_GT(view.x * toAim.x + view.y * toAim.y + view.z * toAim.z, 0.9999f);
    }
}

// The HUD's extra camera looks straight down on the aircraft's predicted
// bomb impact, 200 units above it at its quarter-turn field of view, with
// the aircraft's heading up the picture.
TEST_F(GameControlCameraTest, ExtraCameraLooksDownOnTheBombImpact)
{
    JAircraft* a = rigged();
    // The speed is 100, so the heading is (0.6, 0, 0.8), the numbers expected of the picture's up
    // direction below.
    a->velocity = {60.0f, 0.0f, 80.0f};
    // Time moves by a frame before the update, and the impact expected is computed from the
    // position and velocity the aircraft has after it.
    world.timeMs += world.frameMs;
    a->update();
    const CVector3<float> q = predictBombImpact(a->velocity, a->position);
    // The impact must lie well away from the origin, or a camera hung straight over the aircraft
    // could pass too.
    ASSERT_GT(std::hypot(q.x, q.z), 100.0f);
    control->applyCameraMode();
    const CMatrix m = control->getExtraCamera()->getWorldMatrix();
    EXPECT_NEAR(m._41, q.x, 1e-2f);
    // At a quarter turn half the angle is 45 degrees, whose tangent is 1, so the height above the
    // impact is 200.
    EXPECT_NEAR(m._42, q.y + 200.0f / std::tan(*control->getExtraCamera()->getFOV() * 0.5f), 1e-2f);
    EXPECT_NEAR(m._43, q.z, 1e-2f);
    // Looking down, the flight's direction up the picture.
    EXPECT_NEAR(m._32, -1.0f, 1e-5f);
    EXPECT_NEAR(m._21, 0.6f, 1e-4f);
    EXPECT_NEAR(m._23, 0.8f, 1e-4f);
    // The HUD, built after the rig, hands over its viewport: it shows the
    // same camera.
    CRefPtr<Brak::JViewport> later(new Brak::JViewport());
    // No applyCameraMode() follows, so setViewport() itself must put the extra camera on the new
    // viewport.
    control->setViewport(later.get());
    EXPECT_EQ(later->getCamera(), control->getExtraCamera());
}

// Each step runs a frame to read the keys and then applyCameraMode() to move the viewer's matrix,
// whose z translation is the measure.
TEST_F(GameControlCameraTest, ViewerMovesByASmallOrBigStepPerNewPress)
{
    make();
    Brak::getProgramGlobals().viewerEnable = true;
    CRefPtr<JCamera> camera(new JCamera(0.5f, 1.0f, 1000.0f));
    CRefPtr<Brak::JValue<CMatrix>> matrix(new Brak::JValue<CMatrix>(CMatrix::identity()));
    CRefPtr<Brak::JNavController> navigation(new Brak::JNavController());
    // The record lives on the test's stack and setViewer() is given its address, so it is
    // withdrawn at the end of the test.
    CViewerRecord viewer{camera.get(), matrix.get(), navigation.get()};
    setViewer(&viewer);
    auto z = [&] { return matrix->getValue()._43; };

    key(SDL_SCANCODE_UP, true);
    frame(10);
    control->applyCameraMode();
    EXPECT_FLOAT_EQ(z(), 50.0f);
    frame(10);
    control->applyCameraMode();
    EXPECT_FLOAT_EQ(z(), 50.0f) << "held, not pressed again";
    key(SDL_SCANCODE_UP, false);
    // Shift gets a frame of its own, so it is already held when the new press of Up is read. The
    // step is then 500 instead of 50, from 50 to 550.
    key(SDL_SCANCODE_LSHIFT, true);
    frame(10);
    control->applyCameraMode();
    key(SDL_SCANCODE_UP, true);
    frame(10);
    control->applyCameraMode();
    EXPECT_FLOAT_EQ(z(), 550.0f);
    // The camera began with 0.5, so the applied step of 12 shows: 12 x 10 degrees is 120 degrees,
    // about 2.094 in radians.
    EXPECT_NEAR(*camera->getFOV(), 12 * 10 * 0.017453292f, 1e-6f);
    // No camera mode while the viewer is on.
    control->setCameraMode(0);
    // Still the mode the control was constructed with.
    EXPECT_EQ(control->getCameraMode(), 2);
    setViewer(nullptr);
}

} // namespace
} // namespace controltest
