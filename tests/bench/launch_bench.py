"""The launcher under wine64: the time from CreateProcess to the application's
first instruction, against the floors of any launcher, and the memory of a
waiting launcher.

bench-starter.exe (programs/starter.c) runs the variants round-robin inside
one wine process and stamps each start; the runtime fixture (bench-javaw.exe
as jre\\bin\\javaw.exe) stamps its own. The prefix is booted once into a
template under the build directory (minutes where wine also sets up its
32-bit side) and copied into a temporary directory for each benchmark run."""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from stats import median, paired_ratio

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from harness.common import HarnessError, windows_path  # noqa: E402
from harness.display import Xserver  # noqa: E402
from harness.pictures import splash_bmp  # noqa: E402
from harness.wine import WINE, Wine  # noqa: E402

JAVASOFT = r"HKEY_LOCAL_MACHINE\SOFTWARE\JavaSoft\Java Runtime Environment"
# Where Eclipse Adoptium's MSI installer registers a JDK (the v phase): the
# launcher passes the seven JavaSoft and IBM keys in both views first.
VENDOR = r"HKEY_LOCAL_MACHINE\SOFTWARE\Eclipse Adoptium\JDK"
REGISTRY_TOPS = (r"HKEY_LOCAL_MACHINE\SOFTWARE\JavaSoft", r"HKEY_LOCAL_MACHINE\SOFTWARE\Eclipse Adoptium")
FLOORS = ["floor-start", "floor-probe", "floor-probe-dlls", "floor-probe-all-dlls", "floor-start-all-dlls"]
# Wine's own Path entries, kept behind the benchmark's empty directories.
SYSTEM_PATH = r"C:\windows\system32;C:\windows"
HOLD_MS = 2000


class BenchError(Exception):
    """Something the benchmark needs could not run."""


# name, what, the launcher's directory (None: no launcher), and the Path
# entries (empty directories) put before wine's own.
VARIANTS = [
    ("a", "the fixture started directly", None, 0),
    ("b", "floor: CreateProcess only", None, 0),
    ("b2", "floor: a probe through a pipe, then the start", None, 0),
    ("b3", "b2 importing user32 and shell32", None, 0),
    ("b4", "b2 importing every DLL the launcher does", None, 0),
    ("b5", "floor: the start only, importing every DLL", None, 0),
    ("c", "launcher: one runtime path, probed", "c", 0),
    ("p", "launcher: one runtime path, probe remembered", "p", 0),
    ("q", "p without the start watch (and its window)", "q", 0),
    ("d0", "launcher: registry, Path of wine's 2 entries", "d0", 0),
    ("d100", "launcher: registry after 100 Path entries", "d100", 100),
    ("d1000", "launcher: registry after 1000 Path entries", "d1000", 1000),
    ("e", "launcher: waiting, with a splash", "e", 0),
    ("u", "launcher: c with [update], feed unreachable, every start", "u", 0),
]
# u's feed: a loopback port nothing listens on, so that every check it starts
# fails to connect (the check runs detached; the start must not wait for it).
UNREACHABLE_FEED = "http://127.0.0.1:9/feed.json"
FOLDER_OF = {name: folder for name, _, folder, _ in VARIANTS}
FLOOR_OF = {"b": "floor-start", "b2": "floor-probe", "b3": "floor-probe-dlls", "b4": "floor-probe-all-dlls",
            "b5": "floor-start-all-dlls"}


def pack_config(name, runtime_home, public_key=""):
    """The packing configuration of each launcher variant: c and e name the
    runtime home, the d variants take the Path's entries and then the
    registry (min_version makes the launcher search it)."""
    lines = ["[application]", 'main_class = "bench.Main"']
    if name == "q":
        lines.append("start_watch = false")
    if name == "e":
        lines.append("wait_for_exit = true")
    lines += ["", "[runtime]", 'min_version = "17"']
    lines.append(f"paths = ['{runtime_home}']" if name in ("c", "e", "p", "q", "u") else "paths = ['%PATH%']")
    # p and q remember their probe (the setup check's start writes it, so that every
    # timed start recalls it: its procs column says 1); the others probe at
    # every start.
    lines.append(f"probe_cache = {'true' if name in ('p', 'q') else 'false'}")
    if name == "u":
        lines += ["", "[installer]", 'name = "Bench"', 'version = "1.0.0"', "", "[update]",
                  f'feed = "{UNREACHABLE_FEED}"', f'public_key = "{public_key}"', 'check = "every_start"']
    if name == "e":
        lines += ["", "[splash]", 'image = "splash.bmp"', "seconds = 30"]
    return "\n".join(lines) + "\n"


