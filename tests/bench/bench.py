#!/usr/bin/env python3
"""Benchmark of the launcher under wine64 and of quorvane-pack.

    python3 tests/bench/bench.py [--runs 20] [--only launcher,pack,sizes]

scripts/bench.sh builds what this needs and calls it. Prints tables and a
one-line summary. Nothing fails on a time: the exit status is non-zero only
when something could not run. Times are medians over interleaved runs, and
ratios medians of the per-round ratios, since the machine is noisy."""

import argparse
import platform
import signal
import subprocess
import sys
from pathlib import Path

import launch_bench
import pack_bench
from stats import mb, median, ms, table, times

REPO = Path(__file__).resolve().parents[2]


def log(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def machine():
    cpu = "unknown CPU"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    wine = subprocess.run([launch_bench.WINE, "--version"], capture_output=True, text=True).stdout.strip()
    cores = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
    return f"{cores} cores ({cpu}), {wine or 'wine not found'}, {platform.system()} {platform.release()}"


# ---- the launcher

EXPECTED_SETUP = {
    # variant: (Path entries without a runtime passed, unfitting subkeys passed, found in the registry,
    # found under Eclipse Adoptium's key)
    "c": (0, 0, False, False), "e": (0, 0, False, False), "p": (0, 0, False, False), "q": (0, 0, False, False),
    "u": (0, 0, False, False),
    "d0": (2, 0, True, False), "d100": (102, 0, True, False), "d1000": (1002, 0, True, False),
    "k100": (2, 100, True, False), "k1000": (2, 1000, True, False),
    "v": (2, 0, True, True),
}


def check_setup(findings):
    """The variants must have searched as their names say."""
    wrong = []
    for name, expected in EXPECTED_SETUP.items():
        f = findings.get(name)
        got = f and (f["path_empty"], f["subkeys_ignored"], f["from_registry"], f["vendor_key"])
        if got != expected:
            wrong.append(f"{name}: {got} instead of {expected}")
    if wrong:
        raise launch_bench.BenchError("the launchers did not search as set up (empty Path entries, subkeys "
                                      "passed, from the registry, under a vendor's key): " + "; ".join(wrong))


def launcher_report(runs, timed, memory):
    med = launch_bench.medians(timed)
    r = lambda a, b: launch_bench.ratio(timed, a, b)  # noqa: E731
    rows = []
    what = {name: text for name, text, _, _ in launch_bench.VARIANTS}
    what["k100"] = "launcher: registry after 100 unfitting subkeys"
    what["k1000"] = "launcher: registry after 1000 unfitting subkeys"
    what["v"] = "launcher: registry, under Eclipse Adoptium's key"
    phases = ("k100", "k1000", "v")
    for name in [v[0] for v in launch_bench.VARIANTS] + list(phases):
        base = "a" if name not in phases else None
        rel = times(r(name, base)) if base else f"{times(r(name, 'c@' + name))} c"
        rows.append([name, what[name], launch_bench.processes(timed[name]), ms(med[name]), rel])
    lines = [f"Time to the application's start under wine64 (ms, median of {runs} interleaved runs;",
             "procs: probes + application started; ratio: median of per-round ratios to a,",
             "or to c run beside it for k100/k1000/v, whose registry is a phase of its own)", ""]
    lines += table(["var", "what", "procs", "median", "ratio"], rows, text_columns=2)

    ratios = {
        "c/b": r("c", "b"), "c/b2": r("c", "b2"), "c/b3": r("c", "b3"), "c/b4": r("c", "b4"),
        "p/b5": r("p", "b5"), "q/b5": r("q", "b5"), "p/c": r("p", "c"),
        "b3/b2": r("b3", "b2"), "b4/b2": r("b4", "b2"),
        "d0/c": r("d0", "c"), "d100/c": r("d100", "c"), "d1000/c": r("d1000", "c"),
        "k100/c": r("k100", "c@k100"), "k1000/c": r("k1000", "c@k1000"), "v/c": r("v", "c@v"),
        "e/c": r("e", "c"), "u/c": r("u", "c"),
    }
    # The vendor's key against JavaSoft's, each measured against a c of its phase.
    ratios["v/d0"] = ratios["v/c"] / ratios["d0/c"]
    explain = {
        "c/b": "launcher vs. the floor that only starts the child",
        "c/b2": "... that probes first, as the launcher does",
        "c/b3": "... that also loads user32 and shell32",
        "c/b4": "... that loads every DLL the launcher imports",
        "p/b5": "probe remembered vs. the floor that only starts, with every DLL",
        "q/b5": "... without the start watch, whose window wine makes slowly",
        "p/c": "probe remembered vs. probed",
        "b3/b2": "what loading user32 and shell32 costs",
        "b4/b2": "... and advapi32 and msvcrt too",
        "d0/c": "registry (no probe) vs. one probed runtime path",
        "d100/c": "... after 100 Path entries",
        "d1000/c": "... after 1000 Path entries",
        "k100/c": "... after 100 unfitting registry subkeys",
        "k1000/c": "... after 1000 unfitting registry subkeys",
        "v/c": "... found under a vendor's key, after the seven",
        "v/d0": "a vendor's key vs. JavaSoft's",
        "e/c": "waiting with a splash vs. not",
        "u/c": "[update] starting a check of an unreachable feed vs. none",
    }
    lines += ["", *table(["ratio", "meaning", "value"], [[k, explain[k], times(v)] for k, v in ratios.items()],
                         text_columns=2)]
    # The right-hand column of the ratio table is text too.

    # What N entries add: the rise of their ratio to c over d0's, in c's
    # median time (the registry phases ran beside a c of their own).
    c_ms = med["c"] * 1000
    added = {n: (ratios[f"d{n}/c"] - ratios["d0/c"]) * c_ms for n in (100, 1000)}
    added_keys = {n: (ratios[f"k{n}/c"] - ratios["d0/c"]) * c_ms for n in (100, 1000)}
    lines += [""]
    for what, found in (("Path entries without a runtime", added), ("unfitting registry subkeys", added_keys)):
        lines.append(f"{what}: 100 add {found[100]:.0f} ms ({found[100] * 10:.0f} us each), "
                     f"1000 add {found[1000]:.0f} ms ({found[1000]:.0f} us each)")
    per_entry = (added[100] / 100, added[1000] / 1000)
    if memory.get("e"):
        runs_m = memory["e"]
        col = lambda i: mb(median([m[i] for m in runs_m]))  # noqa: E731
        lines += ["", f"Memory while waiting (MB, median of {len(runs_m)}): peak working set and private",
                  "bytes from GetProcessMemoryInfo (PROCESS_MEMORY_COUNTERS_EX); wine leaves private",
                  "bytes 0 for another process, so committed private memory is summed with",
                  "VirtualQueryEx as well", ""]
        lines += table(["process", "peak WS", "private", "committed private"],
                       [["launcher, waiting with a splash", col(0), col(1), col(2)],
                        ["the application (the fixture)", col(3), col(4), col(5)]])
    return lines, ratios, per_entry


# ---- quorvane-pack and the sizes

def pack_report(rows):
    lines = ["quorvane-pack on a stored jar (s: median wall time; MB: median peak resident",
             "memory, /usr/bin/time %M; x cp, x cp+sync: median of per-round ratios to cp of",
             "the jar, and to cp followed by sync of the copy: the tool flushes its output)", ""]
    out = []
    for row in rows:
        s = pack_bench.summarise(row)
        label = f"{row['size_mb']} MB x{row['runs']}"
        for name in pack_bench.STEPS:
            t, kb, rel, rel_sync = s[name]
            out.append([label if name == "cp" else "", name, f"{t:.3f}", f"{kb / 1024:.1f}",
                        "" if name == "cp" else times(rel), "" if name.startswith("cp") else times(rel_sync)])
    return lines + table(["jar", "step", "s", "MB", "x cp", "x cp+sync"], out, text_columns=2)


def sizes_report():
    files = [("build/win32/quorvane.exe", "the product"),
             ("build/win32/quorvane-bare.exe", "the launcher without resources"),
             ("build/win32/quorvane-update.exe", "the update check (with [update])"),
             ("build/pack/quorvane-pack", "the packaging tool (Linux)"),
             ("build/pack-win64/quorvane-pack.exe", "the packaging tool (Windows)")]
    rows = []
    for path, what in files:
        f = REPO / path
        rows.append([path, what, f"{f.stat().st_size:,}" if f.exists() else "not built"])
    return ["Sizes (bytes)", ""] + table(["file", "what", "bytes"], rows, text_columns=2)


def terminate(signum, frame):
    """A termination request unwinds like Ctrl-C: the prefix, Xvfb and the
    temporary files go."""
    raise KeyboardInterrupt()


def main():
    signal.signal(signal.SIGTERM, terminate)
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=20, help="rounds of the launcher variants (default 20)")
    ap.add_argument("--memory-runs", type=int, default=5)
    ap.add_argument("--only", default="launcher,pack,sizes", help="comma-separated sections")
    ap.add_argument("--pack-sizes", default="1:15,50:9,500:5", help="MB:runs,... of the jars")
    args = ap.parse_args()
    sections = set(args.only.split(","))
    build = REPO / "build"
    tool = build / "pack" / "quorvane-pack"
    output, summary = [f"Machine: {machine()}", ""], []
    status = 0
    try:
        if "launcher" in sections:
            bench = launch_bench.LaunchBench(build / "win64", tool, build / "bench" / "prefix-template",
                                             args.runs, args.memory_runs, log)
            findings, timed, memory = launch_bench.run(bench)
            check_setup(findings)
            lines, ratios, per_entry = launcher_report(args.runs, timed, memory)
            output += lines + [""]
            within = "yes" if ratios["c/b3"] <= 1.10 else "no"
            summary.append(f"launcher c/b3 {ratios['c/b3']:.2f} (within 10 %: {within}), c/b2 {ratios['c/b2']:.2f},"
                           f" c/b {ratios['c/b']:.2f}, b3/b2 {ratios['b3/b2']:.2f};"
                           f" Path {per_entry[0] * 1000:.0f}/{per_entry[1] * 1000:.0f} us per entry (100/1000);"
                           f" vendor key v/d0 {ratios['v/d0']:.2f};"
                           f" probe remembered p/b5 {ratios['p/b5']:.2f}, without the start watch q/b5"
                           f" {ratios['q/b5']:.2f} (within 10 %: {'yes' if ratios['q/b5'] <= 1.10 else 'no'})")
        if "pack" in sections:
            sizes = [tuple(map(int, s.split(":"))) for s in args.pack_sizes.split(",")]
            rows = pack_bench.run(tool, log, sizes)
            output += pack_report(rows) + [""]
            big = pack_bench.summarise(rows[-1])
            summary.append(f"pack {rows[-1]['size_mb']} MB {big['pack'][2]:.2f}x cp, {big['pack'][3]:.2f}x cp+sync, "
                           f"peak {big['pack'][1] / 1024:.1f} MB")
        if "sizes" in sections:
            output += sizes_report() + [""]
    except (launch_bench.BenchError, pack_bench.PackBenchError, OSError) as err:
        log(f"could not run: {err}")
        status = 1
    print("\n".join(output))
    print("summary: " + ("; ".join(summary) if summary else "nothing measured")
          + ("" if status == 0 else "; INCOMPLETE: something could not run"))
    return status


if __name__ == "__main__":
    sys.exit(main())
