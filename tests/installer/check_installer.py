#!/usr/bin/env python3
"""Checks the application folders and MSI packages that quorvane-pack
writes (--kind image, zip, msi, wxs), installed by wine64's msiexec:

- per user and per machine, every file in its place; the Start-menu and
  desktop shortcuts' target and icon; the entry in the list of installed
  programs;
- an x64 package with a second, console launcher: both x86-64, in the
  64-bit Program Files and registry view, each with its shortcut; both
  run the application;
- the installed launcher starts the application with the runtime the
  package brings, also while another runtime is registered (the fixture
  runtime, whose recorded command line then runs on this machine's java),
  and per machine with the real Java VM behind it (the relay);
- a file of the package's file type opens the launcher with its path;
- an upgrade from 1.0 to 1.1 leaves one version installed and keeps a file
  the user wrote into the application's data folder; uninstalling leaves
  nothing of the package nor the launcher's debug log, and the user's
  files (that one, and the users' options file beside the launcher);
- a signed MSI verifies with osslsigncode and installs;
- the refusals (no upgrade code, versions Windows Installer cannot compare,
  missing files, a runtime that is none), with nothing written;
- the same input gives the same zip and MSI bytes; the zip reads back;
  the WiX source builds with wixl as the tool says.

    python3 tests/installer/check_installer.py [--pack build/pack] [--win64 build/win64]
    python3 tests/installer/check_installer.py --example MSI

With --example, it installs the example application's MSI (packed onto the
64-bit twin) per user, starts the installed launcher with this machine's
java behind JAVA_HOME, prints what it installed and what the application
reported, and removes it again.

The launchers are packed onto the 64-bit test build's quorvane-bare.exe, so
that they run natively under wine64. Prints one line per check and
"N passed, N failed".
"""

import argparse
import os
import pwd
import shutil
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path[:0] = [str(REPO / "tests" / "e2e"), str(REPO / "tests" / "pack"), str(REPO / "tests" / "support")]

from checks import CheckRunner, work_directory  # noqa: E402
from harness.common import HarnessError, windows_path  # noqa: E402
from harness.jvm import RealJvm, jvm_argv, split_windows_command_line, write_relay_home  # noqa: E402
from harness.records import read_records  # noqa: E402
from harness.wine import WINE, Wine  # noqa: E402
from pe_resources import read_resources  # noqa: E402

NAME = "Quorvane Check"
VENDOR = "Quorvane Tests"
UPGRADE_CODE = "0E9C4B7A-1D2F-4A63-8B5C-9F7E6D1A2B3C"
EXE = "QuorvaneCheck.exe"
EXTENSION = "qvncheck"
HELP = "https://help.example.invalid/check"
RT_GROUP_ICON = 14
# wine names the user's folders after the Unix user.
USER = pwd.getpwuid(os.getuid()).pw_name
# Where a per-user package puts the application, as Windows names it.
PER_USER_FOLDER = "C:\\users\\" + USER + "\\AppData\\Local\\Programs\\" + NAME


def lnk_fields(data):
    """The target path, arguments and icon location of a shell link (.lnk):
    the link info's local base path, and the string data that follows."""
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 0x1:  # a target ID list
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & 0x2:  # link info
        size = struct.unpack_from("<I", data, at)[0]
        base = struct.unpack_from("<I", data, at + 16)[0]
        end = data.index(b"\0", at + base)
        target = data[at + base:end].decode("cp1252")
        at += size
    unicode = bool(flags & 0x80)
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "directory"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            width = 2 if unicode else 1
            raw = data[at + 2:at + 2 + count * width]
            strings[name] = raw.decode("utf-16-le" if unicode else "cp1252").rstrip("\0")
            at += 2 + count * width
    return target, strings


