#!/usr/bin/env python3
"""Checks that quorvane-pack never loses a user's file: outputs that are
inputs, existing files, special files and symbolic links, signals and killed
runs; and that its memory does not grow with the archive it copies. The
installer kinds the same way: the refusals of installer_refusals.py, the
stages they fill removed on every signal and by the run after a killed one,
a full disk and a source the tool cannot read told as such.

    python3 tests/pack/check_files.py [build/pack] [--archive-mb 200]

Every case runs the real tool in a directory of its own and compares every
file there, byte for byte and with its kind and permissions, before and
after. Standard library only (Linux). Prints one line per check and
"N passed, N failed".
"""

import argparse
import hashlib
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import time
import zipfile
from pathlib import Path

import installer_refusals
from checks import CheckRunner, work_directory

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
ICON = None  # an .ico for the configurations, made by tools/make_icon.py


def small_jar(path):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: M\r\n\r\n")
        z.writestr("M.class", b"\xca\xfe\xba\xbe")


def big_jar(path, megabytes):
    """A stored (uncompressed) jar of the given size: what the tool copies."""
    chunk = bytes(range(256)) * 4096  # 1 MiB
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED, allowZip64=True) as z:
        with z.open("big.bin", "w", force_zip64=True) as entry:
            for _ in range(megabytes):
                entry.write(chunk)


def file_hash(path):
    """The file's SHA-256, read in chunks: this process stays small, since
    its own size counts in the peak memory of the tool it starts."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def snapshot(directory, big=None):
    """{name: (kind, mode, content or link target)} of everything in directory;
    a file of more than `big` bytes by its size and time instead of its content."""
    state = {}
    for entry in sorted(Path(directory).rglob("*")):
        st = entry.lstat()
        name = str(entry.relative_to(directory))
        if stat.S_ISLNK(st.st_mode):
            state[name] = ("link", os.readlink(entry))
        elif stat.S_ISREG(st.st_mode) and big is not None and st.st_size > big:
            state[name] = ("file", stat.S_IMODE(st.st_mode), st.st_size, st.st_mtime_ns)
        elif stat.S_ISREG(st.st_mode):
            state[name] = ("file", stat.S_IMODE(st.st_mode), file_hash(entry))
        elif stat.S_ISDIR(st.st_mode):
            state[name] = ("dir", stat.S_IMODE(st.st_mode))
        else:
            state[name] = ("special", stat.S_IFMT(st.st_mode))
    return state


def differences(before, after):
    out = []
    for name in sorted(set(before) | set(after)):
        if name not in after:
            out.append(f"{name} is gone")
        elif name not in before:
            out.append(f"{name} appeared")
        elif before[name] != after[name]:
            out.append(f"{name} changed")
    return out


class Checks(CheckRunner):
    def __init__(self, tool, work):
        super().__init__("files")
        self.tool = tool
        self.work = work

    def tool_run(self, *argv, cwd, timeout=120):
        return subprocess.run([str(self.tool), *map(str, argv)], cwd=cwd, capture_output=True, text=True,
                              errors="replace", timeout=timeout)

    def fresh(self, name):
        d = self.work / name
        if d.exists():
            shutil.rmtree(d)
        d.mkdir(parents=True)
        return d


# --------------------------------------------------------------------------
# The user's directory of every case: a configuration, the files it names, a
# packed executable, a hand-written file, and what a case adds.

CONFIG = '''icon = "app.ico"
[application]
main_class = "M"
[archive]
file = "app.jar"
[splash]
image = "splash.bmp"
'''


def bmp(width=4, height=2):
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytes(i % 251 for i in range(stride * height))
    header = (b"BM" + (54 + len(pixels)).to_bytes(4, "little") + b"\0\0\0\0" + (54).to_bytes(4, "little") +
              (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little") +
              (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + b"\0" * 24)
    return header + pixels


def user_directory(c, name):
    d = c.fresh(name)
    (d / "app.toml").write_text(CONFIG)
    small_jar(d / "app.jar")
    (d / "splash.bmp").write_bytes(bmp())
    (d / "app.ico").write_bytes(ICON)
    (d / "notes.txt").write_text("a user's own notes\n")
    (d / "out").mkdir()
    (d / "plain.toml").write_text('[application]\nmain_class = "M"\n')
    for config, exe in (("app.toml", "built.exe"), ("plain.toml", "plain.exe")):
        done = c.tool_run(config, "-o", exe, cwd=d)
        if done.returncode != 0:
            raise ValueError(f"packing the case's executable failed: {done.stderr.strip()}")
    (d / "back").mkdir()
    (d / "back" / "built.toml").write_text("# written by hand\n[application]\nmain_class = \"Mine\"\n")
    return d


FOREIGN = {}  # name -> bytes: a small Windows program and a DLL that are not launchers


def foreign_images():
    """A Windows program and a DLL of someone else's, built once with the
    i686 MinGW compiler the launcher's build installs."""
    if not FOREIGN:
        import tempfile
        with tempfile.TemporaryDirectory() as t:
            source = Path(t) / "other.c"
            source.write_text("int other(void) { return 7; }\nint main(void) { return other(); }\n")
            for name, extra in (("other.exe", []), ("other.dll", ["-shared"])):
                subprocess.run(["i686-w64-mingw32-gcc", "-O1", "-s", *extra, "-o", Path(t) / name, source],
                               check=True, capture_output=True)
                FOREIGN[name] = (Path(t) / name).read_bytes()
    return FOREIGN


