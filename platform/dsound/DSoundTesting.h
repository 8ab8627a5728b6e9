// Switches for tests of the sound layer. The loopback device renders the mix
// on demand (stereo, 16 bits, 22050 Hz) with no sound card and no thread, so
// a test reads the exact samples a scene produced.
#pragma once

#include "platform/dsound/DSoundInterfaces.h"

#include <cstddef>
#include <cstdint>

namespace Brak::dsound {

struct TestSwitches {
    // DirectSoundCreate8 opens the loopback device.
    bool loopback = false;
    // GetCaps reports this many hardware static mixing and 3D buffers.
    DWORD hardwareBuffers = 0;
    // Play with DSBPLAY_LOCHARDWARE fails with DSERR_HWUNAVAIL.
    bool failHardwarePlay = false;
    // CMusicManager::Initialize fails with E_FAIL.
    bool failMusicInitialise = false;
};

constexpr DWORD kLoopbackRate = 22050;

// Read by each later call; tests put back the defaults when done.
void setTestSwitches(const TestSwitches& switches);
TestSwitches getTestSwitches();

// Mixes the next frames of a loopback device into out (2 x frames values,
// left then right). False when device is not a loopback device.
bool renderLoopback(IDirectSound8* device, std::int16_t* out, std::size_t frames);

} // namespace Brak::dsound
