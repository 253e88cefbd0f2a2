#!/usr/bin/env python3
"""The update check under wine64 against a server on the loopback only: an
installed 1.0.0 (a folder installation, and one from an MSI) finds 1.1.0 in
its feed, downloads and verifies it with the system's CNG and marks it
ready; refused or failed, with nothing ready: a package with one byte
changed, a feed signed with another key, a feed of another application, an
older version, a truncated package, a server that stops mid-download, an
unreachable feed. Each run of quorvane-update.exe is bounded in time.

Then the apply. A folder installation of 1.0.0 (on an X server of the
run's own, so that its application's window counts): the next start walks
1.1.0's files in and keeps it once its window shows, the stale jar gone and
the user's files kept; a start while 1.1.0 runs finds its runtime in use and
keeps 1.1.0; 1.2.0, whose runtime ends with 1 at once, goes back to 1.1.0
and is refused for good; an applier killed in the middle of 1.3.0's walk is
finished by the next start; on a volume too small for the new version
nothing changes. A per-user MSI installation of 1.0.0 (msiexec) whose check
made 1.1.0 ready; a package changed after it was marked ready is refused at
the next start and 1.0.0 starts; once ready again, the next start installs
1.1.0 and the application starts from the new launcher.

    python3 tests/update/check_updates.py [--win64 build/win64] [--pack build/pack]

Needs wine64, wixl, Xvfb, root (for the small volume, a tmpfs) and the win64 and
pack builds. Standard library only.
Prints one line per case and "N passed, N failed".
"""

import argparse
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(REPO / "tests" / "pack"))
from check_pack_windows import WINE, WinePrefix, windows_path  # noqa: E402
from checks import CheckRunner  # noqa: E402

sys.path.insert(0, str(REPO / "tests" / "e2e"))
from harness.display import Xserver  # noqa: E402
from harness.records import read_records  # noqa: E402

APPLICATION = "Update Demo"
UPGRADE_CODE = "0D6C2B8E-5A71-4F39-9C04-2E8B7A1D3F65"
# No check may take longer: WinHTTP's own limits are 10 s to connect and 30 s
# to receive; the loopback answers at once.
CHECK_SECONDS = 60
# A start that hands over, the apply's msiexec and the restart, under wine.
APPLY_SECONDS = 180
MSI_EXE = "demo.exe"
# The files of a version whose walk a test cuts off: enough that the walk
# takes some seconds under wine.
MANY_FILES = 3000


class Server:
    """http.server on 127.0.0.1 (a free port) serving one folder; a path in
    `cut` is sent with its full Content-Length and half its bytes, then the
    connection is closed, as a server that stops mid-download."""

    def __init__(self, folder):
        self.folder = folder
        self.cut = set()
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(server.folder), **kwargs)

            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path in server.cut:
                    data = (server.folder / self.path.lstrip("/")).read_bytes()
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data[: len(data) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                super().do_GET()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Updates:
    def __init__(self, tool, win64, work, wine):
        self.tool = tool
        self.win64 = win64
        self.work = work
        self.wine = wine

    def pack(self, *argv, cwd):
        done = subprocess.run([str(self.tool), *map(str, argv)], cwd=cwd, capture_output=True, text=True,
                              timeout=120)
        if done.returncode != 0:
            raise ValueError(f"quorvane-pack {' '.join(map(str, argv))}: {done.stderr}")
        return done

    def new_key(self, name):
        return self.pack("--new-update-key", name, cwd=self.work).stdout.split('"')[1]

    def config(self, folder, feed, key, version, name=APPLICATION):
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "app.jar").write_bytes(b"PK\x05\x06" + bytes(18))
        (folder / "app.toml").write_text(f"""[application]
main_class = "demo.Main"
class_path = ['%EXEDIR%\\app.jar']

[installer]
name = "{name}"
vendor = "Quorvane tests"
version = "{version}"
upgrade_code = "{UPGRADE_CODE}"

[[installer.files]]
source = "app.jar"

[update]
feed = "{feed}"
public_key = "{key}"
""")
        return folder / "app.toml"

    def installed(self, name, feed, key, msi=False):
        """An installed 1.0.0: its folder (for an MSI installation, the
        folder its WiX source installs, whose launcher knows it is one)."""
        folder = self.work / name
        config = self.config(folder, feed, key, "1.0.0")
        kind = "wxs" if msi else "image"
        output = folder / ("app.wxs" if msi else "app")
        self.pack(config, "--kind", kind, "-o", output, "--launcher", self.win64 / "quorvane-bare.exe", cwd=folder)
        app = folder / "app"
        if not (app / "quorvane-update.exe").exists():
            raise ValueError(f"{app} holds no quorvane-update.exe beside its launcher")
        return next(p for p in app.glob("*.exe") if p.name != "quorvane-update.exe")

    def publish(self, served, sub, feed, keyfile, key, version, name=APPLICATION):
        """quorvane-pack --kind update into the served folder's sub/."""
        config = self.config(self.work / f"publish-{sub}", feed, key, version, name)
        return self.publish_config(config, served / sub, keyfile)

    def publish_config(self, config, folder, keyfile, *options):
        self.pack(config, "--kind", "update", "--key", keyfile, "-o", folder, *options, cwd=config.parent)
        return folder

    def check(self, launcher):
        started = time.monotonic()
        with tempfile.TemporaryFile() as out:
            done = subprocess.run([WINE, str(self.win64 / "quorvane-update.exe"), "check", windows_path(launcher)],
                                  env=self.wine.env, stdout=out, stderr=out, timeout=CHECK_SECONDS)
        return done.returncode, time.monotonic() - started

    def state(self):
        return self.wine.prefix / "drive_c" / "users" / self.user() / "AppData" / "Local" / "Quorvane" / "updates" / \
            APPLICATION

    def user(self):
        users = [p.name for p in (self.wine.prefix / "drive_c" / "users").iterdir() if p.name.lower() != "public"]
        return users[0]

    def reset(self):
        """No state folder, and no stamp of a check: the next start checks."""
        if self.state().exists():
            shutil.rmtree(self.state())
        stamp = self.state().parent.parent / f"{APPLICATION}.update-check"
        if stamp.exists():
            stamp.unlink()

    def log(self):
        path = self.state() / "update.log"
        return path.read_text(errors="replace") if path.exists() else ""