class Installer(CheckRunner):
    def __init__(self, tool, win64, work):
        super().__init__("installer")
        self.tool = tool
        self.win64 = win64
        self.work = work
        self.fixture = win64 / "tests" / "e2e" / "javaw-fixture.exe"
        self.relay = win64 / "tests" / "e2e" / "javaw-relay.exe"
        self.console_relay = win64 / "tests" / "e2e" / "java-relay.exe"
        self.wine = Wine(work / "wine", {"WINEDLLOVERRIDES": "mscoree=;mshtml=;winemenubuilder.exe=d"})
        self.jar = work / "showargs.jar"
        self.records = work / "records"
        self.jvm = None

    # ---- the prefix and its folders
    def drive_c(self, windows):
        """A C: path of the prefix as this machine's path."""
        assert windows[1:3] == ":\\"
        return self.wine.prefix / "drive_c" / windows[3:].replace("\\", "/")

    def user_folder(self, *parts):
        return self.wine.prefix / "drive_c" / "users" / USER / Path(*parts)

    def local_programs(self):
        return self.user_folder("AppData", "Local", "Programs")

    def wine_run(self, *argv, timeout=300, check=True):
        return self.wine.call([WINE, *map(str, argv)], timeout=timeout, check=check)

    def reg_output(self, key, view=None):
        """What "reg query" prints of a key (the view: 32 or 64), or None."""
        argv = [WINE, "reg", "query", key] + ([f"/reg:{view}"] if view else [])
        done = subprocess.run(argv, env=self.wine.env(), capture_output=True, timeout=120)
        return done.stdout.decode("utf-8", errors="replace") if done.returncode == 0 else None

    def reg_query(self, key, view=None):
        """{value name: data} of one key, or None."""
        output = self.reg_output(key, view)
        if output is None:
            return None
        values = {}
        for line in output.splitlines():
            parts = line.strip().split("    ")
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) > 2 else ""
        return values

    def uninstall_entries(self):
        return self.uninstall_entries_named(NAME)

    def uninstall_entries_named(self, name):
        """{product code: values} of the installed programs of that name, in
        every place Windows keeps them."""
        found = {}
        for key, view in ((r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall", 32),
                          (r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall", 64),
                          (r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall", None)):
            for line in (self.reg_output(key, view) or "").splitlines():
                if line.startswith("HKEY_") and line.rstrip().endswith("}"):
                    values = self.reg_query(line.strip(), view)
                    if values and values.get("DisplayName") == name:
                        found[line.strip().rsplit("\\", 1)[1]] = values
        return found

    # ---- what the packages hold
    def fixture_runtime(self, folder, records):
        """A runtime home whose bin\\javaw.exe records its starts in records."""
        (folder / "bin").mkdir(parents=True)
        records.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.fixture, folder / "bin" / "javaw.exe")
        version = REPO / "tests" / "e2e" / "fixtures" / "java-version" / "17.0.9-64.txt"
        (folder / "bin" / "version.txt").write_bytes(version.read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        ini = [f"record_dir={windows_path(records)}", "version_stream=stderr", "version_exit_code=0",
               "version_output=version.txt"]
        (folder / "bin" / "fixture.ini").write_text("\r\n".join(ini) + "\r\n")

    def relay_runtime(self, folder, records):
        """A runtime home whose programs relay to this machine's java."""
        (folder / "bin").mkdir(parents=True)
        records.mkdir(parents=True, exist_ok=True)
        if self.jvm is None:
            self.jvm = RealJvm.prepare(self.work / "relay-hook")
        write_relay_home(folder / "bin", records, self.jvm, self.relay, self.console_relay, self.wine.prefix)

    def config(self, folder, version="1.0.0", scope="user", runtime="runtime", extra_files=(), installer_extra=""):
        """The application's configuration, its data files and its runtime
        in folder; returns the configuration file."""
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "data").mkdir(exist_ok=True)
        (folder / "data" / "settings.properties").write_text("greeting=hello\n")
        (folder / "lib").mkdir(exist_ok=True)
        (folder / "lib" / "native.dll").write_bytes(b"MZ not really a library\n")
        for name in extra_files:
            (folder / "data" / name).write_text(f"{name} of {version}\n")
        files = "\n".join(f'[[installer.files]]\nsource = "{src}"\n' for src in ("data", "lib"))
        text = f'''
[application]
main_class = "com.quorvane.example.ShowArgs"

[archive]
file = '{self.jar}'

[runtime]
min_version = "11"
paths = ["%EXEDIR%\\\\nothing-here"]

[installer]
name = "{NAME}"
vendor = "{VENDOR}"
version = "{version}"
upgrade_code = "{UPGRADE_CODE}"
scope = "{scope}"
executable = "{EXE}"
desktop = true
help_link = "{HELP}"
{f'runtime = "{runtime}"' if runtime else ""}
{installer_extra}

{files}
[[installer.file_types]]
extension = "{EXTENSION}"
description = "Quorvane check file"
'''
        path = folder / "app.toml"
        path.write_text(text)
        return path

    def pack(self, config, kind, output, env=None, cwd=None, launcher="win64"):
        """Packs onto the 64-bit twin's launcher, or (launcher None) onto the
        tool's built-in ones."""
        argv = [str(self.tool), str(config), "--kind", kind, "-o", str(output)]
        if launcher:
            argv += ["--launcher", str(self.win64 / "quorvane-bare.exe")]
        return subprocess.run(argv, capture_output=True, text=True, timeout=300, env=env, cwd=cwd)

    def build_msi(self, config, output, launcher="win64"):
        done = self.pack(config, "msi", output, launcher=launcher)
        if done.returncode != 0:
            raise HarnessError(f"packing {output.name} failed: {done.stderr}")
        return output

    def install(self, msi, *options):
        done = self.wine_run("msiexec", "/i", windows_path(msi), "/qn", *options, check=False)
        self.wine.settle(60)
        return done.returncode

    def uninstall(self, msi):
        done = self.wine_run("msiexec", "/x", windows_path(msi), "/qn", check=False)
        self.wine.settle(60)
        return done.returncode

    def start_installed(self, folder, *args):
        """Runs the installed launcher and waits for everything it started.
        Started by its Z: name: the relay's bridge, a native program, finds
        its relay.ini only there (wine hands it no WINEPREFIX to find C:)."""
        self.wine_run(windows_path(folder / EXE), *args, timeout=120, check=False)
        left = self.wine.settle(120)
        return left


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")) if folder.exists() else []


# ---- the checks

def check_per_user_install(c, state):
    """Installs 1.0 per user: the files, the shortcuts, the entry in the list
    of installed programs."""
    reasons = []
    status = c.install(state["v1"])
    if status != 0:
        return [f"msiexec /i ended with {status}"]
    folder = c.local_programs() / NAME
    state["folder"] = folder
    want = [EXE, "data", "data/settings.properties", "lib", "lib/native.dll", "runtime", "runtime/bin",
            "runtime/bin/fixture.ini", "runtime/bin/javaw.exe", "runtime/bin/version.txt"]
    if files_under(folder) != want:
        reasons.append(f"installed {files_under(folder)}, not {want}")
    built = c.work / "image-v1"
    for name in want:
        if (built / name).is_file() and (folder / name).read_bytes() != (built / name).read_bytes():
            reasons.append(f"{name} differs from the application's folder the tool writes")
    entries = c.uninstall_entries()
    if len(entries) != 1:
        return reasons + [f"{len(entries)} entries for {NAME} in the installed programs: {sorted(entries)}"]
    code, values = next(iter(entries.items()))
    state["product"] = code
    expected = {"DisplayName": NAME, "DisplayVersion": "1.0.0", "Publisher": VENDOR, "HelpLink": HELP,
                "InstallLocation": PER_USER_FOLDER + "\\"}
    for key, value in expected.items():
        if values.get(key) != value:
            reasons.append(f"installed programs: {key} is {values.get(key)!r}, not {value!r}")
    menu = c.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", NAME + ".lnk")
    desktop = c.user_folder("Desktop", NAME + ".lnk")
    for link in (menu, desktop):
        if not link.exists():
            reasons.append(f"no shortcut {link.name} in {link.parent}")
            continue
        target, strings = lnk_fields(link.read_bytes())
        installed = PER_USER_FOLDER + "\\" + EXE
        if target.lower() != installed.lower():
            reasons.append(f"{link.parent.name}\\{link.name} points to {target!r}, not {installed!r}")
        icon = strings.get("icon", "")
        path = c.drive_c(icon) if icon[1:3] == ":\\" else None
        if path is None or not path.is_file():
            reasons.append(f"{link.name}: its icon {icon!r} is no file")
        elif not any(key[0] == RT_GROUP_ICON for key in read_resources(path.read_bytes())):
            reasons.append(f"{link.name}: its icon file {icon!r} holds no icon")
    return reasons


def check_bundled_runtime_chosen(c, state):
    """The installed launcher starts the runtime it brings, though another is
    registered; its command line runs the application on the real VM."""
    c.start_installed(state["folder"], "--from-check", "two words")
    starts = read_records(c.records / "bundled", "start")
    registered = read_records(c.records / "registered", "start")
    reasons = []
    if len(starts) != 1:
        return [f"the bundled runtime started {len(starts)} times, the registered one {len(registered)}"]
    if registered:
        reasons.append("the registered runtime was started")
    line = starts[0]["cmdline"].decode("cp1252")
    runtime = str(state["folder"]).split("/drive_c/", 1)[1].replace("/", "\\") + "\\runtime\\bin\\javaw.exe"
    if runtime.lower() not in line.lower():
        reasons.append(f"the child's command line {line!r} does not start {runtime}")
    done = subprocess.run(jvm_argv(line, c.wine.prefix), capture_output=True, text=True, timeout=120)
    for want in ("main: com.quorvane.example.ShowArgs", "arg[0]: --from-check", "arg[1]: two words"):
        if want not in done.stdout.splitlines():
            reasons.append(f"java ran the recorded command line without '{want}': {done.stdout[-300:]!r}")
    return reasons


def check_file_type(c, state):
    """A file of the package's type, opened as the shell opens it, starts the
    launcher with its path. The shell's way: the type's "open" command from
    the registry, %1 replaced by the file's path. (wine's own shell reads
    HKEY_CLASSES_ROOT without the user's classes, which Windows merges into
    it, so "start" finds no per-user file type there.)"""
    document = c.work / "documents" / f"My List.{EXTENSION}"
    document.parent.mkdir(exist_ok=True)
    document.write_text("a list\n")
    classes = r"HKCU\Software\Classes"
    extension = c.reg_query(rf"{classes}\.{EXTENSION}") or {}
    program = extension.get("(Default)", "")
    command = (c.reg_query(rf"{classes}\{program}\shell\open\command") or {}).get("(Default)", "")
    icon = (c.reg_query(rf"{classes}\{program}\DefaultIcon") or {}).get("(Default)", "")
    installed = PER_USER_FOLDER + "\\" + EXE
    reasons = []
    if command.lower() != f'"{installed}" "%1"'.lower():
        return [f".{EXTENSION} opens with {command!r} (the type {program!r}), not the launcher"]
    if icon.lower() != f'"{installed}",0'.lower():
        reasons.append(f"the type's icon is {icon!r}")
    before = len(read_records(c.records / "bundled", "start"))
    argv = split_windows_command_line(command.replace("%1", windows_path(document)))
    c.wine_run(*argv, timeout=120, check=False)
    c.wine.settle(120)
    starts = read_records(c.records / "bundled", "start")
    if len(starts) != before + 1:
        return reasons + [f"opening {document.name} started the application {len(starts) - before} times"]
    line = starts[-1]["cmdline"].decode("cp1252")
    if not line.endswith(f'"{windows_path(document)}"'):
        reasons.append(f"the command line {line!r} does not end with the file's path")
    return reasons


def check_upgrade(c, state):
    """1.1 replaces 1.0: one version installed, its new file in place, the
    user's own file in the data folder kept."""
    mine = state["folder"] / "data" / "mine.txt"
    mine.write_text("the user's own notes\n")
    status = c.install(state["v11"])
    if status != 0:
        return [f"msiexec /i of 1.1 ended with {status}"]
    reasons = []
    entries = c.uninstall_entries()
    versions = sorted(v.get("DisplayVersion") for v in entries.values())
    if versions != ["1.1.0"]:
        reasons.append(f"installed versions: {versions}, not only 1.1.0")
    if not mine.is_file() or mine.read_text() != "the user's own notes\n":
        reasons.append("the user's file in data is gone or changed")
    if not (state["folder"] / "data" / "new-in-1.1.txt").is_file():
        reasons.append("1.1's new file is missing")
    state["product"] = next(iter(entries), None)
    return reasons


def check_uninstall(c, state):
    """Uninstalling leaves nothing of the package, nor the debug log the
    launcher wrote beside itself: the user's files (one in the data folder,
    the users' options file beside the launcher), and the folders that hold
    them, stay."""
    folder = state["folder"]
    c.start_installed(folder, "--qvn-debug")
    if not (folder / "quorvane.log").is_file():
        return [f"the launcher started with --qvn-debug wrote no quorvane.log beside itself: {files_under(folder)}"]
    options = Path(EXE).stem + ".qvn.ini"
    (folder / options).write_text("-Dquorvane.check=mine\n")
    status = c.uninstall(state["v11"])
    if status != 0:
        return [f"msiexec /x ended with {status}"]
    reasons = []
    left = files_under(folder)
    if left != [options, "data", "data/mine.txt"]:
        reasons.append(f"left in the application's folder: {left}")
    if c.uninstall_entries():
        reasons.append("still in the installed programs")
    for link in (c.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", NAME + ".lnk"),
                 c.user_folder("Desktop", NAME + ".lnk")):
        if link.exists():
            reasons.append(f"{link.name} is still in {link.parent.name}")
    for key in (rf"HKCU\Software\Classes\.{EXTENSION}", rf"HKCU\Software\{VENDOR}",
                rf"HKCU\Software\Classes\QuorvaneTests.QuorvaneCheck.{EXTENSION}"):
        if c.reg_query(key) is not None:
            reasons.append(f"{key} is still there")
    return reasons


def check_per_machine(c, state):
    """Per machine into Program Files, with the real Java VM as the runtime
    it brings: the application runs and writes its report; uninstalled,
    nothing is left."""
    reasons = []
    if c.install(state["machine"]) != 0:
        return ["msiexec /i of the per-machine package failed"]
    folder = c.drive_c("C:\\Program Files (x86)\\" + NAME)
    if not (folder / EXE).is_file() or not (folder / "runtime" / "bin" / "relay.ini").is_file():
        reasons.append(f"per machine: {files_under(folder)[:8]} in {folder}")
    # The 32-bit package writes the 32-bit view (which Windows shares for
    # HKLM\Software\Classes; wine keeps it apart).
    if c.reg_query(rf"HKLM\Software\Classes\.{EXTENSION}", 32) is None:
        reasons.append("the file type is not registered for the machine")
    report = c.work / "machine-report.txt"
    c.start_installed(folder, "--qvn-debug", "--output", windows_path(report), "machine-wide")
    if not (folder / "quorvane.log").is_file():
        reasons.append(f"the launcher started with --qvn-debug wrote no quorvane.log beside itself: "
                       f"{files_under(folder)[:8]}")
    lines = report.read_text().splitlines() if report.exists() else []
    for want in ("main: com.quorvane.example.ShowArgs", "arg[2]: machine-wide"):
        if want not in lines:
            reasons.append(f"the real VM's report lacks '{want}': {lines[:6]} (the relay's records: "
                           f"{sorted(p.name for p in (c.records / 'relay').iterdir())})")
    if c.uninstall(state["machine"]) != 0:
        reasons.append("msiexec /x of the per-machine package failed")
    elif folder.exists():
        reasons.append(f"left after uninstall (the debug log is the launcher's): {files_under(folder)}")
    return reasons


TOOL_NAME = "Quorvane Check Tool"
TOOL_EXE = "QuorvaneCheckTool.exe"
IMAGE_FILE_MACHINE_AMD64 = 0x8664


def pe_machine_and_subsystem(path):
    """The COFF header's Machine and the optional header's Subsystem."""
    data = path.read_bytes()[:4096]
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, header + 4)[0], struct.unpack_from("<H", data, header + 24 + 68)[0]


def check_x64_with_a_console_launcher(c, state):
    """An x64 package per machine with a second, console launcher: both
    x86-64 launchers in the 64-bit Program Files, a Start-menu shortcut to
    each, the 64-bit registry view; the GUI launcher runs the application on
    the real VM, the console one prints its output on its console;
    uninstalled, nothing is left."""
    folder = c.drive_c("C:\\Program Files\\" + NAME)
    windows_folder = "C:\\Program Files\\" + NAME
    reasons = []
    if c.install(state["x64"]) != 0:
        return ["msiexec /i of the x64 package failed"]
    if c.drive_c("C:\\Program Files (x86)\\" + NAME).exists():
        reasons.append("the x64 package installed into Program Files (x86)")
    for exe, subsystem in ((EXE, 2), (TOOL_EXE, 3)):
        path = folder / exe
        if not path.is_file():
            reasons.append(f"no {exe} in {folder}: {files_under(folder)[:8]}")
        elif pe_machine_and_subsystem(path) != (IMAGE_FILE_MACHINE_AMD64, subsystem):
            reasons.append(f"{exe}: machine and subsystem {pe_machine_and_subsystem(path)}, not x86-64 and {subsystem}")
    links = {p.name: p for p in (c.wine.prefix / "drive_c").rglob("*.lnk") if "Start Menu" in str(p)}
    for name, exe in ((NAME, EXE), (TOOL_NAME, TOOL_EXE)):
        link = links.get(name + ".lnk")
        target = lnk_fields(link.read_bytes())[0] if link else None
        if target is None or target.lower() != (windows_folder + "\\" + exe).lower():
            reasons.append(f"the Start-menu shortcut {name}.lnk points to {target!r} ({sorted(links)})")
    entries = {view: c.reg_output(r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{" +
                                  next(iter(c.uninstall_entries()), "").strip("{}") + "}", view) for view in (32, 64)}
    if entries[64] is None or entries[32] is not None:
        reasons.append(f"the entry in the installed programs is not in the 64-bit view alone: {sorted(entries.items())}")
    if c.reg_query(rf"HKLM\Software\Classes\.{EXTENSION}", 64) is None:
        reasons.append("the file type is not registered in the 64-bit view")
    report = c.work / "x64-report.txt"
    c.start_installed(folder, "--output", windows_path(report), "from-the-gui")
    lines = report.read_text().splitlines() if report.exists() else []
    for want in ("main: com.quorvane.example.ShowArgs", "arg[2]: from-the-gui"):
        if want not in lines:
            reasons.append(f"the GUI launcher's report lacks '{want}': {lines[:6]}")
    output = c.work / "x64-tool-output.txt"
    with open(output, "wb") as stream:
        done = c.wine.call([WINE, windows_path(folder / TOOL_EXE), "from the console"], timeout=120, check=False,
                           streams=(subprocess.DEVNULL, stream, stream))
    c.wine.settle(120)
    printed = output.read_text(errors="replace").splitlines()
    for want in ("main: com.quorvane.example.ShowArgs", "arg[0]: from the console"):
        if want not in printed:
            reasons.append(f"the console launcher (exit {done.returncode}) printed no '{want}': {printed[:8]}")
    if c.uninstall(state["x64"]) != 0:
        reasons.append("msiexec /x of the x64 package failed")
    else:
        if folder.exists():
            reasons.append(f"left after uninstall: {files_under(folder)}")
        if any(link.exists() for link in links.values()):
            reasons.append(f"shortcuts left after uninstall: {[n for n, p in links.items() if p.exists()]}")
        if c.uninstall_entries():
            reasons.append("still in the installed programs")
    return reasons


def check_signed(c, state):
    """A signed MSI verifies with osslsigncode and installs."""
    key, cert = c.work / "key.pem", c.work / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", str(key),
                    "-out", str(cert), "-subj", "/CN=Quorvane Check Signer", "-addext",
                    "extendedKeyUsage=codeSigning"], capture_output=True, check=True, timeout=120)
    signed = c.work / "signed.msi"
    subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-h", "sha256",
                    "-in", str(state["v1"]), "-out", str(signed)], capture_output=True, check=True, timeout=120)
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(signed)],
                            capture_output=True, text=True, timeout=120)
    reasons = []
    if verify.returncode != 0 or "Signature verification: ok" not in verify.stdout:
        reasons.append(f"osslsigncode verify: {verify.stdout[-300:]!r}")
    if c.install(signed) != 0:
        reasons.append("the signed MSI does not install")
    elif not (c.local_programs() / NAME / EXE).is_file():
        reasons.append("the signed MSI installed no launcher")
    if c.uninstall(signed) != 0:
        reasons.append("the signed MSI does not uninstall")
    return reasons


