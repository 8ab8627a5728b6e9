/* Preloaded into the game: once the file named by EXIT_AT_SWAP exists,
 * the next SDL_GL_SwapWindow (the end of a drawn frame) calls exit(1) after
 * the swap, as a library's fatal-error path does from inside a frame. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;

void SDL_GL_SwapWindow(SDL_Window* window)
{
    static void (*real)(SDL_Window*);
    if (!real)
        real = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    const char* path = getenv("EXIT_AT_SWAP");
    if (path && access(path, F_OK) == 0)
        exit(1);
}
