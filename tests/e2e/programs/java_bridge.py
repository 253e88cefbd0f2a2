#!/usr/bin/python3
"""Runs this machine's java for java-relay.exe / javaw-relay.exe, which wine
starts as a native program:

    java_bridge.py <relay.ini> <record>        (both as Windows paths)

The record (see runtime_record.h) holds what the relay received: its command
line, directory and environment. The bridge runs java with the same
arguments, paths turned into this machine's form, in that directory, with
that environment; then it writes <record>.status, which the relay waits for.
For a probe ("-version" alone) java's output goes to <record>.stdout and
<record>.stderr, for the relay to copy into the launcher's pipe, and so it
does when the relay created <record>.capture (its output is a file wine
cannot hand on); otherwise java has the standard handles that wine gave the
bridge, the relay's own.

relay.ini (beside the relay) names, besides the relay's own settings:
    java=<file>           this machine's java
    wine_prefix=<dir>     the wine prefix: C:\\ lies in its drive_c, and java
                          gets WINEPREFIX, so that the harness counts it among
                          the prefix's processes (wine passes no WINE* variable
                          on to a native program)
    exit_hook=<file>      exit-status-hook.so: the whole 32-bit exit code
                          (Linux keeps 8 bits); optional

A windowed application whose standard input is a pipe gets the lines that
come through it: the relay copies them to <record>.stdin, which the bridge
feeds to java's standard input as it grows, until java ends.

An application start gets -Dline.separator=\r\n first, so that its lines
(and its stack traces) end as they do on Windows; its default encoding is
UTF-8 (the locale C.UTF-8), not the Windows code page. Paths are turned
into this machine's form as harness.jvm.linux_arguments says: the class
path and module path, the archive of -jar and every argument that is an
absolute path on a drive; a -D value reaches java as the launcher wrote it.
"""

import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.jvm import linux_arguments, split_windows_command_line, unix_path  # noqa: E402
from harness.records import parse_fields  # noqa: E402

# Variables of the Windows environment that mean something else (or nothing)
# on this machine: java keeps the bridge's own.
WINDOWS_ONLY = {"PATH", "TEMP", "TMP", "HOME", "PWD"}
# What a Linux java needs from the bridge's environment.
UNIX_KEPT = ("PATH", "HOME", "TMPDIR", "DISPLAY", "XAUTHORITY")
# java decodes its arguments and names files in the locale's character set.
LOCALE = "C.UTF-8"
WINDOWS_LINE_END = "-Dline.separator=\r\n"


def read_settings(path):
    settings = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        key, sep, value = line.partition("=")
        if sep and not key.startswith("#"):
            settings[key.strip()] = value.strip()
    return settings


def java_environment(entries, settings):
    """The relay's environment, but for what only means something on
    Windows; the bridge's own PATH, HOME and display."""
    env = {}
    for entry in entries:
        name, sep, value = entry.partition("=")
        # Windows keeps per-drive directories as "=C:=C:\\..." entries.
        if not sep or not name or name.upper() in WINDOWS_ONLY:
            continue
        env[name] = value
    env.update({name: os.environ[name] for name in UNIX_KEPT if name in os.environ})
    env["LC_ALL"] = LOCALE
    env["WINEPREFIX"] = settings["wine_prefix"]
    if settings.get("exit_hook"):
        env["LD_PRELOAD"] = settings["exit_hook"]
    return env


def write_status(record, code):
    """<record>.status, appearing whole (the relay polls for it)."""
    temporary = Path(f"{record}.status.tmp")
    temporary.write_text(f"{code}\n")
    os.replace(temporary, f"{record}.status")


def exit_code(returncode, hook_file):
    """The whole exit code: the hook's record when it agrees with the 8 bits
    the system kept; a VM killed by a signal ends with 128 + its number, as
    a shell reports it."""
    if returncode < 0:
        return 128 - returncode
    try:
        whole = int(hook_file.read_text().strip())
    except (OSError, ValueError):
        return returncode
    return whole & 0xFFFFFFFF if whole & 0xFF == returncode else returncode


def feed_stdin(path, child):
    """Copies what the relay appends to path to java's standard input, until
    java ends (or stops reading)."""
    with open(path, "rb") as source:
        while child.poll() is None:
            chunk = source.read(65536)
            if not chunk:
                time.sleep(0.05)
                continue
            try:
                child.stdin.write(chunk)
                child.stdin.flush()
            except OSError:
                return


def run(ini, record):
    settings = read_settings(ini)
    prefix = Path(settings["wine_prefix"])
    fields = parse_fields(record.read_bytes())
    cmdline = next(v for n, v in fields if n == "cmdline-utf8").decode("utf-8")
    cwd = next(v for n, v in fields if n == "cwd-utf8").decode("utf-8")
    entries = [v.decode("utf-8") for n, v in fields if n == "env-utf8"]
    args = linux_arguments(split_windows_command_line(cmdline)[1:], prefix)
    env = java_environment(entries, settings)
    hook_file = Path(f"{record}.exit")
    env["QVN_EXIT_STATUS_FILE"] = str(hook_file)
    probe = record.name.startswith("probe-")
    directory = unix_path(cwd, prefix).replace("\\", "/").rstrip("/") or "/"
    # The application writes its lines as it does on Windows.
    argv = [settings["java"]] + ([] if probe else [WINDOWS_LINE_END]) + args
    Path(f"{record}.command").write_text("\n".join(argv + ["cwd: " + directory]) + "\n", encoding="utf-8")
    streams = {}
    if Path(f"{record}.capture").exists():
        # The relay's standard output is a file wine cannot hand on: the relay
        # copies these to it once java has ended.
        streams = {"stdout": open(f"{record}.stdout", "wb"), "stderr": open(f"{record}.stderr", "wb")}
    stdin_copy = Path(f"{record}.stdin")
    if not probe and stdin_copy.exists():
        streams["stdin"] = subprocess.PIPE
    if probe:
        streams = {"stdin": subprocess.DEVNULL, "stdout": open(f"{record}.stdout", "wb"),
                   "stderr": open(f"{record}.stderr", "wb")}
    try:
        child = subprocess.Popen([a.encode("utf-8") for a in argv], cwd=directory, env=env, **streams)
    except OSError as err:
        sys.stderr.write(f"java_bridge: cannot run {settings['java']}: {err}\n")
        write_status(record, 127)
        return
    if streams.get("stdin") is subprocess.PIPE:
        threading.Thread(target=feed_stdin, args=(stdin_copy, child), daemon=True).start()
    # A signal to the bridge (the harness ending a scenario) ends java too.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda signum, frame: child.send_signal(signum))
    returncode = child.wait()
    for name, f in streams.items():
        if name != "stdin" and hasattr(f, "close"):
            f.close()
    write_status(record, exit_code(returncode, hook_file))


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: java_bridge.py <relay.ini> <record> (Windows paths)\n")
        return 2
    # Wine hands the relay's paths on as it wrote them; Z:\ is this
    # machine's root (the prefix is not known before relay.ini is read).
    ini = Path(unix_path(sys.argv[1], Path("/")).replace("\\", "/"))
    record = Path(unix_path(sys.argv[2], Path("/")).replace("\\", "/"))
    try:
        run(ini, record)
    except Exception as err:  # the relay must get a status whatever happens
        sys.stderr.write(f"java_bridge: {err!r}\n")
        write_status(record, 127)
    return 0


if __name__ == "__main__":
    sys.exit(main())
