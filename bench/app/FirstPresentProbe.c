/* Preloaded into the game by the start-up benchmark: after the first
 * SDL_GL_SwapWindow (the first Present) returns, writes one byte to the
 * descriptor named by FIRST_PRESENT_FD; with EVERY_PRESENT set, after every
 * one. The game itself is unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;

void SDL_GL_SwapWindow(SDL_Window* window)
{
    static void (*real)(SDL_Window*);
    static int told;
    static int every = -1;
    if (!real)
        real = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    if (every < 0)
        every = getenv("EVERY_PRESENT") != NULL;
    if (!told || every) {
        const char* fd = getenv("FIRST_PRESENT_FD");
        told = 1;
        if (fd) {
            const char byte = 'P';
            const ssize_t written = write(atoi(fd), &byte, 1);
            (void)written;
        }
    }
}
