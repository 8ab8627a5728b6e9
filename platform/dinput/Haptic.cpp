/*
 * Sends force-feedback calls to SDL's haptic API, or logs them for tests without touching a
 * device. Callers take the current backend from getHapticBackend, open a joystick to get an
 * integer device handle, and pass it on with the effect numbers that newEffect returned. In both
 * backends a device handle is an index into a vector and -1 means failure. No lock guards this
 * state, so calls from several threads must be ordered outside.
 */
#include "platform/dinput/Haptic.h"

#include <SDL2/SDL.h>

namespace Brak::dinput {

namespace {

class CSdlHaptics final : public IHapticBackend {
public:
    int getAxisCount(SDL_Joystick* joystick) override
    {
        if (!joystick || SDL_JoystickIsHaptic(joystick) != SDL_TRUE)
            return 0;
        // The axis count can only be read from an opened device, so it is opened for the query and
        // closed again.
        SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
        if (!haptic)
            return 0;
        const int axes = SDL_HapticNumAxes(haptic);
        SDL_HapticClose(haptic);
        // SDL reports an error as a negative number, which becomes 0 here, the same as no force
        // feedback.
        return axes > 0 ? axes : 0;
    }
    int open(SDL_Joystick* joystick) override
    {
        SDL_Haptic* haptic = joystick ? SDL_HapticOpenFromJoystick(joystick) : nullptr;
        if (!haptic)
            return -1;
        // The first freed slot is used again: with handles 0 and 1 open, close(0) makes the next
        // open return 0, not 2.
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (!devices[i]) {
                devices[i] = haptic;
                return int(i);
            }
        devices.push_back(haptic);
        return int(devices.size() - 1);
    }
    void close(int device) override
    {
        if (SDL_Haptic* haptic = at(device)) {
            SDL_HapticClose(haptic);
            // The slot is emptied, not erased, so later handles keep their index and a second
            // close of this one does nothing.
            devices[std::size_t(device)] = nullptr;
        }
    }
    int newEffect(int device, const SDL_HapticEffect& effect) override
    {
        SDL_Haptic* haptic = at(device);
        if (!haptic)
            return -1;
        // SDL takes a non-const pointer, so it gets a local copy.
        SDL_HapticEffect copy = effect;
        return SDL_HapticNewEffect(haptic, &copy);
    }
    bool updateEffect(int device, int effect, const SDL_HapticEffect& parameters) override
    {
        SDL_Haptic* haptic = at(device);
        SDL_HapticEffect copy = parameters;
        return haptic && SDL_HapticUpdateEffect(haptic, effect, &copy) >= 0;
    }
    bool runEffect(int device, int effect, std::uint32_t iterations) override
    {
        SDL_Haptic* haptic = at(device);
        return haptic && SDL_HapticRunEffect(haptic, effect, iterations) == 0;
    }
    bool stopEffect(int device, int effect) override
    {
        SDL_Haptic* haptic = at(device);
        return haptic && SDL_HapticStopEffect(haptic, effect) == 0;
    }
    void destroyEffect(int device, int effect) override
    {
        if (SDL_Haptic* haptic = at(device))
            SDL_HapticDestroyEffect(haptic, effect);
    }

private:
    SDL_Haptic* at(int device) const
    {
        // A negative, too large or closed handle gives null, so callers need one test only.
        return device >= 0 && std::size_t(device) < devices.size() ? devices[std::size_t(device)] : nullptr;
    }
    std::vector<SDL_Haptic*> devices;
};

CSdlHaptics sdlHaptics;
IHapticBackend* backend = nullptr;

} // namespace

void setHapticBackend(IHapticBackend* value) { backend = value; }
// The pointer is read on each call, so a switch takes effect at the next one; handles from the
// previous backend don't carry over.
IHapticBackend& getHapticBackend() { return backend ? *backend : sdlHaptics; }

std::vector<CRecordingHaptics::CCall> CRecordingHaptics::callsOf(const std::string& what) const
{
    std::vector<CCall> out;
    for (const CCall& c : calls)
        if (c.what == what)
            out.push_back(c);
    return out;
}

int CRecordingHaptics::getAxisCount(SDL_Joystick* joystick)
{
    const SDL_JoystickID id = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    // The first entry wins when a stick was added twice.
    for (const auto& [instance, axes] : sticks)
        if (instance == id)
            return axes;
    return 0;
}

int CRecordingHaptics::open(SDL_Joystick* joystick)
{
    const SDL_JoystickID id = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    CCall call{"open"};
    // A failed open is logged too, with device still -1.
    if (getAxisCount(joystick) == 0 || refusedOpens.count(id)) {
        calls.push_back(call);
        return -1;
    }
    // Entries stay after close, so handles are not reused here.
    opened.push_back(id);
    call.device = int(opened.size() - 1);
    calls.push_back(call);
    return call.device;
}

void CRecordingHaptics::close(int device) { calls.push_back({"close", device}); }

int CRecordingHaptics::newEffect(int device, const SDL_HapticEffect& effect)
{
    CCall call{"new", device};
    call.parameters = effect;
    // A refused type uses up no number: accepted, refused, accepted gives 0, -1, 1.
    if (!refusedTypes.count(effect.type))
        call.effect = nextEffect++;
    calls.push_back(call);
    return call.effect;
}

bool CRecordingHaptics::updateEffect(int device, int effect, const SDL_HapticEffect& parameters)
{
    CCall call{"update", device, effect};
    call.parameters = parameters;
    calls.push_back(call);
    return true;
}

bool CRecordingHaptics::runEffect(int device, int effect, std::uint32_t iterations)
{
    CCall call{"run", device, effect};
    call.iterations = iterations;
    calls.push_back(call);
    return true;
}

bool CRecordingHaptics::stopEffect(int device, int effect)
{
    calls.push_back({"stop", device, effect});
    return true;
}

void CRecordingHaptics::destroyEffect(int device, int effect) { calls.push_back({"destroy", device, effect}); }

} // namespace Brak::dinput
