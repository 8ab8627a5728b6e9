/* Preloaded into a GL program: writes the time of every buffer swap
 * (glXSwapBuffers or eglSwapBuffers, however the program finds them) as
 * nanoseconds of CLOCK_MONOTONIC, one a line, into $SWAPTIME_OUT.
 * $SWAPTIME_SHOT="N:FILE.ppm[,M:FILE2.ppm...]" also saves the frame that
 * swap N shows; with $SWAPTIME_SIGSHOT=PREFIX each SIGUSR1 saves the next
 * frame into PREFIX<n>.ppm. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Puts itself between a running GL program and the library's buffer swap. The program may reach a
   swap by direct linking, by dlsym or by one of the three GetProcAddress functions; the lookups
   pass through hooked, which hands out the wrappers here and keeps the real address for them. Each
   wrapper saves a picture if one is due, then swaps, then logs the time. That order matters,
   because save_shot numbers the frame from the count that stamp raises afterwards. */
typedef void (*glx_swap_fn)(void*, unsigned long);
typedef unsigned (*egl_swap_fn)(void*, void*);
typedef void* (*dlsym_fn)(void*, const char*);
typedef void* (*getproc_fn)(const char*);
typedef void (*read_pixels_fn)(int, int, int, int, unsigned, unsigned, void*);
typedef void (*get_integerv_fn)(unsigned, int*);

static dlsym_fn real_dlsym_fn;
static glx_swap_fn real_glx_swap;
static egl_swap_fn real_egl_swap;
static FILE* out;
static long swaps;

/* Needs dlvsym because this library defines dlsym itself, so a plain call would come back into the
   hook and recurse. The two version names are tried in turn and the address found is kept for
   later calls. */
