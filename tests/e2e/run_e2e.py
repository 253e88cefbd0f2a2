#!/usr/bin/env python3
"""End-to-end tests: real launchers under wine64.

    python3 tests/e2e/run_e2e.py [build/win64] [--only TEXT] [--keep-prefix] [-v]
    python3 tests/e2e/run_e2e.py --check-generator
    python3 tests/e2e/run_e2e.py build/win32 --wine32 [--scenarios auto|all|wow64] [--only TEXT]

Every scenario in tests/e2e/scenarios/*.toml becomes one run: a launcher is
linked with the scenario's configuration (or the product's quorvane.exe is
used), the surroundings are laid out (runtime homes with the javaw fixture,
files, directories, environment), the launcher is started under wine with an
exact command line, and its exit status, log, child processes, message box
and opened web page are compared with the expectations. README.md beside this
file describes the scenario format and the modules of harness/.

With --wine32 the launchers are those of the i686 build (build/win32), run by
wine's 32-bit loader in the same 64-bit prefix, so under WOW64 as on 64-bit
Windows, and the fixture programs the 64-bit ones of build/win64
(scripts/setup-wine32.sh prepares the machine). Packed launchers are then
packed onto quorvane-pack's built-in launcher, the bytes users get. The
scenarios: every one of scenarios/ and scenarios-wine32/ where i386 programs
run natively; where they run only through qemu (about a minute per start)
just those of scenarios-wine32/, which says so (--scenarios overrides).
A scenario marked only_build for the other build is listed as skipped.

Standard library only. Every wine call is bounded; the private wine prefix is
killed (wineserver -k) and removed at the end, also after a failure or Ctrl-C.
"""

import argparse
import signal
import sys
import time

from harness.common import REPO, HarnessError
from harness.resources import check_generator
from harness.runner import Harness, report_check
from harness.scenarios import SCENARIO_DIR, SCENARIO_DIR_WINE32, load_scenarios, scenario_id
from harness.wine import i386_emulated


def terminate(signum, frame):
    """A termination request unwinds like Ctrl-C, so the prefix is cleaned up."""
    raise KeyboardInterrupt()


def parse_args():
    parser = argparse.ArgumentParser(description="End-to-end tests of the launcher under wine64.")
    parser.add_argument("build", nargs="?", default=str(REPO / "build" / "win64"),
                        help="build directory of the win64 build (default build/win64)")
    parser.add_argument("--only", action="append", default=[],
                        help="run only scenarios whose 'file::name' contains this text (repeatable)")
    parser.add_argument("--keep-prefix", action="store_true", help="keep the wine prefix afterwards")
    parser.add_argument("--pack-tool", default=str(REPO / "build" / "pack" / "quorvane-pack"),
                        help="quorvane-pack for scenarios with launcher = 'packed' (default build/pack/quorvane-pack)")
    parser.add_argument("--check-generator", action="store_true",
                        help="only check the resource script generator with windres")
    parser.add_argument("--wine32", action="store_true",
                        help="run the i686 build's launchers under WOW64 (build/win32, the scenarios of "
                             "scenarios-wine32/; needs scripts/setup-wine32.sh)")
    parser.add_argument("--scenarios", choices=("auto", "all", "wow64"), default="auto",
                        help="with --wine32: every scenario (all), those of scenarios-wine32/ (wow64), or "
                             "all where i386 runs natively and wow64 where it is emulated (auto, the default)")
    parser.add_argument("--fixtures", help="directory of the fixture programs (default: the build's tests/e2e; "
                                           "with --wine32 build/win64/tests/e2e)")
    parser.add_argument("-v", "--verbose", action="store_true", help="show the log of failed scenarios")
    return parser.parse_args()


def scenario_set(args):
    """--wine32: which scenarios the i686 build runs, said in the output."""
    chosen = args.scenarios
    if chosen == "auto":
        chosen = "wow64" if i386_emulated() else "all"
        if chosen == "wow64":
            print("i386 programs run only through qemu here (about a minute per start): the i686 build runs "
                  "the WOW64 scenarios only; where i386 runs natively it runs every scenario", flush=True)
    return chosen


def main():
    args = parse_args()
    if args.check_generator:
        reasons = check_generator("x86_64-w64-mingw32-windres")
        report_check("generator", reasons)
        return 1 if reasons else 0

    started = time.monotonic()
    try:
        scenarios = load_scenarios(SCENARIO_DIR_WINE32) if args.wine32 else []
        if not args.wine32 or scenario_set(args) == "all":
            scenarios = load_scenarios(SCENARIO_DIR) + scenarios
    except HarnessError as err:
        print(f"error: {err}")
        return 2
    if args.only:
        scenarios = [s for s in scenarios if any(o in scenario_id(s) for o in args.only)]
    if not scenarios:
        print("no scenario to run")
        return 1

    harness = Harness(args)
    signal.signal(signal.SIGTERM, terminate)
    passed = failed = skipped = 0
    try:
        harness.check_build()
        passed, failed = harness.check_resources()
        harness.setup()
        p, f, skipped = harness.run_all(scenarios)
        passed, failed = passed + p, failed + f
    except HarnessError as err:
        print(f"error: {err}")
        failed += 1
    except KeyboardInterrupt:
        print("interrupted")
        failed += 1
    finally:
        harness.teardown()
    left = harness.leftovers()
    if left:
        print("FAIL harness::cleanup: still running: " + "; ".join(left))
        failed += 1
    print(f"total {time.monotonic() - started:.1f} s")
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped (for the other build only)"
                                                 if skipped else ""))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
