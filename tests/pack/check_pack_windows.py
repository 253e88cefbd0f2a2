#!/usr/bin/env python3
"""Checks quorvane-pack.exe, the tool built for Windows (the pack-win64
preset), under wine64: what the Linux tool's checks check, where it applies
on Windows, with the Linux tool's output as the reference.

    python3 tests/pack/check_pack_windows.py [build/pack-win64] [--linux build/pack] [--archive-mb 200]

- it packs the example application, this build's configuration, one with
  an icon, a splash and an archive and one with an icon made from a PNG to
  the same bytes as the Linux tool, also
  with drive-letter paths and in a folder whose name has blanks and
  characters outside ASCII; --inspect gives the same files and text, and
  packing them again the same executable; --version the same text;
- --print-command prints the Linux tool's runtime and command line, or its
  report;
- --inspect of MSI packages (the tool's and the crafted ones of
  check_msi.py) gives the Linux tool's status, text and messages;
- refusals (the table of check_files.py, with Windows' devices) exit 1 and
  leave every file as it was; an earlier executable is replaced;
- Ctrl-C while a large archive is copied removes the temporary; a killed
  run's temporary is removed by the next run, a running one's is not;
- memory does not grow with the archive;
- the installer kinds: the refusals of installer_refusals.py with the Linux
  tool's messages (paths aside) and Windows' own; Ctrl-C while a folder is
  staged removes the stage, a killed run's stage is removed by the next run,
  a running one's is not; a full disk is told as Windows says it.

Runs every program in a wine prefix of its own in a temporary directory,
removed at the end. Standard library only. Prints which checks of the Linux
tool do not apply on Windows and why, one line per check, and
"N passed, N failed".
"""

import argparse
import base64
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

import check_files as files
import check_msi
import check_update as update_checks
import installer_refusals
from checks import CheckRunner, work_directory

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"

# How Windows ends a process on Ctrl-C (STATUS_CONTROL_C_EXIT); wine hands
# the low byte to the Unix side.
CONTROL_C_EXIT = 0xC000013A & 0xFF

NOT_APPLICABLE = [
    ("permissions, owner and group of a replaced file",
     "Windows files have no POSIX mode; ReplaceFileW keeps the replaced file's attributes and access rights"),
    ("SIGTERM and SIGHUP",
     "Windows has no such signals (its console sends Ctrl-C, Ctrl-Break, close); wine ends the process on them "
     "as TerminateProcess does, which leaves the temporary like SIGKILL (checked below)"),
    ("writing through a symbolic link (the link stays, its target is written; a dangling one is refused)",
     "wine shows a Unix symbolic link as the file it names, not as a Windows link, so it is replaced like a file "
     "and a dangling one is a missing file; links that lead to an input are refused all the same (checked)"),
    ("/dev/null, /dev/zero",
     "Windows' devices are NUL, CON, COM1, ... and \\\\.\\ paths (checked instead)"),
    ("links in an installer's source folder (dangling, loops) and Windows links",
     "wine 8 lists no dangling Unix link and no loop of them in a folder, and shows a Unix link to a file as the "
     "file; it makes no Windows link either (CreateSymbolicLinkW reports success and makes nothing, "
     "FSCTL_SET_REPARSE_POINT is not supported). It shows a Unix link to a folder as a reparse point, which the "
     "Windows tool refuses as the Linux tool does (checked); the rule for the rest is the collector's, the same "
     "code on both, checked with real links by the Linux unit tests, and the Windows link query's reading of "
     "symbolic links and junctions by the unit tests here"),
    ("a source the tool cannot read (mode 000)",
     "wine runs as the Unix user, root here, who reads every file; the unit tests hold a file open without "
     "sharing instead, which Windows' and wine's opens refuse (checked)"),
]


def windows_path(path):
    """A Linux path as wine's Z: drive shows it."""
    return "Z:" + str(path).replace("/", "\\")