def setup_foreign(d):
    for name, data in foreign_images().items():
        (d / name).write_bytes(data)


def setup_broken_config(d):
    (d / "broken.toml").write_text('[application]\nmain_clas = "M"\n')


def setup_links(d):
    os.symlink("app.toml", d / "link-to-config.exe")
    os.link(d / "app.toml", d / "hardlink-to-config.exe")
    os.mkfifo(d / "fifo.exe")
    os.symlink("missing-dir/x.exe", d / "dangling.exe")


# (name, setup, argv, fragment of the refusal). Every case exits 1 and leaves
# the directory exactly as it was.
REFUSED = [
    ("output is the configuration", None, ["app.toml", "-o", "app.toml"], "is the configuration file"),
    ("output is the archive", None, ["app.toml", "-o", "app.jar"], "which this command reads"),
    ("output is the icon", None, ["app.toml", "-o", "app.ico"], "which this command reads"),
    ("output is the splash image", None, ["app.toml", "-o", "splash.bmp"], "which this command reads"),
    ("output is the launcher image", None, ["app.toml", "-o", "plain.exe", "--launcher", "plain.exe"],
     "is the launcher image"),
    ("output is a hard link to an input", setup_links, ["app.toml", "-o", "hardlink-to-config.exe"],
     "is the configuration file"),
    ("output is a symbolic link to an input", setup_links, ["app.toml", "-o", "link-to-config.exe"],
     "is the configuration file"),
    ("--force never replaces an input", None, ["app.toml", "-o", "app.jar", "--force"], "which this command reads"),
    ("output is a hand-written file", None, ["app.toml", "-o", "notes.txt"], "notes.txt: exists; give --force"),
    ("output is another program", setup_foreign, ["app.toml", "-o", "other.exe"],
     "other.exe: exists; give --force to replace it"),
    ("output is a launcher this tool wrote", None, ["app.toml", "-o", "built.exe"],
     "built.exe: exists; give --force to replace it"),
    ("--launcher is a DLL", setup_foreign, ["app.toml", "-o", "new.exe", "--launcher", "other.dll"],
     "other.dll: is a DLL, not a program; --launcher takes a Quorvane launcher image"),
    ("--launcher is another program", setup_foreign, ["app.toml", "-o", "new.exe", "--launcher", "other.exe"],
     "other.exe: is a Windows program that is no Quorvane launcher; --launcher takes a Quorvane launcher image"),
    ("inspect of another program", setup_foreign, ["--inspect", "other.exe"],
     "other.exe: is not a Quorvane launcher (it is a Windows program that is no Quorvane launcher)"),
    ("a faulty configuration and a faulty output", setup_broken_config, ["broken.toml", "-o", "/dev/null"],
     "is not a regular file (a device, a pipe or a socket)\nquorvane-pack: 3 errors, nothing written"),
    ("inspect into a new folder, refused", None, ["--inspect", "built.exe", "-o", "fresh/built.jar"],
     "would be written twice by this command"),
    ("inspect of a DLL", setup_foreign, ["--inspect", "other.dll", "-o", "back/other.toml"],
     "other.dll: is not a Quorvane launcher (it is a DLL, not a program)"),
    ("output is a pipe", setup_links, ["app.toml", "-o", "fifo.exe"], "not a regular file"),
    ("output is a device", None, ["app.toml", "-o", "/dev/null"], "not a regular file"),
    ("output is a directory", None, ["app.toml", "-o", "out"], "is a directory"),
    ("output names a directory", None, ["app.toml", "-o", "out/"], "names a directory"),
    ("output in a missing directory", None, ["app.toml", "-o", "nowhere/app.exe"], "does not exist"),
    ("output through a dangling link", setup_links, ["app.toml", "-o", "dangling.exe"], "does not exist"),
    ("inspect over a hand-written configuration", None, ["--inspect", "built.exe", "-o", "back/built.toml"],
     "exists; give --force"),
    ("inspect over the executable", None, ["--inspect", "built.exe", "-o", "built.exe"], "is the inspected executable"),
    ("inspect whose side file exists", None, ["--inspect", "built.exe", "-o", "other.toml"], "exists; give --force"),
    ("inspect of a missing file", None, ["--inspect", "missing.exe"], "no such file"),
    ("inspect of a device", None, ["--inspect", "/dev/zero"], "not a regular file"),
    ("configuration is missing", None, ["missing.toml", "-o", "new.exe"], "no such file"),
    ("configuration is a directory", None, ["out", "-o", "new.exe"], "is a directory, not a configuration file"),
]