def check_refusals(c, state):
    """Faults refused with their line, exit status 1 and nothing written."""
    cases = [
        ("no upgrade code", {"drop": "upgrade_code"}, "msi", ":12: installer.upgrade_code: is needed for an MSI"),
        ("four numbers", {"version": "1.2.3.4"}, "msi", 'installer.version: "1.2.3.4" has more than three numbers'),
        ("minor too large", {"version": "1.256.0"}, "msi", "has 256 as its minor number; Windows Installer compares at most 255"),
        ("missing file", {"extra": '[[installer.files]]\nsource = "missing.txt"\n'}, "image",
         "installer.files[2]: missing.txt: no such file or folder"),
        ("no runtime", {"runtime": "no-runtime"}, "zip", "installer.runtime: no-runtime: no such folder"),
        ("a runtime without javaw", {"runtime": "data"}, "msi",
         "installer.runtime: data: is no Windows Java runtime: it has no bin/javaw.exe"),
        ("a bad upgrade code", {"code": "not-a-guid"}, "msi", 'installer.upgrade_code: "not-a-guid" is not a GUID'),
        ("a console launcher onto one GUI image", {"extra": '[[installer.launchers]]\nname = "Tool"\nconsole = true\n'},
         "image", "installer.launchers[0] (Tool.exe): is a console launcher, the application's a GUI one, and "
         "--launcher gives one image of one kind"),
    ]
    reasons = []
    for what, change, kind, message in cases:
        folder = c.work / "refusals" / what.replace(" ", "-")
        config = c.config(folder, version=change.get("version", "1.0.0"), runtime=change.get("runtime"))
        text = config.read_text()
        if "drop" in change:
            text = "\n".join(line for line in text.splitlines() if not line.startswith(change["drop"]))
        if "code" in change:
            text = text.replace(UPGRADE_CODE, change["code"])
        if "extra" in change:
            text += change["extra"]
        config.write_text(text)
        before = sorted(folder.iterdir())
        done = c.pack(config, kind, folder / f"out.{kind}")
        if done.returncode != 1 or message not in done.stderr or "nothing written" not in done.stderr:
            reasons.append(f"{what}: exit {done.returncode}, {done.stderr.strip()[-300:]!r}")
        if sorted(folder.iterdir()) != before:
            reasons.append(f"{what}: wrote {sorted(set(folder.iterdir()) - set(before))}")
    return reasons


