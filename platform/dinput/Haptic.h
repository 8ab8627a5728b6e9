// The force-feedback backend of the DirectInput stand-in: SDL's haptic API
// by default, replaceable by tests (there is no virtual haptic device).
// Devices and effects are small handles of the backend.
#pragma once

#include <SDL2/SDL_haptic.h>
#include <SDL2/SDL_joystick.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Brak::dinput {

class IHapticBackend {
public:
    virtual ~IHapticBackend() = default;
    // The joystick's force-feedback axes; 0 when it has no force feedback.
    virtual int getAxisCount(SDL_Joystick* joystick) = 0;
    // Opens the joystick's force feedback for exclusive use: a handle, or -1.
    virtual int open(SDL_Joystick* joystick) = 0;
    virtual void close(int device) = 0;
    // An effect handle, or -1.
    virtual int newEffect(int device, const SDL_HapticEffect& effect) = 0;
    virtual bool updateEffect(int device, int effect, const SDL_HapticEffect& parameters) = 0;
    virtual bool runEffect(int device, int effect, std::uint32_t iterations) = 0;
    virtual bool stopEffect(int device, int effect) = 0;
    virtual void destroyEffect(int device, int effect) = 0;
};

// The backend in use; null puts SDL's back. The caller keeps the object
// alive while devices use it.
void setHapticBackend(IHapticBackend* backend);
IHapticBackend& getHapticBackend();

// A recording backend: a joystick (by SDL instance id) has the force-feedback
// axes given to it; every call is recorded.
class CRecordingHaptics final : public IHapticBackend {
public:
    struct CCall {
        std::string what; // "open", "close", "new", "update", "run", "stop", "destroy"
        int device = -1;
        int effect = -1;
        SDL_HapticEffect parameters{}; // "new" and "update"
        std::uint32_t iterations = 0;  // "run"
    };

    void addStick(SDL_JoystickID instance, int axes) { sticks.emplace_back(instance, axes); }
    // open of this stick fails.
    void refuseOpen(SDL_JoystickID instance) { refusedOpens.insert(instance); }
    // newEffect with this SDL effect type fails.
    void refuseEffectType(std::uint16_t type) { refusedTypes.insert(type); }

    std::vector<CCall> calls;
    // Calls named what, in order.
    std::vector<CCall> callsOf(const std::string& what) const;

    int getAxisCount(SDL_Joystick* joystick) override;
    int open(SDL_Joystick* joystick) override;
    void close(int device) override;
    int newEffect(int device, const SDL_HapticEffect& effect) override;
    bool updateEffect(int device, int effect, const SDL_HapticEffect& parameters) override;
    bool runEffect(int device, int effect, std::uint32_t iterations) override;
    bool stopEffect(int device, int effect) override;
    void destroyEffect(int device, int effect) override;

private:
    std::vector<std::pair<SDL_JoystickID, int>> sticks;
    std::set<SDL_JoystickID> refusedOpens;
    std::set<std::uint16_t> refusedTypes;
    std::vector<SDL_JoystickID> opened; // by handle
    int nextEffect = 0;
};

} // namespace Brak::dinput
