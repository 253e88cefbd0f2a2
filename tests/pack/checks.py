"""The small runner that the tool's outside checks share: each check returns
the reasons it failed (none: it passed), one line is printed per check, and
the counts decide the exit status."""

import shutil
import struct
import subprocess


class CheckRunner:
    def __init__(self, prefix):
        self.prefix = prefix
        self.passed = 0
        self.failed = 0

    def run(self, name, check):
        try:
            reasons = check()
        except (subprocess.SubprocessError, OSError, ValueError, struct.error) as err:
            reasons = [f"error: {err}"]
        if reasons:
            self.failed += 1
            print(f"FAIL {self.prefix}::{name}: " + " | ".join(reasons), flush=True)
        else:
            self.passed += 1
            print(f"PASS {self.prefix}::{name}", flush=True)

    def summary(self):
        """Prints the counts; the exit status."""
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 else 1


def work_directory(build, name, needed, hint):
    """A fresh build/<name> for a run's files, or None (with the failure
    printed) when one of the needed files is missing."""
    for path in needed:
        if not path.exists():
            print(f"missing {path}: {hint}")
            print("0 passed, 1 failed")
            return None
    work = build / name
    if work.exists():
        shutil.rmtree(work)
    work.mkdir()
    return work