def recording_runtime(home, fixture, records, lines):
    """A runtime of the fixture that answers -version as Java 17 and records
    its starts in records; lines are more of its fixture.ini."""
    bin_ = home / "bin"
    bin_.mkdir(parents=True, exist_ok=True)
    shutil.copy(fixture, bin_ / "javaw.exe")
    version_text = REPO / "tests" / "e2e" / "fixtures" / "java-version" / "17.0.9-64.txt"
    (bin_ / "version.txt").write_bytes(version_text.read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
    ini = [f"record_dir={windows_path(records)}", "version_stream=stderr", "version_exit_code=0",
           "version_output=version.txt", *lines]
    (bin_ / "fixture.ini").write_text("\r\n".join(ini) + "\r\n")


def bundled_runtime_config(version, class_path, installer_lines, files, feed, key):
    """The configuration of an installed application with its runtime in
    the folder "runtime" and an [update] of feed and key."""
    return f"""[application]
main_class = "demo.Main"
class_path = ['{class_path}']

[runtime]
min_version = "11"
paths = ["%EXEDIR%\\nothing-here"]

[installer]
name = "{APPLICATION}"
vendor = "Quorvane tests"
version = "{version}"
upgrade_code = "{UPGRADE_CODE}"
{installer_lines}
runtime = "runtime"

{files}
[update]
feed = "{feed}"
public_key = "{key}"
"""


class MsiApply:
    """A per-user MSI installation of 1.0.0 with a recording runtime, and the
    1.1.0 its feed offers; runs the installed launcher and waits for the
    start its apply makes."""

    def __init__(self, u, served, key, keyfile, feed):
        self.u = u
        self.records = u.work / "records"
        self.records.mkdir()
        fixture = u.win64 / "tests" / "e2e" / "javaw-fixture.exe"
        self.v1 = self.build("1.0.0", fixture, key, feed)
        published = u.publish_config(self.config("1.1.0", fixture, key, feed, u.work / "msi-1.1.0"), served / "msi",
                                     keyfile, "--launcher", u.win64 / "quorvane-bare.exe")
        self.v11_size = (published / "Update-Demo-1.1.0.msi").stat().st_size

    def config(self, version, fixture, key, feed, folder):
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "app.jar").write_bytes(b"PK\x05\x06" + bytes(18))
        recording_runtime(folder / "runtime", fixture, self.records, [])
        (folder / "app.toml").write_text(bundled_runtime_config(
            version, "%EXEDIR%\\app.jar", f'scope = "user"\nexecutable = "{MSI_EXE}"',
            '[[installer.files]]\nsource = "app.jar"\n', feed, key))
        return folder / "app.toml"

    def build(self, version, fixture, key, feed):
        config = self.config(version, fixture, key, feed, self.u.work / f"msi-{version}-installed")
        msi = config.parent / "app.msi"
        self.u.pack(config, "--kind", "msi", "-o", msi, "--launcher", self.u.win64 / "quorvane-bare.exe",
                    cwd=config.parent)
        return msi

    def install(self):
        with tempfile.TemporaryFile() as out:
            done = subprocess.run([WINE, "msiexec", "/i", windows_path(self.v1), "/qn"], env=self.u.wine.env,
                                  stdout=out, stderr=out, timeout=APPLY_SECONDS)
        return done.returncode

    def launcher(self):
        return self.u.wine.prefix / "drive_c" / "users" / self.u.user() / "AppData" / "Local" / "Programs" / \
            APPLICATION / MSI_EXE

    def starts(self):
        return len(read_records(self.records, "start"))

    def start(self, *args):
        """Runs the installed launcher; the number of application starts
        once one more came, or the number after APPLY_SECONDS."""
        before = self.starts()
        with tempfile.TemporaryFile() as out:
            subprocess.run([WINE, windows_path(self.launcher()), *args], env=self.u.wine.env, stdout=out, stderr=out,
                           timeout=APPLY_SECONDS)
        deadline = time.monotonic() + APPLY_SECONDS
        while self.starts() == before and time.monotonic() < deadline:
            time.sleep(0.5)
        time.sleep(1)
        return self.starts() - before

    def version_in_launcher(self, version):
        """The installed launcher's own version (its update resource)."""
        return version.encode() in self.launcher().read_bytes()


