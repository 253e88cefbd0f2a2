"""A scenario's surroundings: its directories and files, the runtime homes
with the javaw fixture (the java fixture for a console launcher) or the relay
to this machine's Java VM, and the registry entries it adds for its run."""

import os
import shutil
import time
from pathlib import Path

from .common import E2E, HarnessError, encode, windows_path
from .jvm import make_relay_home
from .wine import WINE

VERSION_DIR = E2E / "fixtures" / "java-version"
# The fixture.ini settings that are numbers, and those that are texts.
FIXTURE_NUMBERS = ("exit_delay_ms", "window_delay_ms", "window_seconds", "version_delay_ms", "version_repeat",
                   "window_x", "window_y", "stdin_to_stdout", "stdin_record")
FIXTURE_TEXTS = ("window_title", "window_rgb", "stdout_text", "stderr_text")


def lay_out(run):
    """Creates the scenario directory afresh with everything the scenario
    puts around the launcher."""
    s = run.s
    if run.root.exists():
        shutil.rmtree(run.root)
    run.exe.parent.mkdir(parents=True)
    for r in s.get("runtime", []):
        home = Path(r["home"])
        run.homes[r["home"]] = home if home.is_absolute() else run.root / home
    for d in s.get("dirs", []):
        (run.root / d).mkdir(parents=True, exist_ok=True)
    for name, content in s.get("files", {}).items():
        if content is False:
            continue
        f = run.root / name
        f.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, dict):
            # { text = "...", saved_as = "utf-8-sig" }: a file as an editor
            # saves it, in a Python codec's encoding.
            if set(content) != {"text", "saved_as"}:
                raise HarnessError(f"{run.id}: files.{name}: a table needs 'text' and 'saved_as'")
            f.write_bytes(run.expand(content["text"], f"files.{name}").encode(content["saved_as"]))
            continue
        f.write_bytes(run.expand_bytes(content, f"files.{name}"))
    for i, g in enumerate(s.get("generated_files", [])):
        generate_file(run, g, f"generated_files[{i}]")
    if "many_files" in s:
        m = s["many_files"]
        directory = run.root / m["dir"]
        directory.mkdir(parents=True, exist_ok=True)
        for n in range(m["count"]):
            (directory / f"{m.get('prefix', 'file-')}{n:05d}{m.get('suffix', '')}").write_bytes(b"")
    for i, r in enumerate(s.get("runtime", [])):
        make_runtime(run, i, r)


def generate_file(run, g, where):
    """A large file made by the harness: "options" lines of VM options,
    or "binary" bytes from a fixed pseudo-random sequence."""
    size = int(g["size"])
    if g.get("kind", "options") == "options":
        line = b"-Dquorvane.filler=0123456789abcdefghij # a comment\r\n"
        data = (line * (size // len(line) + 1))[:size]
    elif g["kind"] == "binary":
        state, out = 12345, bytearray()
        while len(out) < size:
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            out.append(state >> 16 & 0xFF)
        data = bytes(out)
    else:
        raise HarnessError(f"{run.id}: {where}: kind is 'options' or 'binary'")
    f = run.root / g["path"]
    f.parent.mkdir(parents=True, exist_ok=True)
    f.write_bytes(data)


def make_runtime(run, index, r):
    """A runtime home: the fixture as bin\\javaw.exe (and javac.exe), for a
    console launcher the console fixture as bin\\java.exe instead (java and
    javaw override either), its version text and its fixture.ini; or, with
    jvm = true, the relay to the real VM. Its records go to
    records/runtime-<index>."""
    bin_dir = run.homes[r["home"]] / "bin"
    bin_dir.mkdir(parents=True, exist_ok=True)
    records = run.root / "records" / f"runtime-{index}"
    records.mkdir(parents=True)
    run.record_dirs.append(records)
    if r.get("jvm"):
        make_relay_home(run, bin_dir, records)
        return
    console = bool(run.s.get("console"))
    if r.get("javaw", not console):
        shutil.copy(run.h.fixture, bin_dir / "javaw.exe")
    if r.get("java", console):
        shutil.copy(run.h.console_fixture, bin_dir / "java.exe")
    if r.get("javac", False):
        shutil.copy(run.h.fixture, bin_dir / "javac.exe")
    text = version_text(run, r)
    ini = [f"record_dir={windows_path(records)}",
           f"version_stream={r.get('version_stream', 'stderr')}",
           f"version_exit_code={r.get('version_exit_code', 0)}"]
    if text is not None:
        # What a runtime prints on Windows: CR LF line ends.
        (bin_dir / "version.txt").write_bytes(
            encode(text, "version text").replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        ini.append("version_output=version.txt")
    if "exit_codes" in r:
        ini.append("exit_codes=" + ",".join(str(c) for c in r["exit_codes"]))
    ini += [f"{key}={int(r[key])}" for key in FIXTURE_NUMBERS if key in r]
    ini += [f"{key}={r[key]}" for key in FIXTURE_TEXTS if key in r]
    (bin_dir / "fixture.ini").write_bytes(encode("\r\n".join(ini) + "\r\n", "fixture.ini"))


def replace_runtime(run, r):
    """Lays a runtime home out anew between two starts, as an update does:
    its programs copied again (so their last-write time is now), its version
    text and fixture.ini rewritten; its records go to a folder of their own."""
    replaced = {key: value for key, value in r.items() if key != "before_run"}
    make_runtime(run, len(run.s["runtime"]), replaced)


def touch_files(run, paths):
    """Gives files a later last-write time between two starts, as a new
    build of them has: a minute after their own, so that it differs at the
    resolution of every file system."""
    for name in paths:
        path = run.root / name
        if not path.is_file():
            raise HarnessError(f"{run.id}: touched_files: no file {name}")
        stamp = path.stat().st_mtime + 60
        os.utime(path, (stamp, stamp))


def version_text(run, r):
    """What the runtime prints for -version: its own text, a sample of
    fixtures/java-version/, or nothing."""
    if "version_text" in r:
        return r["version_text"]
    if "version" in r:
        sample = VERSION_DIR / f"{r['version']}.txt"
        if not sample.exists():
            raise HarnessError(f"{run.id}: no version sample {sample.name}")
        return sample.read_text(encoding="utf-8")
    return None


def apply_registry(run):
    """Adds the scenario's registry keys and values with wine's reg tool,
    in the view each names; clear_registry removes them afterwards."""
    for i, entry in enumerate(run.s.get("registry", [])):
        key = run.expand(entry["key"], f"registry[{i}].key")
        view = entry.get("view", 64)
        argv = [WINE, "reg", "add", key]
        if "value" in entry:
            argv += ["/ve"] if entry["value"] == "" else ["/v", entry["value"]]
        if "data" in entry:
            argv += ["/t", entry.get("type", "REG_SZ"), "/d", run.expand(entry["data"], f"registry[{i}].data")]
        argv += ["/f", f"/reg:{view}"]
        run.registry_tops.add(("\\".join(key.split("\\")[:3]), view))
        # reg add with /f is idempotent; on a loaded machine wine's start of
        # reg.exe fails now and then (exit 1, no output): once more, then a
        # failure is the scenario's.
        if run.h.wine.call(argv, timeout=60, check=False).returncode != 0:
            time.sleep(1)
            run.h.wine.call(argv, timeout=60)


def clear_registry(run):
    for top, view in sorted(run.registry_tops):
        run.h.wine.call([WINE, "reg", "delete", top, "/f", f"/reg:{view}"], timeout=60, check=False)
    run.registry_tops.clear()
