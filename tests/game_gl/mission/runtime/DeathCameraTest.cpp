// After the player's aircraft has crashed on the demo mission's home field,
// every camera key shows the view from an eye above the ground and outside
// the wreck: none looks out from inside the wreck or the terrain, and none
// shows the aircraft's shadow left on the ground.
#include "MissionHarness.h"
#include "engine/core/scene/Camera.h"
#include "engine/render/core/Viewport.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/control/FlightLink.h"
#include "game/mission/control/GameControl.h"
#include "game/objects/base/TerrainView.h"
#include "game/support/CurrentGame.h"
#include "game/support/InputLayer.h"
#include "platform/dinput/DInput.h"

namespace deathcameratest {

using namespace missiontest;

constexpr int kStepsPerSecond = 50;
// How far above the ground an eye must be to show more than the ground.
constexpr float kEyeClearance = 2.0f;
const D3DXVECTOR3 kPitchAxis(1.0f, 0.0f, 0.0f);
// The dive, after the opening look has given the controls back.
constexpr float kDeathCrashTime = 7.0f;

struct CEyeSample {
    int key = 0;
    int mode = -1;
    V3 eye{0, 0, 0};
    float ground = 0;
    // The eye's distance from the wreck's origin, and the wreck's radius.
    float fromWreck = 0;
    float wreckRadius = 0;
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
    if (JGameControl* control = getPlayerControl())
        s.mode = control->getCameraMode();
    return true;
}

// 30 m over the runway, nose down, diving: it flies into the ground as a
// crash goes.
void diveIntoTheRunway(JAircraft& aircraft)
{
    aircraft.position.y += 60.0f;
    D3DXQuaternionRotationAxis(&aircraft.flight.orientation, &kPitchAxis, 1.45f);
    aircraft.velocity = V3(0.0f, -110.0f, 30.0f);
}

// A key pressed and let go, as the player's keyboard gives it.
void pressKey(SDL_Scancode key)
{
    Brak::dinput::feedEvent(testsupport::keyEvent(key, true));
    Brak::dinput::feedEvent(testsupport::keyEvent(key, false));
}

// Dives the player's aircraft into the runway at the crash time; from half a
// second after the crash, steps through a row of camera keys 0.4 s apart.
struct CCrashSchedule {
    int crashFrame = -1;
    bool placed = false;

    // The key step this frame falls in and the frame within it, or -1
    // before the crash, after the last step and on the frame of the dive.
    int step(JGameObject* player, int frame, float time, std::size_t keyCount, int& within)
    {
        if (!placed && time >= kDeathCrashTime && player && player->lifeState == LifeState::Active) {
            if (auto* aircraft = dynamic_cast<JAircraft*>(player)) {
                placed = true;
                diveIntoTheRunway(*aircraft);
                return -1;
            }
        }
        if (crashFrame < 0 && placed && player && player->lifeState != LifeState::Active)
            crashFrame = frame;
        if (crashFrame < 0)
            return -1;
        const int since = frame - crashFrame - kStepsPerSecond / 2;
        if (since < 0 || since / 20 >= int(keyCount))
            return -1;
        within = since % 20;
        return since / 20;
    }
};

} // namespace deathcameratest

using namespace deathcameratest;

