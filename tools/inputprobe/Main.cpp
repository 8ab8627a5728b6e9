// inputprobe: opens the input devices as a flight does (pilot 0's control
// file from the storage folder the game would use), lists them, and in a
// window prints every buffered event with its code, name and action. Keys 1-5 play the
// force-feedback effects; Escape or closing the window ends it.
#include "engine/core/files/DiskNames.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/files/StorageFolder.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/ForceFeedback.h"
#include "game/mission/input/InputDevices.h"
#include "platform/d3d9/Window.h"
#include "tools/common/ToolMain.h"

#include <SDL2/SDL.h>

#include <iostream>
#include <memory>
#include <stdexcept>

namespace {

void printUsage(std::ostream& out)
{
    out << "usage: inputprobe <game folder> [--list] [--virtual-stick]\n"
           "  Opens the keyboard and the game controllers (or the mouse as a stick) as the game\n"
           "  does, with pilot 0's key bindings, and prints the device list.\n"
           "  --list           print the device list and exit (needs no display)\n"
           "  --virtual-stick  attach a virtual stick (3 axes, 8 buttons) first\n"
           "  Otherwise a window opens; each event prints its device, code, name and action.\n"
           "  Keys 1-5 play the force-feedback effects (engine on/off, rocket, vibration on/off,\n"
           "  blast, gun). Escape or closing the window ends it.\n";
}

const char* kindName(int kind)
{
    switch (kind) {
    case kInputKeyboard: return "keyboard";
    case kInputMouseStick: return "mouse as a stick";
    default: return "game controller";
    }
}

// Reads the device list that initInput() fills, so it has to run after it; devices and kinds share
// one index.
void printDevices(std::ostream& out)
{
    const CInputDevices& d = getInputDevices();
    for (std::size_t i = 0; i < d.devices.size(); ++i) {
        DIDEVCAPS caps{};
        // DirectInput wants the structure's size filled in before the call.
        caps.dwSize = sizeof(caps);
        d.devices[i]->GetCapabilities(&caps);
        out << i << ": kind " << d.kinds[i] << " (" << kindName(d.kinds[i]) << "), " << caps.dwAxes << " axes, "
            << caps.dwButtons << " buttons";
        // Compares interface pointers to find which listed device the effects play on.
        if (getForceFeedback().device.GetInterfacePtr() == d.devices[i].GetInterfacePtr())
            out << ", force feedback on " << getForceFeedback().axisCount << " axes";
        out << "\n";
    }
}

std::string eventName(int kind, DWORD code)
{
    CInputDevices& d = getInputDevices();
    const auto& names = kind == kInputKeyboard ? d.keyNames : d.joystickNames;
    // Looks the code up with find(), because indexing would add an empty name to the shared table
    // for each unknown code.
    if (const auto it = names.find(code); it != names.end())
        return it->second;
    switch (code) {
    case DIJOFS_X: return "X axis";
    case DIJOFS_Y: return "Y axis";
    case DIJOFS_Z: return "Z axis";
    case DIJOFS_SLIDER0: return "slider";
    default: return "";
    }
}

// engine and vibration belong to the caller, so they last between key presses: key 3 passes 0.5 as
// the second argument the first time and 0 the next.
void playEffect(DWORD code, bool& engine, bool& vibration)
{
    // A direction of unit length: 0.36 + 0.64 = 1.
    const float direction[2] = {0.6f, 0.8f};
    switch (code) {
    case DIK_1: engine = !engine; forceFeedbackSwitch(engine); break;
    case DIK_2: forceFeedbackRocket(); break;
    case DIK_3: vibration = !vibration; forceFeedbackVibration(0.5f, vibration ? 0.5f : 0.0f); break;
    case DIK_4: forceFeedbackBlast(direction, 1.0f); break;
    case DIK_5: forceFeedbackGun(direction); break;
    default: break;
    }
}

// Prints events until Escape, a close or a stop request.
void probe(std::ostream& out)
{
    SDL_Window* window = Brak::d3d9::createWindow(
        "inputprobe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 200, 0);
    if (!window)
        throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    // Destroys the window on each way out, exceptions included, and before run() shuts SDL down.
    std::unique_ptr<SDL_Window, void (*)(SDL_Window*)> owner(window, SDL_DestroyWindow);
    out << "press keys, move the stick; Escape ends\n" << std::flush;
    bool engine = false, vibration = false;
    for (;;) {
        tool::throwIfInterrupted();
        SDL_Event event;
        // Waits at most 100 ms, so a stop request is noticed and the devices are read even when no
        // SDL event comes.
        if (SDL_WaitEventTimeout(&event, 100)) {
            if (event.type == SDL_QUIT)
                return;
            Brak::dinput::feedEvent(event);
        }
        CInputDevices& d = getInputDevices();
        for (std::size_t i = 0; i < d.devices.size(); ++i) {
            // DirectInput gives data for acquired devices only, and a device can lose that state;
            // asking again on each pass is harmless while it is still held.
            d.devices[i]->Acquire();
            DIDEVICEOBJECTDATA data[16];
            // count goes in as the room in data and comes back as the number read, so it is set
            // again for each device. A burst of 20 events gives 16 now and 4 on the next pass.
            DWORD count = 16;
            if (FAILED(d.devices[i]->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0)))
                continue;
            for (DWORD k = 0; k < count; ++k) {
                const int kind = d.kinds[i];
                const int action = findBindingAction(data[k].dwOfs, kind);
                // Axis values are signed: without the cast, -1 would print as 4294967295.
                out << "device " << i << " code " << data[k].dwOfs << " \"" << eventName(kind, data[k].dwOfs)
                    << "\" data " << LONG(data[k].dwData) << " action " << action << "\n"
                    << std::flush;
                // Bit 0x80 is set on a press and clear on a release, so a release starts nothing.
                // The kind test matters because codes overlap: 4 is DIK_3 on a keyboard and
                // DIJOFS_Y on a stick.
                if (kind == kInputKeyboard && (data[k].dwData & 0x80)) {
                    if (data[k].dwOfs == DIK_ESCAPE)
                        return;
                    playEffect(data[k].dwOfs, engine, vibration);
                }
            }
        }
    }
}

int run(const std::vector<std::string>& args, std::ostream& out)
{
    std::string folder;
    bool listOnly = false, virtualStick = false;
    // Options may stand before or after the folder, and repeating one changes nothing.
    for (const std::string& a : args) {
        if (a == "--list")
            listOnly = true;
        else if (a == "--virtual-stick")
            virtualStick = true;
        else if (!a.empty() && a[0] == '-')
            throw tool::CUsageError("unknown option \"" + a + "\"");
        else if (folder.empty())
            folder = a;
        else
            throw tool::CUsageError("one game folder only");
    }
    if (folder.empty())
        throw tool::CUsageError("");
    tool::concerning(folder);
    if (!Brak::diskNames::isFolder(folder))
        throw std::runtime_error("\"" + folder + "\" is not a folder");
    // The storage folder is optional: without it the probe goes on. It is mounted here because
    // initInput() below needs the control file in it.
    if (const std::string storage = Brak::findStorageFolder(folder); Brak::diskNames::isFolder(storage)) {
        Brak::setStorageFolder(storage);
        Brak::mountResourceComponent(storage.c_str());
    }
    if (SDL_Init(listOnly ? SDL_INIT_EVENTS : SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("cannot start SDL: ") + SDL_GetError());
    // Cleans up on each exit once SDL has started, exceptions included: the input devices go first
    // and SDL, which they rest on, last.
    struct CQuit {
        ~CQuit()
        {
            resetInputDevices();
            Brak::shutdownResourceSystem();
            SDL_Quit();
        }
    } quit;
    // The stick must exist before initInput() opens the devices. It gets 3 axes, 8 buttons and no
    // hats.
    if (virtualStick) {
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        if (SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 8, 0) < 0)
            throw std::runtime_error(std::string("cannot attach a virtual stick: ") + SDL_GetError());
    }
    initInput(0);
    printDevices(out);
    if (!listOnly)
        probe(out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("inputprobe", argc, argv, &printUsage,
        [](const std::vector<std::string>& args) { return run(args, std::cout); }, std::cout, std::cerr);
}
