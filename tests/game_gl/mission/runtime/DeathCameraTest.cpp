// After the player's aircraft has crashed on the demo mission's home field,
// every camera key shows the view from an eye above the ground: none looks
// out from inside the wreck or the terrain.
#include "MissionHarness.h"
#include "engine/core/scene/Camera.h"
#include "engine/render/core/Viewport.h"
#include "game/mission/control/FlightLink.h"
#include "game/mission/control/GameControl.h"
#include "game/objects/base/TerrainView.h"
#include "game/support/InputLayer.h"
#include "platform/dinput/DInput.h"

namespace deathcameratest {

using namespace missiontest;

constexpr int kStepsPerSecond = 50;
// The crash, after the opening look has given the controls back.
constexpr float kDeathCrashTime = 7.0f;

struct CEyeSample {
    int key = 0;
    int mode = -1;
    V3 eye{0, 0, 0};
    float ground = 0;
};

// The main view's eye and the ground under it.
bool sampleEye(CEyeSample& s)
{
    IFlightLink* flight = getCurrentFlight();
    auto* viewport = flight ? dynamic_cast<Brak::JViewport*>(flight->flightViewport()) : nullptr;
    Brak::JCamera* camera = viewport ? viewport->getCamera() : nullptr;
    if (!camera)
        return false;
    const Brak::CMatrix& world = camera->getWorldMatrix();
    s.eye = V3(world._41, world._42, world._43);
    s.ground = getTerrainView().getHeight(s.eye.x, s.eye.z);
    if (JGameControl* control = JGameControl::getCurrent())
        s.mode = control->getCameraMode();
    return true;
}

} // namespace deathcameratest

using namespace deathcameratest;

TEST(DeathCamera, NoCameraKeyPutsTheEyeBelowTheGroundAfterTheCrash)
{
    MissionHarness harness;
    const SDL_Scancode keys[] = {SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4,
                                 SDL_SCANCODE_F5, SDL_SCANCODE_F6, SDL_SCANCODE_F7, SDL_SCANCODE_F8};
    std::vector<CEyeSample> samples;
    int crashFrame = -1;
    CDirector director;
    director.act = [&](int frame, float time) {
        JQVGame* game = getCurrentGame();
        JGameObject* player = game ? game->playerAircraft() : nullptr;
        if (crashFrame < 0 && time >= kDeathCrashTime && player && player->lifeState == LifeState::Active) {
            // Into the ground as a crash goes: a ground hit of all its life.
            CHitRecord hit;
            hit.kind = 2;
            hit.damage = 1.0e6f;
            hit.victim = player;
            player->applyHit(hit);
            crashFrame = frame;
            return;
        }
        if (crashFrame < 0)
            return;
        // Each camera key in turn, 0.4 s apart, its eye read 0.3 s after
        // the key and again just before the next.
        const int since = frame - crashFrame - kStepsPerSecond / 2;
        const int step = since / 20, within = since % 20;
        if (since < 0 || step >= int(std::size(keys)))
            return;
        if (within == 0) {
            Brak::dinput::feedEvent(testsupport::keyEvent(keys[step], true));
            Brak::dinput::feedEvent(testsupport::keyEvent(keys[step], false));
        } else if (within == 15 || within == 19) {
            CEyeSample s;
            s.key = step + 1;
            if (sampleEye(s))
                samples.push_back(s);
        }
    };
    const CRun run = harness.run(1, int(kDeathCrashTime + 5.0f) * kStepsPerSecond, director);
    EXPECT_EQ(run.errors, "");
    ASSERT_GT(crashFrame, 0);
    ASSERT_EQ(samples.size(), 2 * std::size(keys));
    for (const CEyeSample& s : samples)
        EXPECT_GT(s.eye.y, s.ground + 1.0f)
            << "F" << s.key << " (mode " << s.mode << "): eye at " << s.eye.x << ", " << s.eye.y << ", " << s.eye.z
            << " over ground at " << s.ground;
}
