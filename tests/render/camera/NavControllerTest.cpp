// Free flight by mouse and by keys, and the arc-ball, over tables of mouse
// states; keys go through the framework's event pump.
#include "ControllerFixture.h"

#include "engine/render/camera/ArcBallController.h"
#include "engine/render/camera/NavController.h"
#include "engine/render/framework/Framework.h"
#include "platform/win32/Input.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JNavContrKbAdd;
using Brak::JNavController;
using cameratest::mouseAt;
using cameratest::near;

CMatrix pitchYaw(float pitch, float yaw)
{
    CMatrix rx, ry;
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    return rx * ry;
}

CMatrix withPosition(CMatrix m, const CVector3<float>& p)
{
    m._41 = p.x;
    m._42 = p.y;
    m._43 = p.z;
    return m;
}

class Nav : public cameratest::ControllerFixture {};

TEST_F(Nav, MouseStepsOverButtonStates)
{
    struct Case {
        const char* what;
        Brak::CMouseState current;
        float yaw, pitch;
        CVector3<float> position; // in the turned frame below
    };
    // Every case starts turned by yaw 0.5 at (1, 2, 3); dx = 0.2, dy = -0.1.
    const Brak::CMouseState previous = mouseAt(0.1f, 0.3f);
    const Case cases[] = {
        {"none", mouseAt(0.3f, 0.2f), 0.5f, 0.0f, {0, 0, 0}},
        {"left turns", mouseAt(0.3f, 0.2f, true), 0.7f, 0.1f, {0, 0, 0}},
        {"right moves flat", mouseAt(0.3f, 0.2f, false, true), 0.5f, 0.0f, {1.0f, 0.0f, -0.5f}},
        {"both move in the view", mouseAt(0.3f, 0.2f, true, true), 0.5f, 0.0f, {1.0f, -0.5f, 0.0f}},
        {"middle does nothing", mouseAt(0.3f, 0.2f, false, false, true), 0.5f, 0.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        CRefPtr<JNavController> nav(new JNavController);
        nav->yaw = 0.5f;
        nav->rotation = pitchYaw(0, 0.5f);
        nav->position = {1, 2, 3};
        // Validation sees no movement.
        frame(*nav, previous, previous);
        const CMatrix value = frame(*nav, c.current, previous);
        EXPECT_FLOAT_EQ(nav->yaw, c.yaw) << c.what;
        EXPECT_FLOAT_EQ(nav->pitch, c.pitch) << c.what;
        CVector3<float> moved;
        D3DXVec3TransformNormal(&moved, &c.position, &nav->rotation);
        const CVector3<float> position = CVector3<float>{1, 2, 3} + moved;
        EXPECT_TRUE(near(value, withPosition(pitchYaw(c.pitch, c.yaw), position))) << c.what;
        // The movement is consumed for later readers.
        EXPECT_EQ(Brak::getPreviousMouseState().x, c.current.x) << c.what;
        EXPECT_EQ(Brak::getPreviousMouseState().y, c.current.y) << c.what;
    }
}

TEST_F(Nav, ValidationTakesTheCurrentPointerAsThePreviousOne)
{
    CRefPtr<JNavController> nav(new JNavController);
    // A first read with a moved pointer and the left button down.
    const CMatrix value = frame(*nav, mouseAt(0.5f, 0.5f, true), mouseAt(0, 0));
    EXPECT_EQ(nav->yaw, 0.0f);
    EXPECT_EQ(nav->pitch, 0.0f);
    EXPECT_TRUE(near(value, CMatrix::identity()));
    EXPECT_EQ(Brak::getPreviousMouseState().x, 0.5f);
}

class KeyNav : public cameratest::ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        platform::setForeground(false); // empties the key table
        platform::setForeground(true);
    }
    void TearDown() override
    {
        Brak::dinput::setTestSwitches({});
        platform::setForeground(false);
        platform::setForeground(true);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        ControllerFixture::TearDown();
    }
    // Presses (or releases) keys through the framework's pump.
    static void keys(std::initializer_list<SDL_Scancode> scancodes, bool down)
    {
        for (SDL_Scancode s : scancodes) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.scancode = s;
            SDL_PushEvent(&e);
        }
        Brak::pumpMessages();
    }
    // Left, right, forward, back, up, down, turn left, turn right, pitch
    // down, pitch up.
    static JNavContrKbAdd* make()
    {
        return new JNavContrKbAdd(DIK_A, DIK_D, DIK_W, DIK_S, DIK_R, DIK_F, DIK_LEFT, DIK_RIGHT, DIK_DOWN, DIK_UP);
    }
};