def registry_file(home, unfitting, vendor=False):
    """A .reg file with the fitting runtime (17.0.9) and the first `unfitting`
    subkeys that no launcher here accepts (11.0.<n>, below its minimum 17;
    they sort before 17.0.9, so the enumeration passes them first); with
    vendor, the runtime under Eclipse Adoptium's key alone, as its installer
    writes it (a version of four parts, the home with a backslash)."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    if vendor:
        escaped = (home + "\\").replace("\\", "\\\\")
        lines += [f"[{VENDOR}\\17.0.9.9\\hotspot\\MSI]", f'"Path"="{escaped}"', ""]
        return "\r\n".join(lines)
    for n in range(1, unfitting + 1):
        lines += [f"[{JAVASOFT}\\11.0.{n}]", f'"JavaHome"="C:\\\\none\\\\11.0.{n}"', ""]
    escaped = home.replace("\\", "\\\\")
    lines += [f"[{JAVASOFT}\\17.0.9]", f'"JavaHome"="{escaped}"', ""]
    return "\r\n".join(lines)


class LaunchBench:
    def __init__(self, build, pack_tool, template_root, runs, memory_runs, log):
        self.build = build
        self.programs = build / "tests" / "bench"
        self.pack_tool = pack_tool
        self.template_root = template_root
        self.runs = runs
        self.memory_runs = memory_runs
        self.log = log
        self.root = Path(tempfile.mkdtemp(prefix="qvn-bench-"))
        self.work = self.root / "w"
        self.wine = None
        self.xserver = None

    # ---- the prefix and the surroundings

    def prefix(self):
        """Copies the booted template (booting it the first time) into our
        temporary directory."""
        template = Wine(self.template_root)
        if not (self.template_root / "booted").exists():
            shutil.rmtree(self.template_root, ignore_errors=True)
            self.template_root.mkdir(parents=True)
            self.log("booting the wine prefix template (once; minutes if wine sets up its 32-bit side)")
            try:
                template.boot()
                template.unmanage_windows()
            finally:
                template.kill()
            (self.template_root / "booted").write_text("")
        subprocess.run(["cp", "-a", str(self.template_root / "prefix"), str(self.root / "prefix")], check=True)
        (self.root / "home").mkdir()
        self.wine = Wine(self.root)

    def lay_out(self):
        w = self.work
        (w / "jre" / "bin").mkdir(parents=True)
        shutil.copy(self.programs / "bench-javaw.exe", w / "jre" / "bin" / "javaw.exe")
        for program in ["bench-starter", *FLOORS]:
            shutil.copy(self.programs / f"{program}.exe", w / f"{program}.exe")
        (w / "splash.bmp").write_bytes(splash_bmp(320, 200))
        home = windows_path(w / "jre")
        made = subprocess.run([str(self.pack_tool), "--new-update-key", str(w / "update.pem")], capture_output=True,
                              text=True, timeout=60)
        if made.returncode != 0:
            raise BenchError(f"quorvane-pack --new-update-key: {made.stderr.strip()}")
        public_key = made.stdout.split('"')[1]
        for name, _, folder, _ in VARIANTS:
            if folder is None:
                continue
            (w / folder).mkdir()
            if name == "u":
                shutil.copy(self.build / "quorvane-update.exe", w / folder / "quorvane-update.exe")
            config = w / f"{name}.toml"
            config.write_text(pack_config(name, home, public_key), encoding="utf-8")
            done = subprocess.run([str(self.pack_tool), str(config), "-o", str(w / folder / "app.exe"),
                                   "--launcher", str(self.build / "quorvane-bare.exe")],
                                  capture_output=True, text=True, timeout=120)
            if done.returncode != 0:
                raise BenchError(f"quorvane-pack {config.name}: {done.stderr.strip()}")
        # The Path's empty directories, short names on drive C: so that 1000
        # of them stay far below the variable's 32767 characters.
        drive_c = self.root / "prefix" / "drive_c" / "p"
        for n in range(1, 1001):
            (drive_c / f"{n:04}").mkdir(parents=True)

    def path_value(self, entries):
        return ";".join([f"C:\\p\\{n:04}" for n in range(1, entries + 1)] + [SYSTEM_PATH])

    def import_registry(self, unfitting, vendor=False):
        """The registry of a phase: JavaSoft's key with `unfitting` subkeys
        before the runtime, or (vendor) Eclipse Adoptium's key alone."""
        for top in REGISTRY_TOPS:
            self.wine.call([WINE, "reg", "delete", top, "/f"], timeout=60, check=False)
        reg = self.work / "runtime.reg"
        reg.write_text(registry_file(windows_path(self.work / "jre"), unfitting, vendor), encoding="utf-8")
        self.wine.call([WINE, "regedit", "/s", windows_path(reg)], timeout=300)

    def start(self):
        self.prefix()
        self.lay_out()
        # The splash needs a display; every variant runs with it alike.
        self.xserver = Xserver(lifetime=3600)
        self.wine.restart_server(self.xserver.start())
        self.import_registry(0)

    def stop(self):
        if self.wine:
            self.wine.kill()
        if self.xserver:
            self.xserver.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    # ---- the starter

    def variant_lines(self, name, folder, entries, *, memory=False, debug=False):
        w = windows_path(self.work)
        javaw = f'"{w}\\jre\\bin\\javaw.exe"'
        if name == "a":
            cmdline = f"{javaw} bench.Main"
        elif name in FLOOR_OF:
            cmdline = f'"{w}\\{FLOOR_OF[name]}.exe" {javaw}'
        else:
            cmdline = f'"{w}\\{folder}\\app.exe"'
        lines = [f"variant={name}", f"cmdline={cmdline}"]
        if folder and folder.startswith("d"):
            lines.append("set=PATH=" + self.path_value(entries))
        if memory:
            lines += ["memory=1", f"set=BENCH_HOLD_MS={HOLD_MS}"]
        if debug:
            lines.append("set=Quorvane=debug")
        return lines

    def run_plan(self, tag, runs, variant_lines):
        w = windows_path(self.work)
        plan = self.work / f"plan-{tag}.txt"
        result = self.work / f"result-{tag}.txt"
        plan.write_text("\r\n".join([f"runs={runs}", f"stamps={w}\\jre\\bin\\stamps.txt",
                                      f"result={w}\\result-{tag}.txt", "settle_ms=800",
                                      *variant_lines]) + "\r\n", encoding="cp1252")
        self.wine.call([WINE, str(self.work / "bench-starter.exe"), f"{w}\\plan-{tag}.txt"],
                       timeout=60 + runs * len(variant_lines) * 30)
        if not result.exists():
            raise BenchError(f"the starter wrote no results for {tag}")
        return parse_results(result.read_text(encoding="cp1252"), tag)

    # ---- what is measured

    def check_setup(self):
        """One start of each launcher with its debug log: where it found the
        runtime, and how many Path candidates and registry subkeys it passed.
        Shows that the variants do what their names say."""
        findings = {}
        for unfitting, vendor, names in ((0, False, ["c", "p", "q", "d0", "d100", "d1000", "e", "u"]), (100, False, ["d0"]),
                                         (1000, False, ["d0"]), (0, True, ["d0"])):
            if unfitting or vendor:
                self.import_registry(unfitting, vendor)
            lines = []
            for name, _, folder, entries in VARIANTS:
                if name in names:
                    lines += self.variant_lines(name, folder, entries, debug=True)
            self.run_plan(f"check{unfitting}{'v' if vendor else ''}", 1, lines)
            for name in names:
                log = self.work / FOLDER_OF[name] / "quorvane.log"
                text = log.read_text(encoding="cp1252") if log.exists() else ""
                log.unlink(missing_ok=True)
                label = "v" if vendor else name if not unfitting else f"k{unfitting}"
                findings[label] = {
                    "path_empty": sum(1 for ln in text.splitlines()
                                      if ln.startswith("Check launcher:") and ln.endswith("(not found)")),
                    "subkeys_ignored": sum(1 for ln in text.splitlines() if ln.startswith("Ignore:")),
                    "from_registry": "Runtime used:" in text,
                    "vendor_key": "Check:\t\tSOFTWARE\\Eclipse Adoptium\\JDK\\17.0.9.9" in text,
                }
        self.import_registry(0)
        return findings

    def time_starts(self):
        """Every variant, then the registry's unfitting subkeys, and the runtime
        under a vendor's key, with d0 beside c (the registry is shared, so
        those run as phases of their own)."""
        lines = []
        for name, _, folder, entries in VARIANTS:
            lines += self.variant_lines(name, folder, entries)
        self.log(f"timing {len(VARIANTS)} variants x {self.runs} rounds")
        results = self.run_plan("main", self.runs, lines)
        c_line = self.variant_lines("c", "c", 0)
        for unfitting in (100, 1000):
            self.import_registry(unfitting)
            self.log(f"timing the registry with {unfitting} unfitting subkeys x {self.runs} rounds")
            phase = self.run_plan(f"keys{unfitting}", self.runs, c_line + self.variant_lines("d0", "d0", 0))
            results["time"][f"c@k{unfitting}"] = phase["time"]["c"]
            results["time"][f"k{unfitting}"] = phase["time"]["d0"]
        self.import_registry(0, vendor=True)
        self.log(f"timing the registry with the runtime under a vendor's key x {self.runs} rounds")
        phase = self.run_plan("vendor", self.runs, c_line + self.variant_lines("d0", "d0", 0))
        results["time"]["c@v"] = phase["time"]["c"]
        results["time"]["v"] = phase["time"]["d0"]
        self.import_registry(0)
        return results

    def memory(self):
        self.log(f"memory of the waiting launcher x {self.memory_runs}")
        return self.run_plan("memory", self.memory_runs, self.variant_lines("e", "e", 0, memory=True))