class WinePrefix:
    """A private 64-bit prefix, booted once; its server stays up between the
    runs so that each takes under a second."""

    def __init__(self, root, prefix=None):
        self.root = root
        self.prefix = prefix or root / "prefix"
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": str(root / "home"),
            "WINEPREFIX": str(self.prefix),
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree=;mshtml=",
            # wine reads Unix file names in the locale's character set.
            "LANG": "C.UTF-8",
        }

    def boot(self, fresh):
        (self.root / "home").mkdir(parents=True, exist_ok=True)
        # Output to a file, not a pipe: wine's services inherit it and stay.
        with tempfile.TemporaryFile() as log:
            # A server that stays (exit status 2: one runs already).
            subprocess.run([WINESERVER, "-p"], env=self.env, stdout=log, stderr=log, timeout=60)
            if fresh:
                subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdout=log, stderr=log, timeout=900,
                               check=True)

    def close(self):
        for argv in ([WINESERVER, "-k"], [WINESERVER, "-w"]):
            try:
                subprocess.run(argv, env=self.env, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                pass


class Checks(CheckRunner):
    def __init__(self, tool, linux_tool, work, wine):
        super().__init__("pack-win64")
        self.tool = tool
        self.linux_tool = linux_tool
        self.work = work
        self.wine = wine

    def tool_run(self, *argv, cwd, timeout=120):
        """The Windows tool under wine; standard output and error as text
        (through files: a pipe may be inherited by wine's services)."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([WINE, str(self.tool), *map(str, argv)], cwd=cwd, env=self.wine.env, stdout=out,
                                  stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(done.args, done.returncode, out.read().decode(),
                                               err.read().decode())

    def linux_run(self, *argv, cwd):
        done = subprocess.run([str(self.linux_tool), *map(str, argv)], cwd=cwd, capture_output=True, text=True,
                              timeout=120)
        if done.returncode != 0:
            raise ValueError(f"the Linux tool failed on {argv}: {done.stderr.strip()}")
        return done

    def start(self, *argv, cwd):
        return subprocess.Popen([WINE, str(self.tool), *map(str, argv)], cwd=cwd, env=self.wine.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def fresh(self, name):
        d = self.work / name
        if d.exists():
            shutil.rmtree(d)
        d.mkdir(parents=True)
        return d


# --------------------------------------------------------------------------
# The unit tests, built for Windows

def check_unit_tests(c, tests):
    """The tool's unit tests (qvn_pack_tests.exe, without the sanitizers,
    which MinGW lacks) pass as a Windows program."""
    with tempfile.TemporaryFile() as out:
        done = subprocess.run([WINE, str(tests), "--gtest_brief=1"], cwd=tests.parent, env=c.wine.env, stdout=out,
                              stderr=subprocess.STDOUT, timeout=900)
        out.seek(0)
        text = out.read().decode(errors="replace")
    passed = re.search(r"\[  PASSED  \] (\d+) tests?", text)
    print(f"     unit tests under wine: {passed[1] if passed else 'no'} passed", flush=True)
    if done.returncode != 0 or not passed:
        return [f"exit {done.returncode}: " + " / ".join(text.strip().splitlines()[-15:])]
    return []


# --------------------------------------------------------------------------
# The same bytes as the Linux tool

UNICODE_FOLDER = "a folder with blanks, äöü, Ω and 中"


def example_inputs(d):
    subprocess.run([str(REPO / "examples" / "showargs" / "build.sh"), str(d / "showargs.jar")], check=True,
                   capture_output=True, timeout=300)
    config = (REPO / "examples" / "showargs" / "showargs.toml").read_text()
    (d / "app.toml").write_text(config.replace("../../build/example/showargs.jar", "showargs.jar"))
    return "app.toml"


def images_inputs(d):
    (d / "app.toml").write_text(files.CONFIG)
    files.small_jar(d / "app.jar")
    (d / "splash.bmp").write_bytes(files.bmp())
    (d / "app.ico").write_bytes(files.ICON)
    return "app.toml"


def png_inputs(d):
    """An icon from a PNG: 16-bit RGBA, 300 x 200, so that every size is
    scaled and centred."""
    rows = b"".join(b"\0" + b"".join(struct.pack(">HHHH", x * 218, y * 327, (x * y) % 65536, (x + y) * 131)
                                      for x in range(300)) for y in range(200))
    header = struct.pack(">IIBBBBB", 300, 200, 16, 6, 0, 0, 0)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    (d / "app.png").write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
                                + chunk(b"IEND", b""))
    (d / "app.toml").write_text('icon = "app.png"\n[application]\nmain_class = "M"\n')
    return "app.toml"


def unicode_inputs(d):
    files.small_jar(d / "äpp Ω.jar")
    (d / "Ärger.ico").write_bytes(files.ICON)
    (d / "äpp.toml").write_text('icon = "Ärger.ico"\n[application]\nmain_class = "M"\n[archive]\nfile = "äpp Ω.jar"\n'
                                '[messages]\ntitle = "Grüße"\n', encoding="utf-8")
    return "äpp.toml"


# (name, the folder's name, what writes the inputs, the executable's name,
# whether the Windows tool gets drive-letter paths rather than relative ones)
PACKED = [
    ("example", "example", example_inputs, "app.exe", False),
    ("icon, splash and archive", "images", images_inputs, "app.exe", False),
    ("an icon made from a PNG", "png", png_inputs, "app.exe", False),
    ("drive-letter paths", "drive", images_inputs, "app.exe", True),
    ("blanks and non-ASCII characters", UNICODE_FOLDER, unicode_inputs, "Ωut 中.exe", True),
]


def tree(d):
    return {str(p.relative_to(d)): p.read_bytes() for p in sorted(d.rglob("*")) if p.is_file()}


def check_same_bytes(c):
    """Each configuration packs to the Linux tool's bytes; --inspect writes
    the Linux tool's files and prints its text; packing the inspected
    configuration gives the executable again."""
    reasons = []
    for name, folder, write_inputs, exe, drive in PACKED:
        linux = c.fresh(f"same/linux/{folder}")
        config = write_inputs(linux)
        ours = c.fresh(f"same/windows/{folder}")
        for path in linux.iterdir():
            shutil.copy(path, ours / path.name)
        c.linux_run(config, "-o", exe, cwd=linux)
        arg = (lambda p: windows_path(ours / p)) if drive else str
        done = c.tool_run(arg(config), "-o", arg(exe), cwd=ours)
        if done.returncode != 0:
            reasons.append(f"{name}: exit {done.returncode}: {done.stderr.strip()}")
            continue
        if (ours / exe).read_bytes() != (linux / exe).read_bytes():
            reasons.append(f"{name}: the executable differs from the Linux tool's")
        # A name outside Windows-1252 is warned of (such a launcher cannot
        # start), then written as any other.
        try:
            exe.encode("cp1252")
            warning = ""
        except UnicodeEncodeError:
            warning = f"quorvane-pack: warning: {arg(exe)}: its name holds U+03A9, which Windows-1252 lacks"
        if not done.stderr.startswith(warning) or f"quorvane-pack: wrote {arg(exe)} (" not in done.stderr:
            reasons.append(f"{name}: says {done.stderr.strip()!r}")
        # The inspection, printed and written beside a configuration.
        printed = c.tool_run("--inspect", arg(exe), cwd=ours)
        expected = c.linux_run("--inspect", exe, cwd=linux)
        # The first line names the executable as given.
        printed.stdout = printed.stdout.replace(f"configuration of {arg(exe)},", f"configuration of {exe},", 1)
        if printed.returncode != 0 or printed.stdout != expected.stdout:
            reasons.append(f"{name}: --inspect prints other text than the Linux tool "
                           f"(exit {printed.returncode}, {printed.stdout[:80]!r})")
        (linux / "back").mkdir()
        (ours / "back").mkdir()
        c.linux_run("--inspect", exe, "-o", "back/app.toml", cwd=linux)
        done = c.tool_run("--inspect", arg(exe), "-o", arg("back/app.toml"), cwd=ours)
        if done.returncode != 0 or "warning" in done.stderr:
            reasons.append(f"{name}: --inspect -o: exit {done.returncode}, {done.stderr.strip()!r}")
            continue
        written = tree(ours / "back")
        written["app.toml"] = written["app.toml"].replace(f"configuration of {arg(exe)},".encode(),
                                                          f"configuration of {exe},".encode(), 1)
        if written != tree(linux / "back"):
            reasons.append(f"{name}: --inspect -o writes {sorted(tree(ours / 'back'))}, other than the Linux tool's "
                           f"{sorted(tree(linux / 'back'))} or with other bytes")
        done = c.tool_run(arg("back/app.toml"), "-o", arg("back/again.exe"), cwd=ours)
        if done.returncode != 0 or (ours / "back" / "again.exe").read_bytes() != (ours / exe).read_bytes():
            reasons.append(f"{name}: packing the inspected configuration gives other bytes ({done.stderr.strip()!r})")
    return reasons


def check_product(c):
    """This build's configuration (tests/pack/product.toml, named by its
    drive-letter path) packs to the Linux tool's bytes."""
    d = c.fresh("product")
    c.linux_run(HERE / "product.toml", "-o", "linux.exe", cwd=d)
    done = c.tool_run(windows_path(HERE / "product.toml"), "-o", "windows.exe", cwd=d)
    if done.returncode != 0:
        return [f"exit {done.returncode}: {done.stderr.strip()}"]
    if (d / "windows.exe").read_bytes() != (d / "linux.exe").read_bytes():
        return ["the executable differs from the Linux tool's"]
    return []