def check_reproducible(c, state):
    """The same input gives the same zip and MSI, also at another time and in
    another folder; the zip reads back with every file's bytes."""
    reasons = []
    for kind in ("zip", "msi"):
        outputs = []
        for n in (1, 2):
            out = c.work / f"again-{n}" / f"app.{kind}"
            out.parent.mkdir(exist_ok=True)
            done = c.pack(state["config-v1"], kind, out)
            if done.returncode != 0:
                return [f"{kind}: {done.stderr}"]
            outputs.append(out.read_bytes())
        if outputs[0] != outputs[1]:
            reasons.append(f"two {kind} files of the same input differ")
    with zipfile.ZipFile(c.work / "again-1" / "app.zip") as archive:
        if archive.testzip() is not None:
            reasons.append("the zip's CRC does not match")
        names = sorted(archive.namelist())
        image = c.work / "image-v1"
        want = sorted([f"{NAME}/"] + [f"{NAME}/{p}" + ("/" if (image / p).is_dir() else "") for p in files_under(image)])
        if names != want:
            reasons.append(f"the zip holds {names[:5]}..., not the folder's {want[:5]}...")
        for p in files_under(image):
            if (image / p).is_file() and archive.read(f"{NAME}/{p}") != (image / p).read_bytes():
                reasons.append(f"{p} differs in the zip")
    code = subprocess.run(["msiinfo", "suminfo", str(c.work / "again-1" / "app.msi")], capture_output=True, text=True)
    if "Created: Tue Jan  1 00:00:00 1980" not in code.stdout:
        reasons.append(f"the MSI's summary keeps the build's time: {code.stdout!r}")
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    out = c.work / "again-3" / "app.msi"
    out.parent.mkdir()
    if c.pack(state["config-v1"], "msi", out, env=env).returncode != 0 or out.read_bytes() == outputs[0]:
        reasons.append("SOURCE_DATE_EPOCH does not change the MSI's time")
    return reasons


