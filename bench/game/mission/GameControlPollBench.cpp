// One frame of the player control's input poll: 16 buffered events on the
// keyboard (8 keys pressed and released) and 16 on a game controller (the
// stick's two axes), acted on and passed to three listeners, against the
// baseline of reading the same events with GetDeviceData alone. Both sides
// feed the events first. Every iteration runs poll, baseline, baseline,
// poll. Counters: microseconds per frame on each side, the median ratio
// (goal: at most 3), and the heap allocations of one poll after the first
// (goal: 0).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/formula/MissionState.h"
#include "game/objects/base/GameWorld.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/InputDevices.h"
#include "platform/dinput/DInput.h"
#include "platform/win32/Input.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr int kEventsPerDevice = 16;

class CCounter : public JGameControl::IEventListener {
public:
    void onControlEvent(int action, float value) override
    {
        sum += double(action) + double(value);
        ++events;
    }
    double sum = 0.0;
    long events = 0;
};

SDL_Event keyEvent(SDL_Scancode sc, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    return e;
}

SDL_Event axisEvent(SDL_JoystickID stick, int axis, int value)
{
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.which = stick;
    e.jaxis.axis = Uint8(axis);
    e.jaxis.value = Sint16(value);
    return e;
}

struct CPollSetup {
    CPollSetup()
    {
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 8, 0);
        stick = SDL_JoystickGetDeviceInstanceID(index);
        platform::setForeground(true);
        resetInputDevices();
        getBindings() = CBindings();
        getGameSettings().JoymouseOn = true;
        control = new JGameControl(0, 0.5f);
        for (CCounter& c : counters)
            control->addEventListener(&c);
        // Keys that steer and fire, and never open a prompt.
        const SDL_Scancode keys[8] = {SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
                                      SDL_SCANCODE_A, SDL_SCANCODE_D, SDL_SCANCODE_SPACE, SDL_SCANCODE_E};
        for (int i = 0; i < 8; ++i) {
            events[std::size_t(2 * i)] = keyEvent(keys[i], true);
            events[std::size_t(2 * i + 1)] = keyEvent(keys[i], false);
        }
        // The stick's axes, each event a new value.
        for (int i = 0; i < kEventsPerDevice; ++i)
            events[std::size_t(kEventsPerDevice + i)] = axisEvent(stick, i % 2, (i % 4 < 2 ? 1 : -1) * (4000 + 1000 * i));
        for (auto& device : getInputDevices().devices)
            device->Acquire();
    }
    void feed()
    {
        for (const SDL_Event& e : events)
            Brak::dinput::feedEvent(e);
    }
    void poll()
    {
        feed();
        control->pollInput();
    }
    long read()
    {
        feed();
        long n = 0;
        for (auto& device : getInputDevices().devices) {
            device->Acquire();
            device->Poll();
            DIDEVICEOBJECTDATA data[kEventsPerDevice];
            DWORD count = kEventsPerDevice;
            if (SUCCEEDED(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0)))
                n += long(count);
            benchmark::DoNotOptimize(data);
        }
        return n;
    }

    SDL_JoystickID stick = 0;
    Brak::CRefPtr<JGameControl> control;
    std::array<CCounter, 3> counters;
    std::array<SDL_Event, 2 * kEventsPerDevice> events{};
};

void BM_GameControlPollVersusRead(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=3, allocs_after_first<=0");
    // The control between flights: no mission and no game world, whatever
    // benchmarks before this one left installed; theirs again afterwards.
    struct CNoMission {
        IMissionState* mission = getMissionState();
        IGameWorld* world = getGameWorld();
        CNoMission()
        {
            setMissionState(nullptr);
            setGameWorld(nullptr);
        }
        ~CNoMission()
        {
            setMissionState(mission);
            setGameWorld(world);
        }
    } noMission;
    static CPollSetup* setup = new CPollSetup();
    if (getInputDevices().kinds.size() != 2) {
        state.SkipWithError("no game controller besides the keyboard");
        return;
    }
    setup->poll();
    if (setup->read() != 2 * kEventsPerDevice) {
        state.SkipWithError("the devices did not buffer every event");
        return;
    }
    setup->feed();
    benchsupport::heapCount().start();
    setup->control->pollInput();
    benchsupport::heapCount().stop();
    const auto allocations = benchsupport::heapCount().allocations.load();
    const long before = setup->counters[0].events;
    setup->poll();
    const long perPoll = setup->counters[0].events - before;

    const benchsupport::CRoundTimes t =
        benchsupport::runRounds(state, [&] { setup->poll(); }, [&] { benchmark::DoNotOptimize(setup->read()); });
    state.counters["poll_us"] = 1e6 * t.a;
    state.counters["read_us"] = 1e6 * t.b;
    state.counters["ratio"] = t.ratio;
    state.counters["listener_events"] = double(perPoll);
    state.counters["allocs_after_first"] = double(allocations);
}
BENCHMARK(BM_GameControlPollVersusRead)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