TEST_F(KeyNav, EachKeyStepsOnceInItsDirection)
{
    struct Case {
        SDL_Scancode key;
        float yaw, pitch;
        CVector3<float> position;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, 0, 0, {-1, 0, 0}},
        {SDL_SCANCODE_D, 0, 0, {1, 0, 0}},
        {SDL_SCANCODE_W, 0, 0, {0, 0, 1}},
        {SDL_SCANCODE_S, 0, 0, {0, 0, -1}},
        {SDL_SCANCODE_R, 0, 0, {0, 1, 0}},
        {SDL_SCANCODE_F, 0, 0, {0, -1, 0}},
        {SDL_SCANCODE_LEFT, -0.05f, 0, {0, 0, 0}},
        {SDL_SCANCODE_RIGHT, 0.05f, 0, {0, 0, 0}},
        {SDL_SCANCODE_DOWN, 0, -0.05f, {0, 0, 0}},
        {SDL_SCANCODE_UP, 0, 0.05f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        CRefPtr<JNavContrKbAdd> nav(make());
        frame(*nav, mouseAt(0, 0), mouseAt(0, 0));
        keys({c.key}, true);
        const CMatrix value = frame(*nav, mouseAt(0, 0), mouseAt(0, 0));
        keys({c.key}, false);
        EXPECT_FLOAT_EQ(nav->yaw, c.yaw) << SDL_GetScancodeName(c.key);
        EXPECT_FLOAT_EQ(nav->pitch, c.pitch) << SDL_GetScancodeName(c.key);
        EXPECT_TRUE(near(value, withPosition(pitchYaw(c.pitch, c.yaw), c.position))) << SDL_GetScancodeName(c.key);
        // Released: the next frame stands still.
        EXPECT_TRUE(near(frame(*nav, mouseAt(0, 0), mouseAt(0, 0)), value)) << SDL_GetScancodeName(c.key);
    }
}

TEST_F(KeyNav, StepsAreAtMostOneUnitPerAxisAndFollowTheTurn)
{
    CRefPtr<JNavContrKbAdd> nav(make());
    const float quarter = std::numbers::pi_v<float> / 4;
    nav->yaw = quarter;
    frame(*nav, mouseAt(0, 0), mouseAt(0, 0));
    // Forward and right at 45 degrees: x = sin + cos, held at 1; z = cos - sin.
    keys({SDL_SCANCODE_W, SDL_SCANCODE_D}, true);
    frame(*nav, mouseAt(0, 0), mouseAt(0, 0));
    EXPECT_FLOAT_EQ(nav->position.x, 1.0f);
    EXPECT_NEAR(nav->position.z, 0.0f, 1e-6f);
    // Up and down together cancel; up alone climbs by the view's up axis.
    keys({SDL_SCANCODE_W, SDL_SCANCODE_D}, false);
    keys({SDL_SCANCODE_R, SDL_SCANCODE_F}, true);
    frame(*nav, mouseAt(0, 0), mouseAt(0, 0));
    EXPECT_NEAR(nav->position.y, 0.0f, 1e-6f);
    keys({SDL_SCANCODE_F}, false);
    nav->pitch = 0.5f;
    frame(*nav, mouseAt(0, 0), mouseAt(0, 0));
    EXPECT_NEAR(nav->position.y, std::cos(0.5f), 1e-6f);
}