def check_version(c):
    """--version prints what the Linux tool prints (the same launcher is
    built in); the exit status of wrong usage is the same."""
    reasons = files.check_usage_and_version(c)
    d = c.fresh("version")
    ours, theirs = c.tool_run("--version", cwd=d), c.linux_run("--version", cwd=d)
    if ours.stdout != theirs.stdout:
        reasons.append(f"--version prints {ours.stdout!r}, the Linux tool {theirs.stdout!r}")
    return reasons


def check_print_command(c):
    """--print-command prints what the Linux tool prints: the folder's jars
    in the same order (one named outside ASCII), the options file beside
    the executable, arguments with blanks, quotes and a character outside
    ASCII; and the same report when no runtime is given."""
    d = c.fresh("print-command")
    (d / "lib").mkdir()
    for name in ("b.jar", "A.jar", "\u00e4.jar", "notes.txt"):
        (d / "lib" / name).write_bytes(b"")
    (d / "app.qvn.ini").write_bytes(b"-Dfrom.file=yes\r\n")
    (d / "app.toml").write_text("[application]\nmain_class = \"Main\"\nclass_path = ['%EXEDIR%\\lib\\*.jar']\n"
                                "[runtime]\npaths = ['%JAVA_HOME%']\nmin_version = \"11\"\n", encoding="utf-8")
    reasons = []
    for options in (["--java-home", "C:\\jdk", "--", "first", "second arg", 'q"uote', "\u00e4"], []):
        argv = ["--print-command", "app.toml", *options]
        ours, theirs = c.tool_run(*argv, cwd=d), subprocess.run([str(c.linux_tool), *argv], cwd=d,
                                                                 capture_output=True, text=True, timeout=120)
        if (ours.returncode, ours.stdout) != (theirs.returncode, theirs.stdout) or not theirs.stdout:
            reasons.append(f"{options}: exit {ours.returncode}, {ours.stdout!r}; the Linux tool: exit "
                           f"{theirs.returncode}, {theirs.stdout!r}")
    return reasons


