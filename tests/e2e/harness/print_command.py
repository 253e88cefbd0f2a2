"""expect.print_command: what `quorvane-pack --print-command` says the
packed launcher does on a machine like the scenario's, compared with what
the launcher did under wine. The tool reads the executable the run started
(linked or packed), and a packed one's pack.toml, with the scenario's
surroundings as its options: the executable's path and folder, the (one)
runtime home as JAVA_HOME with the version of its sample, registered JDKs,
the variables and the tail. A
started child's command line and directory must be the recorded ones byte
for byte; a launcher that started nothing must have reported what the tool
says it reports (a console launcher's standard error exactly, a message
box's text by the log's "Error msg:" line). A UTF-8 launcher's records are
compared as UTF-8."""

import subprocess

from .common import UTF8, HarnessError, encode, windows_path
from .records import all_records

# Scenario keys whose surroundings the tool's options cannot describe.
UNSUPPORTED = ("cmdline", "cwd", "shell", "mutex_held", "job_encoding")
# The one registry key the tool's machine can hold: a JDK's.
JDK_KEY = "HKLM\\SOFTWARE\\JavaSoft\\JDK\\"


def tool_options(run):
    """The tool's options for the scenario's machine."""
    runtimes = run.s.get("runtime", [])
    if len(runtimes) != 1 or "version" not in runtimes[0]:
        raise HarnessError(f"{run.id}: print_command needs one runtime with a version sample")
    version, bits = runtimes[0]["version"].rsplit("-", 1)
    options = ["--exe-path", windows_path(run.exe), "--folder", run.exe.parent,
               "--java-home", windows_path(run.homes[runtimes[0]["home"]]), "--java-version", version]
    if bits == "32":
        options.append("--java-32-bit")
    for i, entry in enumerate(run.s.get("registry", [])):
        key = run.expand(entry["key"], f"registry[{i}].key")
        if (not key.startswith(JDK_KEY) or "\\" in key[len(JDK_KEY):] or entry.get("value") != "JavaHome"
                or entry.get("view", 64) != int(bits)):
            raise HarnessError(f"{run.id}: print_command knows registered JDKs only, in their runtime's view")
        options += ["--registry-jdk", f"{key[len(JDK_KEY):]}={run.expand(entry['data'], 'registry')}"]
    for name, value in run.s.get("env", {}).items():
        if value is not False and name.upper() != "JAVA_HOME":
            options += ["--env", f"{name}={run.expand(value, 'env')}"]
    return options + ["--tail", run.expand(run.s.get("args", ""), "args")]


def printed(run, source):
    """What the tool prints for the source: (exit status, standard output)."""
    argv = [str(run.h.pack_tool), "--print-command", str(source), *map(str, tool_options(run))]
    done = subprocess.run(argv, capture_output=True, timeout=120)
    if done.returncode not in (0, 1):
        raise HarnessError(f"quorvane-pack --print-command failed:\n{done.stderr.decode(errors='replace')}")
    (run.root / f"print-command-{source.suffix[1:]}.txt").write_bytes(done.stdout + b"\n" + done.stderr)
    return done.returncode, done.stdout.decode("utf-8")


def field(output, label):
    for line in output.split("\n"):
        if line.startswith(label + ": "):
            return line[len(label) + 2:]
    return None


def logged_message(run):
    """The message the launcher reported, as its log's "Error msg:" line has it."""
    for line in (run.log or b"").split(b"\r\n"):
        if line.startswith(b"Error msg:\t"):
            return line[len(b"Error msg:\t"):].decode(run.codepage)
    return None


def check_print_command(run):
    fail = run.reasons.append
    unsupported = [k for k in UNSUPPORTED if k in run.s]
    if unsupported:
        raise HarnessError(f"{run.id}: print_command cannot describe {unsupported}")
    starts = all_records(run.record_dirs, "start", run.codepage == UTF8)
    # The executable, linked or packed; a packed one's configuration too.
    sources = [run.exe] + ([run.root / "pack.toml"] if run.s.get("launcher") == "packed" else [])
    for source in sources:
        status, output = printed(run, source)
        what = f"--print-command {source.name}"
        if starts:
            command, directory = field(output, "command line"), field(output, "directory")
            if status != 0 or command is None:
                fail(f"{what} says no start: {output!r}")
                continue
            if encode(command, what, run.codepage) != starts[0]["cmdline"]:
                fail(f"{what}: command line {command!r}, the launcher's {starts[0]['cmdline']!r}")
            if encode(directory, what, run.codepage) != starts[0]["cwd"]:
                fail(f"{what}: directory {directory!r}, the launcher's {starts[0]['cwd']!r}")
        elif status == 0:
            fail(f"{what} says the launcher starts {field(output, 'command line')!r}; it started nothing")
        elif run.s.get("console"):
            report = output.split("\n", 1)[1] if "\n" in output else ""
            if encode(report, what, run.codepage) != run.stderr:
                fail(f"{what}: report {report!r}, the launcher's standard error {run.stderr!r}")
        else:
            # Without a log (it could not be opened, or the launcher failed
            # before it) only the refusal itself is compared.
            logged = logged_message(run)
            message = output.split("\n", 1)[1] if "\n" in output else ""
            if run.log is not None and (logged is None or not message.startswith(logged)):
                fail(f"{what}: message {message!r}, the launcher's log says {logged!r}")
