#include "platform/d3d9/Window.h"

#include "platform/win32/System.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <sys/stat.h>

namespace Brak::d3d9 {

void setWindowAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

namespace {

int startVideo()
{
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    const bool noRuntimeDir = !runtimeDir || !*runtimeDir || ::stat(runtimeDir, &info) != 0 || !S_ISDIR(info.st_mode);
    if ((asked && *asked) || !noRuntimeDir || SDL_WasInit(SDL_INIT_VIDEO))
        return SDL_InitSubSystem(SDL_INIT_VIDEO);
    // Wayland cannot connect without a runtime folder, and its client
    // library says so on stderr while SDL tries it: the other drivers in
    // SDL's own order. The hint goes again, so callers still see that no
    // driver was asked for.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM,offscreen");
    const int result = SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return result;
}

} // namespace

int initVideo()
{
    const int result = startVideo();
    // On X11 Xlib is loaded now.
    if (result == 0)
        platform::startDisplayWatch();
    return result;
}

SDL_Window* createWindow(const char* title, int x, int y, int width, int height, Uint32 flags)
{
    // SDL puts the attributes back to its defaults whenever video starts,
    // and SDL_CreateWindow starts it when nothing has.
    if (!SDL_GetCurrentVideoDriver() && initVideo() != 0)
        return nullptr;
    setWindowAttributes();
    return SDL_CreateWindow(title, x, y, width, height, flags);
}

} // namespace Brak::d3d9
