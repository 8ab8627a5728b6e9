/* Preloaded into the game by first_swap_libraries.sh: after each of the
 * first two SDL_GL_SwapWindow calls (the first two Presents) returns,
 * appends the path of every loaded object, one a line after the swap's
 * number, to the file named by FIRST_SWAP_LIBRARIES. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;

static int swaps;

static int listObject(struct dl_phdr_info* info, size_t size, void* data)
{
    (void)size;
    const int fd = *(const int*)data;
    if (info->dlpi_name && *info->dlpi_name)
        dprintf(fd, "%d %s\n", swaps, info->dlpi_name);
    return 0;
}

void SDL_GL_SwapWindow(SDL_Window* window)
{
    static void (*real)(SDL_Window*);
    if (!real)
        real = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    const char* path = getenv("FIRST_SWAP_LIBRARIES");
    if (!path || swaps >= 2)
        return;
    ++swaps;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    dl_iterate_phdr(listObject, &fd);
    close(fd);
}