def refusal_reasons(name, done, fragment, before, after):
    """What is wrong with a refused run: it must end with status 1, say
    fragment on standard error, print nothing on standard output and leave
    every file as it was (before and after: snapshots)."""
    reasons = []
    if done.returncode != 1:
        reasons.append(f"{name}: exit {done.returncode}, expected 1 ({done.stderr.strip()[:300]})")
    if fragment not in done.stderr:
        reasons.append(f"{name}: {done.stderr.strip()[:300]!r} does not say {fragment!r}")
    if done.stdout:
        reasons.append(f"{name}: printed {done.stdout[:80]!r} on standard output")
    return reasons + [f"{name}: {x}" for x in differences(before, after)]


def check_refusals(c):
    """Each refused case: exit 1, the reason on standard error, nothing on
    standard output, every file of the directory as it was, no file left."""
    reasons = []
    for i, (name, setup, argv, fragment) in enumerate(REFUSED):
        d = user_directory(c, f"refused-{i}")
        if setup:
            setup(d)
        if name == "inspect whose side file exists":
            (d / "built.jar").write_bytes(b"someone else's jar")  # beside other.toml, which does not exist
        null_before = os.stat("/dev/null").st_mode
        before = snapshot(d)
        done = c.tool_run(*argv, cwd=d)
        reasons += refusal_reasons(name, done, fragment, before, snapshot(d))
        if not stat.S_ISCHR(os.stat("/dev/null").st_mode) or os.stat("/dev/null").st_mode != null_before:
            reasons.append(f"{name}: /dev/null is no longer the device")
    return reasons


# Files above this size are compared by size and time: the sparse ones of
# the installer's cases would take seconds to read.
BIG_FILE = 64 << 20


def check_installer_refusals(c):
    """installer_refusals.REFUSED: each case refused before anything is
    staged, every file as it was."""
    reasons = []
    for i, (name, setup, argv, fragment) in enumerate(installer_refusals.REFUSED):
        d = c.fresh(f"installer-refused-{i}")
        setup(d)
        before = snapshot(d, big=BIG_FILE)
        done = c.tool_run(*argv, cwd=d)
        reasons += refusal_reasons(name, done, fragment, before, snapshot(d, big=BIG_FILE))
    return reasons


def check_installer_names(c):
    """--check names the launcher the installer kinds write, beside the exe
    kind's; and what a refused run found is what --check finds too."""
    reasons = []
    d = c.fresh("installer-names")
    installer_refusals.app()(d)
    done = c.tool_run("--check", "app.toml", cwd=d)
    want = ("packed as app.exe (by --kind image, zip, msi and wxs: SweetHome3D.exe), its users' VM options file "
            "would be app.qvn.ini (SweetHome3D.qvn.ini) beside it")
    if done.returncode != 0 or want not in done.stderr:
        reasons.append(f"--check: exit {done.returncode}, {done.stderr.strip()!r}")
    (d / "plain.toml").write_text('[application]\nmain_class = "M"\n')
    done = c.tool_run("--check", "plain.toml", cwd=d)
    if "packed as plain.exe, its users' VM options file would be plain.qvn.ini beside it" not in done.stderr:
        reasons.append(f"--check without [installer]: {done.stderr.strip()!r}")
    os.symlink("gone", d / "docs" / "dangling")
    done = c.tool_run("--check", "app.toml", cwd=d)
    if done.returncode != 1 or "./docs/dangling: is a dangling link (to gone, which does not exist)" not in done.stderr:
        reasons.append(f"--check with a dangling link: exit {done.returncode}, {done.stderr.strip()!r}")
    return reasons


