// What the UI viewers share: the game folder mounted as the game mounts
// it, a device of a given size in a window (or off screen for a shot), and
// the back buffer saved as a PNG.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace viewer {

// Mounts Media, the packages data####.bpk and the storage folder the game
// would use for folder; false when none of them is there.
bool mountGameFolder(const std::filesystem::path& folder);

// Unmounts everything, empties the caches and the scene types.
void unmountAll();

// The width and height of a layered image (its file header); throws
// std::runtime_error naming the file when it is no layered image.
void layeredImageSize(const std::string& name, const char* folder, std::uint32_t& width, std::uint32_t& height);

// Installs what the game installs before a menu loads: the scene types,
// the layered-image loader, the widgets, and a report of bad layered
// images that throws std::runtime_error instead of ending the program.
void installUi();

// Saves device's back buffer as a PNG; throws naming the file on failure,
// leaving no partial file.
void saveShot(IDirect3DDevice9* device, const std::string& path);

// A device in an SDL window, handed to the renderer. Off screen (hidden,
// SDL's offscreen driver unless another is chosen) for shots.
class CViewerDevice {
public:
    CViewerDevice() = default;
    ~CViewerDevice();
    CViewerDevice(const CViewerDevice&) = delete;
    CViewerDevice& operator=(const CViewerDevice&) = delete;

    // Throws std::runtime_error when no window or device can be made. Off
    // screen, SDL's offscreen driver is used unless another is chosen.
    // Tools that time frames present with D3DPRESENT_INTERVAL_IMMEDIATE.
    void open(const std::string& title, std::uint32_t width, std::uint32_t height, bool offScreen,
        UINT presentInterval = D3DPRESENT_INTERVAL_ONE);
    // The back buffer cleared, the engine frame drawn, then presented in a
    // window.
    void clear(D3DCOLOR colour);
    void present();
    // Saves the back buffer as a PNG; throws naming the file on failure,
    // leaving no partial file.
    void saveShot(const std::string& path);
    // False once the window was closed or a stop was requested (SIGINT,
    // SIGTERM: see tools/common/ToolMain.h). Fills the pointer in clip space,
    // the left button, the wheel notches and the typed bytes (Backspace,
    // Tab, Enter and Escape as 8, 9, 13 and 27); the right button too when
    // asked.
    bool pollEvents(float& mouseX, float& mouseY, bool& leftDown, std::int32_t& wheel, std::string& typed,
                    bool* rightDown = nullptr);

    IDirect3DDevice9* getDevice() const { return device; }
    std::uint32_t getWidth() const { return width; }
    std::uint32_t getHeight() const { return height; }

private:
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool videoStarted = false;
};

// Largest side a viewer opens.
constexpr std::uint32_t kMaxSide = 8192;

} // namespace viewer