class FolderApply:
    """A folder installation of 1.0.0 with a bundled recording runtime and
    files of the user's; 1.1.0 (its runtime shows a window) and 1.2.0 (its
    runtime ends with 1 at once) are published in turn at its feed. Each
    version's runtime records its starts in a folder of its own."""

    FOLDER_EXE = "demo.exe"

    def __init__(self, u, served, key, keyfile, feed, tag, install=None):
        self.u = u
        self.tag = tag
        self.served = served / tag
        self.key, self.keyfile, self.feed = key, keyfile, feed
        self.install = install or u.work / f"{tag}-installed"
        self.sizes = {}  # jar -> bytes of padding
        config = self.config("1.0.0", ["lib/old-1.0.jar", "lib/shared.jar"], [])
        u.pack(config, "--kind", "image", "-o", self.install, "--launcher", u.win64 / "quorvane-bare.exe",
               cwd=config.parent)
        (self.install / "data").mkdir()
        (self.install / "data" / "mine.txt").write_text("the user's\n")
        (self.install / "notes.txt").write_text("the user's too\n")

    def records(self, version):
        path = self.u.work / f"{self.tag}-records-{version}"
        path.mkdir(exist_ok=True)
        return path

    def config(self, version, jars, fixture_lines):
        folder = self.u.work / f"{self.tag}-{version}"
        (folder / "lib").mkdir(parents=True, exist_ok=True)
        for jar in jars:
            if jar.endswith("/"):
                # A folder of many small files: a walk that takes a while.
                (folder / jar).mkdir(parents=True, exist_ok=True)
                for i in range(MANY_FILES):
                    (folder / jar / f"part-{i:04}.txt").write_text(f"{version} {i}\n")
                continue
            (folder / jar).parent.mkdir(parents=True, exist_ok=True)
            (folder / jar).write_bytes(b"PK\x05\x06" + bytes(18) + version.encode() + bytes(self.sizes.get(jar, 0)))
        recording_runtime(folder / "runtime", self.u.win64 / "tests" / "e2e" / "javaw-fixture.exe",
                          self.records(version), fixture_lines)
        files = "".join(f'\n[[installer.files]]\nsource = "{jar.rstrip("/")}"\ntarget = "{jar.rstrip("/")}"\n'
                        for jar in jars)
        (folder / "app.toml").write_text(bundled_runtime_config(
            version, "%EXEDIR%\\lib\\*", f'executable = "{self.FOLDER_EXE}"', files, self.feed, self.key))
        return folder / "app.toml"

    def publish(self, version, jars, fixture_lines):
        config = self.config(version, jars, fixture_lines)
        self.u.publish_config(config, self.served, self.keyfile, "--launcher", self.u.win64 / "quorvane-bare.exe",
                              "--force")

    def launcher(self):
        return self.install / self.FOLDER_EXE

    def starts(self, version):
        return read_records(self.records(version), "start")

    def start(self, *args, wanted):
        """Runs the installed launcher; waits until version `wanted` has one
        more start (or APPLY_SECONDS) and the launchers are done."""
        before = len(self.starts(wanted))
        with tempfile.TemporaryFile() as out:
            subprocess.run([WINE, windows_path(self.launcher()), *args], env=self.u.wine.env, stdout=out,
                           stderr=out, timeout=APPLY_SECONDS)
        deadline = time.monotonic() + APPLY_SECONDS
        while len(self.starts(wanted)) == before and time.monotonic() < deadline:
            time.sleep(0.5)
        return len(self.starts(wanted)) - before

    def settled(self):
        """Waits (bounded) until no trial, journal or folder beside the
        installation is left: the trial accepted or taken back."""
        state = self.u.state()
        beside = [self.install.with_name(self.install.name + suffix) for suffix in (".qvn-new", ".qvn-previous")]
        deadline = time.monotonic() + APPLY_SECONDS
        while time.monotonic() < deadline:
            if not any((state / n).exists() for n in ("trial.txt", "swapping.txt")) and \
                    not any(b.exists() for b in beside):
                return True
            time.sleep(0.5)
        return False

    def check_ready(self):
        """Runs the check; [] once it made an update ready, else the reason."""
        status, _ = self.u.check(self.launcher())
        if status != 0 or not (self.u.state() / "ready.txt").exists():
            return [f"the check made nothing ready (status {status}), log: {self.u.log()!r}"]
        return []

    def quiet(self):
        """Waits (bounded) until every start of every version has ended."""
        deadline = time.monotonic() + APPLY_SECONDS
        while time.monotonic() < deadline:
            records = [r for v in ("1.0.0", "1.1.0", "1.2.0", "1.3.0") for r in self.starts(v)]
            if all(r["exit"] is not None for r in records):
                return True
            time.sleep(0.5)
        return False

    def files(self):
        return sorted(str(p.relative_to(self.install)).replace("\\", "/") + ("/" if p.is_dir() else "")
                      for p in self.install.rglob("*"))

    def version_in_launcher(self, version):
        return version.encode() in self.launcher().read_bytes()


