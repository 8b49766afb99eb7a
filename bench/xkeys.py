"""Key presses through XTEST from this process (no xdotool started per key), so the moment each
key event reached the X server is known to a fraction of a millisecond."""

import ctypes
import time

_x11 = ctypes.CDLL("libX11.so.6")
_xtst = ctypes.CDLL("libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class Keyboard:
    def __init__(self, display_name):
        self.display = _x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display_name}")
        self.codes = {}

    def _code(self, name):
        if name not in self.codes:
            self.codes[name] = _x11.XKeysymToKeycode(self.display, _x11.XStringToKeysym(name.encode()))
        return self.codes[name]

    def down(self, name):
        """Sends the key's press; returns the monotonic time once the server has taken it."""
        _xtst.XTestFakeKeyEvent(self.display, self._code(name), 1, 0)
        _x11.XSync(self.display, 0)
        return time.monotonic()

    def up(self, name):
        _xtst.XTestFakeKeyEvent(self.display, self._code(name), 0, 0)
        _x11.XSync(self.display, 0)
        return time.monotonic()

    def tap(self, name):
        """Press and release; returns the time of the press."""
        pressed = self.down(name)
        self.up(name)
        return pressed

    def close(self):
        _x11.XCloseDisplay(self.display)