def check_installer_writes(c):
    """What the installer kinds write when nothing is wrong: a link to a file
    inside a source folder is copied as that file; a link named as the
    source is read through; -o with a '/' at its end names the folder; a
    folder is replaced whole with --force only; no stage or temporary is
    left."""
    reasons = []
    d = c.fresh("installer-writes")
    installer_refusals.app(files=("README.txt", "docs", "rtlink"))(d)
    os.symlink("../README.txt", d / "docs" / "readme-link")
    os.symlink("rt", d / "rtlink")
    for argv, written in ((["--kind", "image", "-o", "App/"], "App"), (["--kind", "zip", "-o", "App.zip"], "App.zip"),
                          (["--kind", "wxs", "-o", "Source.wxs"], "Source")):
        done = c.tool_run("app.toml", *argv, cwd=d)
        if done.returncode != 0 or not (d / written).exists():
            reasons.append(f"{argv}: exit {done.returncode}, {done.stderr.strip()!r}")
    for folder in ("App", "Source"):
        copied = d / folder / "docs" / "readme-link"
        if not copied.is_file() or copied.is_symlink() or copied.read_text() != "read me\n":
            reasons.append(f"{folder}: the link to a file is not copied as the file")
        if not (d / folder / "rtlink" / "bin" / "javaw.exe").is_file():
            reasons.append(f"{folder}: the source named through a link is not read through it")
    with zipfile.ZipFile(d / "App.zip") as z:
        if z.read("App/docs/readme-link") != b"read me\n":
            reasons.append("the zip holds no copy of the file the link names")
    # --force replaces a folder whole: what the user added to it goes too.
    for argv, folder in ((["--kind", "image", "-o", "App"], "App"), (["--kind", "wxs", "-o", "Source.wxs"], "Source")):
        (d / folder / "added.txt").write_text("the user's\n")
        refused = c.tool_run("app.toml", *argv, cwd=d)
        if refused.returncode != 1 or not (d / folder / "added.txt").exists():
            reasons.append(f"{argv} without --force: exit {refused.returncode}, {refused.stderr.strip()!r}")
        done = c.tool_run("app.toml", *argv, "--force", cwd=d)
        if done.returncode != 0 or (d / folder / "added.txt").exists() or not (d / folder / "SweetHome3D.exe").is_file():
            reasons.append(f"{argv} --force: exit {done.returncode}, {done.stderr.strip()!r}, "
                           f"{sorted(p.name for p in (d / folder).iterdir())}")
    leftovers = [p.name for p in d.rglob("*qvn-partial*")]
    if leftovers:
        reasons.append(f"left: {leftovers}")
    return reasons


def check_allowed_replacements(c):
    """What may be replaced is replaced whole, keeping permissions; links
    stay links and their target is written."""
    reasons = []
    d = user_directory(c, "replace")
    os.chmod(d / "built.exe", 0o751)
    old = (d / "built.exe").read_bytes()
    (d / "app.toml").write_text(CONFIG.replace('"M"', '"N"'))
    done = c.tool_run("app.toml", "-o", "built.exe", "--force", cwd=d)
    if done.returncode != 0 or (d / "built.exe").read_bytes() == old:
        reasons.append(f"an earlier executable was not replaced: {done.stderr.strip()}")
    if stat.S_IMODE((d / "built.exe").stat().st_mode) != 0o751:
        reasons.append(f"the replaced executable's mode is {stat.S_IMODE((d / 'built.exe').stat().st_mode):o}, not 751")
    if "wrote built.exe" not in done.stderr or done.stdout:
        reasons.append(f"'wrote' is not on standard error alone: out {done.stdout!r}, err {done.stderr!r}")
    os.symlink("built.exe", d / "link.exe")
    done = c.tool_run("app.toml", "-o", "link.exe", "--force", cwd=d)
    if done.returncode != 0 or not (d / "link.exe").is_symlink() or os.readlink(d / "link.exe") != "built.exe":
        reasons.append(f"packing through a link did not keep the link: {done.stderr.strip()}")
    done = c.tool_run("app.toml", "-o", "notes.txt", "--force", cwd=d)
    if done.returncode != 0 or (d / "notes.txt").read_bytes()[:2] != b"MZ":
        reasons.append(f"--force did not replace a hand-written file: {done.stderr.strip()}")
    long_name = "n" * 251 + ".exe"  # the longest name a file system holds
    done = c.tool_run("app.toml", "-o", long_name, cwd=d)
    if done.returncode != 0 or not (d / long_name).exists():
        reasons.append(f"a name of 255 bytes was not written: {done.stderr.strip()[-300:]}")
    done = c.tool_run("--inspect", "built.exe", "-o", "new-folder/built.toml", cwd=d)
    if done.returncode != 0 or not (d / "new-folder" / "built.jar").exists():
        reasons.append(f"--inspect -o into a folder not there yet failed: {done.stderr.strip()}")
    setup_foreign(d)
    done = c.tool_run("app.toml", "-o", "other.exe", "--force", cwd=d)
    if done.returncode != 0 or (d / "other.exe").read_bytes() == foreign_images()["other.exe"]:
        reasons.append(f"--force did not replace another program: {done.stderr.strip()}")
    done = c.tool_run("--inspect", "built.exe", "-o", "back/built.toml", "--force", cwd=d)
    if done.returncode != 0 or "written by hand" in (d / "back" / "built.toml").read_text():
        reasons.append(f"--inspect --force did not replace the configuration: {done.stderr.strip()}")
    leftovers = [p.name for p in d.rglob("*qvn-partial*")]
    if leftovers:
        reasons.append(f"temporary files left: {leftovers}")
    return reasons