def installed_files(jars):
    """A folder installation's own names, as its list holds them."""
    names = {"demo.exe", "quorvane-files.txt", "quorvane-update.exe", "lib/", "runtime/", "runtime/bin/",
             "runtime/bin/javaw.exe", "runtime/bin/version.txt", "runtime/bin/fixture.ini", *jars}
    return sorted(names | {"data/", "data/mine.txt", "notes.txt"})


def expect_folder_update_kept(f):
    """1.0.0 installed as a folder, 1.1.0 ready: the next start walks its
    files in, 1.1.0 starts with the start's arguments and shows its window,
    and the previous version is removed; the stale jar is gone and the
    user's files are where they were."""
    u = f.u
    f.publish("1.1.0", ["lib/new-1.1.jar", "lib/shared.jar"], ["window_title=Demo 1.1.0", "window_seconds=6"])
    u.reset()
    not_ready = f.check_ready()
    if not_ready:
        return not_ready
    reasons = []
    started = f.start("--after", "update", wanted="1.1.0")
    if started != 1:
        reasons.append(f"{started} starts of 1.1.0 after the apply")
    if not f.settled():
        reasons.append(f"the trial was not settled: {sorted(p.name for p in u.state().iterdir())}")
    if not f.version_in_launcher("1.1.0"):
        reasons.append("the installed launcher is not 1.1.0's")
    if f.files() != installed_files(["lib/new-1.1.jar", "lib/shared.jar"]):
        reasons.append(f"the folder holds {f.files()}")
    if (f.install / "data" / "mine.txt").read_text() != "the user's\n":
        reasons.append("the user's file changed")
    line = f.starts("1.1.0")[-1]["cmdline"].decode("cp1252") if f.starts("1.1.0") else ""
    if not line.endswith("--after update"):
        reasons.append(f"1.1.0's command line {line!r} lost the arguments")
    if f.starts("1.0.0"):
        reasons.append(f"1.0.0 started {len(f.starts('1.0.0'))} times")
    for wanted in ("Update installed: version 1.1.0", "Update kept: version 1.1.0"):
        if wanted not in u.log():
            reasons.append(f"no {wanted!r} in the log: {u.log()!r}")
    return reasons


