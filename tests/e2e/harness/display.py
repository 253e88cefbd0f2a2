"""The X side of display scenarios: an Xvfb of the run's own, screenshots
(xwd and ImageMagick), xdotool for the message box, and the window probe that
reads windows as wine sees them."""

import re
import subprocess
import time
from pathlib import Path

from .common import CODEPAGE, HarnessError, windows_path
from .pictures import read_ppm
from .records import parse_fields
from .wine import WINE, command_lines, joined

CONVERT = "/usr/bin/convert"
SCREEN = "1024x768x24"


class Xserver:
    """Xvfb on a free display number, with a bounded lifetime."""

    def __init__(self, lifetime):
        self.lifetime = lifetime
        self.proc = None
        self.display = None
        self.number = None

    def start(self):
        for number in range(90, 140):
            if not Path(f"/tmp/.X{number}-lock").exists() and not Path(f"/tmp/.X11-unix/X{number}").exists():
                break
        else:
            raise HarnessError("no free X display number")
        self.proc = subprocess.Popen(["timeout", str(self.lifetime), "Xvfb", f":{number}", "-screen", "0",
                                      SCREEN, "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        deadline = time.monotonic() + 15
        while not Path(f"/tmp/.X11-unix/X{number}").exists():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise HarnessError("Xvfb did not start")
            time.sleep(0.1)
        self.display = f":{number}"
        self.number = number
        return self.display

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.proc = None

    def leftovers(self):
        """The command lines of Xvfb processes that still serve our display."""
        if self.number is None:
            return []
        mark = f":{self.number}".encode()
        return [joined(argv) for _, argv in command_lines() if argv[0].endswith(b"Xvfb") and mark in argv]


# ---- screenshots

def capture(display, raw):
    """Takes a screenshot into the file raw (xwd) and returns it as
    (width, height, RGB bytes)."""
    # xwd can fail when a window goes away while it reads the screen
    # (the launcher ending at that moment): try again.
    for attempt in range(3):
        try:
            subprocess.run(["xwd", "-root", "-silent", "-display", display, "-out", str(raw)],
                           timeout=30, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            done = subprocess.run([CONVERT, f"xwd:{raw}", "ppm:-"], timeout=30, check=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            return read_ppm(done.stdout)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as err:
            if attempt == 2:
                detail = getattr(err, "stderr", b"") or b""
                raise HarnessError(f"screenshot failed: {err} {detail.decode(errors='replace').strip()}") from None
            time.sleep(0.2)


def keep_png(raw, png):
    """Turns a capture into a PNG for a person to look at; True when it did."""
    subprocess.run([CONVERT, f"xwd:{raw}", str(png)], timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    raw.unlink(missing_ok=True)
    return png.exists()


def screenshot_png(display, png):
    """The whole screen as a PNG at once; True when it was written."""
    subprocess.run(["sh", "-c", f"xwd -root -display {display} | {CONVERT} xwd:- '{png}'"],
                   timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return png.exists()


# ---- xdotool

def x_env(display):
    return {"PATH": "/usr/bin:/bin", "DISPLAY": display}


def find_x_window(display, title, timeout):
    """The X window ID of a window with exactly this title, waited for up to
    timeout seconds; None when none appeared."""
    pattern = "^" + re.sub(r"([][.^$*+?(){}|\\])", r"\\\1", title) + "$"
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--name", pattern], env=x_env(display),
                               timeout=timeout, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None
    return found.stdout.split()[0].decode() if found.stdout.split() else None


def press_return(display, window):
    subprocess.run(["xdotool", "key", "--window", window, "Return"], env=x_env(display), timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The box has the input focus, and xdotool then presses the key as
    # a real one (XTEST); the box closes on the press, so the release,
    # aimed at a window that is gone, fails. A key left down repeats into
    # the next scenario's message box and closes it at once: release it.
    subprocess.run(["xdotool", "keyup", "Return"], env=x_env(display), timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- the window probe (window-probe.exe, under wine)

class WindowProbe:
    """window-probe.exe: windows as wine sees them."""

    def __init__(self, wine, program):
        self.wine = wine
        self.program = program

    def wait_for(self, title, timeout_ms, scratch):
        """Waits (bounded) for a visible top-level window with this exact
        title; True when it came."""
        done = self.wine.call([WINE, str(self.program), title, windows_path(scratch), str(timeout_ms)],
                              timeout=timeout_ms / 1000 + 30, check=False)
        scratch.unlink(missing_ok=True)
        return done.returncode == 0

    def read_window(self, title, out):
        """{field: [values]} of the window with this title (title, class,
        text, button), or None when the probe found none."""
        self.wine.call([WINE, str(self.program), title, windows_path(out), "10000"], timeout=30, check=False)
        if not out.exists():
            return None
        window = {}
        for name, value in parse_fields(out.read_bytes()):
            window.setdefault(name, []).append(value)
        return window

    def foreground(self, out):
        """The foreground window's title and the visible top-level windows'
        titles from the top; (None, []) when the probe wrote nothing."""
        self.wine.call([WINE, str(self.program), "--foreground", windows_path(out)], timeout=30, check=False)
        if not out.exists():
            return None, []
        fields = parse_fields(out.read_bytes())
        title = next((v for k, v in fields if k == "title"), b"").decode(CODEPAGE, errors="replace")
        visible = [v.decode(CODEPAGE, errors="replace") for k, v in fields if k == "visible"]
        return title, visible

    def icons(self, exe, out):
        """{size: (width, height, corner, centre)} of the executable's icon
        images as the window system decodes them (pixels as 0xAARRGGBB);
        a size that failed maps to None. Empty when the probe read nothing."""
        self.wine.call([WINE, str(self.program), "--icons", windows_path(exe), windows_path(out)],
                       timeout=60, check=False)
        if not out.exists():
            return {}
        found = {}
        for name, value in parse_fields(out.read_bytes()):
            words = value.decode("ascii", errors="replace").split()
            if name != "icon" or not words or not words[0].isdigit():
                continue
            if len(words) == 4 and "x" in words[1]:
                width, height = words[1].split("x", 1)
                found[int(words[0])] = (int(width), int(height), int(words[2], 16), int(words[3], 16))
            else:
                found[int(words[0])] = None
        return found