def check_wix_source(c, state):
    """--kind wxs writes the source and the folder beside it; wixl builds an
    MSI from it as the tool's message says."""
    folder = c.work / "wxs"
    folder.mkdir()
    done = c.pack(state["config-v1"], "wxs", folder / "check.wxs")
    if done.returncode != 0:
        return [done.stderr]
    reasons = []
    if "wixl -a x86 -o check.msi check.wxs" not in done.stderr or "candle check.wxs && light check.wixobj" not in done.stderr:
        reasons.append(f"the message names no build command: {done.stderr!r}")
    if not (folder / "check" / EXE).is_file():
        reasons.append(f"no folder beside the source: {files_under(folder)[:5]}")
    built = subprocess.run(["wixl", "-a", "x86", "-o", "check.msi", "check.wxs"], cwd=folder, capture_output=True,
                           text=True, timeout=300)
    if built.returncode != 0:
        reasons.append(f"wixl: {built.stderr[-300:]!r}")
    else:
        props = subprocess.run(["msiinfo", "export", str(folder / "check.msi"), "Property"], capture_output=True,
                               text=True).stdout
        if f"ProductName\t{NAME}" not in props or "ProductVersion\t1.0.0" not in props:
            reasons.append(f"the MSI built from the source: {props!r}")
    return reasons


