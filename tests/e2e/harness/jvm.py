"""This machine's java behind the launcher: the child's recorded command line
as a command for it (expect.jvm_output), split as the C runtime splits it,
paths mapped; and runtime homes whose launchers relay to it (jvm = true)."""

import os
import re
import shutil
import subprocess

from .common import E2E, HarnessError, windows_path


def split_windows_command_line(line):
    """Splits a command line into arguments as the C runtime does: blanks and
    tabs separate, double quotes group, 2n backslashes before a quote give n
    and open or close, 2n+1 give n and a literal quote."""
    args, current, quoted, have, i = [], [], False, False, 0
    while i < len(line):
        c = line[i]
        if c == "\\":
            n = 0
            while i < len(line) and line[i] == "\\":
                n, i = n + 1, i + 1
            if i < len(line) and line[i] == '"':
                current.append("\\" * (n // 2))
                if n % 2:
                    current.append('"')
                    i += 1
                have = True
                continue
            current.append("\\" * n)
            have = True
            continue
        if c == '"':
            quoted, have = not quoted, True
        elif c in " \t" and not quoted:
            if have:
                args.append("".join(current))
            current, have = [], False
        else:
            current.append(c)
            have = True
        i += 1
    if have:
        args.append("".join(current))
    return args


def unix_path(path, prefix):
    """A path as wine showed it (Z:\\... or C:\\...) as this machine's path;
    other text unchanged."""
    if re.match(r"^[Zz]:\\", path):
        return "/" + path[3:].replace("\\", "/")
    if re.match(r"^[Cc]:\\", path):
        return str(prefix / "drive_c") + "/" + path[3:].replace("\\", "/")
    return path


# Options whose value is a list of paths separated by ';' on Windows.
PATH_LIST_OPTIONS = ("-classpath", "-cp", "--class-path", "--module-path", "-p")


def is_drive_path(text):
    return len(text) > 2 and text[0].isalpha() and text[1:3] == ":\\"


# Options that name the class-data archive the VM maps or writes.
ARCHIVE_OPTIONS = re.compile(r"^(-XX:(?:SharedArchiveFile|ArchiveClassesAtExit|AOTCache|AOTCacheOutput)=)(.*)$")


def linux_arguments(args, prefix):
    """A runtime's arguments with their paths in this machine's form: the
    values of the path list options (';' becomes ':'), the archive of -jar,
    the class-data archive's, and every argument that is an absolute path on
    a drive (a file given to the application). Other text, a -D value among
    it, stays as written."""
    def mapped(text):
        return unix_path(text, prefix).replace("\\", "/") if is_drive_path(text) else text
    out, i = [], 0
    while i < len(args):
        arg = args[i]
        archive = ARCHIVE_OPTIONS.match(arg)
        if archive:
            out.append(archive.group(1) + mapped(archive.group(2)))
            i += 1
        elif arg in PATH_LIST_OPTIONS and i + 1 < len(args):
            out += [arg, ":".join(mapped(e) for e in args[i + 1].split(";"))]
            i += 2
        elif arg == "-jar" and i + 1 < len(args):
            out += [arg, mapped(args[i + 1])]
            i += 2
        else:
            out.append(mapped(arg))
            i += 1
    return out


def jvm_argv(command_line, prefix):
    """The child's recorded command line for this machine's java: the
    runtime launcher replaced by java, the paths mapped."""
    return ["java"] + linux_arguments(split_windows_command_line(command_line)[1:], prefix)


# ---- runtime homes backed by this machine's Java VM (jvm = true)

BRIDGE = E2E / "programs" / "java_bridge.py"
EXIT_HOOK_SOURCE = E2E / "programs" / "exit_status_hook.c"


class RealJvm:
    """This machine's java and the exit-status hook for it: what a relay
    runtime home's relay.ini names."""

    def __init__(self, java, hook):
        self.java = java
        self.hook = hook

    @classmethod
    def prepare(cls, directory):
        found = shutil.which("java")
        if not found:
            raise HarnessError("a runtime with jvm = true needs this machine's java (openjdk-17-jdk-headless)")
        directory.mkdir(parents=True, exist_ok=True)
        hook = directory / "exit-status-hook.so"
        done = subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-Wall", "-Wextra", "-Werror", "-o", str(hook),
                               str(EXIT_HOOK_SOURCE), "-ldl"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if done.returncode != 0:
            raise HarnessError("building the exit-status hook failed:\n" + done.stdout.decode(errors="replace"))
        return cls(os.path.realpath(found), hook)


def make_relay_home(run, bin_dir, records):
    """A runtime home whose bin\\javaw.exe and bin\\java.exe are the relay to
    this machine's java, as a JDK has both; relay.ini beside them. Its
    bin\\server\\classes.jsa, where a JDK keeps the archive of its own classes,
    stands for the one this machine's java maps."""
    write_relay_home(bin_dir, records, run.h.real_jvm(), run.h.relay, run.h.console_relay, run.h.wine.prefix)
    (bin_dir / "server").mkdir(exist_ok=True)
    (bin_dir / "server" / "classes.jsa").write_bytes(b"")


def write_relay_home(bin_dir, records, jvm, relay, console_relay, prefix):
    """The relays (the windowed one as javaw.exe, the console one as
    java.exe) in bin_dir, and the relay.ini that ties them to jvm (a RealJvm),
    the records folder and the wine prefix."""
    shutil.copy(relay, bin_dir / "javaw.exe")
    shutil.copy(console_relay, bin_dir / "java.exe")
    ini = [f"bridge={windows_path(BRIDGE)}", f"record_dir={windows_path(records)}",
           f"java={jvm.java}", f"wine_prefix={prefix}", f"exit_hook={jvm.hook}"]
    (bin_dir / "relay.ini").write_text("\r\n".join(ini) + "\r\n", encoding="utf-8")
