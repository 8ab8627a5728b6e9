// Brak::JVideoTools: plays video files full screen through the device. The
// framework makes one for every device it creates. Playback itself is not
// there yet: play returns at once.
#pragma once

#include "engine/core/scene/JClass.h"
#include "platform/d3d9/D3D9.h"

#include <string>

namespace Brak {

class JVideoTools : public JClass {
public:
    explicit JVideoTools(IDirect3DDevice9* device) : device(device) {}
    // Plays the named file to its end (or until the user skips it).
    void play(const std::string& fileName);
    IDirect3DDevice9* getDevice() const { return device; }

private:
    IDirect3DDevice9* device;
};

} // namespace Brak