def check_inspected_configurations_pack_again(c):
    """--inspect -o writes only what packs again: an executable named with a
    newline, a quote and a byte that is no UTF-8 gives a configuration and
    files that pack to the same executable; one whose stored configuration
    the reader refuses today (an absolute start directory, patched in) ends
    with status 1 and writes nothing."""
    reasons = []
    d = user_directory(c, "inspect-again")
    odd = os.fsdecode(b'we\nird "q" \xff.exe')
    shutil.copy(d / "built.exe", d / odd)
    done = c.tool_run("--inspect", odd, "-o", "odd/odd.toml", cwd=d)
    if done.returncode != 0:
        reasons.append(f"--inspect of an oddly named executable: exit {done.returncode}: {done.stderr.strip()}")
    else:
        again = c.tool_run("odd/odd.toml", "-o", "again.exe", cwd=d)
        if again.returncode != 0 or (d / "again.exe").read_bytes() != (d / "built.exe").read_bytes():
            reasons.append(f"what --inspect wrote for an oddly named executable does not pack to it: "
                           f"{again.stderr.strip()}")
    (d / "stale.toml").write_text('[application]\nmain_class = "M"\nstart_directory = "Xy\\\\data"\n')
    c.tool_run("stale.toml", "-o", "stale.exe", cwd=d)
    data = (d / "stale.exe").read_bytes()
    if data.count(b"Xy\\data\0") != 1:
        raise ValueError("the start directory is not stored once as written: the case cannot be made")
    (d / "stale.exe").write_bytes(data.replace(b"Xy\\data\0", b"X:\\data\0"))
    before = snapshot(d)
    done = c.tool_run("--inspect", "stale.exe", "-o", "stale-back/stale.toml", cwd=d)
    if done.returncode != 1 or "would not read back" not in done.stderr:
        reasons.append(f"--inspect -o of a configuration that does not read back: exit {done.returncode}, "
                       f"{done.stderr.strip()!r}")
    reasons += [f"--inspect -o that does not read back: {x}" for x in differences(before, snapshot(d))]
    return reasons


def check_usage_and_version(c):
    """The same exit status for the same fault in every mode; --version."""
    reasons = []
    d = c.fresh("usage")
    for argv, status in ((["--version"], 0), ([], 2), (["app.toml"], 2), (["--inspect"], 2),
                         (["--check", "x.toml", "-o", "y"], 2), (["x.toml", "-o", "y", "--", "arg"], 2),
                         (["x.toml", "-o", "y", "--java-home", "C:\\jdk"], 2),
                         (["--print-command", "x.toml", "--check"], 2)):
        done = c.tool_run(*argv, cwd=d)
        if done.returncode != status:
            reasons.append(f"{argv}: exit {done.returncode}, expected {status}")
    done = c.tool_run("--version", cwd=d)
    if (not done.stdout.startswith("quorvane-pack ") or "built-in launcher: quorvane " not in done.stdout
            or "built-in console launcher: quorvane " not in done.stdout):
        reasons.append(f"--version prints {done.stdout!r}")
    return reasons


# --------------------------------------------------------------------------
# Signals and killed runs, while a large archive is being copied

def temporaries(d):
    return sorted(p for p in d.iterdir() if ".qvn-partial-" in p.name)


