// The input layer of a test: SDL virtual joysticks, a recording haptic
// backend, and a scratch "Storage" folder mounted as the game mounts it,
// whose reports of damaged files the test keeps.
// Every program-wide input record starts and ends empty.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/ForceFeedback.h"
#include "game/mission/input/InputDevices.h"
#include "platform/dinput/DInput.h"
#include "platform/dinput/Haptic.h"
#include "platform/win32/Input.h"
#include "support/TempDir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

// Virtual joysticks, detached again (last first) when it goes.
class VirtualSticks {
public:
    VirtualSticks() { SDL_InitSubSystem(SDL_INIT_JOYSTICK); }
    ~VirtualSticks()
    {
        for (auto it = indices.rbegin(); it != indices.rend(); ++it)
            SDL_JoystickDetachVirtual(*it);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    VirtualSticks(const VirtualSticks&) = delete;
    VirtualSticks& operator=(const VirtualSticks&) = delete;

    // Attaches a stick and returns its instance id.
    SDL_JoystickID attach(int axes = 3, int buttons = 8)
    {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        indices.push_back(index);
        return SDL_JoystickGetDeviceInstanceID(index);
    }

private:
    std::vector<int> indices;
};

inline SDL_Event keyEvent(SDL_Scancode scancode, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    return e;
}

inline SDL_Event axisEvent(SDL_JoystickID stick, int axis, int value)
{
    SDL_Event e{};
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.which = stick;
    e.jaxis.axis = Uint8(axis);
    e.jaxis.value = Sint16(value);
    return e;
}

inline SDL_Event buttonEvent(SDL_JoystickID stick, int button, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.which = stick;
    e.jbutton.button = Uint8(button);
    e.jbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

inline SDL_Event mouseMotion(int dx, int dy)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

inline SDL_Event focusEvent(bool gained)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}

// Takes every buffered event of the device.
inline std::vector<DIDEVICEOBJECTDATA> takeEvents(IDirectInputDevice8A* device)
{
    DIDEVICEOBJECTDATA data[64];
    DWORD count = 64;
    if (FAILED(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0)))
        return {};
    return std::vector<DIDEVICEOBJECTDATA>(data, data + count);
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class InputLayer : public testing::Test {
protected:
    void SetUp() override
    {
        storage = dir.path() / "Storage";
        std::filesystem::create_directories(storage);
        Brak::shutdownResourceSystem();
        Brak::mountResourceComponent(storage.string().c_str());
        Brak::setStorageFolder(storage.string());
        Brak::dinput::setHapticBackend(&haptics);
        Brak::dinput::setTestSwitches({});
        platform::setForeground(true);
        resetInputDevices();
        getBindings() = CBindings();
        releaseForceFeedback();
        Brak::setStorageReporter([this](const std::string& message) { reports.push_back(message); });
    }
    void TearDown() override
    {
        Brak::setStorageReporter(nullptr);
        resetInputDevices();
        releaseForceFeedback();
        getBindings() = CBindings();
        Brak::dinput::setHapticBackend(nullptr);
        Brak::dinput::setTestSwitches({});
        Brak::shutdownResourceSystem();
        Brak::setStorageFolder("Storage");
        platform::setForeground(true);
    }

    // Writes a file into the storage folder.
    void writeStorage(const std::string& name, const std::string& bytes)
    {
        std::ofstream(storage / name, std::ios::binary) << bytes;
        // Small files stay cached as they were read.
        Brak::uncacheOpenResourceFile(Brak::normalizeResourceName(name, nullptr));
    }

    IDirectInputDevice8A* device(std::size_t i) { return getInputDevices().devices.at(i); }

    TempDir dir;
    std::filesystem::path storage;
    // What the player was told of damaged player files.
    std::vector<std::string> reports;
    Brak::dinput::CRecordingHaptics haptics;
    VirtualSticks sticks;
};

} // namespace testsupport
