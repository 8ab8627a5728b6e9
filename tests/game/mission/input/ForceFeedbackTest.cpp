// Force feedback on the recording haptic backend: the effects as SDL gets
// them, choosing the device, and the five operations.
#include "game/support/InputLayer.h"

#include <numbers>

namespace {

using Call = Brak::dinput::CRecordingHaptics::CCall;

// The recording backend notes each haptic call with its effect number. Effects are numbered as
// they are made: engine 0, rocket 1, vibration 2, blast 3, gun 4.
class ForceFeedback : public testsupport::InputLayer {
protected:
    // One force-feedback stick with the given axes; the layer up.
    void upWithStick(int feedbackAxes)
    {
        // The stick has to be known to the backend before initInput, which chooses the device and
        // makes the effects.
        haptics.addStick(sticks.attach(3, 8), feedbackAxes);
        initInput(0);
        ASSERT_TRUE(getForceFeedback().device);
        // Drops the calls made while creating the effects, so a test sees only those of its own
        // operations.
        haptics.calls.clear();
    }
    std::vector<std::string> callNames() const
    {
        std::vector<std::string> out;
        // Gives entries such as "run 0"; a call that concerns the device and no effect carries -1.
        for (const Call& c : haptics.calls)
            out.push_back(c.what + " " + std::to_string(c.effect));
        return out;
    }
};

TEST_F(ForceFeedback, FiveEffectsAsSdlGetsThem)
{
    haptics.addStick(sticks.attach(3, 8), 2);
    initInput(0);
    const auto made = haptics.callsOf("new");
    // An assertion rather than an expectation, because the loop below indexes five entries.
    ASSERT_EQ(made.size(), 5u);
    struct Row {
        const char* name;
        std::uint16_t type;
        std::uint8_t direction;
        Sint32 dir0, dir1;
        Uint32 length;
        Uint16 period;
        Sint32 level;
        Uint16 attack, fade;
    };
    // Levels: DirectInput's 10000 is SDL's 32767, half to even.
    const Row rows[] = {
        {"engine", SDL_HAPTIC_TRIANGLE, SDL_HAPTIC_CARTESIAN, 0, 1, SDL_HAPTIC_INFINITY, 100, 6553, 0, 0},
        {"rocket", SDL_HAPTIC_CONSTANT, SDL_HAPTIC_CARTESIAN, 0, -1, 200, 0, 18022, 70, 70},
        {"vibration", SDL_HAPTIC_TRIANGLE, SDL_HAPTIC_POLAR, 0, 0, SDL_HAPTIC_INFINITY, 60, 6553, 0, 0},
        {"blast", SDL_HAPTIC_CONSTANT, SDL_HAPTIC_CARTESIAN, 0, -1, 500, 0, 19660, 100, 100},
        {"gun", SDL_HAPTIC_CONSTANT, SDL_HAPTIC_CARTESIAN, 0, -1, 100, 0, 6553, 0, 0},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const Row& r = rows[i];
        const SDL_HapticEffect& e = made[i].parameters;
        SCOPED_TRACE(r.name);
        // SDL_HapticEffect is a union whose type says which member is valid, so a wrong type has
        // to stop the test before a member is read.
        ASSERT_EQ(e.type, r.type);
        if (r.type == SDL_HAPTIC_TRIANGLE) {
            EXPECT_EQ(e.periodic.direction.type, r.direction);
            EXPECT_EQ(e.periodic.direction.dir[0], r.dir0);
            EXPECT_EQ(e.periodic.direction.dir[1], r.dir1);
            EXPECT_EQ(e.periodic.length, r.length);
            EXPECT_EQ(e.periodic.period, r.period);
            EXPECT_EQ(e.periodic.magnitude, r.level);
            EXPECT_EQ(e.periodic.offset, 0);
            EXPECT_EQ(e.periodic.phase, 0);
            EXPECT_EQ(e.periodic.delay, 0);
            EXPECT_EQ(e.periodic.attack_length, r.attack);
        } else {
            EXPECT_EQ(e.constant.direction.type, r.direction);
            EXPECT_EQ(e.constant.direction.dir[0], r.dir0);
            EXPECT_EQ(e.constant.direction.dir[1], r.dir1);
            EXPECT_EQ(e.constant.length, r.length);
            EXPECT_EQ(e.constant.level, r.level);
            EXPECT_EQ(e.constant.delay, 0);
            EXPECT_EQ(e.constant.attack_length, r.attack);
            EXPECT_EQ(e.constant.attack_level, 0);
            EXPECT_EQ(e.constant.fade_length, r.fade);
            EXPECT_EQ(e.constant.fade_level, 0);
        }
    }
    EXPECT_EQ(getForceFeedback().axisCount, 2u);
}

// Sticks are tried in list order. A device whose engine effect cannot be made is given up. After
// the engine, the effects are made in the order rocket, vibration, blast, gun, and the first
// failure ends the chain while keeping those already made.
TEST_F(ForceFeedback, TheFirstUsableDeviceIsTaken)
{
    struct Case {
        const char* what;
        std::vector<int> axes; // force-feedback axes per stick
        bool refuseFirstOpen;
        int refusedType;       // an SDL effect type that fails, or -1
        int device;            // index in the device list, -1 none
        std::uint32_t axisCount;
        int effects;           // engine, rocket, vibration, blast, gun made
    };
    // Index 0 is the keyboard, so the first stick is 1. With constant effects refused the rocket
    // fails, and the vibration is not made either, although its triangle type would be accepted.
    // With one axis the engine and rocket succeed and the polar vibration fails, which leaves 2.
    const Case cases[] = {
        {"two axes", {2}, false, -1, 1, 2, 5},
        {"three actuators drive two axes", {3}, false, -1, 1, 2, 5},
        {"a stick without force feedback is passed", {0, 2}, false, -1, 2, 2, 5},
        {"exclusive level refused: the next stick", {2, 2}, true, -1, 2, 2, 5},
        {"the engine effect failing abandons", {2}, false, SDL_HAPTIC_TRIANGLE, -1, 0, 0},
        {"the rocket failing keeps the engine alone", {2}, false, SDL_HAPTIC_CONSTANT, 1, 2, 1},
        {"one axis: no polar vibration, the chain ends", {1}, false, -1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own backend, so refusals set for one do not carry over to the next.
        Brak::dinput::CRecordingHaptics local;
        Brak::dinput::setHapticBackend(&local);
        testsupport::VirtualSticks attached;
        for (std::size_t i = 0; i < c.axes.size(); ++i) {
            const SDL_JoystickID id = attached.attach(3, 8);
            // A stick not added here is still attached, but has no force feedback.
            if (c.axes[i])
                local.addStick(id, c.axes[i]);
            if (i == 0 && c.refuseFirstOpen)
                local.refuseOpen(id);
        }
        if (c.refusedType >= 0)
            local.refuseEffectType(std::uint16_t(c.refusedType));
        initInput(0);
        const CForceFeedback& f = getForceFeedback();
        // Giving up a device also releases what was made on it and leaves the axis count at 0.
        if (c.device < 0) {
            EXPECT_FALSE(f.device);
            EXPECT_FALSE(f.engine);
        } else {
            EXPECT_EQ(f.device.GetInterfacePtr(), device(std::size_t(c.device)));
        }
        EXPECT_EQ(f.axisCount, c.axisCount);
        const int made = bool(f.engine) + bool(f.rocket) + bool(f.vibration) + bool(f.blast) + bool(f.gun);
        EXPECT_EQ(made, c.effects);
        // Devices and effects were made through the local backend, which ends with this iteration,
        // so they are released before the fixture's backend is put back.
        resetInputDevices();
        Brak::dinput::setHapticBackend(&haptics);
    }
}

TEST_F(ForceFeedback, WithoutADeviceEveryOperationReturns)
{
    initInput(0);
    const float direction[2] = {1, 0};
    forceFeedbackSwitch(true);
    forceFeedbackRocket();
    forceFeedbackVibration(1, 1);
    forceFeedbackBlast(direction, 1);
    forceFeedbackGun(direction);
    EXPECT_TRUE(haptics.calls.empty());
    // Asking for the engine must not set the flag when nothing was started; a later start would
    // then be skipped.
    EXPECT_FALSE(getForceFeedback().enginePlaying);
}

TEST_F(ForceFeedback, TheEngineStartsOnceAndStopsOnce)
{
    upWithStick(2);
    forceFeedbackSwitch(true);
    forceFeedbackSwitch(true);
    forceFeedbackSwitch(true);
    // The effect has infinite length, so one run with one iteration keeps going; repeated requests
    // must not restart it.
    EXPECT_EQ(callNames(), std::vector<std::string>{"run 0"});
    EXPECT_EQ(haptics.calls[0].iterations, 1u);
    forceFeedbackSwitch(false);
    forceFeedbackSwitch(false);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"run 0", "stop 0"}));

    // The flags go with the effects: the next flight's engine starts.
    forceFeedbackSwitch(true);
    shutdownInput();
    // If the flag outlived the effects, the next switch to on would be taken for an engine already
    // running, and it would stay silent.
    EXPECT_FALSE(getForceFeedback().enginePlaying);
    initInput(0);
    haptics.calls.clear();
    forceFeedbackSwitch(true);
    ASSERT_EQ(haptics.callsOf("run").size(), 1u);
}

