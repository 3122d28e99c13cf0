# SPDX-License-Identifier: MIT
"""Measures how long the operator program's window takes input while its
reader is silent: under Xvfb, against korvane-sim, through AT-SPI and
xdotool (shared/tools/kgui.py).  Not run by ctest; its figures go in notes.

The reader answers the open and the first queries; then the simulator is
stopped, so that every query waits for its whole time-out.  Each press of
the query toggle by xdotool is timed until the program reports the toggle's
new look on the screen (read back from the X server: the window's thread
painted it), and each close request until the window is unmapped.  Input
and read-back go straight through Xlib and XTest, so that the probe adds
little of its own; --answering measures that part.

Usage: /usr/bin/python3 tests/app/freeze_probe.py BUILD_DIR KGUI_DIR [PRESSES] [CLOSES] [--answering]
"""
import ctypes
import os
import random
import signal
import statistics
import subprocess
import sys
import time

build, kgui_dir = sys.argv[1], sys.argv[2]
presses = int(sys.argv[3]) if len(sys.argv) > 3 else 60
closes = int(sys.argv[4]) if len(sys.argv) > 4 else 15
# The same presses with a reader that answers: what the probe itself takes.
answering = "--answering" in sys.argv
sys.path.insert(0, kgui_dir)
import pyatspi  # noqa: E402
from kgui import Gui  # noqa: E402

SCENARIO = {"ports": [{"com": 1, "reader": {"baudCode": 5}}]}

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xtst = ctypes.CDLL("libXtst.so.6")
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("pad", ctypes.c_long * 8)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
# A window that is gone reads as closed, not as a fatal X error.
X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(X_ERROR_HANDLER)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """The X display, read and driven directly."""

    def __init__(self, name):
        self.display = x11.XOpenDisplay(name.encode())
        self.root = x11.XDefaultRootWindow(self.display)

    def pixels(self, x, y, w, h):
        image = XImage.from_address(x11.XGetImage(self.display, self.root, x, y, w, h,
                                                  0xFFFFFFFF, 2))
        return ctypes.string_at(image.data, image.bytes_per_line * image.height)

    def mapped(self, window):
        attributes = XWindowAttributes()
        if not x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state != 0

    def click(self, x, y):
        xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        x11.XFlush(self.display)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def window_id(g):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(g.app_proc.pid)],
                         capture_output=True, text=True, env=dict(os.environ, DISPLAY=g.display))
    ids = out.stdout.split()
    return int(ids[0]) if ids else None


def ask_to_close(g, window):
    display = x11.XOpenDisplay(g.display.encode())
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def start_silent_query(g):
    g.click("Open COM Port")
    g.wait(lambda: g.panel(1).strip() == "COM1", what="COM1 open")
    g.tab("EPCC1-G2 Test")
    toggle = [a for a in g.all(name="Query Tag") if a.getRoleName() != "panel"][0]
    g.press(toggle)
    g.settle(0.5)
    # Asked before the reader falls silent: a window that is held cannot answer.
    extents = toggle.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if not answering:
        os.kill(g.sim.pid, signal.SIGSTOP)
    g.settle(1.5)  # the query is now in its waits
    return extents


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def report(name, values):
    if not values:
        return
    ms = [v * 1000 for v in values]
    print("%s: n=%d median %.1f ms, p99 %.1f ms, max %.1f ms" %
          (name, len(ms), statistics.median(ms), percentile(ms, 99), max(ms)))


def measure_stops():
    stops = []
    with Gui(build, SCENARIO) as g:
        e = start_silent_query(g)
        screen = Screen(g.display)
        area = (e.x, e.y, e.width, e.height)
        xtst.XTestFakeMotionEvent(screen.display, -1, e.x + e.width // 2, e.y + e.height // 2, 0)
        x11.XFlush(screen.display)
        time.sleep(0.5)  # the pointer's hover look is not a press
        for i in range(presses):
            # Stop while a query call waits, then start it again: each press
            # changes the toggle's look once it is taken.
            before = screen.pixels(*area)
            t0 = time.monotonic()
            screen.click(e.x + e.width // 2, e.y + e.height // 2)
            while screen.pixels(*area) == before and time.monotonic() - t0 < 10:
                pass
            if i % 2 == 0:
                stops.append(time.monotonic() - t0)
            time.sleep(random.uniform(0.2, 0.9))
        os.kill(g.sim.pid, signal.SIGCONT)
    return stops


def measure_closes():
    closings = []
    for _ in range(closes):
        with Gui(build, SCENARIO) as g:
            start_silent_query(g)
            time.sleep(random.uniform(0.0, 0.9))
            window = window_id(g)
            screen = Screen(g.display)
            t0 = time.monotonic()
            ask_to_close(g, window)
            while screen.mapped(window) and time.monotonic() - t0 < 20:
                pass
            closings.append(time.monotonic() - t0)
            os.kill(g.sim.pid, signal.SIGCONT)
    return closings


if presses:
    report("Stop toggle taken", measure_stops())
if closes:
    report("window closed", measure_closes())