# --------------------------------------------------------------------------
# Refusals and replacements

# Cases of check_files.REFUSED that need a symbolic link to be seen as one
# (see NOT_APPLICABLE).
LINKS_THROUGH_WINE = {"output through a dangling link"}


def windows_devices(argv):
    return ["NUL" if a in ("/dev/null", "/dev/zero") else a for a in argv]


# Windows' own cases, in the form of check_files.REFUSED.
WINDOWS_REFUSED = [
    ("output is a device name", None, ["app.toml", "-o", "CON"], "not a regular file"),
    ("output is a device name with an extension", None, ["app.toml", "-o", "nul.exe"], "not a regular file"),
    ("output is a named pipe", None, ["app.toml", "-o", r"\\.\pipe\quorvane"], "not a regular file"),
    ("output is a directory by drive letter", None, ["app.toml", "-o", "<here>\\out"], "is a directory"),
    ("output names a directory with a backslash", None, ["app.toml", "-o", "out\\"], "names a directory"),
    ("output in a missing directory by drive letter", None, ["app.toml", "-o", "<here>\\nowhere\\app.exe"],
     "does not exist"),
    ("output is the configuration by drive letter", None, ["<here>\\app.toml", "-o", "<here>\\APP.TOML"],
     "is the configuration file"),
    ("configuration is a device", None, ["NUL", "-o", "new.exe"], "not a regular file"),
]


def check_refusals(c):
    """Every refusal of the Linux checks (devices as Windows names them) and
    Windows' own: exit 1, the reason on standard error, nothing on standard
    output, every file of the directory as it was."""
    reasons = []
    cases = [(n, s, windows_devices(a), f) for n, s, a, f in files.REFUSED if n not in LINKS_THROUGH_WINE]
    cases += WINDOWS_REFUSED
    for i, (name, setup, argv, fragment) in enumerate(cases):
        d = files.user_directory(c, f"refused-{i}")
        if setup:
            setup(d)
        if name == "inspect whose side file exists":
            (d / "built.jar").write_bytes(b"someone else's jar")
        argv = [a.replace("<here>", windows_path(d)) for a in argv]
        before = files.snapshot(d)
        done = c.tool_run(*argv, cwd=d)
        if done.returncode != 1:
            reasons.append(f"{name}: exit {done.returncode}, expected 1 ({done.stderr.strip()[:200]})")
        if fragment not in done.stderr:
            reasons.append(f"{name}: {done.stderr.strip()[:200]!r} does not say {fragment!r}")
        if done.stdout:
            reasons.append(f"{name}: printed {done.stdout[:80]!r} on standard output")
        reasons += [f"{name}: {x}" for x in files.differences(before, files.snapshot(d))]
    return reasons


def check_replacements(c):
    """With --force an earlier executable is replaced by the Linux tool's
    bytes, and so are a hand-written file, a configuration and an
    application's folder; no temporary or stage is left."""
    reasons = []
    d = files.user_directory(c, "replace")
    (d / "app.toml").write_text(files.CONFIG.replace('"M"', '"N"'))
    c.linux_run("app.toml", "-o", "expected.exe", cwd=d)
    done = c.tool_run("app.toml", "-o", "built.exe", "--force", cwd=d)
    if done.returncode != 0 or (d / "built.exe").read_bytes() != (d / "expected.exe").read_bytes():
        reasons.append(f"an earlier executable was not replaced by the new one: {done.stderr.strip()}")
    done = c.tool_run("app.toml", "-o", "notes.txt", "--force", cwd=d)
    if done.returncode != 0 or (d / "notes.txt").read_bytes() != (d / "expected.exe").read_bytes():
        reasons.append(f"--force did not replace a hand-written file: {done.stderr.strip()}")
    done = c.tool_run("--inspect", "built.exe", "-o", "back\\built.toml", "--force", cwd=d)
    if done.returncode != 0 or "written by hand" in (d / "back" / "built.toml").read_text():
        reasons.append(f"--inspect --force did not replace the configuration: {done.stderr.strip()}")
    # The application's folder, replaced whole: renamed aside, the new one
    # in its place, the old one removed.
    app = c.fresh("replace-folder")
    installer_refusals.app()(app)
    first = c.tool_run("app.toml", "--kind", "image", "-o", "App", cwd=app)
    (app / "App" / "added.txt").write_text("the user's\n")
    refused = c.tool_run("app.toml", "--kind", "image", "-o", "App", cwd=app)
    done = c.tool_run("app.toml", "--kind", "image", "-o", "App", "--force", cwd=app)
    if first.returncode != 0 or refused.returncode != 1 or done.returncode != 0:
        reasons.append(f"the folder: exits {first.returncode}, {refused.returncode} (no --force), {done.returncode} "
                       f"(--force): {done.stderr.strip()!r}")
    elif (app / "App" / "added.txt").exists() or not (app / "App" / "SweetHome3D.exe").is_file():
        reasons.append(f"--force did not replace the folder: {sorted(p.name for p in (app / 'App').iterdir())}")
    leftovers = [p.name for p in app.iterdir() if "qvn-partial" in p.name]
    if leftovers:
        reasons.append(f"left beside the folder: {leftovers}")
    leftovers = [p.name for p in d.rglob("*qvn-partial*")]
    if leftovers:
        reasons.append(f"temporary files left: {leftovers}")
    return reasons