# Names that Windows Installer, the WiX tools or the registry would read as
# something else if written as they are.
ODD_NAME = "Quorvane [Odd] {Names}"
ODD_VENDOR = "Odd [%USERNAME%] $Vendor"
ODD_EXE = "App[ProductCode].exe"
ODD_EXTENSION = "qvnodd"
SECRET = "s3cret-of-the-build-machine"


def odd_config(c, folder):
    """A package whose names hold brackets, braces, '%' and '$', an inner
    class's file and empty folders."""
    (folder / "odd" / "empty").mkdir(parents=True)
    (folder / "odd" / "sub" / "deeper").mkdir(parents=True)
    (folder / "odd" / "Main$1.class").write_bytes(b"\xca\xfe\xba\xbe an inner class\n")
    (folder / "odd" / "a$b [c] {d}.txt").write_text("odd name\n")
    c.fixture_runtime(folder / "runtime", c.records / "odd")
    config = folder / "odd.toml"
    config.write_text(f'''
[application]
main_class = "com.quorvane.example.ShowArgs"

[archive]
file = '{c.jar}'

[installer]
name = "{ODD_NAME}"
vendor = "{ODD_VENDOR}"
version = "1.0.0"
upgrade_code = "7C1E0B55-2A4F-4D1B-9E33-5B8D6A0C4F21"
executable = "{ODD_EXE}"
desktop = true
runtime = "runtime"

[[installer.files]]
source = "odd"

[[installer.file_types]]
extension = "{ODD_EXTENSION}"
description = "#1 [ProductName] {{x}} $1"
''')
    return config


def tree_bytes(folder):
    return {str(p.relative_to(folder)): (p.read_bytes() if p.is_file() else None) for p in sorted(folder.rglob("*"))}