def default_signals():
    """In the child before exec: the signals under test as a terminal leaves
    them. A run started in the background (nohup, `&` in a script) inherits
    SIGINT and SIGHUP ignored, and the tool rightly keeps them ignored."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


def stopped_in_copy(start, d, argv, seconds=60):
    """Starts the tool (start() returns its process) and stops it (SIGSTOP)
    once a temporary file of its own exists in d; returns the process and
    that file. Shared with check_pack_windows.py, whose tool runs under wine."""
    already = set(temporaries(d))
    proc = start()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None:
        new = [p for p in temporaries(d) if p not in already]
        if new:
            proc.send_signal(signal.SIGSTOP)
            return proc, new[0]
        time.sleep(0.0005)
    proc.kill()
    proc.wait()
    raise ValueError(f"{argv}: never saw its temporary file (exit {proc.returncode})")


def start_stopped_in_copy(c, d, argv):
    """The Linux tool, stopped while it writes its temporary file."""
    proc, _ = stopped_in_copy(lambda: subprocess.Popen([str(c.tool), *map(str, argv)], cwd=d,
                                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                                       text=True, preexec_fn=default_signals), d, argv)
    return proc


def check_signals(c, big):
    """SIGINT, SIGTERM and SIGHUP in the middle of copying the archive: the
    tool dies of the signal, its temporary is gone, the old output is as it
    was. SIGKILL leaves a recognisable temporary that the next run for the
    same output removes."""
    reasons = []
    d = c.fresh("signals")
    os.link(big, d / "big.jar")
    (d / "app.toml").write_text('[application]\nmain_class = "M"\n[archive]\nfile = "big.jar"\n')
    small = d / "small.toml"
    small.write_text('[application]\nmain_class = "Old"\n')
    if c.tool_run(small.name, "-o", "app.exe", cwd=d).returncode != 0:
        return ["cannot pack the old output"]
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        before = snapshot(d)
        proc = start_stopped_in_copy(c, d, ["app.toml", "-o", "app.exe", "--force"])
        proc.send_signal(sig)
        proc.send_signal(signal.SIGCONT)
        proc.wait(timeout=60)
        if proc.returncode != -sig:
            reasons.append(f"{sig.name}: exit {proc.returncode}, expected death by the signal")
        reasons += [f"{sig.name}: {x}" for x in differences(before, snapshot(d))]
    before = snapshot(d)
    proc = start_stopped_in_copy(c, d, ["app.toml", "-o", "app.exe", "--force"])
    proc.kill()
    proc.wait(timeout=60)
    stale = temporaries(d)
    if len(stale) != 1 or not stale[0].name.startswith(f"app.exe.qvn-partial-{proc.pid}-"):
        reasons.append(f"SIGKILL left {[p.name for p in stale]}, expected one app.exe.qvn-partial-{proc.pid}-...")
    if file_hash(d / "app.exe") != before["app.exe"][2]:
        reasons.append("SIGKILL: the old output changed")
    done = c.tool_run(small.name, "-o", "app.exe", "--force", cwd=d)
    if done.returncode != 0 or temporaries(d) or "left by an interrupted run" not in done.stderr:
        reasons.append(f"the next run did not remove the stale temporary: {done.stderr.strip()!r}")
    # A temporary of a process that still runs is not touched.
    alive = d / f"app.exe.qvn-partial-{os.getpid()}-{os.uname().nodename}-abcdef"
    alive.write_bytes(b"in use")
    c.tool_run(small.name, "-o", "app.exe", "--force", cwd=d)
    if not alive.exists():
        reasons.append("a running process's temporary was removed")
    return reasons


# --------------------------------------------------------------------------
# The installer kinds' stages: signals, killed runs, a full disk, a file the
# tool cannot read

INSTALLER = '[application]\nmain_class = "M"\n[installer]\nname = "App"\nvendor = "V"\nversion = "1.0.0"\n' \
            f'upgrade_code = "{installer_refusals.UPGRADE_CODE}"\n'


def installer_directory(c, big, name):
    """A folder with app.toml, whose [installer] copies the folder big/ (the
    large file), and small.toml, which writes the same outputs quickly."""
    d = c.fresh(name)
    (d / "big").mkdir()
    os.link(big, d / "big" / "big.bin")
    (d / "app.toml").write_text(INSTALLER + '[[installer.files]]\nsource = "big"\n')
    (d / "small.toml").write_text(INSTALLER)
    return d


def stages(d):
    return sorted(p for p in temporaries(d) if p.is_dir() and not p.is_symlink())


def copying_into_stage(d, already):
    """Whether a new stage in d (not one of already) holds the large file,
    as the folder or as the files of a zip or an MSI."""
    return any((s / "big" / "big.bin").exists() or (s / "files" / "big" / "big.bin").exists()
               for s in stages(d) if s not in already)


def stopped_in_staging(start, d, argv, seconds=60):
    """Starts the tool and stops it (SIGSTOP) while it copies the large file
    into its stage; returns the process. Shared with check_pack_windows.py."""
    already = set(stages(d))
    proc = start()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None:
        if copying_into_stage(d, already):
            proc.send_signal(signal.SIGSTOP)
            return proc
        time.sleep(0.0005)
    proc.kill()
    proc.wait()
    raise ValueError(f"{argv}: never saw its stage fill (exit {proc.returncode})")


def start_installer(c, d, argv):
    proc = subprocess.Popen([str(c.tool), *map(str, argv)], cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, preexec_fn=default_signals)
    return proc


KINDS = (("image", "out"), ("zip", "out.zip"), ("msi", "out.msi"), ("wxs", "out.wxs"))


def programs_named(name, word):
    """The processes of that program name whose working folder holds word
    (the tool runs wixl inside its stage)."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            argv = (entry / "cmdline").read_bytes().split(b"\0")
            cwd = os.readlink(entry / "cwd")
        except OSError:
            continue
        if entry.name.isdigit() and argv and os.path.basename(argv[0]) == name.encode() and word in cwd:
            found.append(int(entry.name))
    return found