def parse_results(text, tag):
    """The starter's result lines as {"time": {variant: [(seconds, probes,
    starts, exit code)] by round}, "mem": {variant: [(4 numbers)]}}."""
    freq = None
    results = {"time": {}, "mem": {}}
    failures = []
    for line in text.splitlines():
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "freq":
            freq = int(fields[1])
        elif fields[0] == "time":
            ticks, probes, starts, code = map(int, fields[3:7])
            results["time"].setdefault(fields[1], []).append((ticks / freq, probes, starts, code))
        elif fields[0] == "mem":
            results["mem"].setdefault(fields[1], []).append(tuple(map(int, fields[3:9])))
        elif fields[0] == "fail":
            failures.append(" ".join(fields[1:]))
    if failures:
        raise BenchError(f"{tag}: " + "; ".join(failures[:5]))
    for name, runs in results["time"].items():
        bad = [r for r in runs if r[2] != 1 or r[3] != 0]
        if bad:
            raise BenchError(f"{tag}: {name} started the application {bad[0][2]} times, exit code {bad[0][3]}")
    return results


def seconds_of(runs):
    return [r[0] for r in runs]


def ratio(times, a, b):
    return paired_ratio(seconds_of(times[a]), seconds_of(times[b]))


def processes(runs):
    """Probes + the application, as the fixture counted them (the same in
    every run, or the spread)."""
    counts = sorted({(r[1], r[2]) for r in runs})
    return ",".join(f"{p}+{s}" for p, s in counts)


def medians(times):
    return {name: median(seconds_of(runs)) for name, runs in times.items()}


def run(bench):
    try:
        bench.start()
        findings = bench.check_setup()
        results = bench.time_starts()
        memory = bench.memory()
    except (HarnessError, subprocess.CalledProcessError, subprocess.TimeoutExpired) as err:
        raise BenchError(str(err)) from None
    finally:
        bench.stop()
    return findings, results["time"], memory["mem"]
