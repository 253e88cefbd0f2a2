#!/usr/bin/env python3
"""Start-up with a class-data archive kept per user, on this machine's JVM.

    python3 tests/bench/cds_bench.py [--runs 20] [--jar build/example/showargs.jar]

Times from the start of `java` to the example's first line of output, with
the JDK's own archive only (the default since Java 12) and with an archive of
the application's classes: on Java 19 and later the one that
-XX:+AutoCreateSharedArchive keeps up to date by itself; on 13 to 18 the one
-XX:ArchiveClassesAtExit writes once, which -XX:SharedArchiveFile then maps
(docs/pack.md, "A faster start: a class-data archive per user"). Medians
over interleaved rounds. Nothing fails on a time."""

import argparse
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from stats import median, ms, table

REPO = Path(__file__).resolve().parents[2]
MAIN = "com.quorvane.example.ShowArgs"


def java_feature():
    text = subprocess.run(["java", "-version"], capture_output=True, text=True).stderr
    found = re.search(r'version "(\d+)(?:\.(\d+))?', text)
    if not found:
        sys.exit(f"cds_bench: no java version in: {text!r}")
    major = int(found.group(1))
    return int(found.group(2)) if major == 1 else major, text.splitlines()[0]


def first_line_seconds(command):
    """From the start to the first line on standard output; then to the end."""
    started = time.perf_counter()
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
        line = process.stdout.readline()
        first = time.perf_counter() - started
        rest, errors = process.communicate()
    if process.returncode != 0 or not line.startswith(b"main: "):
        sys.exit(f"cds_bench: {' '.join(command)} failed: {line!r} {errors[-300:]!r}")
    return first


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--jar", type=Path, default=REPO / "build" / "example" / "showargs.jar")
    args = parser.parse_args()
    if not args.jar.is_file():
        sys.exit(f"cds_bench: {args.jar} is missing: build the example first (scripts/build.sh)")
    feature, version = java_feature()
    if feature < 13:
        sys.exit(f"cds_bench: {version}: an archive of the application's classes needs Java 13 or later")
    plain = ["java", "-cp", str(args.jar), MAIN]
    with tempfile.TemporaryDirectory() as folder:
        archive = Path(folder) / "app.jsa"
        if feature >= 19:
            kept = ["java", "-XX:+AutoCreateSharedArchive", f"-XX:SharedArchiveFile={archive}", "-cp", str(args.jar),
                    MAIN]
            name = "-XX:+AutoCreateSharedArchive (kept by the VM)"
            first_line_seconds(kept)  # the first start writes the archive
        else:
            subprocess.run(["java", f"-XX:ArchiveClassesAtExit={archive}", "-cp", str(args.jar), MAIN],
                           check=True, capture_output=True)
            kept = ["java", f"-XX:SharedArchiveFile={archive}", "-cp", str(args.jar), MAIN]
            name = "-XX:SharedArchiveFile (written once by ArchiveClassesAtExit)"
        if not archive.is_file():
            sys.exit("cds_bench: the VM wrote no archive")
        without, with_archive = [], []
        for _ in range(args.runs):
            without.append(first_line_seconds(plain))
            with_archive.append(first_line_seconds(kept))
        size = archive.stat().st_size
    rows = [["the JDK's archive only", ms(median(without)), ms(min(without))],
            [name, ms(median(with_archive)), ms(min(with_archive))]]
    print(f"{version}; {args.runs} interleaved rounds; the application's archive: {size / 1048576:.1f} MB")
    print("\n".join(table(["start-up to the example's first line", "median ms", "best ms"], rows)))
    print(f"cds: {ms(median(without))} ms without, {ms(median(with_archive))} ms with the application's archive "
          f"({median(with_archive) / median(without) * 100:.0f} %)")


if __name__ == "__main__":
    main()
