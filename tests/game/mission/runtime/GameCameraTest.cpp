// The player's camera in the running flight: the modes asked for by the
// camera keys, by the mission's camera actions and by their end take
// effect in the game instance's own frame.
#include "GameFixture.h"

#include "game/mission/camera/CameraValues.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/runtime/FormulaActions.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/weapons/Ordnance.h"
#include "game/objects/weapons/WeaponSights.h"
#include "game/mission/world/WorldLoader.h"

#include "engine/core/scene/Camera.h"
#include "engine/render/core/Viewport.h"

#include <stdexcept>

namespace {

using namespace gametest;
using Brak::CVector3;
using Brak::JCamera;
using MatrixValue = Brak::JAbstractValue<CMatrix>;

const std::string kMission = std::string("region map1 country britain { ") + kUser +
                             " } country germany { settlementgroup depot { } } ";

class GameCamera : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        setAircraftSceneLoader(&sceneOf);
        registerFormulaActions();
    }
    void TearDown() override
    {
        setFormulaActionHandler(nullptr);
        GameFixture::TearDown();
    }
    // The aircraft get the synthetic model with its cameras and gun towers.
    static Brak::CRefPtr<Brak::JScene> sceneOf(const std::string& name)
    {
        if (name.rfind("Models/Aircrafts/", 0) == 0)
            return model();
        return aircrafttest::flashScene(name);
    }
    // The flight's view and its camera.
    static JCamera* view() { return getFlightViewport()->getCamera(); }
    // One frame of the flight, 20 ms.
    static void step(int n = 1) { run(n, 20); }
    // Frames of the flight whose view is drawn: its value is read.
    static void ride(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            step();
            view()->getTransformSlot().getValueOr(CMatrix::identity());
        }
    }
    // The player's bomb sight, a frame into the flight with the bombs
    // chosen.
    JWeapon2Sight& bombSight()
    {
        auto* a = dynamic_cast<JAircraft*>(fly(kMission).playerAircraft());
        if (!a)
            throw std::logic_error("the flight has no player aircraft");
        step();
        EXPECT_TRUE(a->selectWeapon(OrdnanceKind::Bomb));
        return *a->sights.at(std::size_t(a->currentSight));
    }
    // A bomb in flight, the sight's last weapon released.
    static CRefPtr<JBomb> release(JWeapon2Sight& sight)
    {
        CRefPtr<JBomb> bomb(new JBomb(static_cast<const JBombItem&>(*sight.item)));
        bomb->lifeState = LifeState::Active;
        bomb->velocity = CVector3<float>(0.0f, -10.0f, 40.0f);
        sight.lastOrdnance = bomb.get();
        return bomb;
    }
    JGameControl& control() { return *getPlayerControl(); }
    static CMatrix worldOf(JCamera* camera) { return camera->getWorldMatrix(); }
    static bool sameMatrix(const CMatrix& a, const CMatrix& b)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-4f)
                    return false;
        return true;
    }
};

TEST_F(GameCamera, EveryCameraKeyChangesTheViewInTheNextFrame)
{
    JQVGame& game = fly(kMission);
    JGameControl& c = control();
    auto* a = dynamic_cast<JAircraft*>(game.playerAircraft());
    ASSERT_NE(a, nullptr);
    ASSERT_FALSE(a->towers.empty());
    ASSERT_EQ(a->cameras.size(), 6u);
    step();
    ASSERT_EQ(view(), c.getRigCamera());
    ASSERT_EQ(c.getAppliedMode(), CameraMode::Chase);

    struct CRow {
        SDL_Scancode key;
        int mode;
        JCamera* camera;
        MatrixValue* rig;
    };
    JCamera* tower = a->getCurrentTower()->getCamera();
    const std::vector<CRow> rows = {
        {SDL_SCANCODE_F1, 0, c.getCockpitCamera(4), JGameControl::getShakeValue()},
        {SDL_SCANCODE_F2, 1, c.getRigCamera(), c.getOrbitTransform()},
        {SDL_SCANCODE_F5, 4, c.getRigCamera(), c.getSideTransform()},
        {SDL_SCANCODE_F6, 5, c.getCockpitCamera(3), nullptr},
        {SDL_SCANCODE_F7, 6, c.getScriptCamera(), nullptr},
        {SDL_SCANCODE_F4, 3, tower, nullptr},
        {SDL_SCANCODE_F3, 2, c.getRigCamera(), c.getChaseTransform()},
        // "camera" steps on from 2 to the gun tower, then to the side view.
        {SDL_SCANCODE_C, 3, tower, nullptr},
        {SDL_SCANCODE_C, 4, c.getRigCamera(), c.getSideTransform()},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.mode);
        tap(row.key);
        step();
        EXPECT_EQ(c.getCameraMode(), row.mode);
        EXPECT_EQ(c.getAppliedMode(), cameraModeFrom(row.mode));
        EXPECT_EQ(view(), row.camera);
        if (row.rig) {
            EXPECT_EQ(c.getRigTransform(), row.rig);
        }
    }

    // The bomb view follows the last bomb while it falls.
    JCamera* before = view();
    tap(SDL_SCANCODE_F8);
    step();
    EXPECT_EQ(view(), before) << "nothing released yet";
    ASSERT_TRUE(a->selectWeapon(OrdnanceKind::Bomb));
    JWeapon2Sight& sight = *a->sights.at(std::size_t(a->currentSight));
    CRefPtr<JBomb> bomb(new JBomb(static_cast<const JBombItem&>(*sight.item)));
    bomb->lifeState = LifeState::Active;
    sight.lastOrdnance = bomb.get();
    tap(SDL_SCANCODE_F8);
    step();
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Bomb);
    EXPECT_EQ(view(), c.getFollowCamera());
    EXPECT_EQ(JGameControl::getFollowValue()->getTarget(), bomb.get());
    JGameControl::getFollowValue()->setTarget(nullptr);
    sight.lastOrdnance = nullptr;
}

