#!/usr/bin/env python3
"""Takes keyboard focus away from every window on $DISPLAY (focus to None), so a test can
see a window get it back."""
import ctypes
import ctypes.util
import sys

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open display")
NONE, REVERT_TO_NONE, CURRENT_TIME = 0, 0, 0
x11.XSetInputFocus(display, NONE, REVERT_TO_NONE, CURRENT_TIME)
x11.XSync(display, 0)
x11.XCloseDisplay(display)