TEST_F(ForceFeedback, OperationsSendDirectInputUnits)
{
    upWithStick(2);
    IDirectInputDevice8A* stick = getForceFeedback().device;

    // An idle zero vibration does nothing, not even acquire the device.
    forceFeedbackVibration(1.0f, 0.0f);
    EXPECT_TRUE(haptics.calls.empty());
    DWORD count = 1;
    DIDEVICEOBJECTDATA data;
    // Reading from the device is the probe: this error shows that the call above left it
    // unacquired.
    EXPECT_EQ(stick->GetDeviceData(sizeof(data), &data, &count, 0), DIERR_NOTACQUIRED);

    // 90 degrees is 9000; magnitude 0.5 is 1000 of 10000 (3277 for SDL).
    forceFeedbackVibration(float(std::numbers::pi / 2), 0.5f);
    // The parameters go out before the start, so the effect does not begin with old ones. The
    // magnitude is 0.5 * 2000 = 1000, and 1000 * 3.2767 = 3276.7 rounds to 3277.
    ASSERT_EQ(callNames(), (std::vector<std::string>{"update 2", "run 2"}));
    const SDL_HapticEffect& v = haptics.calls[0].parameters;
    EXPECT_EQ(v.periodic.direction.type, SDL_HAPTIC_POLAR);
    EXPECT_EQ(v.periodic.direction.dir[0], 9000);
    EXPECT_EQ(v.periodic.magnitude, 3277);
    EXPECT_EQ(v.periodic.period, 60);
    haptics.calls.clear();
    forceFeedbackVibration(0.0f, 0.25f);
    EXPECT_EQ(callNames(), std::vector<std::string>{"update 2"}) << "retuned while playing";
    haptics.calls.clear();
    forceFeedbackVibration(0.0f, 0.0f);
    // A magnitude of zero stops a running vibration without sending parameters first.
    EXPECT_EQ(callNames(), std::vector<std::string>{"stop 2"});

    // A unit direction keeps its ratio: (6000, 8000); strength 0.25 is 2500.
    haptics.calls.clear();
    const float blast[2] = {0.6f, 0.8f};
    forceFeedbackBlast(blast, 0.25f);
    // Stopped before it runs, so a second blast starts from the beginning even while the first is
    // still playing.
    ASSERT_EQ(callNames(), (std::vector<std::string>{"update 3", "stop 3", "run 3"}));
    const SDL_HapticEffect& b = haptics.calls[0].parameters;
    EXPECT_EQ(b.constant.direction.type, SDL_HAPTIC_CARTESIAN);
    EXPECT_EQ(b.constant.direction.dir[0], 6000);
    EXPECT_EQ(b.constant.direction.dir[1], 8000);
    // 2500 * 3.2767 = 8191.75, rounded to 8192.
    EXPECT_EQ(b.constant.level, 8192);
    EXPECT_EQ(b.constant.length, 500u) << "the rest is kept";

    haptics.calls.clear();
    // Not a unit vector: each part is just multiplied by 10000, giving -5000 and 2500, with no
    // normalising.
    const float gun[2] = {-0.5f, 0.25f};
    forceFeedbackGun(gun);
    ASSERT_EQ(callNames(), (std::vector<std::string>{"update 4", "stop 4", "run 4"}));
    const SDL_HapticEffect& g = haptics.calls[0].parameters;
    EXPECT_EQ(g.constant.direction.dir[0], -5000);
    EXPECT_EQ(g.constant.direction.dir[1], 2500);
    EXPECT_EQ(g.constant.level, 6553) << "the magnitude is kept";

    haptics.calls.clear();
    forceFeedbackRocket();
    // The rocket takes no parameters, so there is nothing to update; it is only restarted.
    EXPECT_EQ(callNames(), (std::vector<std::string>{"stop 1", "run 1"}));

    // Releasing: gun, blast, vibration, rocket, engine, then the device.
    haptics.calls.clear();
    shutdownInput();
    // The reverse of the order in which they were made, with the device closed last because the
    // effects live on it.
    EXPECT_EQ(callNames(),
        (std::vector<std::string>{"destroy 4", "destroy 3", "destroy 2", "destroy 1", "destroy 0", "close -1"}));
}

} // namespace