TEST_F(KeyNav, KeysRunAfterTheMouseStepAndWithoutAStateTheMouseResultStays)
{
    for (bool keyboardWorks : {true, false}) {
        Brak::dinput::setTestSwitches({.failAcquire = !keyboardWorks});
        CRefPtr<JNavContrKbAdd> nav(make());
        frame(*nav, mouseAt(0, 0), mouseAt(0, 0));
        keys({SDL_SCANCODE_RIGHT, SDL_SCANCODE_W}, true);
        // Left drag by 0.3: the mouse turns first, the key adds its step and
        // moves along the turned view.
        const CMatrix value = frame(*nav, mouseAt(0.3f, 0, true), mouseAt(0, 0));
        keys({SDL_SCANCODE_RIGHT, SDL_SCANCODE_W}, false);
        const float yaw = keyboardWorks ? 0.35f : 0.3f;
        EXPECT_FLOAT_EQ(nav->yaw, yaw) << keyboardWorks;
        const CVector3<float> position =
            keyboardWorks ? CVector3<float>{std::sin(yaw), 0, std::cos(yaw)} : CVector3<float>{0, 0, 0};
        EXPECT_TRUE(near(value, withPosition(pitchYaw(0, yaw), position))) << keyboardWorks;
    }
}

TEST_F(KeyNav, FocusLossStopsTheKeys)
{
    CRefPtr<JNavContrKbAdd> nav(make());
    frame(*nav, mouseAt(0, 0), mouseAt(0, 0));
    keys({SDL_SCANCODE_W}, true);
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&lost);
    Brak::pumpMessages();
    frame(*nav, mouseAt(0, 0), mouseAt(0, 0));
    EXPECT_EQ(nav->position.z, 0.0f);
}

class ArcBall : public cameratest::ControllerFixture {};

TEST_F(ArcBall, PointerMapsOntoTheBallOrItsEquator)
{
    struct Case {
        float x, y;
        CVector3<float> point;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 1}},
        {0.6f, 0, {0.6f, 0, 0.8f}},
        {0, -0.8f, {0, -0.8f, 0.6f}},
        {1, 0, {1, 0, 0}},
        {3, 4, {0.6f, 0.8f, 0}},
        {-2, 0, {-1, 0, 0}},
        {-1, -1, {-std::sqrt(0.5f), -std::sqrt(0.5f), 0}},
    };
    for (const Case& c : cases) {
        const CVector3<float> p = Brak::JArcBallController::mapToSphere(c.x, c.y);
        EXPECT_NEAR(p.x, c.point.x, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(p.y, c.point.y, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(p.z, c.point.z, 1e-6f) << c.x << "," << c.y;
    }
}

TEST_F(ArcBall, LeftDragTurnsThePreviousPointOntoTheCurrentOne)
{
    CRefPtr<Brak::JArcBallController> ball(new Brak::JArcBallController);
    ball->centre = {1, 2, 3};
    EXPECT_TRUE(near(frame(*ball, mouseAt(0, 0), mouseAt(0, 0)), CMatrix::identity()));

    // Two drags: the rotations compose, the old one first.
    struct Step {
        float x, y;
    };
    std::vector<Step> steps = {{0.6f, 0}, {0.6f, 0.6f}};
    for (const Step& s : steps) {
        const CMatrix value = frame(*ball, mouseAt(s.x, s.y, true), mouseAt(0, 0));
        const CVector3<float> to = Brak::JArcBallController::mapToSphere(s.x, s.y);
        EXPECT_EQ(ball->previousPoint, to);
        // Relative to the centre, (0, 0, 1) lands on the pointer's point.
        const CVector3<float> start = CVector3<float>{0, 0, 1} + ball->centre;
        CVector3<float> moved;
        D3DXVec3TransformCoord(&moved, &start, &value);
        moved -= ball->centre;
        EXPECT_NEAR(moved.x, to.x, 1e-5f);
        EXPECT_NEAR(moved.y, to.y, 1e-5f);
        EXPECT_NEAR(moved.z, to.z, 1e-5f);
    }
    // Without the button the point follows, the rotation stays.
    const Brak::CQuaternion<float> held = ball->rotation;
    frame(*ball, mouseAt(-0.5f, 0.1f), mouseAt(0, 0));
    EXPECT_EQ(ball->rotation, held);
    EXPECT_EQ(ball->previousPoint, Brak::JArcBallController::mapToSphere(-0.5f, 0.1f));
}

TEST_F(ArcBall, ShortestArcIsTheIdentityForParallelPoints)
{
    const CVector3<float> p{0, 0, 1};
    EXPECT_EQ(Brak::JArcBallController::shortestArc(p, p), Brak::CQuaternion<float>::identity());
    const Brak::CQuaternion<float> q = Brak::JArcBallController::shortestArc({1, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);
}

} // namespace