def expect_folder_update_waits_for_a_file_in_use(f):
    """1.1.0 installed (by the case before) and running, 1.2.0 ready: a second
    start's walk finds the running runtime's file in use, walks back at once,
    and 1.1.0 starts as it was; 1.2.0 is not refused, only not yet applied."""
    u = f.u
    f.publish("1.2.0", ["lib/new-1.2.jar"], ["exit_codes=1", "stderr_text=boom"])
    if not f.quiet():
        return ["an earlier start did not end"]
    if f.start("--first", wanted="1.1.0") != 1:
        return ["1.1.0 did not start"]
    not_ready = f.check_ready()
    if not_ready:
        return not_ready
    reasons = []
    started = f.start("--after", "busy", wanted="1.1.0")
    if started != 1:
        reasons.append(f"{started} starts of 1.1.0 after the walk went back")
    if f.starts("1.2.0"):
        reasons.append("1.2.0 started")
    log = u.log()
    for wanted in ("Update: the folder's walk stopped: cannot replace", "Update not applied: going back"):
        if wanted not in log:
            reasons.append(f"no {wanted!r} in the log: {log!r}")
    # The previous-version folder may stay beside until the running
    # runtime's file in it can be removed (the next apply removes it).
    if any((u.state() / n).exists() for n in ("trial.txt", "swapping.txt")) or \
            f.install.with_name(f.install.name + ".qvn-new").exists():
        reasons.append(f"not settled: {sorted(p.name for p in u.state().iterdir())}")
    if f.files() != installed_files(["lib/new-1.1.jar", "lib/shared.jar"]):
        reasons.append(f"the folder holds {f.files()}")
    if (u.state() / "refused.txt").exists():
        reasons.append("1.2.0 was refused for good")
    return reasons


def expect_folder_update_went_back(f):
    """1.1.0 installed and nothing running, 1.2.0 ready, whose runtime ends
    with 1 before any window: the start goes back to 1.1.0, which starts with
    the arguments, and 1.2.0 is refused for good."""
    u = f.u
    if not f.quiet():
        return ["an earlier start did not end"]
    not_ready = f.check_ready()
    if not_ready:
        return not_ready
    reasons = []
    started = f.start("--after", "back", wanted="1.1.0")
    if started != 1:
        reasons.append(f"{started} starts of 1.1.0 after going back")
    if len(f.starts("1.2.0")) != 1:
        reasons.append(f"1.2.0 started {len(f.starts('1.2.0'))} times")
    if not f.settled():
        reasons.append(f"not settled: {sorted(p.name for p in u.state().iterdir())}")
    if not f.version_in_launcher("1.1.0") or f.version_in_launcher("1.2.0"):
        reasons.append("the installed launcher is not 1.1.0's")
    if f.files() != installed_files(["lib/new-1.1.jar", "lib/shared.jar"]):
        reasons.append(f"the folder holds {f.files()}")
    line = f.starts("1.1.0")[-1]["cmdline"].decode("cp1252") if f.starts("1.1.0") else ""
    if not line.endswith("--after back"):
        reasons.append(f"1.1.0's command line {line!r} lost the arguments")
    refused = u.state() / "refused.txt"
    if not refused.exists() or "1.2.0" not in refused.read_text():
        reasons.append("1.2.0 is not refused for good")
    if "Update undone: version 1.2.0" not in u.log():
        reasons.append(f"log: {u.log()!r}")
    u.check(f.launcher())
    if "version 1.2.0 was refused before" not in u.log():
        reasons.append(f"1.2.0 offered again: {u.log()!r}")
    return reasons


def kill_appliers(prefix):
    """SIGKILL to the appliers (the state folder's apply-N.exe) of this
    run's wine prefix only."""
    mark = f"WINEPREFIX={prefix}".encode()
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            if re.search(rb"apply-[0-9]+\.exe", (proc / "cmdline").read_bytes()) and \
                    mark in (proc / "environ").read_bytes().split(b"\0"):
                os.kill(int(proc.name), signal.SIGKILL)
        except (OSError, ProcessLookupError):
            pass