def check_signal_while_wixl_runs(c, d):
    """SIGTERM to the tool alone while wixl builds the MSI in the stage:
    wixl is ended, the stage removed, the tool dies of the signal."""
    before = snapshot(d, big=BIG_FILE)
    proc = start_installer(c, d, ["app.toml", "--kind", "msi", "-o", "out.msi"])
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and proc.poll() is None and not programs_named("wixl", "out.msi.qvn-partial-"):
        time.sleep(0.001)
    if proc.poll() is not None:
        return [f"msi while wixl runs: ended before wixl was seen (exit {proc.returncode})"]
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=60)
    proc.stderr.close()
    reasons = [] if proc.returncode == -signal.SIGTERM else [f"msi while wixl runs: exit {proc.returncode}"]
    if programs_named("wixl", "out.msi.qvn-partial-"):
        reasons.append("msi while wixl runs: wixl still runs after the tool ended")
    return reasons + [f"msi while wixl runs: {x}" for x in differences(before, snapshot(d, big=BIG_FILE))]


def check_installer_signals(c, big):
    """SIGINT, SIGTERM and SIGHUP while a large file is staged for every
    installer kind, and SIGTERM while wixl runs: the tool dies of the signal
    and leaves no stage, no temporary and no output."""
    reasons = []
    d = installer_directory(c, big, "installer-signals")
    for kind, out in KINDS:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            argv = ["app.toml", "--kind", kind, "-o", out]
            before = snapshot(d, big=BIG_FILE)
            proc = stopped_in_staging(lambda: start_installer(c, d, argv), d, argv)
            proc.send_signal(sig)
            proc.send_signal(signal.SIGCONT)
            proc.wait(timeout=60)
            proc.stderr.close()
            if proc.returncode != -sig:
                reasons.append(f"{kind} {sig.name}: exit {proc.returncode}, expected death by the signal")
            reasons += [f"{kind} {sig.name}: {x}" for x in differences(before, snapshot(d, big=BIG_FILE))]
    return reasons + check_signal_while_wixl_runs(c, d)


def check_installer_killed_runs(c, big):
    """A run killed while it stages leaves its stage, named with its process
    number and the machine; the next run for the same output removes it and
    says so; a stage of a process that runs is left alone."""
    reasons = []
    d = installer_directory(c, big, "installer-killed")
    host = os.uname().nodename
    for kind, out in KINDS[:2]:
        argv = ["app.toml", "--kind", kind, "-o", out]
        proc = stopped_in_staging(lambda: start_installer(c, d, argv), d, argv)
        proc.kill()
        proc.wait(timeout=60)
        proc.stderr.close()
        left = stages(d)
        if [p.name for p in left] != [f"{out}.qvn-partial-{proc.pid}-{host}"]:
            reasons.append(f"{kind}: SIGKILL left {[p.name for p in left]}")
        alive = d / f"{out}.qvn-partial-{os.getpid()}-{host}"
        alive.mkdir()
        (alive / "busy").write_text("a running process's\n")
        done = c.tool_run("small.toml", "--kind", kind, "-o", out, cwd=d)
        if done.returncode != 0 or "left by an interrupted run" not in done.stderr:
            reasons.append(f"{kind}: the next run: exit {done.returncode}, {done.stderr.strip()!r}")
        if stages(d) != [alive] or not (alive / "busy").exists():
            reasons.append(f"{kind}: after the next run: {[p.name for p in stages(d)]}, expected {alive.name} alone")
        shutil.rmtree(alive)
        if (d / out).is_dir():
            shutil.rmtree(d / out)
        else:
            (d / out).unlink()
    return reasons


def small_file_system(mount_point, kilobytes):
    """A tmpfs of that size at mount_point (root only); False when it cannot
    be mounted."""
    mount_point.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kilobytes}k", "tmpfs", str(mount_point)],
                          capture_output=True)
    return done.returncode == 0


def check_disk_full(c):
    """A disk that fills while the folder is staged or the zip written: the
    system's own reason (no "Input/output error"), exit 1, and nothing left
    on it."""
    reasons = []
    d = c.fresh("disk-full")
    installer_refusals.app()(d)
    (d / "docs" / "large.bin").write_bytes(os.urandom(600 << 10))
    full = d / "full"
    if not small_file_system(full, 512):
        return ["cannot mount a tmpfs of 512 KB (the check runs as root)"]
    try:
        for kind, out in (("image", "App"), ("zip", "App.zip"), ("wxs", "App.wxs"), ("msi", "App.msi")):
            done = c.tool_run("app.toml", "--kind", kind, "-o", f"full/{out}", cwd=d)
            if (done.returncode != 1 or "No space left on device" not in done.stderr
                    or "nothing written" not in done.stderr or "Input/output error" in done.stderr):
                reasons.append(f"{kind}: exit {done.returncode}, {done.stderr.strip()!r}")
            if list(full.iterdir()):
                reasons.append(f"{kind}: left {[p.name for p in full.iterdir()]}")
    finally:
        subprocess.run(["umount", str(full)], check=False)
    return reasons


NOBODY = 65534


