"""quorvane-pack on stored (uncompressed) jars of several sizes: packing and
--inspect against cp of the same file, the floor of anything that writes
the archive once, and against cp followed by sync of the copy, the floor of
a copy that is on the disk when it ends (the tool flushes its output before
it renames it into place, so that a crash never leaves a cut executable
where the user's was). Time is the wall clock around each command; peak memory
is /usr/bin/time's %M (maximum resident set size)."""

import os
import shutil
import subprocess
import tempfile
import time
import zipfile
from pathlib import Path

from stats import median

TIME = "/usr/bin/time"
CHUNK = 4 << 20
# (size in MB, runs): fewer of the largest, where each run writes 500 MB.
SIZES = [(1, 15), (50, 9), (500, 5)]
STEPS = ["cp", "cp + sync", "pack", "inspect", "inspect -o"]


def make_jar(path, size):
    """A stored jar of about `size` bytes: a manifest and entries of random
    bytes, so that nothing compresses and the file is what it seems."""
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_STORED) as jar:
        jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: bench.Main\r\n\r\n")
        written, n = 0, 0
        while written < size:
            part = min(CHUNK, size - written)
            jar.writestr(f"data/part{n:04}.bin", os.urandom(part))
            written += part
            n += 1


class Measure:
    """Runs commands under /usr/bin/time and keeps (seconds, peak KB)."""

    def __init__(self, work):
        self.timefile = work / "time.txt"

    def __call__(self, argv):
        started = time.perf_counter()
        try:
            done = subprocess.run([TIME, "-f", "%e %M", "-o", str(self.timefile), *map(str, argv)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
        except subprocess.TimeoutExpired:
            raise PackBenchError(f"{' '.join(map(str, argv))}: no end within 600 s") from None
        elapsed = time.perf_counter() - started
        if done.returncode != 0:
            raise PackBenchError(f"{' '.join(map(str, argv))}: exit {done.returncode}: "
                                 + done.stderr.decode(errors="replace").strip()[-400:])
        return elapsed, int(self.timefile.read_text().split()[-1])


class PackBenchError(Exception):
    pass


def bench_size(tool, work, size_mb, runs, measure):
    jar = work / "app.jar"
    make_jar(jar, size_mb << 20)
    config = work / "app.toml"
    config.write_text('[application]\nmain_class = "bench.Main"\n\n[archive]\nfile = "app.jar"\n', encoding="utf-8")
    packed = work / "packed.exe"
    measure([tool, config, "-o", packed])

    def step(name):
        out = work / "out"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        if name == "cp":
            return measure(["cp", jar, out / "app.jar"])
        if name == "cp + sync":
            return measure(["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", jar, out / "app.jar"])
        if name == "pack":
            return measure([tool, config, "-o", out / "app.exe"])
        if name == "inspect":
            return measure([tool, "--inspect", packed])
        return measure([tool, "--inspect", packed, "-o", out / "back.toml"])

    found = {name: [] for name in STEPS}
    for r in range(runs):
        # Round-robin, each round starting one step later.
        for i in range(len(STEPS)):
            name = STEPS[(i + r) % len(STEPS)]
            found[name].append(step(name))
    return {"size_mb": size_mb, "runs": runs, "jar_bytes": jar.stat().st_size,
            "packed_bytes": packed.stat().st_size, "steps": found}


def run(tool, log, sizes=SIZES):
    if not Path(TIME).exists():
        raise PackBenchError(f"{TIME} is missing (apt-get install time)")
    work = Path(tempfile.mkdtemp(prefix="qvn-packbench-", dir="/tmp"))
    try:
        rows = []
        for size_mb, runs in sizes:
            log(f"quorvane-pack: {size_mb} MB jar x {runs} rounds")
            rows.append(bench_size(tool, work, size_mb, runs, Measure(work)))
            for leftover in work.iterdir():
                if leftover.is_dir():
                    shutil.rmtree(leftover)
                else:
                    leftover.unlink()
        return rows
    finally:
        shutil.rmtree(work, ignore_errors=True)


def summarise(row):
    """Per step: (median seconds, median peak KB, median ratio to cp,
    median ratio to cp + sync)."""
    steps = row["steps"]
    floors = [[t for t, _ in steps[floor]] for floor in ("cp", "cp + sync")]
    out = {}
    for name in STEPS:
        times = [t for t, _ in steps[name]]
        ratios = [median([t / c for t, c in zip(times, floor) if c > 0]) for floor in floors]
        out[name] = (median(times), median([kb for _, kb in steps[name]]), *ratios)
    return out
