// The windows devices present into.
#pragma once

#include <SDL2/SDL_video.h>

namespace Brak::d3d9 {

// Starts SDL's video as SDL_InitSubSystem(SDL_INIT_VIDEO) does, without
// trying Wayland where it cannot connect (no XDG_RUNTIME_DIR), then the
// watch over the display (platform::startDisplayWatch). 0 on success.
int initVideo();

// Makes a window as SDL_CreateWindow does. Every window of the game, its
// tools, tests and benchmarks is made here: SDL fixes a window's pixel format
// when it is made, and a context made later must match it, so the GL
// attributes are set once for all of them. A device draws into framebuffers
// of its own and only Present writes the window, so the window has no depth
// or stencil buffer (the software rasteriser's fast path for Present's
// scaling draw).
SDL_Window* createWindow(const char* title, int x, int y, int width, int height, Uint32 flags);

// The attributes createWindow sets; a device's context asks for the same.
void setWindowAttributes();

} // namespace Brak::d3d9