TEST(DeathCamera, NoCameraKeyPutsTheEyeInTheWreckOrBelowTheGround)
{
    MissionHarness harness;
    const SDL_Scancode keys[] = {SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4,
                                 SDL_SCANCODE_F5, SDL_SCANCODE_F6, SDL_SCANCODE_F7, SDL_SCANCODE_F8};
    std::vector<CEyeSample> samples;
    CCrashSchedule crash;
    JAircraft* wreck = nullptr;
    CDirector director;
    director.act = [&](int frame, float time) {
        JQVGame* game = gametest::currentGame();
        JGameObject* player = game ? game->playerAircraft() : nullptr;
        if (!crash.placed)
            wreck = dynamic_cast<JAircraft*>(player);
        // Each camera key in turn, its eye read 0.3 s after the key and
        // again just before the next.
        int within = 0;
        const int step = crash.step(player, frame, time, std::size(keys), within);
        if (step < 0)
            return;
        if (within == 0) {
            pressKey(keys[step]);
        } else if ((within == 15 || within == 19) && wreck) {
            CEyeSample s;
            s.key = step + 1;
            if (sampleEye(s)) {
                s.fromWreck = (s.eye - wreck->position).getLength();
                s.wreckRadius = wreck->getPartsRadius();
                samples.push_back(s);
            }
        }
    };
    const CRun run = harness.run(1, int(kDeathCrashTime + 5.0f) * kStepsPerSecond, director);
    EXPECT_EQ(run.errors, "");
    ASSERT_GT(crash.crashFrame, 0);
    ASSERT_EQ(samples.size(), 2 * std::size(keys));
    for (const CEyeSample& s : samples) {
        SCOPED_TRACE("F" + std::to_string(s.key) + " (mode " + std::to_string(s.mode) + ")");
        EXPECT_GT(s.eye.y, s.ground + kEyeClearance)
            << "eye at " << s.eye.x << ", " << s.eye.y << ", " << s.eye.z << " over ground at " << s.ground;
        EXPECT_GT(s.fromWreck, s.wreckRadius) << "the eye inside the wreck";
    }
}

namespace deathcameratest {

// The main view's pixels that the terrain's ground shadows change: the
// frame drawn as it stands and again with every shadow taken off (then put
// back); -1 when there is no terrain or the same frame draws differently.
int shadowPixels()
{
    Brak::JTerra* terra = Brak::JTerra::getCurrent();
    if (!terra)
        return -1;
    UINT width = 0, height = 0;
    Brak::renderFrame();
    const std::vector<std::uint32_t> drawn = readBack(width, height);
    Brak::renderFrame();
    if (drawn.empty() || readBack(width, height) != drawn)
        return -1;
    const auto kept = terra->getGroundShadows();
    for (const auto& [node, shadow] : kept)
        terra->removeGroundShadow(node.get());
    Brak::renderFrame();
    const std::vector<std::uint32_t> bare = readBack(width, height);
    for (const auto& [node, shadow] : kept)
        terra->setGroundShadow(node.get(), shadow.map.get(), shadow.axisU, shadow.axisV, shadow.centre);
    if (bare.size() != drawn.size())
        return -1;
    int count = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        count += (drawn[i] & 0xFFFFFFu) != (bare[i] & 0xFFFFFFu) ? 1 : 0;
    return count;
}

} // namespace deathcameratest

// The player's shadow goes with his aircraft: on the runway the chase view
// shows it on the ground; after the crash no outside camera (F2 to F5)
// shows any shadow where the aircraft was.
TEST(DeathCamera, TheShadowGoesWithTheCrashedAircraft)
{
    MissionHarness harness;
    const SDL_Scancode keys[] = {SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5};
    int onRunway = -2;
    std::vector<int> afterCrash;
    CCrashSchedule crash;
    bool chase = false;
    CDirector director;
    director.act = [&](int frame, float time) {
        JQVGame* game = gametest::currentGame();
        auto* aircraft = dynamic_cast<JAircraft*>(game ? game->playerAircraft() : nullptr);
        if (!aircraft)
            return;
        if (!chase && time >= kDeathCrashTime - 1.5f) {
            chase = true;
            pressKey(SDL_SCANCODE_F3);
        }
        if (onRunway == -2 && time >= kDeathCrashTime - 0.5f)
            onRunway = shadowPixels();
        // Each outside camera in turn, looked at 0.3 s after its key.
        int within = 0;
        const int step = crash.step(aircraft, frame, time, std::size(keys), within);
        if (step < 0)
            return;
        if (within == 0)
            pressKey(keys[step]);
        else if (within == 15)
            afterCrash.push_back(shadowPixels());
    };
    const CRun run = harness.run(1, int(kDeathCrashTime + 4.0f) * kStepsPerSecond, director);
    EXPECT_EQ(run.errors, "");
    ASSERT_GT(crash.crashFrame, 0);
    EXPECT_GT(onRunway, 100) << "the shadow under the aircraft on the runway";
    ASSERT_EQ(afterCrash.size(), std::size(keys));
    for (std::size_t k = 0; k < afterCrash.size(); ++k)
        EXPECT_EQ(afterCrash[k], 0) << "F" << k + 2;
}