// A bomb view ends after its five seconds; the camera key then rides the
// next weapon released, for its own five seconds.
TEST_F(GameCamera, TheBombViewRidesTheNextWeaponAfterOneHasEnded)
{
    JWeapon2Sight& sight = bombSight();
    JGameControl& c = control();

    const CRefPtr<JBomb> first = release(sight);
    tap(SDL_SCANCODE_F8);
    ride(1);
    ASSERT_EQ(c.getAppliedMode(), CameraMode::Bomb);
    ASSERT_EQ(JGameControl::getFollowValue()->getTarget(), first.get());
    ride(260);
    ASSERT_EQ(c.getAppliedMode(), CameraMode::Chase) << "the first view has ended";

    const CRefPtr<JBomb> next = release(sight);
    tap(SDL_SCANCODE_F8);
    ride(1);
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Bomb);
    EXPECT_EQ(view(), c.getFollowCamera());
    EXPECT_EQ(JGameControl::getFollowValue()->getTarget(), next.get());
    ride(200);
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Bomb) << "four seconds in";
    ride(60);
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Chase);
    JGameControl::getFollowValue()->setTarget(nullptr);
    sight.lastOrdnance = nullptr;
}

// The weapon camera gives the view back to the chase view, whatever view
// F8 came from: 5 s after the key while its weapon flies on, 1.5 s after
// the weapon bursts (its camera left looking at the crater) or is gone.
TEST_F(GameCamera, TheWeaponCameraGivesTheChaseViewBackSoonAfterTheWeapon)
{
    JWeapon2Sight& sight = bombSight();
    JGameControl& c = control();
    enum class EEnd { FliesOn, Bursts, Goes };
    struct CRow {
        SDL_Scancode key;
        CameraMode before;
        EEnd end;
        int endMs;  // after F8, when the weapon's end comes
        int backMs; // after F8, when the view is back
    };
    const CRow rows[] = {
        {SDL_SCANCODE_F5, CameraMode::Side, EEnd::Bursts, 1000, 2500},
        {SDL_SCANCODE_F1, CameraMode::Cockpit, EEnd::FliesOn, 0, 5000},
        {SDL_SCANCODE_F4, CameraMode::Tower, EEnd::Goes, 2000, 3500},
        {SDL_SCANCODE_F7, CameraMode::Movie, EEnd::Bursts, 4000, 5000},
        {SDL_SCANCODE_F3, CameraMode::Chase, EEnd::Goes, 0, 1500},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(numberOf(row.before));
        tap(row.key);
        step();
        ASSERT_EQ(c.getAppliedMode(), row.before);
        const CRefPtr<JBomb> bomb = release(sight);
        tap(SDL_SCANCODE_F8);
        step();
        ASSERT_EQ(c.getAppliedMode(), CameraMode::Bomb);
        ASSERT_EQ(view(), c.getFollowCamera());
        if (row.end != EEnd::FliesOn) {
            ride(row.endMs / 20);
            // A burst leaves the weapon finished; one gone tells its camera.
            if (row.end == EEnd::Bursts)
                bomb->finish();
            else
                bomb->disable();
        }
        ride((row.backMs - (row.end == EEnd::FliesOn ? 0 : row.endMs) - 100) / 20);
        EXPECT_EQ(c.getAppliedMode(), CameraMode::Bomb) << "100 ms before its end";
        ride(10);
        EXPECT_EQ(c.getAppliedMode(), CameraMode::Chase);
        EXPECT_EQ(c.getCameraMode(), numberOf(CameraMode::Chase));
        EXPECT_EQ(view(), c.getRigCamera());
        JGameControl::getFollowValue()->setTarget(nullptr);
        sight.lastOrdnance = nullptr;
    }
}

