"""The private wine prefix: its environment, bounded calls, the wineserver,
and the processes that run with it."""

import os
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from .common import HarnessError

WINE_DIR = "/usr/lib/wine"
WINE = f"{WINE_DIR}/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
# --wine32: the i686 launchers under WOW64. i386 programs may run through
# qemu-i386-static (scripts/setup-wine32.sh), where wine needs this reserved
# address space to map its shared user data; natively the variable is unused.
WINE32 = "/usr/lib/wine/wine"
QEMU_RESERVED_VA = "0xf7000000"
QEMU_HANDLER = Path("/proc/sys/fs/binfmt_misc/qvn-i386")

# Processes that wine keeps running for the prefix; everything else that runs
# with our WINEPREFIX belongs to a scenario.
WINE_SERVICES = {"services.exe", "winedevice.exe", "explorer.exe", "plugplay.exe",
                 "svchost.exe", "rpcss.exe", "conhost.exe", "tabtip.exe"}


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def command_lines():
    """(pid, argv as bytes) of every process but this one."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                yield int(entry), f.read().split(b"\0")
        except OSError:
            continue


def joined(argv):
    return " ".join(a.decode(errors="replace") for a in argv if a)


class Wine:
    """A private wine64 prefix; every call is bounded."""

    def __init__(self, root, extra_env=None):
        self.prefix = root / "prefix"
        self.home = root / "home"
        self.display = None
        self.server_started = False
        self.extra_env = extra_env or {}

    def env(self, extra=None):
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": str(self.home),
            "WINEPREFIX": str(self.prefix),
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            # No dialogs offering to install .NET or the HTML engine.
            "WINEDLLOVERRIDES": "mscoree=;mshtml=",
        }
        if self.display:
            env["DISPLAY"] = self.display
        env.update(self.extra_env)
        env.update(extra or {})
        return env

    def call(self, argv, timeout, check=True, extra_env=None, streams=None, env=None, cwd=None):
        """streams = (stdin, stdout, stderr) files for the program (a console
        launcher's); env replaces the environment, cwd the directory."""
        # Output goes to a file, not a pipe: the first wine process starts
        # wine's services, which inherit its output and outlive it.
        with tempfile.TemporaryFile() as output:
            stdin, stdout, stderr = streams or (None, output, subprocess.STDOUT)
            try:
                done = subprocess.run(argv, env=env or self.env(extra_env), timeout=timeout, cwd=cwd,
                                      stdin=stdin, stdout=stdout, stderr=stderr)
            except subprocess.TimeoutExpired:
                raise HarnessError(f"timed out after {timeout} s: {' '.join(map(str, argv))}") from None
            if check and done.returncode != 0:
                output.seek(0)
                raise HarnessError(f"exit {done.returncode}: {' '.join(map(str, argv))}\n"
                                   + output.read().decode(errors="replace"))
        return done

    def start(self, argv, extra_env=None, streams=None):
        """A wine program in the background, its output discarded unless
        streams = (stdin, stdout, stderr) names files for it."""
        stdin, stdout, stderr = streams or (None, subprocess.DEVNULL, subprocess.DEVNULL)
        return subprocess.Popen(argv, env=self.env(extra_env), stdin=stdin, stdout=stdout, stderr=stderr)

    def boot(self):
        self.home.mkdir(parents=True, exist_ok=True)
        self.server_started = True
        # Seconds natively; with wine32 installed it also sets up the 32-bit
        # side of the prefix, which takes minutes where i386 is emulated.
        self.call([WINE, "wineboot", "-i"], timeout=600)

    def set_browser(self, script):
        self.call([WINE, "reg", "add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers",
                   "/t", "REG_SZ", "/d", str(script), "/f"], timeout=60)

    def unmanage_windows(self):
        """Xvfb runs no window manager: wine is told so. Otherwise it hands
        stacking to the absent manager (a window brought to the front stays
        where it is on screen) and waits 2 s for it on every hidden window."""
        self.call([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                   "/t", "REG_SZ", "/d", "N", "/f"], timeout=60)

    def restart_server(self, display):
        """A fresh persistent wineserver; the desktop process that wine starts
        next takes its display (none, or the X server) from our environment."""
        self.kill()
        self.display = display
        # The server detaches; its output must not be a pipe we wait on.
        subprocess.run([WINESERVER, "-p"], env=self.env(), timeout=30, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server_started = True

    def kill(self):
        """Ends every process of the prefix: wineserver -k, then whatever
        still runs with our WINEPREFIX."""
        if self.server_started:
            for argv in ([WINESERVER, "-k"], [WINESERVER, "-w"]):
                try:
                    subprocess.run(argv, env=self.env(), timeout=30,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    pass
            self.server_started = False
        kill_all(pid for pid, _ in self.processes(include_services=True))

    def processes(self, include_services=False):
        """(pid, command) of the processes that run with our prefix."""
        marker = b"WINEPREFIX=" + str(self.prefix).encode() + b"\0"
        found = []
        for pid, argv in command_lines():
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker not in f.read() + b"\0":
                        continue
            except OSError:
                continue
            command = argv[0].decode(errors="replace")
            name = command.replace("\\", "/").rsplit("/", 1)[-1].lower()
            if not include_services and (name in WINE_SERVICES or name.startswith("wineserver")):
                continue
            found.append((pid, joined(argv)))
        return found

    def settle(self, timeout):
        """Waits until no scenario process runs any more. Returns what still
        runs after the timeout (and kills it)."""
        deadline = time.monotonic() + timeout
        while True:
            left = self.processes()
            if not left or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        kill_all(pid for pid, _ in left)
        return [cmd for _, cmd in left]

    def kill_program(self, program):
        """Ends the prefix's processes of this program (bounded). Returns how
        many there were."""
        victims = [pid for pid, cmd in self.processes() if program in cmd.lower()]
        kill_all(victims)
        deadline = time.monotonic() + 10
        while any(p in victims for p, _ in self.processes()) and time.monotonic() < deadline:
            time.sleep(0.1)
        return len(victims)


def wine32_runs(extra_env):
    """Whether wine's 32-bit loader starts at all."""
    try:
        done = subprocess.run([WINE32, "--version"], env={"PATH": "/usr/bin:/bin", **extra_env},
                              timeout=120, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return done.returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def i386_emulated():
    """Whether i386 programs run through qemu-i386-static (binfmt_misc)."""
    return QEMU_HANDLER.exists() and QEMU_HANDLER.read_text().startswith("enabled")