def check_odd_names_installed_as_given(c, state):
    """Built where the build machine has a files/ folder of other content and
    a secret in its environment, the MSI holds exactly the application's
    folder (extracted and compared with --kind image) and no value of the
    environment; installed, every name is as given: the files, the empty
    folders, the shortcut's target, the publisher's key, the file type's
    command, which starts the launcher; removed, nothing is left."""
    folder = c.work / "odd"
    config = odd_config(c, folder)
    # Where the tool is run: a files/ folder that wixl must not take.
    here = c.work / "odd-cwd"
    for name in (ODD_EXE, "odd/Main$1.class", "runtime/bin/javaw.exe"):
        (here / "files" / name).parent.mkdir(parents=True, exist_ok=True)
        (here / "files" / name).write_bytes(b"not the application's " + name.encode() + b"\n")
    env = dict(os.environ, QVN_CHECK_SECRET=SECRET)
    msi = c.work / "odd.msi"
    reasons = []
    for kind, output in (("image", c.work / "odd-image"), ("msi", msi)):
        done = c.pack(config, kind, output, env=env, cwd=here)
        if done.returncode != 0:
            return [f"--kind {kind}: {done.stderr.strip()[-400:]}"]
    extracted = c.work / "odd-extracted"
    extracted.mkdir()
    subprocess.run(["msiextract", "-C", str(extracted), str(msi)], capture_output=True, check=True, timeout=120)
    found = [p for p in extracted.rglob("*") if p.is_dir() and (p / ODD_EXE).is_file()]
    if len(found) != 1:
        return [f"the extracted MSI holds no {ODD_EXE}: {files_under(extracted)[:8]}"]
    image, packed = tree_bytes(c.work / "odd-image"), tree_bytes(found[0])
    # msiextract makes only the folders that hold files.
    image = {k: v for k, v in image.items() if v is not None or any(n.startswith(k + "/") for n in packed)}
    if packed != {k: v for k, v in image.items()}:
        differ = sorted(k for k in set(image) | set(packed) if image.get(k) != packed.get(k))
        reasons.append(f"the MSI's files differ from the application's folder: {differ[:6]}")
    dumped = c.work / "odd-tables"
    dumped.mkdir()
    # In the folder: msidump writes the binary columns (the Icon table) into its working folder.
    subprocess.run(["msidump", "-d", str(dumped), "-t", str(msi)], capture_output=True, timeout=120, cwd=dumped)
    tables = b"".join(p.read_bytes() for p in dumped.rglob("*") if p.is_file())
    if not tables or SECRET.encode() in tables or SECRET.encode() in msi.read_bytes():
        reasons.append("the build machine's environment reached the MSI (or its tables could not be read)")
    # wine's Desktop is a link to the Unix home, which an earlier uninstall
    # removes once it is empty; Windows keeps its Desktop.
    desktop = c.user_folder("Desktop")
    if desktop.is_symlink() and not desktop.exists():
        desktop.resolve().mkdir(parents=True)
    if c.install(msi) != 0:
        return reasons + ["msiexec /i ended with an error"]
    installed = c.local_programs() / ODD_NAME
    windows_folder = "C:\\users\\" + USER + "\\AppData\\Local\\Programs\\" + ODD_NAME
    for name in (ODD_EXE, "odd/Main$1.class", "odd/a$b [c] {d}.txt"):
        if not (installed / name).is_file():
            reasons.append(f"{name} is not installed: {files_under(installed)[:10]}")
    for name in ("odd/empty", "odd/sub/deeper"):
        if not (installed / name).is_dir():
            reasons.append(f"the empty folder {name} is not installed")
    for link in (c.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", ODD_NAME + ".lnk"),
                 c.user_folder("Desktop", ODD_NAME + ".lnk")):
        target = lnk_fields(link.read_bytes())[0] if link.exists() else None
        if target is None or target.lower() != (windows_folder + "\\" + ODD_EXE).lower():
            reasons.append(f"{link.name} in {link.parent} points to {target!r} ({files_under(link.parent)[:6]})")
    key = rf"HKCU\Software\{ODD_VENDOR}\{ODD_NAME}"
    if not (c.reg_query(key) or {}).get("StartMenuShortcut"):
        reasons.append(f"no key path values under {key}")
    classes = r"HKCU\Software\Classes"
    program = (c.reg_query(rf"{classes}\.{ODD_EXTENSION}") or {}).get("(Default)", "")
    command = (c.reg_query(rf"{classes}\{program}\shell\open\command") or {}).get("(Default)", "")
    description = (c.reg_query(rf"{classes}\{program}") or {}).get("(Default)", "")
    if command.lower() != f'"{windows_folder}\\{ODD_EXE}" "%1"'.lower():
        reasons.append(f".{ODD_EXTENSION} opens with {command!r}")
    if description != "#1 [ProductName] {x} $1":
        reasons.append(f"the file type's description is {description!r}")
    document = c.work / "documents" / f"odd.{ODD_EXTENSION}"
    document.parent.mkdir(exist_ok=True)
    document.write_text("odd\n")
    if command:
        c.wine_run(*split_windows_command_line(command.replace("%1", windows_path(document))), timeout=120, check=False)
        c.wine.settle(120)
    starts = read_records(c.records / "odd", "start")
    if len(starts) != 1 or not starts[0]["cmdline"].decode("cp1252").endswith(" " + windows_path(document)):
        reasons.append(f"opening {document.name} started the launcher {len(starts)} times")
    if c.uninstall(msi) != 0:
        reasons.append("msiexec /x ended with an error")
    elif installed.exists() or c.reg_query(key) is not None:
        reasons.append(f"left after uninstall: {files_under(installed)[:6]}, key {c.reg_query(key)}")
    return reasons


def guarded(check, c, state):
    """A check's reasons; a check that cannot go on (an earlier one failed,
    a harness error) fails with why."""
    try:
        return check(c, state)
    except (HarnessError, KeyError, AttributeError, subprocess.CalledProcessError) as err:
        return [f"{type(err).__name__}: {err}"]


def show_example(c, msi):
    """Installs msi, starts the installed ShowArgs.exe with the real VM found
    through JAVA_HOME, prints what there is to see, and uninstalls it."""
    jdk = c.work / "jdk"
    c.relay_runtime(jdk, c.records / "example")
    env = {"JAVA_HOME": windows_path(jdk)}
    c.wine.boot()
    print(f"--- wine64 msiexec /i {msi.name} /qn")
    if c.install(msi) != 0:
        raise HarnessError("msiexec /i failed")
    folder = c.local_programs() / "ShowArgs"
    print(f"installed into %LOCALAPPDATA%\\Programs\\ShowArgs: {', '.join(files_under(folder))}")
    for code, values in c.uninstall_entries_named("ShowArgs").items():
        print(f"installed programs: {values.get('DisplayName')} {values.get('DisplayVersion')} by "
              f"{values.get('Publisher')}, product code {code}")
    menu = c.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "ShowArgs.lnk")
    if menu.exists():
        print(f"Start menu: ShowArgs.lnk -> {lnk_fields(menu.read_bytes())[0]}")
    report = c.work / "report.txt"
    print('--- the installed ShowArgs.exe --output report.txt "started from the MSI", java found through JAVA_HOME:')
    c.wine.call([WINE, windows_path(folder / "ShowArgs.exe"), "--output", windows_path(report), "started from the MSI"],
                timeout=120, check=False, extra_env=env)
    c.wine.settle(120)
    if not report.exists():
        raise HarnessError("the application wrote no report")
    print("\n".join(report.read_text().splitlines()[:8]))
    print(f"--- wine64 msiexec /x {msi.name} /qn")
    if c.uninstall(msi) != 0:
        raise HarnessError("msiexec /x failed")
    print(f"left in %LOCALAPPDATA%\\Programs: {files_under(c.local_programs()) or 'nothing'}")