def as_nobody():
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def check_unreadable_source(c):
    """A source the tool cannot open (mode 000, the tool run as a user who
    is not root): --check says so with its setting, and so does --kind zip,
    which writes nothing."""
    d = c.fresh("unreadable")
    installer_refusals.app(files=("README.txt", "docs", "secret.txt"))(d)
    (d / "secret.txt").write_text("not for you\n")
    (d / "secret.txt").chmod(0)
    os.chmod(d, 0o777)
    user = as_nobody if os.getuid() == 0 else None
    want = "app.toml:14: installer.files[2]: ./secret.txt: cannot be read: Permission denied"
    reasons = []
    for argv in (["--check", "app.toml"], ["app.toml", "--kind", "zip", "-o", "out.zip"]):
        before = snapshot(d)
        done = subprocess.run([str(c.tool), *argv], cwd=d, capture_output=True, text=True, timeout=120,
                              preexec_fn=user)
        reasons += refusal_reasons(" ".join(argv), done, want, before, snapshot(d))
    return reasons


# --------------------------------------------------------------------------
# Memory: the archive is streamed

def peak_rss_mb(argv, cwd, env=None):
    """Runs argv; returns (exit status, its peak resident set in MB, seconds, stderr)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_maxrss / 1024, seconds, err


# The tool holds the launcher image, the configuration and one 1 MiB chunk of
# the archive: far below this, whatever the archive's size.
MEMORY_BOUND_MB = 64


def check_memory(c, big, megabytes):
    reasons = []
    d = c.fresh("memory")
    os.link(big, d / "big.jar")
    (d / "app.toml").write_text('[application]\nmain_class = "M"\n[archive]\nfile = "big.jar"\n')
    (d / "back").mkdir()
    runs = (("pack", [str(c.tool), "app.toml", "-o", "app.exe"]),
            ("inspect", [str(c.tool), "--inspect", "app.exe"]),
            ("inspect -o", [str(c.tool), "--inspect", "app.exe", "-o", "back/app.toml"]))
    for name, argv in runs:
        status, peak, seconds, err = peak_rss_mb(argv, d)
        print(f"     {name} with a {megabytes} MB archive: {seconds:.2f} s, peak {peak:.1f} MB", flush=True)
        if status != 0:
            reasons.append(f"{name}: exit {status}: {err.strip()}")
        elif peak > MEMORY_BOUND_MB:
            reasons.append(f"{name}: peak {peak:.1f} MB, more than {MEMORY_BOUND_MB} MB")
    if not reasons:
        reasons += archive_reasons(d / "back" / "app.jar", big, d / "app.exe")
    shutil.rmtree(d)
    return reasons


def archive_reasons(inspected, original, packed):
    """What is wrong with a large archive after packing and inspecting it:
    the archive written back has its size, and the packed executable reads
    as a zip archive."""
    if inspected.stat().st_size != original.stat().st_size:
        return ["the inspected archive's size differs"]
    with zipfile.ZipFile(packed) as z:
        if z.testzip() is not None:
            return ["the packed executable is not a readable zip archive"]
    return []


def main():
    global ICON
    parser = argparse.ArgumentParser(description="quorvane-pack's handling of files.")
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "pack"))
    parser.add_argument("--archive-mb", type=int, default=200, help="the large archive's size (MB)")
    args = parser.parse_args()
    tool = Path(args.build).resolve() / "quorvane-pack"
    work = work_directory(Path(args.build).resolve(), "check-files", (tool,), "build the pack preset first")
    if work is None:
        return 1
    c = Checks(tool, work)
    icon_dir = c.fresh("icon")
    # An icon file for the cases: the product's icon generator makes one.
    subprocess.run([sys.executable, str(REPO / "tools" / "make_icon.py"), str(icon_dir / "a.ico")], check=True)
    ICON = (icon_dir / "a.ico").read_bytes()

    big = work / "big.jar"
    big_jar(big, args.archive_mb)
    c.run("refusals", lambda: check_refusals(c))
    c.run("allowed-replacements", lambda: check_allowed_replacements(c))
    c.run("usage-and-version", lambda: check_usage_and_version(c))
    c.run("inspected-configurations-pack-again", lambda: check_inspected_configurations_pack_again(c))
    c.run("memory", lambda: check_memory(c, big, args.archive_mb))
    c.run("signals", lambda: check_signals(c, big))
    c.run("installer-refusals", lambda: check_installer_refusals(c))
    c.run("installer-names", lambda: check_installer_names(c))
    c.run("installer-writes", lambda: check_installer_writes(c))
    c.run("installer-signals", lambda: check_installer_signals(c, big))
    c.run("installer-killed-runs", lambda: check_installer_killed_runs(c, big))
    c.run("disk-full", lambda: check_disk_full(c))
    c.run("unreadable-source", lambda: check_unreadable_source(c))
    big.unlink()
    return c.summary()


if __name__ == "__main__":
    sys.exit(main())