# --------------------------------------------------------------------------
# The installer kinds' refusals, against the Linux tool's

# Rows of installer_refusals.REFUSED that cannot be made under wine, and why.
INSTALLER_NOT_ON_WINDOWS = {
    "msi over the runtime's launcher, --force": "--kind msi is refused on Windows, where wixl does not run (the "
                                                "wxs row checks the same rule)",
    "zip over a symbolic link to a source": "wine shows the link as the file it names: refused, but not named as "
                                            "a link (the hard link's row checks the rule)",
    "a dangling link in a source folder": "wine lists no dangling link",
    "a loop of links in a source folder": "wine lists no loop of links",
    "a dangling link as a source": "wine shows a dangling link as a missing file",
}

# Windows' own, in the form of installer_refusals.REFUSED (not compared).
INSTALLER_WINDOWS_REFUSED = [
    ("image to a device name", installer_refusals.app(), installer_refusals.IMAGE + ["COM1"],
     "COM1: is not a regular file (a device, a pipe or a socket); give the name of a new folder"),
    ("image to a device name with an extension", installer_refusals.app(), installer_refusals.IMAGE + ["nul.zip"],
     "nul.zip: is not a regular file (a device, a pipe or a socket)"),
    ("zip to a device name", installer_refusals.app(), installer_refusals.ZIP + ["COM1"],
     "COM1: is not a regular file (a device, a pipe or a socket)"),
    ("wxs to a device name", installer_refusals.app(), installer_refusals.WXS + ["COM1.wxs"],
     "COM1.wxs: is not a regular file (a device, a pipe or a socket)"),
    (r"image into a missing folder by a \\?\ path", installer_refusals.app(),
     installer_refusals.IMAGE + [r"<long>\nowhere\App"], r"\nowhere\App: cannot be written: the directory"),
    (r"zip over a source by a \\?\ path", installer_refusals.app(),
     installer_refusals.ZIP + [r"<long>\README.txt", "--force"], r"\README.txt: is a file installer.files[0] copies"),
    (r"image over a folder by a \\?\ path", installer_refusals.app(), installer_refusals.IMAGE + [r"<long>\docs"],
     r"\docs: exists; give --force to replace the folder with everything in it"),
]


def without_separators(done):
    """The run with its messages' separators as the Linux tool writes them."""
    return subprocess.CompletedProcess(done.args, done.returncode, done.stdout, done.stderr.replace("\\", "/"))


def check_installer_refusals(c):
    """installer_refusals.REFUSED: the Windows tool refuses each case as the
    Linux tool does, with the same messages but for the separators, and
    leaves every file as it was; then Windows' own cases."""
    reasons = []
    for name, why in INSTALLER_NOT_ON_WINDOWS.items():
        print(f"n/a  pack-win64::installer-refusals::{name}: {why}", flush=True)
    shared = [row for row in installer_refusals.REFUSED if row[0] not in INSTALLER_NOT_ON_WINDOWS]
    for i, (name, setup, argv, fragment) in enumerate(shared):
        d, linux = c.fresh(f"installer-refused-{i}/windows"), c.fresh(f"installer-refused-{i}/linux")
        setup(d)
        setup(linux)
        before = files.snapshot(d, big=files.BIG_FILE)
        # Both sides with '/' alone: a backslash a setting holds reads as one too.
        done = without_separators(c.tool_run(*argv, cwd=d))
        reasons += files.refusal_reasons(name, done, fragment.replace("\\", "/"), before,
                                         files.snapshot(d, big=files.BIG_FILE))
        theirs = without_separators(subprocess.run([str(c.linux_tool), *argv], cwd=linux, capture_output=True,
                                                   text=True, timeout=120))
        if done.stderr != theirs.stderr:
            reasons.append(f"{name}: the Windows tool says {done.stderr.strip()!r}, the Linux tool "
                           f"{theirs.stderr.strip()!r}")
    for i, (name, setup, argv, fragment) in enumerate(INSTALLER_WINDOWS_REFUSED):
        d = c.fresh(f"installer-refused-windows-{i}")
        setup(d)
        argv = [a.replace("<long>", "\\\\?\\" + windows_path(d)) for a in argv]
        before = files.snapshot(d, big=files.BIG_FILE)
        done = c.tool_run(*argv, cwd=d)
        reasons += files.refusal_reasons(name, done, fragment, before, files.snapshot(d, big=files.BIG_FILE))
    return reasons


# --------------------------------------------------------------------------
# Interrupted and killed runs, while a large archive is being copied

def start_stopped_in_copy(c, d, *argv):
    """The tool under wine, stopped while it writes its temporary file;
    returns the process and the temporary."""
    return files.stopped_in_copy(lambda: c.start(*argv, cwd=d), d, argv, seconds=120)


