// The orbit controller over tables of mouse states.
#include "ControllerFixture.h"

#include "engine/core/values/Clock.h"
#include "engine/core/values/Value.h"
#include "engine/render/camera/OrbitController.h"

#include <cmath>

namespace {

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::JOrbitController;
using cameratest::mouseAt;
using cameratest::near;

// Every test gets its own controller, because googletest builds a new fixture object per test. The
// table tests also assign a new one for each row, so angles and offset from one row cannot leak
// into the next.
class Orbit : public cameratest::ControllerFixture {
protected:
    CRefPtr<JOrbitController> orbit{new JOrbitController};

    // Translation(offset) x R x Translation(target) from the given angles.
    static CMatrix expected(const JOrbitController& o, float yaw, float pitch, float roll)
    {
        // D3DX matrices act on row vectors, so the leftmost factor applies first: offset, then
        // roll about z, pitch about x, yaw about y, and last the move to the target. Changing the
        // order gives a different matrix as soon as two angles are non-zero.
        CMatrix rz, rx, ry;
        D3DXMatrixRotationZ(&rz, roll);
        D3DXMatrixRotationX(&rx, pitch);
        D3DXMatrixRotationY(&ry, yaw);
        return CMatrix::createTranslation(o.offset) * (rz * rx * ry) * CMatrix::createTranslation(o.target);
    }
};

TEST_F(Orbit, DefaultsAndTheValueFormula)
{
    EXPECT_EQ(orbit->offset.z, -1.0f);
    EXPECT_EQ(orbit->zoomBound, -1e8f);
    EXPECT_EQ(orbit->getSensitivity(), 1.0f);
    EXPECT_TRUE(orbit->yawOn && orbit->pitchOn && orbit->rollOn && orbit->zoomOn && orbit->panOn);

    // The camera code sets the members directly.
    orbit->yaw = 0.3f;
    orbit->pitch = -0.2f;
    orbit->roll = 0.1f;
    orbit->offset = {1.0f, 2.0f, -30.0f};
    orbit->target = {5.0f, -4.0f, 3.0f};
    // Equal current and previous states mean no pointer movement, so the frame leaves the members
    // as set and the result depends on them alone.
    const CMatrix value = frame(*orbit, mouseAt(0, 0), mouseAt(0, 0));
    EXPECT_TRUE(near(value, expected(*orbit, 0.3f, -0.2f, 0.1f)));
    CMatrix rz, rx, ry;
    D3DXMatrixRotationZ(&rz, 0.1f);
    D3DXMatrixRotationX(&rx, -0.2f);
    D3DXMatrixRotationY(&ry, 0.3f);
    // The rotation member holds the turning part only, without the offset and target translations
    // that are in the returned value.
    EXPECT_TRUE(near(orbit->rotation, rz * rx * ry));
}

TEST_F(Orbit, AnglesStayWithinTheLimitHoweverFarThePointerMoves)
{
    // The limit lies just under a quarter turn, 1.5676548 against about 1.5707963, so pitch and
    // roll never reach the right angle.
    const float limit = JOrbitController::angleLimit;
    struct Case {
        const char* what;
        Brak::CMouseState current, previous;
        float JOrbitController::*angle;
        float bound;
    };
    // Pitch runs against the pointer's y: going from 1 to -1 is dy = -2 and adds 2, past the limit
    // in one frame. Roll takes half of dx, so dx = 2 adds 1.0 and needs a second frame to hit the
    // limit.
    const Case cases[] = {
        {"pitch up", mouseAt(0, -1, true), mouseAt(0, 1, true), &JOrbitController::pitch, limit},
        {"pitch down", mouseAt(0, 1, true), mouseAt(0, -1, true), &JOrbitController::pitch, -limit},
        {"roll right", mouseAt(1, 0, false, false, true), mouseAt(-1, 0), &JOrbitController::roll, limit},
        {"roll left", mouseAt(-1, 0, false, false, true), mouseAt(1, 0), &JOrbitController::roll, -limit},
    };
    for (const Case& c : cases) {
        orbit = new JOrbitController;
        // The same movement is applied again on each pass, so the angle keeps being pushed after
        // it has reached the limit and must stay there.
        for (int i = 0; i < 5; ++i) {
            frame(*orbit, c.current, c.previous);
            EXPECT_LE(std::abs((*orbit).*c.angle), limit) << c.what;
        }
        // The comparison is exact because a clamped angle takes the limit constant itself, not a
        // rounded sum.
        EXPECT_EQ((*orbit).*c.angle, c.bound) << c.what;
    }
    EXPECT_FLOAT_EQ(limit, 1.5676548f);
}

TEST_F(Orbit, ZoomIsHeldBetweenTheFarLimitAndMinusTheBound)
{
    struct Case {
        float bound, start, dy, sensitivity, expectedZ;
    };
    // z moves by dy times the sensitivity and is then held between -1e8 and minus the bound. In
    // the third row -20 + 2 * 100 = 180 is cut to -10, while in the fourth -20 + 2 * 1 = -18 is
    // within the range and stays.
    const Case cases[] = {
        {-1e8f, -1.0f, 2.0f, 1e8f, 1e8f},    // the default bound lets z reach +1e8
        {-1e8f, -1.0f, -2.0f, 1e8f, -1e8f},  // never below -1e8
        {10.0f, -20.0f, 2.0f, 100.0f, -10.0f},
        {10.0f, -20.0f, 2.0f, 1.0f, -18.0f}, // within the range: moved by dy
    };
    for (const Case& c : cases) {
        orbit = new JOrbitController;
        orbit->zoomBound = c.bound;
        orbit->offset.z = c.start;
        orbit->setSensitivity(c.sensitivity);
        // The movement is split evenly around zero, so a dy of 2 runs from -1 to 1. Only the
        // current state has the button flag set, and that is enough to zoom.
        frame(*orbit, mouseAt(0, c.dy / 2, false, true), mouseAt(0, -c.dy / 2));
        EXPECT_FLOAT_EQ(orbit->offset.z, c.expectedZ) << c.bound << " " << c.dy;
    }
}

TEST_F(Orbit, SensitivityScalesZoomAndPanOnly)
{
    // Exactly one of the two member pointers is set in each row, and the loop picks its check by
    // testing angle for null.
    struct Case {
        const char* what;
        Brak::CMouseState current;
        float JOrbitController::*angle; // null: a position component
        float Brak::CVector3<float>::*axis;
        float unscaled;
    };
    // dx = 0.25, dy = 0.5 in every case.
    const Brak::CMouseState previous = mouseAt(0, 0);
    const Case cases[] = {
        {"zoom", mouseAt(0.25f, 0.5f, false, true), nullptr, &Brak::CVector3<float>::z, -1.0f + 0.5f},
        {"pan x", mouseAt(0.25f, 0.5f, true, true), nullptr, &Brak::CVector3<float>::x, 0.25f},
        {"pan y", mouseAt(0.25f, 0.5f, true, true), nullptr, &Brak::CVector3<float>::y, 0.5f},
        {"yaw", mouseAt(0.25f, 0.5f, true), &JOrbitController::yaw, nullptr, 0.25f},
        {"pitch", mouseAt(0.25f, 0.5f, true), &JOrbitController::pitch, nullptr, -0.5f},
        {"roll", mouseAt(0.25f, 0.5f, false, false, true), &JOrbitController::roll, nullptr, 0.125f},
    };
    for (const Case& c : cases) {
        for (float s : {1.0f, 3.0f}) {
            orbit = new JOrbitController;
            orbit->setSensitivity(s);
            frame(*orbit, c.current, previous);
            // Angles must come out the same at sensitivity 1 and 3, so the expected value is not
            // multiplied by s.
            if (c.angle) {
                EXPECT_FLOAT_EQ((*orbit).*c.angle, c.unscaled) << c.what << " at " << s;
            } else {
                // Only the change is scaled, not the starting position, and z is the one component
                // that starts at -1. For zoom at sensitivity 3 this gives -1 + 0.5 * 3 = 0.5.
                const float start = c.axis == &Brak::CVector3<float>::z ? -1.0f : 0.0f;
                EXPECT_FLOAT_EQ(orbit->offset.*c.axis, start + (c.unscaled - start) * s) << c.what << " at " << s;
            }
        }
    }
}

TEST_F(Orbit, SetSensitivityOnASharedValueMakesAnOwnOneAndMarksTheControllerChanged)
{
    CRefPtr<Brak::JValue<float>> shared(new Brak::JValue<float>(2.0f));
    orbit->connectSensitivity(shared.get());
    EXPECT_EQ(orbit->getSensitivity(), 2.0f);
    // Reading a frame makes the controller valid first. Without it the isInvalid check below could
    // pass on the state left by connecting the value.
    frame(*orbit, mouseAt(0, 0), mouseAt(0, 0));
    ASSERT_FALSE(orbit->isInvalid());

    orbit->setSensitivity(4.0f);
    EXPECT_TRUE(orbit->isInvalid());
    EXPECT_FALSE(orbit->getSensitivitySlot().isConnected());
    EXPECT_EQ(orbit->getSensitivity(), 4.0f);
    EXPECT_EQ(shared->getValue(), 2.0f) << "the shared value is not written";
    EXPECT_EQ(orbit->getStamp(), JOrbitController::staleStamp);

    // An own value is written in place, and the controller is marked again.
    frame(*orbit, mouseAt(0, 0), mouseAt(0, 0));
    // The address is kept to tell a write in place from a replacement: the slot must still hold
    // the same object after the second set.
    Brak::JAbstractValue<float>* own = orbit->getSensitivitySlot().get();
    orbit->setSensitivity(5.0f);
    EXPECT_TRUE(orbit->isInvalid());
    EXPECT_EQ(orbit->getSensitivitySlot().get(), own);
    EXPECT_EQ(orbit->getSensitivity(), 5.0f);
}

TEST_F(Orbit, WithEverySwitchOffTheLastMatrixIsReturned)
{
    orbit->yaw = 0.4f;
    orbit->offset = {1.0f, -1.0f, -10.0f};
    // This matrix is the reference for the loop. It is taken while the switches are still on, so
    // it contains the yaw and offset set above.
    const CMatrix first = frame(*orbit, mouseAt(0, 0), mouseAt(0, 0));
    orbit->yawOn = orbit->pitchOn = orbit->rollOn = orbit->zoomOn = orbit->panOn = false;
    // The states cover turning, zooming, panning, rolling and all three flags at once, so a switch
    // that is ignored for one kind of input shows up.
    const Brak::CMouseState states[] = {mouseAt(0.5f, 0.5f, true), mouseAt(-0.5f, 0.3f, false, true),
        mouseAt(0.9f, -0.9f, true, true), mouseAt(0.7f, 0.1f, false, false, true),
        mouseAt(0.2f, 0.6f, true, true, true)};
    for (const Brak::CMouseState& s : states)
        EXPECT_TRUE(near(frame(*orbit, s, mouseAt(0, 0)), first));
}

TEST_F(Orbit, TheRotationUsesTheAnglesFromBeforeThisInput)
{
    // The reference is computed before the first frame, since that frame changes yaw and pitch.
    const CMatrix unturned = expected(*orbit, 0, 0, 0);
    // Turning input: the first value still shows the old angles.
    EXPECT_TRUE(near(frame(*orbit, mouseAt(0.5f, 0.25f, true), mouseAt(0, 0)), unturned));
    // The matrix is built before the input is added, so the angles already hold the movement that
    // the returned value does not show yet.
    EXPECT_FLOAT_EQ(orbit->yaw, 0.5f);
    EXPECT_FLOAT_EQ(orbit->pitch, -0.25f);
    // The next one shows them, with this frame's input held back in turn.
    EXPECT_TRUE(near(frame(*orbit, mouseAt(0.5f, 0.25f, true), mouseAt(0, 0)), expected(*orbit, 0.5f, -0.25f, 0)));
    // Yaw is now 0.5 + 0.5 = 1.0, while the matrix just returned was built with 0.5.
    EXPECT_FLOAT_EQ(orbit->yaw, 1.0f);
    // The orbit leaves the previous pointer alone.
    EXPECT_EQ(Brak::getPreviousMouseState().x, 0.0f);
}

TEST_F(Orbit, ValidationAndInvalidationStampAndFrameMovesReevaluate)
{
    Brak::frameMove(25);
    frame(*orbit, mouseAt(0, 0), mouseAt(0, 0));
    EXPECT_EQ(orbit->getStamp(), Brak::getClock().getTime());
    EXPECT_TRUE(orbit->isValid());
    // Every frame move puts the value out of date until its next read.
    for (int i = 0; i < 3; ++i) {
        Brak::frameMove(10);
        EXPECT_FALSE(orbit->isValid());
        // The read recomputes the value and stamps it with the current clock time, and the next
        // frame move puts it out of date again.
        orbit->getValue();
        EXPECT_EQ(orbit->getStamp(), Brak::getClock().getTime());
    }
    // Here the clock does not move, so the stale stamp comes from markChanged alone.
    orbit->markChanged();
    EXPECT_EQ(orbit->getStamp(), JOrbitController::staleStamp);
    EXPECT_FALSE(orbit->isValid());
    // A released controller leaves the list: the next frame move must not
    // reach it (the address sanitizer would report the freed object).
    orbit->getValue();
    // The value is read just before the release, so the controller goes away while valid and up to
    // date.
    orbit = nullptr;
    Brak::frameMove(10);
}

TEST_F(Orbit, CloneCopiesTheFieldsAndSharesAConnectedSensitivity)
{
    CRefPtr<Brak::JValue<float>> shared(new Brak::JValue<float>(2.0f));
    orbit->connectSensitivity(shared.get());
    orbit->yaw = 0.5f;
    orbit->target = {1, 2, 3};
    orbit->panOn = false;
    CRefPtr<JOrbitController> copy;
    Brak::cloneObject(orbit.get(), copy, nullptr);
    EXPECT_EQ(copy->yaw, 0.5f);
    EXPECT_EQ(copy->target, (Brak::CVector3<float>{1, 2, 3}));
    EXPECT_FALSE(copy->panOn);
    // The copy's slot points at the same value object as the original, so a later change of the
    // shared sensitivity reaches both controllers.
    EXPECT_EQ(copy->getSensitivitySlot().get(), shared.get());
}

} // namespace