static void* real_dlsym(void* handle, const char* name)
{
    if (!real_dlsym_fn) {
        real_dlsym_fn = (dlsym_fn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
        if (!real_dlsym_fn)
            real_dlsym_fn = (dlsym_fn)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    }
    return real_dlsym_fn(handle, name);
}

/* The handler does nothing but raise this flag, since file and GL work is not allowed in a signal
   handler; the next swap does the rest. */
static volatile sig_atomic_t shot_asked;
static int shots_taken;
static void ask_shot(int sig) { (void)sig; shot_asked = 1; }

/* Sets the SIGUSR1 handler once: each signal saves the next frame into
 * $SWAPTIME_SIGSHOT<n>.ppm. */
static void arm_signal(void)
{
    static int armed;
    if (!armed && getenv("SWAPTIME_SIGSHOT"))
        signal(SIGUSR1, ask_shot);
    armed = 1;
}

static void save_shot(void)
{
    /* "N:FILE.ppm", several separated by commas */
    arm_signal();
    char name[512];
    if (shot_asked) {
        shot_asked = 0;
        snprintf(name, sizeof name, "%s%d.ppm", getenv("SWAPTIME_SIGSHOT"), ++shots_taken);
    } else {
        const char* shot = getenv("SWAPTIME_SHOT");
        /* Walks the list to the entry for the coming swap, which is swaps + 1 as stamp has not
           counted it yet. With 10:a.ppm,20:b.ppm and swaps at 19, atol reads 10, the text moves on
           past the comma, 20 matches and the name becomes b.ppm. */
        while (shot && atol(shot) != swaps + 1) {
            shot = strchr(shot, ',');
            if (shot)
                ++shot;
        }
        if (!shot)
            return;
        const char* path = strchr(shot, ':');
        const char* end = path ? strchr(path, ',') : NULL;
        if (!path || (end ? (size_t)(end - path) : strlen(path)) >= sizeof name)
            return;
        snprintf(name, sizeof name, "%.*s", end ? (int)(end - path - 1) : (int)strlen(path + 1), path + 1);
    }
    read_pixels_fn read = (read_pixels_fn)real_dlsym(RTLD_DEFAULT, "glReadPixels");
    get_integerv_fn get = (get_integerv_fn)real_dlsym(RTLD_DEFAULT, "glGetIntegerv");
    if (!read || !get)
        return;
    int viewport[4] = {0, 0, 0, 0};
    get(0x0BA2 /* GL_VIEWPORT */, viewport);
    const int w = viewport[2], h = viewport[3];
    unsigned char* pixels = malloc((size_t)w * h * 3);
    FILE* f = fopen(name, "wb");
    if (pixels && f && w > 0 && h > 0) {
        read(0, 0, w, h, 0x1907 /* GL_RGB */, 0x1401 /* GL_UNSIGNED_BYTE */, pixels);
        fprintf(f, "P6\n%d %d\n255\n", w, h);
        /* glReadPixels gives the bottom row first and a PPM starts with the top one, so the rows
           go out in reverse. */
        for (int y = h - 1; y >= 0; --y)
            fwrite(pixels + (size_t)y * w * 3, 1, (size_t)w * 3, f);
    }
    if (f)
        fclose(f);
    free(pixels);
}

static void stamp(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    ++swaps;
    if (!out) {
        const char* path = getenv("SWAPTIME_OUT");
        /* Without a path the log goes to /dev/null, so out is set and the variable is not looked
           up again at each swap. */
        out = fopen(path ? path : "/dev/null", "w");
    }
    if (out) {
        fprintf(out, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
        /* Flushed line by line so that the times survive a program that is killed. */
        fflush(out);
    }
}

void glXSwapBuffers(void* display, unsigned long drawable)
{
    if (!real_glx_swap)
        real_glx_swap = (glx_swap_fn)real_dlsym(RTLD_NEXT, "glXSwapBuffers");
    /* The picture is read before the swap, as the back buffer's content is undefined after it. */
    save_shot();
    real_glx_swap(display, drawable);
    stamp();
}

unsigned eglSwapBuffers(void* display, void* surface)
{
    if (!real_egl_swap)
        real_egl_swap = (egl_swap_fn)real_dlsym(RTLD_NEXT, "eglSwapBuffers");
    save_shot();
    unsigned ok = real_egl_swap(display, surface);
    stamp();
    return ok;
}

void* glXGetProcAddress(const unsigned char* name);
void* glXGetProcAddressARB(const unsigned char* name);
void* eglGetProcAddress(const char* name);

/* A null result is passed on, so a program probing for a function still sees that it is absent. */
static void* hooked(const char* name, void* found)
{
    if (!found || !name)
        return found;
    /* A loader found through dlsym hands out the swaps too. */
    if (strcmp(name, "glXGetProcAddress") == 0)
        return (void*)&glXGetProcAddress;
    if (strcmp(name, "glXGetProcAddressARB") == 0)
        return (void*)&glXGetProcAddressARB;
    if (strcmp(name, "eglGetProcAddress") == 0)
        return (void*)&eglGetProcAddress;
    if (strcmp(name, "glXSwapBuffers") == 0) {
        real_glx_swap = (glx_swap_fn)found;
        return (void*)&glXSwapBuffers;
    }
    if (strcmp(name, "eglSwapBuffers") == 0) {
        real_egl_swap = (egl_swap_fn)found;
        return (void*)&eglSwapBuffers;
    }
    return found;
}

void* dlsym(void* handle, const char* name) { return hooked(name, real_dlsym(handle, name)); }

void* glXGetProcAddress(const unsigned char* name)
{
    getproc_fn real = (getproc_fn)real_dlsym(RTLD_NEXT, "glXGetProcAddress");
    return hooked((const char*)name, real ? real((const char*)name) : NULL);
}

void* glXGetProcAddressARB(const unsigned char* name)
{
    getproc_fn real = (getproc_fn)real_dlsym(RTLD_NEXT, "glXGetProcAddressARB");
    return hooked((const char*)name, real ? real((const char*)name) : NULL);
}

void* eglGetProcAddress(const char* name)
{
    getproc_fn real = (getproc_fn)real_dlsym(RTLD_NEXT, "eglGetProcAddress");
    return hooked(name, real ? real(name) : NULL);
}