def signal_directory(c, big, name):
    d = c.fresh(name)
    os.link(big, d / "big.jar")
    (d / "app.toml").write_text('[application]\nmain_class = "M"\n[archive]\nfile = "big.jar"\n')
    (d / "small.toml").write_text('[application]\nmain_class = "Old"\n')
    if c.tool_run("small.toml", "-o", "app.exe", cwd=d).returncode != 0:
        raise ValueError("cannot pack the old output")
    return d


def check_control_c(c, big):
    """Ctrl-C (wine sends the console's Ctrl-C event on SIGINT) while the
    archive is copied: the tool ends as Windows ends a process on Ctrl-C, its
    temporary is gone, the old output is as it was."""
    d = signal_directory(c, big, "control-c")
    before = files.snapshot(d)
    proc, _ = start_stopped_in_copy(c, d, "app.toml", "-o", "app.exe", "--force")
    proc.send_signal(signal.SIGINT)
    proc.send_signal(signal.SIGCONT)
    proc.wait(timeout=60)
    reasons = []
    if proc.returncode != CONTROL_C_EXIT:
        reasons.append(f"exit {proc.returncode}, expected {CONTROL_C_EXIT} (STATUS_CONTROL_C_EXIT)")
    reasons += files.differences(before, files.snapshot(d))
    return reasons


def check_killed_run(c, big):
    """A run killed while copying leaves its temporary, named with its
    process number and the machine; a run for the same output leaves a
    running process's temporary alone, and the next one after the kill
    removes it, whatever number that run has (wine gives the killed run's
    number out again at once)."""
    reasons = []
    d = signal_directory(c, big, "killed")
    proc, temporary = start_stopped_in_copy(c, d, "app.toml", "-o", "app.exe", "--force")
    if not re.fullmatch(r"app\.exe\.qvn-partial-\d+-.+-[A-Za-z0-9]{6}", temporary.name):
        reasons.append(f"the temporary is named {temporary.name}")
    try:
        done = c.tool_run("small.toml", "-o", "app.exe", "--force", cwd=d)
        if done.returncode != 0 or not temporary.exists() or "interrupted run" in done.stderr:
            reasons.append(f"a running process's temporary was not left alone: {done.stderr.strip()!r}")
    finally:
        proc.kill()
        proc.wait(timeout=60)
    # The wineserver learns of the death from the closed connection, a moment
    # after the Unix process is gone.
    time.sleep(1)
    if not temporary.exists():
        reasons.append("the killed run's temporary is gone before the next run")
    done = c.tool_run("small.toml", "-o", "app.exe", "--force", cwd=d)
    if done.returncode != 0 or files.temporaries(d) or "left by an interrupted run" not in done.stderr:
        reasons.append(f"the next run did not remove the stale temporary: {done.stderr.strip()!r}, "
                       f"left {[p.name for p in files.temporaries(d)]}")
    return reasons


# --------------------------------------------------------------------------
# The installer kinds' stages: Ctrl-C, killed runs, a full disk

def start_stopped_in_staging(c, d, *argv):
    """The tool under wine, stopped while it copies the large file into its
    stage."""
    return files.stopped_in_staging(lambda: c.start(*argv, cwd=d), d, argv, seconds=120)


def check_installer_control_c(c, big):
    """Ctrl-C while the large file is staged for --kind image and zip: the
    tool ends as Windows ends a process on Ctrl-C, and leaves no stage, no
    temporary and no output."""
    reasons = []
    d = files.installer_directory(c, big, "installer-control-c")
    for kind, out in (("image", "out"), ("zip", "out.zip"), ("wxs", "out.wxs")):
        before = files.snapshot(d, big=files.BIG_FILE)
        proc = start_stopped_in_staging(c, d, "app.toml", "--kind", kind, "-o", out)
        proc.send_signal(signal.SIGINT)
        proc.send_signal(signal.SIGCONT)
        proc.wait(timeout=60)
        if proc.returncode != CONTROL_C_EXIT:
            reasons.append(f"{kind}: exit {proc.returncode}, expected {CONTROL_C_EXIT} (STATUS_CONTROL_C_EXIT)")
        reasons += [f"{kind}: {x}" for x in files.differences(before, files.snapshot(d, big=files.BIG_FILE))]
    return reasons


def check_installer_killed_run(c, big):
    """A run killed while it stages leaves its stage, named with its process
    number and the machine; a run for the same output leaves a running
    process's stage alone, and the next one after the kill removes it."""
    reasons = []
    d = files.installer_directory(c, big, "installer-killed")
    for kind, out in (("image", "out"), ("zip", "out.zip")):
        proc = start_stopped_in_staging(c, d, "app.toml", "--kind", kind, "-o", out)
        stage = files.stages(d)
        if len(stage) != 1 or not re.fullmatch(re.escape(out) + r"\.qvn-partial-\d+-.+", stage[0].name):
            reasons.append(f"{kind}: the stage is {[p.name for p in stage]}")
            proc.kill()
            proc.wait(timeout=60)
            continue
        try:
            done = c.tool_run("small.toml", "--kind", kind, "-o", out, cwd=d)
            if done.returncode != 0 or not stage[0].is_dir() or "interrupted run" in done.stderr:
                reasons.append(f"{kind}: a running process's stage was not left alone: {done.stderr.strip()!r}")
        finally:
            proc.kill()
            proc.wait(timeout=60)
        remove(d / out)
        time.sleep(1)  # the wineserver learns of the death a moment after the Unix process is gone
        done = c.tool_run("small.toml", "--kind", kind, "-o", out, cwd=d)
        if done.returncode != 0 or files.stages(d) or "left by an interrupted run" not in done.stderr:
            reasons.append(f"{kind}: the next run did not remove the stage: {done.stderr.strip()!r}, "
                           f"left {[p.name for p in files.stages(d)]}")
        remove(d / out)
    return reasons


