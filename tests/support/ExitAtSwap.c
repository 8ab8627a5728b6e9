/* Preloaded into the game: once the file named by EXIT_AT_SWAP exists,
 * the next SDL_GL_SwapWindow (the end of a drawn frame) calls exit() after
 * the swap, as a library's fatal-error path does from inside a frame. Its
 * code is EXIT_AT_SWAP_CODE (1 when unset). With EXIT_AT_SWAP_THREAD=1 the
 * call starts a thread that calls exit() and waits for it, as a library
 * whose worker ends the program does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;

static void* exitOnThread(void* code)
{
    exit((int)(intptr_t)code);
}

void SDL_GL_SwapWindow(SDL_Window* window)
{
    static void (*real)(SDL_Window*);
    if (!real)
        real = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    const char* path = getenv("EXIT_AT_SWAP");
    if (!path || access(path, F_OK) != 0)
        return;
    const char* codeText = getenv("EXIT_AT_SWAP_CODE");
    const int code = codeText ? atoi(codeText) : 1;
    const char* onThread = getenv("EXIT_AT_SWAP_THREAD");
    if (!onThread || onThread[0] != '1')
        exit(code);
    pthread_t thread;
    if (pthread_create(&thread, NULL, exitOnThread, (void*)(intptr_t)code) != 0)
        abort();
    /* The process ends while this waits. */
    pthread_join(thread, NULL);
    abort();
}
