// The framework's settings: which adapter, device and full-screen mode to
// use, how to present, and the sound device's format. Read from the engine
// settings and the options screen; used at the next device creation.
#pragma once

#include <cstdint>

namespace Brak {

struct CDeviceSettings {
    std::uint32_t adapterIndex = 0;
    std::uint32_t deviceIndex = 0;
    std::uint32_t fullscreenWidth = 1024;
    std::uint32_t fullscreenHeight = 768;
    std::uint32_t bitsPerPixel = 32;
    std::uint32_t windowed = 0; // 0: full screen
};

struct CVideoSettings {
    int antiAliasing = 0; // multisampling level
    int vsyncType = 0;    // 1 immediate, 2 two back buffers, else one buffer on the vertical retrace
};

struct CAudioSettings {
    std::uint32_t bitsPerSample = 16;
    std::uint32_t channels = 2;
    bool hwAccel = true;
    std::uint32_t samplesPerSec = 48000;
};

CDeviceSettings& getDeviceSettings();
CVideoSettings& getVideoSettings();
CAudioSettings& getAudioSettings();

} // namespace Brak