// F8 again while the view rides its weapon changes nothing; once the view
// is back, F8 on the weapon still flying rides it for another 5 s.
TEST_F(GameCamera, F8AgainRidesTheFlyingWeaponFiveSecondsMore)
{
    JWeapon2Sight& sight = bombSight();
    JGameControl& c = control();
    const CRefPtr<JBomb> bomb = release(sight);
    tap(SDL_SCANCODE_F8);
    step();
    ASSERT_EQ(c.getAppliedMode(), CameraMode::Bomb);
    ride(100);
    tap(SDL_SCANCODE_F8);
    step();
    ride((5000 - 100 * 20 - 100) / 20);
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Bomb) << "100 ms before its 5 s";
    ride(10);
    ASSERT_EQ(c.getAppliedMode(), CameraMode::Chase) << "F8 during the ride restarts nothing";
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        tap(SDL_SCANCODE_F8);
        step();
        ASSERT_EQ(c.getAppliedMode(), CameraMode::Bomb);
        EXPECT_EQ(view(), c.getFollowCamera());
        EXPECT_EQ(JGameControl::getFollowValue()->getTarget(), bomb.get());
        ride((5000 - 100) / 20);
        EXPECT_EQ(c.getAppliedMode(), CameraMode::Bomb);
        ride(10);
        EXPECT_EQ(c.getAppliedMode(), CameraMode::Chase);
    }
    JGameControl::getFollowValue()->setTarget(nullptr);
    sight.lastOrdnance = nullptr;
}

TEST_F(GameCamera, TheMissionsCamerasAndTheirEndMoveTheView)
{
    JQVGame& game = fly(kMission + "events { "
                                   "look { repeat 1 formula { when { time-elapsed 0 } { point-camera \"depot\" 1 300.0 } } } "
                                   "orbit { repeat 1 formula { when { time-elapsed 2 } { set-camera 2 } } } }");
    JGameControl& c = control();
    step();
    // The look holds the view for its second.
    ASSERT_EQ(c.getCameraMode(), 9);
    EXPECT_EQ(view(), c.getScriptCamera());
    step(60);
    EXPECT_EQ(c.getCameraMode(), 2);
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Chase);
    EXPECT_EQ(view(), c.getRigCamera());
    // "set-camera" 2 is the orbit view.
    step(50);
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Orbit);
    EXPECT_EQ(c.getRigTransform(), c.getOrbitTransform());

    // The target camera, until its target is gone.
    c.setTargetCamera(game.findObject("depot"), 0, 400.0f, 40.0f);
    step();
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Target);
    EXPECT_EQ(view(), c.getScriptCamera());
    JGameControl::getTargetValue()->setTarget(nullptr);
    step();
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Orbit);
    EXPECT_EQ(view(), c.getRigCamera());
}

TEST_F(GameCamera, CockpitKeyDuringALookLeavesTheScriptCameraWhereItIs)
{
    JQVGame& game = fly(kMission);
    JGameControl& c = control();
    step();
    c.setPointCamera(game.findObject("depot")->position, 0, 300.0f, 0.78f);
    step();
    ASSERT_EQ(view(), c.getScriptCamera());
    const CMatrix look = worldOf(c.getScriptCamera());
    ASSERT_GT(std::fabs(look._41) + std::fabs(look._42) + std::fabs(look._43), 1.0f);
    tap(SDL_SCANCODE_F1);
    step(3);
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Cockpit);
    EXPECT_EQ(view(), c.getCockpitCamera(4));
    EXPECT_TRUE(sameMatrix(worldOf(c.getScriptCamera()), look));
}

// Escape during a cut-scene takes the letterbox down and brings the chase
// view back, in the flight.
TEST_F(GameCamera, SkippingALookBringsTheChaseViewBack)
{
    JQVGame& game = fly(kMission);
    JGameControl& c = control();
    step();
    c.setPointCamera(game.findObject("depot")->position, 0, 300.0f, 0.78f);
    hud.wideScreen = true;
    c.setControlDisabled(true);
    step();
    ASSERT_EQ(view(), c.getScriptCamera());
    tap(SDL_SCANCODE_F2);
    step();
    EXPECT_EQ(view(), c.getScriptCamera()) << "the cut-scene takes only Escape";
    tap(SDL_SCANCODE_ESCAPE);
    step();
    EXPECT_FALSE(hud.wideScreen);
    EXPECT_EQ(c.getAppliedMode(), CameraMode::Chase);
    EXPECT_EQ(view(), c.getRigCamera());
}

} // namespace