def expect_folder_walk_cut_off(f):
    """1.1.0 installed, 1.3.0 ready with many files: the applier is killed
    while it walks them (the journal there, some files moved, some not); the
    next start hands over, the walk is finished, and 1.3.0 starts whole."""
    u = f.u
    many = ["lib/many/", "lib/shared.jar"]
    f.publish("1.3.0", many, ["window_title=Demo 1.3.0", "window_seconds=1"])
    if not f.quiet():
        return ["an earlier start did not end"]
    not_ready = f.check_ready()
    if not_ready:
        return not_ready
    journal = u.state() / "swapping.txt"
    moved_in = f.install / "lib" / "many"
    out = tempfile.TemporaryFile()
    launcher = subprocess.Popen([WINE, windows_path(f.launcher()), "--cut"], env=u.wine.env, stdout=out, stderr=out)
    deadline = time.monotonic() + APPLY_SECONDS
    # Cut once the walk has moved some of the new files in, well before its end.
    while time.monotonic() < deadline and \
            not (journal.exists() and moved_in.exists() and len(list(moved_in.iterdir())) > 50):
        time.sleep(0.002)
    kill_appliers(u.wine.env["WINEPREFIX"])
    launcher.wait(60)
    out.close()
    time.sleep(1)
    if not journal.exists():
        return [f"the walk was not cut off (no journal), log: {u.log()!r}"]
    half = f.files()
    if half == installed_files(["lib/new-1.1.jar", "lib/shared.jar"]) or f.starts("1.3.0"):
        return [f"nothing was walked before the cut: {len(half)} names"]
    reasons = []
    started = f.start("--after", "cut", wanted="1.3.0")
    if started != 1:
        reasons.append(f"{started} starts of 1.3.0 after the walk was finished")
    if not f.settled():
        reasons.append(f"not settled: {sorted(p.name for p in u.state().iterdir())}")
    many_names = ["lib/many/"] + [f"lib/many/part-{i:04}.txt" for i in range(MANY_FILES)]
    if f.files() != installed_files(many_names + ["lib/shared.jar"]):
        reasons.append(f"the folder holds {len(f.files())} names, not 1.3.0's and the user's")
    if (f.install / "lib" / "many" / "part-0007.txt").read_text() != "1.3.0 7\n":
        reasons.append("a file of 1.3.0 is not its own")
    return reasons


def expect_folder_full_disk(u, served, key, keyfile, feed, mount):
    """A folder installation of 1.0.0 on a small volume (a tmpfs) that the
    unpacked 1.1.0 does not fit: nothing changes, 1.0.0 starts, and 1.1.0 is
    not refused (tried again after the next check)."""
    mount.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1024k", "tmpfs", str(mount)], capture_output=True)
    if done.returncode != 0:
        return [f"cannot mount a tmpfs of 1 MB (the check runs as root): {done.stderr!r}"]
    try:
        u.reset()
        f = FolderApply(u, served, key, keyfile, feed, "folder-full", install=mount / "app")
        f.sizes["lib/big.jar"] = 2 * 1024 * 1024
        f.publish("1.1.0", ["lib/big.jar"], ["window_title=Demo full", "window_seconds=1"])
        before = f.files()
        not_ready = f.check_ready()
        if not_ready:
            return not_ready
        reasons = []
        started = f.start("--after", "full", wanted="1.0.0")
        if started != 1:
            reasons.append(f"{started} starts of 1.0.0")
        if "Update not applied: the new version could not be written (a full disk?)" not in u.log():
            reasons.append(f"log: {u.log()!r}")
        if f.files() != before or any(mount.glob("app.qvn-*")):
            reasons.append(f"the volume holds {sorted(p.name for p in mount.iterdir())}")
        if (u.state() / "refused.txt").exists():
            reasons.append("1.1.0 was refused for good")
        f.quiet()
        return reasons
    finally:
        u.wine.close()
        subprocess.run(["umount", str(mount)])