def remove(path):
    if path.is_dir():
        shutil.rmtree(path)
    elif path.exists():
        path.unlink()


# ERROR_DISK_FULL as Windows and wine say it.
DISK_FULL = ("There is not enough space on the disk", "Disk full")


def check_installer_disk_full(c):
    """A disk that fills while the folder is staged or the zip written:
    Windows' reason, exit 1, nothing left on it."""
    reasons = []
    d = c.fresh("disk-full")
    installer_refusals.app()(d)
    (d / "docs" / "large.bin").write_bytes(os.urandom(600 << 10))
    full = d / "full"
    if not files.small_file_system(full, 512):
        return ["cannot mount a tmpfs of 512 KB (the check runs as root)"]
    try:
        for kind, out in (("image", "App"), ("zip", "App.zip"), ("wxs", "App.wxs")):
            done = c.tool_run("app.toml", "--kind", kind, "-o", f"full\\{out}", cwd=d)
            if (done.returncode != 1 or not any(text in done.stderr for text in DISK_FULL)
                    or "nothing written" not in done.stderr):
                reasons.append(f"{kind}: exit {done.returncode}, {done.stderr.strip()!r}")
            if list(full.iterdir()):
                reasons.append(f"{kind}: left {[p.name for p in full.iterdir()]}")
    finally:
        subprocess.run(["umount", str(full)], check=False)
    return reasons


# --------------------------------------------------------------------------
# Memory: the archive is streamed

# wine's own memory counts in the figures; what matters is that they do not
# grow with the archive (the tool holds one 1 MiB chunk of it).
MEMORY_GROWTH_BOUND_MB = 32


def check_memory(c, big, megabytes):
    reasons = []
    d = c.fresh("memory")
    os.link(big, d / "big.jar")
    files.small_jar(d / "small.jar")
    (d / "back").mkdir()
    peaks = {}
    for jar in ("small.jar", "big.jar"):
        (d / f"{jar}.toml").write_text(f'[application]\nmain_class = "M"\n[archive]\nfile = "{jar}"\n')
        runs = (("pack", [f"{jar}.toml", "-o", f"{jar}.exe"]),
                ("inspect -o", ["--inspect", f"{jar}.exe", "-o", f"back/{jar}.toml", "--force"]))
        for name, argv in runs:
            status, peak, seconds, err = files.peak_rss_mb([WINE, str(c.tool), *argv], d, env=c.wine.env)
            peaks[(name, jar)] = peak
            if status != 0:
                reasons.append(f"{name} {jar}: exit {status}: {err.strip()}")
            if jar == "big.jar":
                grown = peak - peaks[(name, "small.jar")]
                print(f"     {name} with a {megabytes} MB archive under wine: {seconds:.2f} s, peak {peak:.1f} MB "
                      f"({grown:+.1f} MB against a small archive)", flush=True)
                if grown > MEMORY_GROWTH_BOUND_MB:
                    reasons.append(f"{name}: the peak grows by {grown:.1f} MB with the archive")
    if not reasons:
        reasons += files.archive_reasons(d / "back" / "big.jar.jar", big, d / "big.jar.exe")
    shutil.rmtree(d)
    return reasons


# --------------------------------------------------------------------------
# --inspect of MSI packages: the Linux tool's text, and its refusals

def check_msi_inspect(c):
    """The tool's MSIs and the crafted ones of check_msi.py (built by the
    Linux tool and msitools) give the Linux tool's exit status, standard
    output and messages."""
    if not all(shutil.which(p) for p in ("wixl", "msibuild")):
        return ["wixl and msibuild (msitools) are needed to build the packages"]
    reasons = []
    d = c.fresh("msi")
    for name, msi, _ in check_msi.crafted_packages(c.linux_tool, d):
        linux = check_msi.inspect(c.linux_tool, msi)
        ours = c.tool_run("--inspect", msi.name, cwd=msi.parent)
        got = (ours.returncode, ours.stdout.replace("\r\n", "\n"), ours.stderr.replace("\r\n", "\n"))
        want = (linux.returncode, linux.stdout, linux.stderr)
        if got != want:
            reasons.append(f"{name}: {got!r}, the Linux tool {want!r}")
    shutil.rmtree(d)
    return reasons


