#include "platform/d3d9/GlApi.h"

#include <SDL2/SDL.h>

namespace Brak::gl {
#define BRAK_GL_DEFINE(type, name) type name = nullptr;
BRAK_GL_FUNCTIONS(BRAK_GL_DEFINE)
#undef BRAK_GL_DEFINE
PFNGLCLIPCONTROLPROC ClipControl = nullptr;

bool load(const char** missing)
{
#define BRAK_GL_LOAD(type, name) \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name)); \
    if (!name) { \
        if (missing) \
            *missing = "gl" #name; \
        return false; \
    }
    BRAK_GL_FUNCTIONS(BRAK_GL_LOAD)
#undef BRAK_GL_LOAD
    ClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
    return true;
}
} // namespace Brak::gl
