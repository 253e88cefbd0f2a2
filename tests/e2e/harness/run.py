"""One scenario's run: where it lies, its placeholders, the job file for
run-launcher.exe, the starts of the launcher (its standard input and output
in files), and what runs on after it."""

import subprocess
import time

from . import checks, launchers, surroundings
from .common import CODEPAGE, UTF8, HarnessError, encode, windows_path
from .interactive import WINE_SLACK_S, Interaction
from .records import all_records
from .scenarios import Placeholders, is_interactive, scenario_id
from .wine import WINE, WINE_DIR

DEFAULT_EXE = "app/quorvane.exe"
# The variables removed for the launcher unless the scenario sets them.
REMOVED_VARIABLES = ("Quorvane", "JAVA_HOME")


class Run:
    def __init__(self, harness, scenario):
        self.h = harness
        self.s = scenario
        self.id = scenario_id(scenario)
        self.root = harness.work / "s" / scenario["group"] / scenario["name"]
        self.exe = self.root / scenario.get("exe", DEFAULT_EXE)
        if "exe_path_length" in scenario:
            self.exe = self.padded_exe(scenario["exe_path_length"])
        self.homes = {}  # home as written -> Path
        self.record_dirs = []
        self.log = None
        self.reasons = []
        self.status = None
        self.box = None
        self.registry_tops = set()  # (top key, view) to delete after the run
        self.shots = []          # screenshots kept for a person to look at
        self.timeline = []       # (seconds since the launcher's start, what happened)
        self.started = None
        self.second_status = None
        self.foreground = None   # title of the foreground window after the second start
        self.decoy = None
        # The application's program as the process list shows it.
        self.program = "java.exe" if scenario.get("console") else "javaw.exe"
        # What the launcher wrote to its standard output and error (captured
        # for a console launcher, for input given, and for a shell start).
        self.stdout = None
        self.stderr = None
        # The code page of the launcher's texts, its log and the records compared.
        self.codepage = UTF8 if scenario.get("encoding") == "utf-8" else CODEPAGE
        # Wine names Linux files in the locale's character set: UTF-8, so
        # that a folder named 日本語 is found (the others keep wine's default).
        self.wine_env = {"LC_ALL": "C.UTF-8"} if self.codepage == UTF8 else None
        self.places = Placeholders(self.id, self.root, self.exe, self.homes,
                                   lambda label: checks.log_value(self.log, label, self.codepage),
                                   harness.example_jar, wow64=harness.args.wine32,
                                   signature_space=harness.signature_space, codepage=self.codepage)

    def padded_exe(self, length):
        """A directory name that brings the launcher's full path, as wine
        shows it, to exactly this many characters."""
        app = self.root / "app"
        pad = length - len(windows_path(app)) - len("\\") - len("\\quorvane.exe")
        if not 1 <= pad <= 255:
            raise HarnessError(f"{self.id}: exe_path_length {length} cannot be made here")
        return app / ("d" * pad) / "quorvane.exe"

    def expand(self, text, where, log_allowed=False):
        return self.places.expand(text, where, log_allowed)

    def expand_bytes(self, text, where, log_allowed=False):
        return self.places.expand_bytes(text, where, log_allowed)

    def splash_size(self):
        return self.s["splash"]["width"], self.s["splash"]["height"]

    def note(self, text):
        """Adds a line to the scenario's timeline (timeline.txt)."""
        at = time.monotonic() - self.started if self.started else 0.0
        self.timeline.append(f"{at:6.2f} s  {text}")

    # ---- the whole run
    def perform(self):
        """Lays out, builds, runs and checks; every problem becomes a reason."""
        try:
            surroundings.lay_out(self)
            launchers.build_launcher(self)
            surroundings.apply_registry(self)
            self.execute()
            checks.check(self)
        except HarnessError as err:
            self.reasons.append(f"harness: {err}")
        finally:
            try:
                surroundings.clear_registry(self)
            except HarnessError as err:
                self.reasons.append(f"harness: registry clean-up: {err}")

    def write_job(self, result, job_name="run.txt", args=None):
        """The job file for run-launcher.exe; args replaces the scenario's
        tail (the second start)."""
        s = self.s
        if "cmdline" in s and args is None:
            cmdline = self.expand(s["cmdline"], "cmdline")
        else:
            cmdline = f'"{windows_path(self.exe)}"'
            tail = s.get("args") if args is None else args
            if tail:
                cmdline += " " + self.expand(tail, "args")
        cwd = self.root / s["cwd"] if "cwd" in s else self.exe.parent
        # job_encoding = "utf-8": the command line and the variables reach a
        # Windows-1252 launcher through the wide calls, as from Explorer or a
        # shell, with characters its code page lacks.
        wide_job = self.codepage == UTF8 or s.get("job_encoding") == UTF8
        lines = [f"encoding={UTF8}"] if wide_job else []
        lines += [f"cmdline={cmdline}", f"cwd={windows_path(cwd)}",
                 f"result={windows_path(result)}",
                 f"timeout_ms={int(self.timeout() * 1000)}"]
        if "mutex_held" in s:
            lines.append(f"mutex={self.expand(s['mutex_held'], 'mutex_held')}")
        env = {name: False for name in REMOVED_VARIABLES}
        env.update(s.get("env", {}))
        for name, value in env.items():
            if value is False:
                lines.append(f"unset={name}")
            else:
                lines.append(f"set={name}={self.expand(str(value), f'env.{name}')}")
        for line in lines:
            if "\n" in line or "\r" in line:
                raise HarnessError(f"{self.id}: line breaks cannot be passed: {line!r}")
        job = self.root / job_name
        job.write_bytes(encode("\n".join(lines) + "\n", "job file", UTF8 if wide_job else self.codepage))
        return job

    @staticmethod
    def read_result(result):
        """What run-launcher.exe reported: "exit N" or why it could not tell."""
        return result.read_text().strip() if result.exists() else "no result"

    # ---- running
    def timeout(self):
        """The scenario's time limit for one start, in seconds."""
        return self.s.get("timeout", 30) * self.h.timeout_factor

    def captures_output(self):
        s, e = self.s, self.s.get("expect", {})
        return bool(s.get("console")) or any(k in s for k in ("stdin", "stdin_file", "shell")) \
            or any(k in e for k in ("stdout", "stdout_file", "stderr"))

    def standard_input(self):
        """The file the launcher reads as standard input: stdin.bin with the
        scenario's text, the scenario's stdin_file, or an empty one."""
        if "stdin_file" in self.s:
            return self.root / self.s["stdin_file"]
        path = self.root / "stdin.bin"
        path.write_bytes(self.expand_bytes(self.s.get("stdin", ""), "stdin"))
        return path

    def start_with_streams(self, start):
        """Calls start(streams): with the launcher's standard input from a
        file and its output and error into stdout.bin and stderr.bin when the
        scenario captures them, else start(None)."""
        if not self.captures_output():
            start(None)
            return
        with open(self.standard_input(), "rb") as stdin, open(self.root / "stdout.bin", "wb") as stdout, \
                open(self.root / "stderr.bin", "wb") as stderr:
            start((stdin, stdout, stderr))
        self.stdout = (self.root / "stdout.bin").read_bytes()
        self.stderr = (self.root / "stderr.bin").read_bytes()

    def execute(self):
        if "shell" in self.s:
            self.execute_shell()
            return
        timeout = self.timeout()
        result = self.root / "result.txt"
        job = self.write_job(result)
        self.h.browser_log.write_bytes(b"")
        argv = [WINE, str(self.h.run_launcher), windows_path(job)]
        # With runs = N the same launcher starts N times in the same
        # surroundings; the status and output checked are the last ones.
        for n in range(1, self.s.get("runs", 1) + 1):
            if self.s.get("replaced_runtime", {}).get("before_run") == n:
                surroundings.replace_runtime(self, self.s["replaced_runtime"])
            if self.s.get("touched_files", {}).get("before_run") == n:
                surroundings.touch_files(self, self.s["touched_files"]["paths"])
            result.unlink(missing_ok=True)
            if is_interactive(self.s):
                self.start_with_streams(lambda streams: Interaction(self).execute(argv, timeout, streams))
            else:
                self.start_with_streams(lambda streams: self.h.wine.call(
                    argv, timeout=timeout + WINE_SLACK_S, extra_env=self.wine_env, streams=streams))
            self.end_application()
            left = self.h.wine.settle(15)
            if left:
                self.reasons.append("still running after the launcher ended: " + "; ".join(left))
            outcome = self.read_result(result)
            if outcome.startswith("exit "):
                self.status = int(outcome[5:])
            else:
                self.reasons.append(f"launcher run: {outcome}")
                break

    def execute_shell(self):
        """The scenario's shell command, as a user types it (wine64 on the
        PATH, redirections and pipes of its own), in the launcher's directory;
        the status is the shell's, so only the low 8 bits of the launcher's."""
        command = self.expand(self.s["shell"], "shell")
        (self.root / "shell.txt").write_text(command + "\n")
        env = self.h.wine.env(self.wine_env)
        env["PATH"] = f"{WINE_DIR}:{env['PATH']}"
        for name, value in self.s.get("env", {}).items():
            if value is False:
                env.pop(name, None)
            else:
                env[name] = self.expand(str(value), f"env.{name}")
        cwd = self.root / self.s["cwd"] if "cwd" in self.s else self.exe.parent
        self.h.browser_log.write_bytes(b"")
        self.started = time.monotonic()

        def run_shell(streams):
            # The command brings its own input (echo ... |, < file).
            done = self.h.wine.call(["/bin/sh", "-c", command], timeout=self.timeout() + WINE_SLACK_S, check=False,
                                    streams=(subprocess.DEVNULL, streams[1], streams[2]), env=env, cwd=cwd)
            self.status = done.returncode
        self.start_with_streams(run_shell)
        self.end_application()
        left = self.h.wine.settle(15)
        if left:
            self.reasons.append("still running after the launcher ended: " + "; ".join(left))

    # ---- what runs on after the launcher
    def end_application(self):
        """Right after the launcher's end: checks whether the application
        (the last child) still runs as expected, then ends it and the decoy.
        Without child_running, whatever runs on is left to the check for
        leftovers, which fails the scenario."""
        e = self.s.get("expect", {})
        if "child_running" in e:
            running = self.application_running()
            if running is None:
                self.reasons.append("no child was started")
            elif running != e["child_running"]:
                self.reasons.append("the application was still running when the launcher ended" if running
                                    else "the application had already ended when the launcher ended")
            if e["child_running"]:
                self.kill_processes(self.program)
        if self.decoy is not None:
            self.kill_processes("decoy.exe")
            if self.decoy.poll() is None:
                self.decoy.kill()
            self.decoy.wait(10)
            self.decoy = None

    def application_running(self):
        """Whether the last child start still runs (its record has no "exit"
        line yet); None when no child started. A launcher that does not wait
        may end before its child has written its record, so this waits
        (bounded) until every running child has written a complete one."""
        deadline = time.monotonic() + 10
        while True:
            live = [pid for pid, cmd in self.h.wine.processes() if self.program in cmd.lower()]
            try:
                starts = all_records(self.record_dirs, "start", self.codepage == UTF8)
            except (ValueError, IndexError, UnicodeDecodeError):
                starts = None  # a record being written
            if starts and all(r.get("running") for r in starts) and len(starts) >= len(live):
                break
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        if not starts:
            return None
        return starts[-1]["exit"] is None

    def kill_processes(self, program):
        """Ends the prefix's processes of this program (bounded)."""
        count = self.h.wine.kill_program(program)
        if count:
            self.note(f"ended {count} process(es) of {program}")
