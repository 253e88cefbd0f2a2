#!/usr/bin/env python3
"""Time to the first window of a Swing application, on this machine's JVM,
with and without the class-data archive the launcher's class_data_cache
gives it.

    python3 tests/bench/window_bench.py [--runs 15] [--classes 1000]

Two generated applications, each packed into one jar named app.exe (the
launcher's executable is the application's class path): a hello window, and
one that loads --classes generated classes before it shows its window.
Each is timed from the start of `java` to the line the application prints
when its window is open (WindowListener.windowOpened), on an Xvfb display:
`java -cp app.exe Main` plainly, against the options the launcher gives a
Java 13 to 18 runtime once the archive exists (-XX:SharedArchiveFile and
-Xlog:cds=off,cds+dynamic=off; the first start, with -XX:ArchiveClassesAtExit,
writes it before the rounds). Medians of interleaved rounds, and the median
of the per-round ratios. Without wine: the launcher's own part of a start
under wine is launch_bench.py's (the probe cache's second start against
its floors). Nothing fails on a time."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from stats import median, ms, table

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from harness.display import Xserver  # noqa: E402

OPENED = b"window opened"

HELLO = """import javax.swing.*;
import java.awt.event.*;
public class Main {
  public static void main(String[] args) throws Exception {
    %(load)s
    SwingUtilities.invokeLater(() -> {
      JFrame frame = new JFrame("Hello");
      frame.add(new JLabel("Hello from Quorvane"));
      frame.addWindowListener(new WindowAdapter() {
        public void windowOpened(WindowEvent e) {
          System.out.println("window opened");
          System.out.flush();
          System.exit(0);
        }
      });
      frame.pack();
      frame.setVisible(true);
    });
  }
}
"""


def generated_classes(count):
    """count small classes, each with a few methods and a field, and the
    call that loads and links them all (as an application's start does)."""
    sources = {}
    for n in range(count):
        sources[f"gen/C{n}.java"] = (
            f"package gen;\npublic class C{n} {{\n  private int v = {n};\n"
            f"  public int value() {{ return v * 3 + {n % 7}; }}\n"
            f"  public String name() {{ return \"C{n}:\" + value(); }}\n"
            f"  public static int touch() {{ return new C{n}().value(); }}\n}}\n")
    calls = "\n".join(f"    sum += gen.C{n}.touch();" for n in range(count))
    sources["gen/All.java"] = f"package gen;\npublic class All {{\n  public static int load() {{\n    int sum = 0;\n{calls}\n    return sum;\n  }}\n}}\n"
    return sources


def build_app(folder, classes):
    """Writes, compiles and jars the application into folder/app.exe."""
    src = folder / "src"
    sources = {"Main.java": HELLO % {"load": "gen.All.load();" if classes else ""}}
    if classes:
        sources.update(generated_classes(classes))
    for name, text in sources.items():
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_text(text)
    out = folder / "classes"
    subprocess.run(["javac", "-d", str(out), *[str(src / n) for n in sources]], check=True)
    subprocess.run(["jar", "cf", str(folder / "app.exe"), "-C", str(out), "."], check=True)
    return folder / "app.exe"


def window_seconds(command, env):
    """From the start to the application's "window opened" line."""
    started = time.perf_counter()
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env) as process:
        line = process.stdout.readline()
        took = time.perf_counter() - started
        rest, errors = process.communicate(timeout=60)
    if not line.startswith(OPENED) or rest.strip():
        sys.exit(f"window_bench: {' '.join(command)}: {line!r} {rest[-300:]!r} {errors[-300:]!r}")
    return took


def bench_app(name, exe, runs, env):
    archive = exe.parent / "app.jsa"
    plain = ["java", "-cp", str(exe), "Main"]
    first = ["java", f"-XX:ArchiveClassesAtExit={archive}", "-Xlog:cds=off,cds+dynamic=off", "-cp", str(exe), "Main"]
    cached = ["java", f"-XX:SharedArchiveFile={archive}", "-Xlog:cds=off,cds+dynamic=off", "-cp", str(exe), "Main"]
    first_time = window_seconds(first, env)
    if not archive.is_file():
        sys.exit("window_bench: the VM wrote no archive")
    without, with_archive = [], []
    for _ in range(runs):
        without.append(window_seconds(plain, env))
        with_archive.append(window_seconds(cached, env))
    ratios = [c / p for p, c in zip(without, with_archive)]
    return [name, ms(median(without)), ms(first_time), ms(median(with_archive)), f"{median(ratios):.2f}",
            f"{archive.stat().st_size / 1e6:.1f}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--classes", type=int, default=1000)
    args = parser.parse_args()
    version = subprocess.run(["java", "-version"], capture_output=True, text=True).stderr.splitlines()[0]
    feature = re.search(r'version "(\d+)', version)
    if not feature or not 13 <= int(feature.group(1)) <= 18:
        sys.exit(f"window_bench: {version}: the options measured are those for Java 13 to 18")
    xserver = Xserver(lifetime=3600)
    env = dict(os.environ, DISPLAY=xserver.start())
    rows = []
    try:
        with tempfile.TemporaryDirectory(prefix="qvn-window-") as root:
            for name, classes in (("hello window", 0), (f"{args.classes} classes, then the window", args.classes)):
                folder = Path(root) / str(classes)
                folder.mkdir()
                rows.append(bench_app(name, build_app(folder, classes), args.runs, env))
    finally:
        xserver.stop()
    print(f"Time to the first window on {version} (ms; plain and archive: medians of {args.runs} interleaved")
    print("rounds; ratio: median of per-round ratios archive/plain; first: the start that writes the archive)")
    print()
    for line in table(["application", "plain", "first", "archive", "ratio", "archive MB"], rows, text_columns=1):
        print(line)


if __name__ == "__main__":
    main()
