// The flight camera values against hand-computed matrices.
#include "game/mission/camera/CameraValues.h"
#include "game/mission/flight/SimManager.h"

#include "game/support/FakeAircraft.h"
#include "game/support/FakeMission.h"
#include "game/support/FakeTerrain.h"
#include "game/support/ManualGameClock.h"

#include "engine/core/values/Clock.h"

#include <gtest/gtest.h>

#include <cmath>

using Brak::CMatrix;
using Brak::CQuaternion;
using Brak::CRefPtr;
using Brak::CVector3;

namespace {

constexpr float kPi = 3.14159265f;

// Compares element by element so that a failure names its row and column. A tolerance of 0 demands
// equal elements, which the tests use where a matrix must be kept and not merely computed to
// nearly the same result.
void expectMatrix(const CMatrix& actual, const CMatrix& expected, float tolerance = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " column " << c;
}

// Catches both NaN and infinity, the usual result of normalising a vector of length zero.
bool finite(const CMatrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

CQuaternion<float> yawBy(float angle) { return CQuaternion<float>::createRotationAxis({0.0f, 1.0f, 0.0f}, angle); }

// Each frame puts the time-dependent values out of date.
void nextFrame() { Brak::advanceClock(16); }

// An object whose orientation and sway the test sets directly between ticks. Both start as
// identity, so a test that sets one of them sees that one alone.
class CSwaying : public IClientFT {
public:
    CQuaternion<float> getOrientation() override { return orientation; }
    CQuaternion<float> getSway() override { return sway; }
    CQuaternion<float> orientation = CQuaternion<float>::identity();
    CQuaternion<float> sway = CQuaternion<float>::identity();
};

// The declaration order matters: scope and clock take services by reference, so it must be built
// before them and destroyed after them. The terrain is flat at height 0 until a test replaces its
// function.
class CameraValuesTest : public ::testing::Test {
protected:
    gametest::FakeMission mission;
    CFlightServices services;
    CFlightScope scope{services};
    gametest::ManualGameClock clock{services};
    gametest::FakeTerrain terrain{[](float, float) { return 0.0f; }};
};

// Each tick moves the current rotation by a limited amount towards the sway. The slerp fraction
// 0.01 / s grows as the remaining difference shrinks, and once s is no more than 0.01 the sway is
// taken as it is.
TEST_F(CameraValuesTest, FloatingTransformSmoothsLargeSwayAndTakesSmallAtOnce)
{
    CSwaying plane;
    CRefPtr<JFloatingTransform> value(new JFloatingTransform(&plane, JFloatingTransform::FollowSway));
    plane.sway = yawBy(kPi * 0.5f);
    value->tick(10);
    // s = 0.5 sin(45 deg) = 0.354 > 0.01: a slerp by 0.01 / 0.354.
    const float s = 0.5f * std::sin(kPi * 0.25f);
    CQuaternion<float> expected;
    const CQuaternion<float> start = CQuaternion<float>::identity();
    // With s = 0.354 the fraction is about 0.028, so the first tick covers roughly 2.5 of the 90
    // degrees.
    D3DXQuaternionSlerp(&expected, &start, &plane.sway, 0.01f / s);
    EXPECT_NEAR(value->getCurrent().y, expected.y, 1e-6f);
    EXPECT_NEAR(value->getCurrent().w, expected.w, 1e-6f);
    int steps = 1;
    // Exact equality can end this loop because the last step copies the sway instead of
    // approaching it. The bound of 1000 keeps a value that never arrives from hanging the test.
    while (!(value->getCurrent() == plane.sway) && steps < 1000) {
        value->tick(10);
        ++steps;
    }
    EXPECT_GT(steps, 5);
    EXPECT_LT(steps, 1000);

    // A change below one step's worth is taken whole.
    const CQuaternion<float> small = yawBy(kPi * 0.5f + 0.01f);
    // The new sway is 0.01 rad further on, so s = 0.5 sin(0.005) = 0.0025, below 0.01, and a
    // single tick reaches it.
    plane.sway = small;
    value->tick(10);
    EXPECT_TRUE(value->getCurrent() == small);
    expectMatrix(value->getValue(), CMatrix::createRotationQuaternion(small));
}

TEST_F(CameraValuesTest, FloatingTransformCancelsOrientationAndTicksOnlyWhileValid)
{
    CSwaying plane;
    plane.orientation = yawBy(0.3f);
    CRefPtr<JFloatingTransform> value(new JFloatingTransform(&plane, JFloatingTransform::CancelOrientation));
    // Construction does not enter the value in the clock; the first getValue does.
    EXPECT_FALSE(clock.holds(value.get()));
    expectMatrix(value->getValue(), CMatrix::createRotationQuaternion(plane.orientation).getInverse());
    ASSERT_TRUE(clock.holds(value.get()));

    plane.orientation = yawBy(-0.7f);
    // The tick only has to leave the value out of date. The next getValue then reads the new
    // orientation of -0.7.
    clock.run(10);
    EXPECT_FALSE(value->isValid());
    expectMatrix(value->getValue(), CMatrix::createRotationQuaternion(plane.orientation).getInverse());

    // Dropping the reference must also take the value out of the clock's clients, as getValue had
    // entered it there.
    value = nullptr;
    EXPECT_TRUE(clock.clients.empty());
}

// The camera stands still while the target flies past and is placed ahead again only when the
// target is more than maxDistance away and still getting further. The approach from z = 0, which
// starts at exactly 200, must not count.
TEST_F(CameraValuesTest, MovieCameraJumpsOnlyWhenFarAndLeaving)
{
    CRefPtr<gametest::FakeAircraft> target(new gametest::FakeAircraft());
    target->direction = {0.0f, 0.0f, 1.0f};
    CRefPtr<JMovieCamValue> movie(new JMovieCamValue());
    movie->setTarget(target.get());
    // With no offset the camera sits exactly on its base, so the distances along z are plain
    // differences.
    movie->offset = {0.0f, 0.0f, 0.0f};
    movie->placeCamera(movie->maxDistance);
    // The target is at the origin and faces +z, so the base lands maxDistance, 200, ahead of it.
    EXPECT_FLOAT_EQ(movie->basePosition.z, 200.0f);

    std::vector<float> jumpsAt;
    for (float z = 0.0f; z <= 1000.0f; z += 10.0f) {
        target->position = {0.0f, 0.0f, z};
        nextFrame();
        const int before = movie->jumpCount;
        movie->getValue();
        if (movie->jumpCount != before)
            jumpsAt.push_back(z);
    }
    // Base 200: leaves 200 behind at 410 (new base 610), then at 820.
    EXPECT_EQ(jumpsAt, (std::vector<float>{410.0f, 820.0f}));
    // The second jump puts the base at 820 + 200. A third would need the target at 1230, past the
    // end of the loop.
    EXPECT_FLOAT_EQ(movie->basePosition.z, 1020.0f);
}

TEST_F(CameraValuesTest, MovieCameraStaysAboveGroundAndLooksAtTarget)
{
    terrain.height = [](float, float) { return 50.0f; };
    CRefPtr<gametest::FakeAircraft> target(new gametest::FakeAircraft());
    target->direction = {1.0f, 0.0f, 0.0f};
    CRefPtr<JMovieCamValue> movie(new JMovieCamValue());
    movie->setTarget(target.get());
    movie->placeCamera(100.0f);
    // Base (100, 0, 0) + offset (20, 0, 0), lifted to 50 + 10.
    const CMatrix& m = movie->getValue();
    EXPECT_FLOAT_EQ(m._41, 120.0f);
    EXPECT_FLOAT_EQ(m._42, 60.0f);
    EXPECT_FLOAT_EQ(m._43, 0.0f);
    // The view direction is target minus camera, (0, 0, 0) - (120, 60, 0), and it forms the third
    // row of the matrix.
    const CVector3<float> f = CVector3<float>(-120.0f, -60.0f, 0.0f).getNormalized();
    EXPECT_NEAR(m._31, f.x, 1e-5f);
    EXPECT_NEAR(m._32, f.y, 1e-5f);
    // The second row, the camera's up axis, must be perpendicular to the view direction.
    EXPECT_NEAR(m._21 * f.x + m._22 * f.y + m._23 * f.z, 0.0f, 1e-5f);
    EXPECT_NEAR(m._12, 0.0f, 1e-5f) << "x axis horizontal";

    // Straight above: a finite frame whose view points up.
    terrain.height = [](float, float) { return -1000.0f; };
    // The ground is now at -1000, so the height limit is far below and the camera stays at the
    // origin, directly under the target.
    movie->offset = {0.0f, 0.0f, 0.0f};
    movie->basePosition = {0.0f, 0.0f, 0.0f};
    // Against so large a previous distance the new one of 100 counts as approaching, so the camera
    // does not jump.
    movie->previousDistance = 1e9f;
    // The view direction is now parallel to the vertical, where a side axis taken as their cross
    // product would have length zero.
    target->position = {0.0f, 100.0f, 0.0f};
    nextFrame();
    const CMatrix& up = movie->getValue();
    EXPECT_TRUE(finite(up));
    EXPECT_NEAR(up._32, 1.0f, 1e-6f);

    // At the camera's own place the matrix stays as it was.
    const CMatrix before = up;
    target->position = {0.0f, 0.0f, 0.0f};
    nextFrame();
    // With target and camera in one place there is no direction to look in, so the last matrix has
    // to be kept exactly.
    expectMatrix(movie->getValue(), before, 0.0f);
}

TEST_F(CameraValuesTest, FollowCameraPullsBackOverFiveSeconds)
{
    CRefPtr<Brak::JCamera> camera(new Brak::JCamera(0.785f, 0.5f, 40000.0f));
    CRefPtr<gametest::FakeAircraft> bomb(new gametest::FakeAircraft());
    mission.world.group()->addChild(bomb.get());
    bomb->velocity = {0.0f, 0.0f, 10.0f};
    CRefPtr<JFollowCamValue> follow(new JFollowCamValue(camera.get()));
    follow->setTarget(bomb.get());
    // Setting the target hangs the camera under it, so the matrices checked below are relative to
    // the bomb.
    EXPECT_EQ(camera->getParent(), bomb.get());
    // Worked cases: at 2500 ms k = 0.5 squared = 0.25, giving 25 + 15 = 40. At 4000 ms k = 0.64,
    // giving 64 + 7.2 = 71.2. From 5000 ms on k stays at 1, so 9000 ms still gives 100.
    struct CCase {
        int ms;
        float dist;
    };
    // k = (t x 0.0002)^2, dist = 100 k + 20 (1 - k).
    for (const CCase c : {CCase{0, 20.0f}, CCase{2500, 40.0f}, CCase{4000, 71.2f}, CCase{5000, 100.0f},
                          CCase{9000, 100.0f}}) {
        // Two clocks are involved: the mission time sets the distance, while nextFrame steps the
        // engine clock so that getValue computes again.
        mission.world.timeMs = c.ms;
        nextFrame();
        const CMatrix& m = follow->getValue();
        EXPECT_EQ(follow->followedTime, c.ms);
        EXPECT_NEAR(m._41, 0.0f, 1e-4f) << c.ms;
        EXPECT_NEAR(m._42, 3.0f, 1e-4f) << c.ms;
        // The flight is along +z, so a negative z places the camera behind the bomb.
        EXPECT_NEAR(m._43, -c.dist, 1e-3f) << c.ms;
    }

    // Standing still: identity; turned onto the side axis: still finite.
    bomb->velocity = {0.0f, 0.0f, 0.0f};
    mission.world.timeMs += 10;
    nextFrame();
    // A velocity of zero gives no direction to normalise, so the result is the exact identity.
    expectMatrix(follow->getValue(), CMatrix::identity(), 0.0f);
    // This velocity lies along x, the side axis of the earlier flight along z. A cross product of
    // the two would vanish, so the side axis has to be found in another way.
    bomb->velocity = {5.0f, 0.0f, 0.0f};
    mission.world.timeMs += 10;
    nextFrame();
    EXPECT_TRUE(finite(follow->getValue()));
    // New side axis (0, 0, -1): translation 3 up, 100 back along x.
    EXPECT_NEAR(follow->getValue()._41, -100.0f, 1e-3f);
    EXPECT_NEAR(follow->getValue()._42, 3.0f, 1e-3f);
    EXPECT_NEAR(follow->getValue()._43, 0.0f, 1e-3f);

    // Disabled: dropped, the matrix kept, the camera back in the root group.
    const CMatrix kept = follow->getValue();
    bomb->lifeState = LifeState::Disabled;
    mission.world.timeMs += 10;
    nextFrame();
    // The life state is noticed while the value is being read, so this getValue must come before
    // the checks on the target and the camera's parent.
    expectMatrix(follow->getValue(), kept, 0.0f);
    EXPECT_EQ(follow->getTarget(), nullptr);
    EXPECT_EQ(camera->getParent(), mission.world.group());
}

TEST_F(CameraValuesTest, FollowCameraKeepsWorldPlaceWhenTargetGoes)
{
    CRefPtr<Brak::JCamera> camera(new Brak::JCamera(0.785f, 0.5f, 40000.0f));
    CRefPtr<gametest::FakeAircraft> bomb(new gametest::FakeAircraft());
    mission.world.group()->addChild(bomb.get());
    mission.world.group()->attachChild(*bomb);
    // The bomb is both turned and moved, so the camera's local and world matrices differ and a
    // mix-up of the two would show.
    bomb->setTransform(CMatrix::createRotationY(0.5f) * CMatrix::createTranslation({100.0f, 50.0f, -30.0f}));
    bomb->velocity = {0.0f, -3.0f, 10.0f};
    CRefPtr<JFollowCamValue> follow(new JFollowCamValue(camera.get()));
    camera->connectTransform(follow.get());
    follow->setTarget(bomb.get());
    mission.world.timeMs = 1200;
    nextFrame();
    // Taken as a copy while the camera still hangs under the bomb, for comparison after the move.
    const CMatrix world = camera->getWorldMatrix();
    // Called by hand in place of the target's real destruction; the bomb itself stays alive here.
    follow->onDestroy(bomb.get());
    EXPECT_EQ(camera->getParent(), mission.world.group());
    EXPECT_EQ(follow->getTarget(), nullptr);
    EXPECT_EQ(follow->idleTime, 0);
    // The parent has changed, so the camera's own transform must have taken over the bomb's part,
    // or the view would jump.
    expectMatrix(camera->getWorldMatrix(), world);
}

TEST_F(CameraValuesTest, TimerRotationTurnsWithGameTime)
{
    CRefPtr<JTimerRotationValue> value(new JTimerRotationValue({0.0f, 1.0f, 0.0f}, 0.1f));
    // The speed is 0.1 turns per second: 2500 ms make a quarter turn, 10000 ms a full one.
    for (const auto& [ms, angle] : {std::pair{0, 0.0f}, std::pair{2500, kPi * 0.5f}, std::pair{10000, 2.0f * kPi}}) {
        mission.world.timeMs = ms;
        nextFrame();
        expectMatrix(value->getValue(), CMatrix::createRotationY(angle));
    }
    // Paused: the engine clock runs on, game time does not.
    const CMatrix held = value->getValue();
    nextFrame();
    nextFrame();
    // The engine clock has moved by 32 ms while the mission time stood still, and the rotation
    // must not change at all.
    expectMatrix(value->getValue(), held, 0.0f);
}

TEST_F(CameraValuesTest, ShakeFadesToNothingInOneSecond)
{
    CRefPtr<JFadingNoiseValue> shake(new JFadingNoiseValue());
    // Before any shake the value must be exactly neutral, hence the tolerance of 0.
    EXPECT_NEAR(shake->getValue()._11, 1.0f, 0.0f);
    Brak::advanceClock(7);
    shake->shake(1.0f);
    // A strength of 1 is stored as 10 degrees in radians.
    EXPECT_FLOAT_EQ(shake->intensity, 0.17453292f);
    const int s = shake->startStamp;
    bool moved = false;
    // Steps of 13 ms run to about 1.5 s, so the loop covers the fading and also some time after
    // its end.
    for (int e = 0; e < 1500; e += 13) {
        Brak::advanceClock(13);
        const int now = int(Brak::getClock().getTime());
        const CMatrix& m = shake->getValue();
        // From 1000 ms after the start stamp the matrix must be the exact identity, not just a
        // very small rotation.
        if (now - s >= 1000)
            expectMatrix(m, CMatrix::identity(), 0.0f);
        else if (std::fabs(m._13) > 1e-3f || std::fabs(m._32) > 1e-3f)
            moved = true;
        // Never more than 10 degrees.
        EXPECT_LE(std::acos(std::clamp(m._33, -1.0f, 1.0f)), 0.17453292f * 1.5f);
    }
    // Without this check a value that never leaves the identity would pass the whole loop.
    EXPECT_TRUE(moved);
}

TEST_F(CameraValuesTest, ClonesCopyTheirFieldsAndSubscribe)
{
    CRefPtr<gametest::FakeAircraft> target(new gametest::FakeAircraft());
    target->direction = {0.0f, 0.0f, 1.0f};
    CRefPtr<JMovieCamValue> movie(new JMovieCamValue());
    movie->setTarget(target.get());
    movie->maxDistance = 321.0f;
    movie->flat = true;
    movie->placeCamera(50.0f);
    movie->jumpCount = 4;
    // Computes the matrix before cloning, so that the copy has a current one to take over.
    movie->getValue();
    CRefPtr<Brak::JSceneGraphObject> out;
    movie->clone(out, nullptr);
    auto* copy = dynamic_cast<JMovieCamValue*>(out.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getTarget(), target.get());
    EXPECT_EQ(copy->maxDistance, 321.0f);
    EXPECT_TRUE(copy->flat);
    EXPECT_EQ(copy->basePosition, movie->basePosition);
    // The jump count belongs to the single object: the source has 4, the copy starts again at 0.
    EXPECT_EQ(copy->jumpCount, 0);
    expectMatrix(copy->peekValue(), movie->peekValue(), 0.0f);
    // The copy has to register itself with the target, or it would not be told when the target
    // goes.
    EXPECT_EQ(target->getDestroyListeners().count(copy), 1u);

    CRefPtr<JFadingNoiseValue> shake(new JFadingNoiseValue());
    shake->startStamp = 1234;
    shake->intensity = 0.5f;
    CRefPtr<Brak::JSceneGraphObject> shakeOut;
    shake->clone(shakeOut, nullptr);
    auto* shakeCopy = dynamic_cast<JFadingNoiseValue*>(shakeOut.get());
    ASSERT_NE(shakeCopy, nullptr);
    EXPECT_EQ(shakeCopy->startStamp, 1234);
    // The start stamp is copied but the intensity is not, so the copy of a shaking value starts at
    // rest.
    EXPECT_EQ(shakeCopy->intensity, 0.0f);

    // Leaving: the destroyed target is dropped, the copy's matrix kept.
    copy->onDestroy(target.get());
    EXPECT_EQ(copy->getTarget(), nullptr);
    // Dropping the target also removes the copy from its listeners.
    EXPECT_EQ(target->getDestroyListeners().count(copy), 0u);
}

} // namespace