def check_update(c):
    """The update key and feed by CNG: the Windows tool's key reads with the
    Linux tool's (and the other way), its feed of the folder's zip verifies
    with OpenSSL's command line, and its zip, with the folder's list of its
    own files (a subfolder and a nested one among them), is the Linux tool's."""
    reasons = []
    d = c.fresh("update")
    done = c.tool_run("--new-update-key", "win.pem", cwd=d)
    if done.returncode != 0 or not done.stdout.startswith('public_key = "'):
        return [f"--new-update-key: {done.returncode} {done.stdout} {done.stderr}"]
    key = done.stdout.split('"')[1]
    again = c.tool_run("--new-update-key", "win.pem", cwd=d)
    if again.returncode != 1 or "is never replaced" not in again.stderr:
        reasons.append(f"a second --new-update-key: {again.returncode} {again.stderr}")
    update_checks.write_folder_inputs(d, key)
    done = c.tool_run("app.toml", "--kind", "update", "--key", "win.pem", "-o", "out", cwd=d)
    if done.returncode != 0:
        return reasons + [f"--kind update: {done.returncode} {done.stderr}"]
    feed = json.loads((d / "out" / "feed.json").read_text())
    if [p["kind"] for p in feed["packages"]] != ["folder"] or "cannot be built on Windows" not in done.stderr:
        reasons.append(f"the Windows feed offers {feed['packages']}: {done.stderr}")
    if not update_checks.openssl_verifies(d, key, update_checks.statement(feed), base64.b64decode(feed["signature"])):
        reasons.append("openssl does not verify the Windows tool's signature")
    reasons += update_checks.file_list_reasons(d / "out" / feed["packages"][0]["file"])[0]
    # The Linux tool signs with the key CNG made, into the same zip.
    linux = subprocess.run([str(c.linux_tool), "app.toml", "--kind", "update", "--key", "win.pem", "-o", "linux"],
                           cwd=d, capture_output=True, text=True, timeout=120)
    if linux.returncode != 0:
        reasons.append(f"the Linux tool with the Windows key: {linux.stderr}")
    elif (d / "linux" / feed["packages"][0]["file"]).read_bytes() != (d / "out" / feed["packages"][0]["file"]).read_bytes():
        reasons.append("the zips of the two tools differ")
    key2 = update_checks.new_key(c.linux_tool, d, "linux.pem")
    (d / "app2.toml").write_text(update_checks.config_text(key2))
    done = c.tool_run("app2.toml", "--kind", "update", "--key", "linux.pem", "-o", "out2", cwd=d)
    if done.returncode != 0:
        reasons.append(f"the Windows tool with the Linux key: {done.stderr}")
    return reasons


def main():
    parser = argparse.ArgumentParser(description="quorvane-pack.exe under wine64, against the Linux tool.")
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "pack-win64"))
    parser.add_argument("--linux", default=str(REPO / "build" / "pack"), help="the Linux tool's build")
    parser.add_argument("--archive-mb", type=int, default=200, help="the large archive's size (MB)")
    parser.add_argument("--prefix", help="a wine prefix booted before, to use (and keep) instead of a new one")
    args = parser.parse_args()
    tool = Path(args.build).resolve() / "quorvane-pack.exe"
    linux_tool = Path(args.linux).resolve() / "quorvane-pack"
    work = work_directory(Path(args.build).resolve(), "check-windows", (tool, linux_tool, Path(WINE)),
                          "build the pack and pack-win64 presets first, and install wine64")
    if work is None:
        return 1
    for name, why in NOT_APPLICABLE:
        print(f"n/a  pack-win64::{name}: {why}", flush=True)
    root = Path(tempfile.mkdtemp(prefix="qvn-pack-wine-"))
    wine = WinePrefix(root, Path(args.prefix).resolve() if args.prefix else None)
    try:
        started = time.monotonic()
        wine.boot(fresh=not args.prefix)
        print(f"     wine prefix {wine.prefix} ready in {time.monotonic() - started:.0f} s", flush=True)
        c = Checks(tool, linux_tool, work, wine)
        icon_dir = c.fresh("icon")
        subprocess.run([sys.executable, str(REPO / "tools" / "make_icon.py"), str(icon_dir / "a.ico")], check=True)
        files.ICON = (icon_dir / "a.ico").read_bytes()
        big = work / "big.jar"
        files.big_jar(big, args.archive_mb)
        c.run("unit-tests", lambda: check_unit_tests(c, tool.parent / "qvn_pack_tests.exe"))
        c.run("version-and-usage", lambda: check_version(c))
        c.run("same-bytes-as-linux", lambda: check_same_bytes(c))
        c.run("product", lambda: check_product(c))
        c.run("msi-inspect", lambda: check_msi_inspect(c))
        c.run("print-command", lambda: check_print_command(c))
        c.run("refusals", lambda: check_refusals(c))
        c.run("replacements", lambda: check_replacements(c))
        c.run("control-c", lambda: check_control_c(c, big))
        c.run("killed-run", lambda: check_killed_run(c, big))
        c.run("memory", lambda: check_memory(c, big, args.archive_mb))
        c.run("installer-refusals", lambda: check_installer_refusals(c))
        c.run("installer-control-c", lambda: check_installer_control_c(c, big))
        c.run("installer-killed-run", lambda: check_installer_killed_run(c, big))
        c.run("installer-disk-full", lambda: check_installer_disk_full(c))
        c.run("update-keys-and-feed", lambda: check_update(c))
        big.unlink()
        return c.summary()
    finally:
        wine.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
