// Brak::JVideoTools: plays video files full screen through the device. The
// framework makes one for every device it creates.
#pragma once

#include "engine/core/scene/JClass.h"
#include "platform/d3d9/D3D9.h"

#include <string>
#include <vector>

namespace Brak {

class JVideoTools : public JClass {
public:
    // Holds a reference to the device; a null device raises the COM error
    // E_POINTER.
    explicit JVideoTools(IDirect3DDevice9* device);
    ~JVideoTools() override;

    // Plays the named file full screen into the back buffer until it ends,
    // or until Space, Escape, the left button or switching away skips it.
    // VFW_E_NOT_FOUND when the file is missing; nothing is shown then.
    HRESULT play(const std::string& fileName);
    HRESULT play(const std::u16string& fileName);
    IDirect3DDevice9* getDevice() const { return device; }

private:
    IDirect3DDevice9* device;
    std::vector<std::string> names[2];
};

} // namespace Brak
