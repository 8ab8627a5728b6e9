/* window_geometry TITLE: on the display named by DISPLAY, where the shown
 * window named TITLE lies and the screen's size: "X Y WIDTH HEIGHT
 * SCREEN_WIDTH SCREEN_HEIGHT" (X and Y on the screen; negative where the
 * window starts left of or above it). Status 0 when found, 1 when no
 * such window is shown, 2 without a display. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <string.h>

static int found;

static void findNamed(Display* display, Window window, const char* title)
{
    XTextProperty name;
    XWindowAttributes attributes;
    /* The name's bytes, whatever their encoding (an ASCII title reads the
     * same in each). */
    if (XGetWMName(display, window, &name) && name.value) {
        const int same = name.format == 8 && name.nitems == strlen(title) && memcmp(name.value, title, name.nitems) == 0;
        XFree(name.value);
        if (same && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
            int x = 0, y = 0;
            Window child = None;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            printf("%d %d %d %d %d %d\n", x, y, attributes.width, attributes.height,
                   DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
            found = 1;
            return;
        }
    }
    Window root = None, parent = None, *children = NULL;
    unsigned int n = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &n))
        return;
    for (unsigned int i = 0; i < n && !found; ++i)
        findNamed(display, children[i], title);
    if (children)
        XFree(children);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: window_geometry TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "window_geometry: cannot open the display\n");
        return 2;
    }
    findNamed(display, DefaultRootWindow(display), argv[1]);
    XCloseDisplay(display);
    return found ? 0 : 1;
}
