/* destroy_window [-n] PID: destroys, on the display named by DISPLAY, every
 * window that process PID marked as its own (_NET_WM_PID), as another
 * program or a window manager may: the X server forgets the window at once
 * and the program's next request on it fails. With -n it only counts those
 * shown (a hidden one, as a probe's, does not count).
 * Prints how many it found; status 0 when at least one, 1 when none, 2
 * without a display. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int destroyed;
static int countOnly;

static void destroyOwn(Display* display, Window window, Atom pidAtom, unsigned long pid)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        const int own = type == XA_CARDINAL && format == 32 && count == 1 && *(unsigned long*)data == pid;
        XFree(data);
        XWindowAttributes attributes;
        if (own && countOnly) {
            if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                ++destroyed;
            return;
        }
        if (own) {
            XDestroyWindow(display, window);
            ++destroyed;
            return;
        }
    }
    Window root = None, parent = None, *children = NULL;
    unsigned int n = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &n))
        return;
    for (unsigned int i = 0; i < n; ++i)
        destroyOwn(display, children[i], pidAtom, pid);
    if (children)
        XFree(children);
}

int main(int argc, char** argv)
{
    countOnly = argc == 3 && strcmp(argv[1], "-n") == 0;
    if (argc != 2 + countOnly) {
        fprintf(stderr, "usage: destroy_window [-n] PID\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "destroy_window: cannot open the display\n");
        return 2;
    }
    destroyOwn(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WM_PID", False),
               strtoul(argv[argc - 1], NULL, 10));
    XSync(display, False);
    XCloseDisplay(display);
    printf("%d\n", destroyed);
    return destroyed > 0 ? 0 : 1;
}