def check_inspect(c, state):
    """--inspect of an MSI of ours gives back its [installer] table."""
    reasons = []
    for msi, scope, version in ((state["v1"], "user", "1.0.0"), (state["machine"], "machine", "1.0.0"),
                                (state["v11"], "user", "1.1.0"), (state["x64"], "machine", "1.0.0")):
        done = subprocess.run([str(c.tool), "--inspect", str(msi)], capture_output=True, text=True, timeout=120)
        want = [f'name = "{NAME}"', f'vendor = "{VENDOR}"', f'version = "{version}"',
                f'upgrade_code = "{UPGRADE_CODE}"', f'scope = "{scope}"', f'help_link = "{HELP}"']
        lines = done.stdout.splitlines()
        missing = [w for w in want if w not in lines]
        if ('architecture = "x64"' in lines) != (msi == state["x64"]):
            missing.append("architecture = \"x64\" exactly for the x64 package")
        if done.returncode != 0 or missing:
            reasons.append(f"{msi.name}: exit {done.returncode}, without {missing}: {done.stdout!r} {done.stderr!r}")
    return reasons


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pack", default=str(REPO / "build" / "pack"))
    parser.add_argument("--win64", default=str(REPO / "build" / "win64"))
    parser.add_argument("--example", help="install, start and remove this MSI of the example application, and say what happened")
    parser.add_argument("--only", action="append", default=[], help="run only the checks whose name holds this text")
    args = parser.parse_args()
    pack = Path(args.pack).resolve()
    win64 = Path(args.win64).resolve()
    tool = pack / "quorvane-pack"
    needed = [tool, win64 / "quorvane-bare.exe", win64 / "tests" / "e2e" / "javaw-fixture.exe",
              win64 / "tests" / "e2e" / "javaw-relay.exe", Path(shutil.which("wixl") or "/nonexistent/wixl")]
    work = work_directory(pack, "installer-check", needed,
                          "build the pack and win64 presets, and install wixl (scripts/install-deps.sh)")
    if work is None:
        return 1
    c = Installer(tool, win64, work)
    if args.example:
        try:
            show_example(c, Path(args.example).resolve())
            return 0
        except (HarnessError, subprocess.SubprocessError, OSError) as err:
            print(f"the example's MSI under wine64: {err}")
            return 1
        finally:
            c.wine.kill()
    state = {}
    try:
        built = subprocess.run([str(REPO / "examples" / "showargs" / "build.sh"), str(c.jar)], capture_output=True,
                               text=True, timeout=300)
        if built.returncode != 0:
            raise HarnessError("building the example application failed: " + built.stdout + built.stderr)
        c.wine.boot()
        # The runtimes: the one the package brings, and one registered for
        # the machine that must not be chosen.
        v1 = work / "app-1.0"
        c.fixture_runtime(v1 / "runtime", c.records / "bundled")
        state["config-v1"] = c.config(v1)
        v11 = work / "app-1.1"
        shutil.copytree(v1 / "runtime", v11 / "runtime")
        config11 = c.config(v11, version="1.1.0", extra_files=("new-in-1.1.txt",))
        machine = work / "app-machine"
        c.relay_runtime(machine / "runtime", c.records / "relay")
        config_machine = c.config(machine, scope="machine")
        registered = work / "registered-jdk"
        c.fixture_runtime(registered, c.records / "registered")
        c.wine_run("reg", "add", r"HKLM\SOFTWARE\JavaSoft\JDK\17.0.9", "/v", "JavaHome", "/t", "REG_SZ", "/d",
                   windows_path(registered), "/f", "/reg:64", timeout=60)
        image = c.pack(state["config-v1"], "image", work / "image-v1")
        if image.returncode != 0:
            raise HarnessError("--kind image: " + image.stderr)
        state["v1"] = c.build_msi(state["config-v1"], work / "check-1.0.msi")
        state["v11"] = c.build_msi(config11, work / "check-1.1.msi")
        state["machine"] = c.build_msi(config_machine, work / "check-machine.msi")
        # The x64 package: the built-in x86-64 launchers, a console one beside the GUI one.
        x64 = work / "app-x64"
        c.relay_runtime(x64 / "runtime", c.records / "relay-x64")
        config_x64 = c.config(x64, scope="machine", installer_extra=(
            f'architecture = "x64"\n[[installer.launchers]]\nname = "{TOOL_NAME}"\nexecutable = "{TOOL_EXE}"\n'
            'console = true\n'))
        state["x64"] = c.build_msi(config_x64, work / "check-x64.msi", launcher=None)
    except (HarnessError, subprocess.SubprocessError, OSError) as err:
        print(f"FAIL installer::setup: {err}")
        c.wine.kill()
        print("0 passed, 1 failed")
        return 1
    try:
        for name, check in (("per-user-install", check_per_user_install),
                            ("bundled-runtime-chosen", check_bundled_runtime_chosen),
                            ("file-type-opens-the-launcher", check_file_type),
                            ("upgrade-keeps-the-users-file", check_upgrade),
                            ("uninstall-leaves-nothing-of-ours", check_uninstall),
                            ("per-machine-with-the-real-vm", check_per_machine),
                            ("x64-with-a-console-launcher", check_x64_with_a_console_launcher),
                            ("signed-msi", check_signed),
                            ("refusals", check_refusals),
                            ("reproducible", check_reproducible),
                            ("wix-source", check_wix_source),
                            ("inspect", check_inspect),
                            ("odd-names-installed-as-given", check_odd_names_installed_as_given)):
            if args.only and not any(text in name for text in args.only):
                continue
            c.run(name, lambda check=check: guarded(check, c, state))
    finally:
        c.wine.kill()
    return c.summary()


if __name__ == "__main__":
    sys.exit(main())
