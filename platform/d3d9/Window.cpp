#include "platform/d3d9/Window.h"

#include <SDL2/SDL.h>

namespace Brak::d3d9 {

void setWindowAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

SDL_Window* createWindow(const char* title, int x, int y, int width, int height, Uint32 flags)
{
    // SDL puts the attributes back to its defaults whenever video starts,
    // and SDL_CreateWindow starts it when nothing has.
    if (!SDL_GetCurrentVideoDriver() && SDL_Init(SDL_INIT_VIDEO) != 0)
        return nullptr;
    setWindowAttributes();
    return SDL_CreateWindow(title, x, y, width, height, flags);
}

} // namespace Brak::d3d9
