#!/usr/bin/env python3
"""Types keys and clicks into an X display through the XTEST extension.

usage: xkeys.py DISPLAY STEP...   a STEP is an X key name (Return, Down,
Escape, a) pressed and released, "click:X,Y" (the left button at screen
pixel X, Y), or a number of seconds to wait."""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]


def click(display, x, y):
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XFlush(display)
    time.sleep(0.2)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XFlush(display)
    time.sleep(0.15)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    time.sleep(0.15)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    display = x11.XOpenDisplay(argv[0].encode())
    if not display:
        sys.exit("xkeys.py: cannot open display " + argv[0])
    for step in argv[1:]:
        try:
            time.sleep(float(step))
            continue
        except ValueError:
            pass
        if step.startswith("click:"):
            x, y = step[6:].split(",")
            click(display, int(x), int(y))
            continue
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(step.encode()))
        if not code:
            sys.exit("xkeys.py: no key " + step)
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        x11.XFlush(display)
        time.sleep(0.15)
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XFlush(display)
        time.sleep(0.15)
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main(sys.argv[1:])