def expect_apply_refused(m):
    """1.0.0 installed and 1.1.0 ready; the package changed in the state
    folder: the start refuses it, and 1.0.0 starts."""
    u = m.u
    if m.install() != 0:
        return ["msiexec /i of 1.0.0 failed"]
    u.reset()
    status, _ = u.check(m.launcher())
    ready = u.state() / "ready.txt"
    if status != 0 or not ready.exists():
        return [f"the check made nothing ready (status {status}), log: {u.log()!r}"]
    package = u.state() / "Update-Demo-1.1.0.msi"
    data = bytearray(package.read_bytes())
    data[len(data) // 2] ^= 0x01
    package.write_bytes(bytes(data))
    reasons = []
    started = m.start("--after", "tamper")
    if started != 1:
        reasons.append(f"{started} application starts after the refused apply")
    # The old version's start runs its check, which downloads 1.1.0 again.
    deadline = time.monotonic() + CHECK_SECONDS
    while not ready.exists() and time.monotonic() < deadline:
        time.sleep(0.5)
    lines = u.log().splitlines()
    refused = [i for i, line in enumerate(lines) if "Update not applied: the package is not the signed one" in line]
    if not refused or not any("Update ready: version 1.1.0 verified" in line for line in lines[refused[0] + 1:]):
        reasons.append(f"not refused, then downloaded again by the old version's check: {u.log()!r}")
    if not m.version_in_launcher("1.0.0") or m.version_in_launcher("1.1.0"):
        reasons.append("the installed launcher is not 1.0.0's")
    line = read_records(m.records, "start")[-1]["cmdline"].decode("cp1252") if m.starts() else ""
    if not line.endswith("--after tamper"):
        reasons.append(f"the restarted application's command line {line!r} lost the arguments")
    return reasons


def expect_apply_done(m):
    """1.1.0 ready again (the old version's check downloaded it): the next
    start installs it, and the application starts from 1.1.0's launcher
    with the start's arguments."""
    u = m.u
    if not (u.state() / "ready.txt").exists():
        return [f"nothing ready, log: {u.log()!r}"]
    reasons = []
    started = m.start("--after", "update")
    if started != 1:
        reasons.append(f"{started} application starts after the apply")
    if "Update applied: version 1.1.0" not in u.log():
        reasons.append(f"log: {u.log()!r}")
    if not m.version_in_launcher("1.1.0"):
        reasons.append("the installed launcher is not 1.1.0's")
    left = sorted(p.name for p in u.state().iterdir())
    if any(name.endswith(".msi") or name.startswith("ready") for name in left):
        reasons.append(f"the state folder holds {left}")
    line = read_records(m.records, "start")[-1]["cmdline"].decode("cp1252") if m.starts() else ""
    if not line.endswith("--after update"):
        reasons.append(f"the application's command line {line!r} lost the arguments")
    return reasons


def expect_ready(u, launcher, kind, file):
    reasons = []
    u.reset()
    status, seconds = u.check(launcher)
    ready = u.state() / "ready.txt"
    if status != 0 or not ready.exists():
        return [f"status {status} after {seconds:.1f} s, log: {u.log()!r}"]
    if ready.read_text() != f"1.1.0\n{kind}\n{file}\n":
        reasons.append(f"ready.txt: {ready.read_text()!r}")
    if not (u.state() / file).exists() or list(u.state().glob("*.partial")):
        reasons.append(f"the state folder holds {sorted(p.name for p in u.state().iterdir())}")
    if "Update ready: version 1.1.0 verified" not in u.log():
        reasons.append(f"log: {u.log()!r}")
    return reasons


def expect_refused(u, launcher, status_wanted, line, refused_for_good):
    u.reset()
    status, seconds = u.check(launcher)
    reasons = []
    if status != status_wanted:
        reasons.append(f"status {status} after {seconds:.1f} s")
    if line not in u.log():
        reasons.append(f"log: {u.log()!r}")
    left = sorted(p.name for p in u.state().iterdir()) if u.state().exists() else []
    expected = ["update.log"] + (["refused.txt"] if refused_for_good else [])
    if sorted(left) != sorted(expected):
        reasons.append(f"the state folder holds {left}")
    return reasons


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--win64", default=str(REPO / "build" / "win64"))
    parser.add_argument("--pack", default=str(REPO / "build" / "pack"))
    parser.add_argument("--prefix", help="a wine prefix booted before, to use instead of a new one")
    args = parser.parse_args()
    win64 = Path(args.win64).resolve()
    tool = Path(args.pack).resolve() / "quorvane-pack"
    for needed in (win64 / "quorvane-update.exe", win64 / "quorvane-bare.exe", tool, Path(WINE)):
        if not needed.exists():
            print(f"missing {needed}: build the win64 and pack presets first, and install wine64")
            print("0 passed, 1 failed")
            return 1
    root = Path(tempfile.mkdtemp(prefix="qvn-updates-"))
    wine = WinePrefix(root, Path(args.prefix).resolve() if args.prefix else None)
    served = root / "served"
    served.mkdir()
    server = Server(served)
    # The folder's new version on trial is kept by its first window: wine
    # shows it on an X server of this run's own.
    xserver = Xserver(lifetime=1800)
    try:
        wine.env["DISPLAY"] = xserver.start()
        wine.boot(fresh=not args.prefix)
        work = root / "work"
        work.mkdir()
        u = Updates(tool, win64, work, wine)
        key = u.new_key("update.pem")
        other_key = u.new_key("other.pem")
        base = f"http://127.0.0.1:{server.port}"

        def feed(sub):
            return f"{base}/{sub}/feed.json"

        # What each case's installed 1.0.0 reads: its own feed's folder.
        u.publish(served, "good", feed("good"), work / "update.pem", key, "1.1.0")
        changed = u.publish(served, "changed", feed("changed"), work / "update.pem", key, "1.1.0")
        zip_file = changed / "Update-Demo-1.1.0.zip"
        data = bytearray(zip_file.read_bytes())
        data[len(data) // 2] ^= 0x01
        zip_file.write_bytes(bytes(data))
        u.publish(served, "other-key", feed("other-key"), work / "other.pem", other_key, "1.1.0")
        u.publish(served, "other-app", feed("other-app"), work / "update.pem", key, "1.1.0", name="Other Demo")
        u.publish(served, "older", feed("older"), work / "update.pem", key, "0.9.0")
        truncated = u.publish(served, "truncated", feed("truncated"), work / "update.pem", key, "1.1.0")
        zip_file = truncated / "Update-Demo-1.1.0.zip"
        zip_file.write_bytes(zip_file.read_bytes()[:-100])
        u.publish(served, "stops", feed("stops"), work / "update.pem", key, "1.1.0")
        server.cut.add("/stops/Update-Demo-1.1.0.zip")

        c = CheckRunner("updates")
        folder_app = u.installed("folder", feed("good"), key)
        msi_app = u.installed("msi", feed("good"), key, msi=True)
        c.run("folder-installation-finds-and-verifies-1.1.0",
              lambda: expect_ready(u, folder_app, "folder", "Update-Demo-1.1.0.zip"))
        c.run("msi-installation-finds-and-verifies-1.1.0",
              lambda: expect_ready(u, msi_app, "msi", "Update-Demo-1.1.0.msi"))
        cases = [
            ("one-byte-changed", "changed", 1, "Update refused: the package's SHA-256 is not the signed one", True),
            ("another-key", "other-key", 1, "Update feed refused: its signature is not one of the configured key",
             False),
            ("another-application", "other-app", 1,
             "Update feed refused: it is the feed of another application: Other Demo", False),
            ("an-older-version", "older", 0, "Update check: no newer version than 1.0.0", False),
            ("a-truncated-package", "truncated", 1, "Update not downloaded (the next check tries again)", False),
            ("a-server-that-stops-mid-download", "stops", 1, "Update not downloaded (the next check tries again)",
             False),
            ("an-unreachable-feed", "nothing-here", 1, "Update feed not read", False),
        ]
        for name, sub, status, line, for_good in cases:
            app = u.installed(name, feed(sub), key)
            c.run(name, lambda app=app, status=status, line=line, for_good=for_good:
                  expect_refused(u, app, status, line, for_good))
        f = FolderApply(u, served, key, work / "update.pem", feed("folder-apply"), "folder-apply")
        c.run("a-folder-installation-walks-to-1.1.0-and-keeps-it", lambda: expect_folder_update_kept(f))
        c.run("a-file-in-use-keeps-the-installed-version", lambda: expect_folder_update_waits_for_a_file_in_use(f))
        c.run("a-new-version-failing-before-its-window-goes-back", lambda: expect_folder_update_went_back(f))
        c.run("a-start-killed-during-the-walk-is-finished-by-the-next-start", lambda: expect_folder_walk_cut_off(f))

        m = MsiApply(u, served, key, work / "update.pem", feed("msi"))
        c.run("a-package-changed-after-the-check-is-refused-at-the-start", lambda: expect_apply_refused(m))
        c.run("the-next-start-installs-1.1.0-and-starts-it", lambda: expect_apply_done(m))
        # Last: it ends the prefix's processes, to unmount its volume.
        c.run("a-full-disk-keeps-the-installed-version",
              lambda: expect_folder_full_disk(u, served, key, work / "update.pem", feed("folder-full"), root / "small"))
        return c.summary()
    finally:
        server.close()
        wine.close()
        xserver.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
