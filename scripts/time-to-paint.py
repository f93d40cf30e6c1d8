#!/usr/bin/env python3
"""Starts a program and reports when the screen's middle first changes.

    time-to-paint.py [--trace] <x> <y> <command...>

Prints "<seconds> <peak KiB>": the seconds from the start until the pixel at
(x, y) of the root window differs from what it showed before the start, and
the process's high-water mark of resident memory read at that moment. The
program is then ended by its id. With --trace, every change of the pixel is
printed to standard error with its time. Reads the pixel through libX11
itself (well under a millisecond a read), so the figure is not rounded up to
the tens of milliseconds a screenshot program takes to start.
"""
import ctypes
import ctypes.util
import os
import signal
import subprocess
import sys
import time

ALL_PLANES = ctypes.c_ulong(0xFFFFFFFF)
Z_PIXMAP = 2


def open_display():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("time-to-paint: no X display")
    return x11, display, x11.XDefaultRootWindow(display)


def main():
    args = sys.argv[1:]
    trace = args[:1] == ["--trace"]
    if trace:
        args = args[1:]
    x, y, command = int(args[0]), int(args[1]), args[2:]
    x11, display, root = open_display()

    def pixel():
        image = x11.XGetImage(display, root, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        value = x11.XGetPixel(image, 0, 0)
        # XDestroyImage is a macro over the image's own destroy function;
        # the library exports a function of that name as well.
        x11.XDestroyImage(image)
        return value & 0xFFFFFF

    before = pixel()
    start = time.monotonic()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    seconds, peak, last = 999.0, 0, before
    while time.monotonic() - start < 30:
        value = pixel()
        now = time.monotonic() - start
        if trace and value != last:
            print("%.4f %06X" % (now, value if value is not None else 0), file=sys.stderr)
            last = value
        if value is not None and value != before:
            seconds = now
            peak = read_peak(child.pid)
            break
        if child.poll() is not None:
            break
        time.sleep(0.001)
    if trace and seconds < 999:
        # What the pixel shows next, for a second: a map before the paint
        # shows as two changes.
        until = time.monotonic() + 1.0
        while time.monotonic() < until:
            value = pixel()
            if value != last:
                print("%.4f %06X" % (time.monotonic() - start, value), file=sys.stderr)
                last = value
            time.sleep(0.001)
    try:
        os.kill(child.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    child.wait()
    print("%.3f %d" % (seconds, peak))


def read_peak(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    main()
