// What the device benchmarks set up alike: a hidden offscreen window with a
// windowed device on it, the engine's render core over that device, and
// bytes in memory handed out as a resource file would hand them out.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "platform/d3d9/D3D9.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace benchsupport {

struct CDeviceOptions {
    int width = 64;
    int height = 64;
    bool depthStencil = false;
    UINT interval = D3DPRESENT_INTERVAL_IMMEDIATE;
};

// Opens the window and a device of the options' size on it, with an X8R8G8B8
// back buffer (and a D24S8 depth-stencil buffer when asked). False when any
// step fails; what was made is left in the arguments either way.
bool openDevice(const CDeviceOptions& options, SDL_Window*& window, IDirect3D9*& d3d, IDirect3DDevice9*& device);

// Installs the render core (and the material tables when asked), makes the
// device the engine's and restores its resources.
void useDevice(IDirect3DDevice9* device, bool materialTables);

// Detaches the render core from the device when it is the engine's, then
// releases what openDevice made, device first; each may be null.
void closeDevice(SDL_Window* window, IDirect3D9* d3d, IDirect3DDevice9* device);

// Bytes that outlive the block, under a name; it has no children.
class JBenchFile : public ::JMappedMemory {
public:
    JBenchFile(const char* name, std::string_view bytes) : name(name), bytes(bytes) {}
    std::uint32_t getSize() override { return static_cast<std::uint32_t>(bytes.size()); }
    Brak::CRefPtr<::JMappedMemory>& createChild(Brak::CRefPtr<::JMappedMemory>& out, std::uint32_t,
        std::uint32_t) override
    {
        out = nullptr;
        return out;
    }
    Brak::CRefPtr<::JMappedMemory>& openChild(Brak::CRefPtr<::JMappedMemory>& out, std::uint32_t,
        std::uint32_t) override
    {
        out = nullptr;
        return out;
    }
    std::string getName() override { return name; }
    const std::uint8_t* getData() override { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
    std::uint8_t* getWritableData() override { return nullptr; }

private:
    const char* name;
    std::string_view bytes;
};

} // namespace benchsupport
