"""The core: checks the build, prepares the prefix, runs the scenarios one
by one and reports each; cleans up whatever happens."""

import re
import shutil
import struct
import subprocess
import time
from pathlib import Path

from pe_resources import MACHINE_I386, PEError, machine

from .common import CODEPAGE, REPO, HarnessError
from .display import Xserver
from .jvm import RealJvm
from .resources import check_generator, check_product
from .run import Run
from .scenarios import scenario_id
from .wine import QEMU_RESERVED_VA, WINE32, Wine, i386_emulated, wine32_runs

# Bound of the waits for a moment (a child start, a window, the box), in
# seconds: a 32-bit start may take minutes where i386 is emulated.
EVENT_WAIT_S = 20
EVENT_WAIT_WINE32_S = 300
# The scenarios' own time limits are those of a native start; emulated i386
# takes up to this many times longer.
EMULATION_TIMEOUT_FACTOR = 10
XSERVER_LIFETIME_S = 1800


class Harness:
    def __init__(self, args):
        self.args = args
        self.build = Path(args.build).resolve()
        self.work = self.build / "e2e-run"
        e2e = self.build / "tests" / "e2e"
        self.event_wait = EVENT_WAIT_S
        self.timeout_factor = 1
        # The build under test, as only_build names it.
        self.build_name = "i686" if args.wine32 else "x86-64"
        extra_env = {}
        if args.wine32:
            # The 64-bit fixture programs: run-launcher.exe starts the 32-bit
            # launcher, which starts the 64-bit javaw fixture.
            e2e = Path(args.fixtures).resolve() if args.fixtures else REPO / "build" / "win64" / "tests" / "e2e"
            self.event_wait = EVENT_WAIT_WINE32_S
            extra_env["QEMU_RESERVED_VA"] = QEMU_RESERVED_VA
            if i386_emulated():
                self.timeout_factor = EMULATION_TIMEOUT_FACTOR
        elif args.fixtures:
            e2e = Path(args.fixtures).resolve()
        self.fixture = e2e / "javaw-fixture.exe"
        self.console_fixture = e2e / "java-fixture.exe"
        self.run_launcher = e2e / "run-launcher.exe"
        self.window_probe = e2e / "window-probe.exe"
        self.relay = e2e / "javaw-relay.exe"
        self.console_relay = e2e / "java-relay.exe"
        self.browser_log = self.work / "browser.log"
        self.wine = Wine(self.work, extra_env)
        self.xserver = None
        self.example = None
        self.jvm = None
        self.certificate = None
        self.space = None
        self.pack_tool = Path(args.pack_tool).resolve()

    def example_jar(self):
        """The example application's archive, built once per run."""
        if self.example is None:
            jar = self.work / "showargs.jar"
            done = subprocess.run([str(REPO / "examples" / "showargs" / "build.sh"), str(jar)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
            if done.returncode != 0:
                raise HarnessError("building the example application failed:\n"
                                   + done.stdout.decode(errors="replace"))
            self.example = jar
        return self.example

    def real_jvm(self):
        """This machine's Java VM for runtime homes backed by it (jvm = true),
        and the exit-status hook preloaded into it, built once per run."""
        if self.jvm is None:
            self.jvm = RealJvm.prepare(self.work / "relay")
        return self.jvm

    def signing_certificate(self):
        """A self-signed code-signing certificate and its key, made once per
        run: (cert.pem, key.pem)."""
        if self.certificate is None:
            cert, key = self.work / "signer-cert.pem", self.work / "signer-key.pem"
            done = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                   "-keyout", str(key), "-out", str(cert), "-subj", "/CN=Quorvane Test Signer",
                                   "-addext", "extendedKeyUsage=codeSigning"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            if done.returncode != 0:
                raise HarnessError("making the signing certificate failed:\n" + done.stdout.decode(errors="replace"))
            self.certificate = (cert, key)
        return self.certificate

    def signature_space(self):
        """The size of the certificate table that the run's certificate gives
        (what --inspect of a signed launcher names as signature_space): it
        does not depend on the file signed, so this build's quorvane-bare.exe
        is signed once per run to measure it."""
        if self.space is None:
            cert, key = self.signing_certificate()
            probe = self.work / "signature-probe.exe"
            probe.unlink(missing_ok=True)
            done = subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-h", "sha256",
                                   "-in", str(self.build / "quorvane-bare.exe"), "-out", str(probe)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            if done.returncode != 0:
                raise HarnessError("signing the probe failed:\n" + done.stdout.decode(errors="replace"))
            data = probe.read_bytes()
            optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
            directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
            self.space = struct.unpack_from("<II", data, directories + 4 * 8)[1]
        return self.space

    # ---- before the scenarios
    def check_build(self):
        needed = [self.build / "link-launcher.sh", self.build / "libqvn_core.a", self.build / "quorvane-bare.exe",
                  self.build / "quorvane.exe", self.build / "quorvane.ico",
                  self.build / "quorvane-console.exe", self.build / "quorvane-console-bare.exe",
                  self.fixture, self.console_fixture, self.run_launcher, self.window_probe,
                  self.relay, self.console_relay]
        missing = [str(p) for p in needed if not p.exists()]
        if missing:
            raise HarnessError("build first (cmake --preset win64 && cmake --build --preset win64"
                               + (" and the same with win32" if self.args.wine32 else "") + "); "
                               "missing: " + ", ".join(missing))
        if self.args.wine32:
            self.check_wine32()

    def check_wine32(self):
        """--wine32: the build is the i686 one, and wine's 32-bit loader runs."""
        try:
            i386 = machine((self.build / "quorvane.exe").read_bytes()) == MACHINE_I386
        except PEError:
            i386 = False
        if not i386:
            raise HarnessError(f"--wine32 needs the i686 build (build/win32), not {self.build}")
        if not wine32_runs(self.wine.extra_env):
            raise HarnessError(f"wine's 32-bit loader {WINE32} does not run here: run scripts/setup-wine32.sh")
        print("i386 programs run " + ("through qemu-i386-static (binfmt_misc)" if i386_emulated() else "natively"),
              flush=True)

    def check_resources(self):
        """Checks that need no wine: the script generator and the product's resources."""
        passed = failed = 0
        for name, check in (("generator", lambda: check_generator(self.windres())),
                            ("product", lambda: check_product(self.build / "quorvane.exe"))):
            reasons = check()
            report_check(name, reasons)
            failed, passed = failed + bool(reasons), passed + (not reasons)
        return passed, failed

    def windres(self):
        """The resource compiler of this build, as CMake found it."""
        for f in sorted(self.build.glob("CMakeFiles/*/CMakeRCCompiler.cmake")):
            found = re.search(r'set\(CMAKE_RC_COMPILER "([^"]+)"\)', f.read_text(errors="replace"))
            if found:
                return found.group(1)
        return "x86_64-w64-mingw32-windres"

    def setup(self):
        if self.work.exists():
            shutil.rmtree(self.work)
        self.work.mkdir(parents=True)
        browser = self.work / "browser.sh"
        # winebrowser hands the page to this instead of a web browser.
        browser.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.browser_log}'\n")
        browser.chmod(0o755)
        self.browser_log.write_bytes(b"")
        started = time.monotonic()
        self.wine.boot()
        self.wine.set_browser(browser)
        self.wine.unmanage_windows()
        print(f"wine prefix ready in {time.monotonic() - started:.1f} s", flush=True)

    # ---- after them
    def teardown(self):
        self.wine.kill()
        if self.xserver:
            self.xserver.stop()
        if not self.args.keep_prefix and self.wine.prefix.exists():
            shutil.rmtree(self.wine.prefix, ignore_errors=True)

    def leftovers(self):
        """Processes that outlived the run: anything with our prefix, and
        our X server."""
        left = [cmd for _, cmd in self.wine.processes(include_services=True)]
        if self.xserver:
            left += self.xserver.leftovers()
        return left

    # ---- the scenarios
    def run_all(self, scenarios):
        """Runs them; (passed, failed, skipped)."""
        passed = failed = skipped = 0
        current_display = "unset"
        # Headless scenarios first, then those with a display: wine's desktop
        # process takes the display once per wineserver.
        for s in sorted(scenarios, key=lambda s: bool(s.get("display"))):
            only = s.get("only_build")
            if only and only["name"] != self.build_name:
                print(f"SKIP {scenario_id(s)} ({only['name']} build only: {only['reason']})", flush=True)
                skipped += 1
                continue
            display = self.display_for(s)
            if display != current_display:
                self.wine.restart_server(display)
                current_display = display
            started = time.monotonic()
            run = Run(self, s)
            run.perform()
            fault = wine_start_fault(run)
            if fault:
                # Once more, and said: a fault that stays fails the second run.
                print(f"AGAIN {run.id}: wine could not start a process ({fault}); "
                      "first run: " + " | ".join(run.reasons), flush=True)
                run = Run(self, s)
                run.perform()
            ok = self.report(run, time.monotonic() - started)
            passed, failed = passed + ok, failed + (not ok)
        return passed, failed, skipped

    def display_for(self, s):
        """The X display a scenario runs on (None: headless); the X server
        starts with the first scenario that needs it."""
        if not s.get("display"):
            return None
        if self.xserver is None:
            self.xserver = Xserver(lifetime=XSERVER_LIFETIME_S)
            self.xserver.start()
        return self.xserver.display

    def report(self, run, elapsed):
        """Prints the scenario's PASS or FAIL line (and, failed, where to
        look); True when it passed."""
        if not run.reasons:
            print(f"PASS {run.id} ({elapsed:.1f} s)", flush=True)
            return True
        print(f"FAIL {run.id} ({elapsed:.1f} s): " + " | ".join(run.reasons), flush=True)
        if run.shots:
            print("     screenshots: " + " ".join(str(p) for p in run.shots), flush=True)
        if self.args.verbose and run.timeline:
            print("     timeline:\n       " + "\n       ".join(run.timeline))
        if run.log is not None:
            # The log's end tells most failures apart where the run folder
            # is gone afterwards (a clean clone's run).
            lines = run.log.decode(CODEPAGE, errors="replace").splitlines()
            shown = lines if self.args.verbose else lines[-4:]
            print("     log" + ("" if self.args.verbose else "'s end") + ": " + repr("\n".join(shown)), flush=True)
        return False


# What the launcher logs when wine's process creation fails on a loaded
# machine (ERROR_INTERNAL_ERROR, seen now and then in a few hundred starts):
# the probe's "Cannot create process", a failed start's system text.
WINE_START_FAULTS = (b"Cannot create process", b"Internal error.")


def wine_start_fault(run):
    """The log line that shows a failed run met wine's process-creation fault
    the scenario does not ask for; None otherwise."""
    if not run.reasons or run.log is None:
        return None
    expected = repr(run.s.get("expect", {})).encode(errors="replace")
    for line in run.log.splitlines():
        for fault in WINE_START_FAULTS:
            if fault in line and fault not in expected:
                return line.decode(CODEPAGE, errors="replace").strip()
    return None


def report_check(name, reasons):
    """The line of a check that needs no wine."""
    print(f"FAIL resources::{name}: " + " | ".join(reasons) if reasons else f"PASS resources::{name}", flush=True)
