"""The expectations of a scenario, checked after its run: exit statuses, the
log, the children's command lines, directories and environments, the message
box, the page opened, the launcher's standard output and error, files it
wrote, and what the example application printed under java."""

import os
import re
import subprocess

from .common import CODEPAGE, LOG_NAME, UTF8, HarnessError, encode
from .display import WindowProbe
from .jvm import jvm_argv, unix_path
from .print_command import check_print_command
from .records import all_records

LOG_KEYS = ("log_start", "log", "log_end", "log_absent", "log_count")


# ---- the log: lines end with \r\n, compared as Windows-1252 bytes

def log_lines(log):
    if log is None:
        return None
    lines = log.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def raw_log_value(log, label):
    """The bytes after the first line that starts with label (and its tabs)."""
    for line in log_lines(log) or []:
        if line.startswith(label):
            return line[len(label):].lstrip(b"\t")
    return None


def log_value(log, label, codepage=CODEPAGE):
    """${log:<label>}: the value of the first line "<label>:\\t<value>"."""
    prefix = encode(label + ":", "log label")
    for line in log_lines(log) or []:
        if line.startswith(prefix):
            return line[len(prefix):].lstrip(b"\t").decode(codepage, errors="replace")
    raise HarnessError(f"no log line {label!r} to take a value from")


def matcher(run, item, where):
    """An expected line: a string (exact), {re = ...} (whole line) or {prefix = ...}."""
    if isinstance(item, str):
        want = run.expand_bytes(item, where, log_allowed=True)
        return want, lambda line: line == want
    if isinstance(item, dict) and set(item) == {"re"}:
        rx = re.compile(run.expand_bytes(item["re"], where), re.S)
        return item["re"], lambda line: rx.fullmatch(line) is not None
    if isinstance(item, dict) and set(item) == {"prefix"}:
        want = run.expand_bytes(item["prefix"], where)
        return item["prefix"], lambda line: line.startswith(want)
    raise HarnessError(f"{run.id}: {where}: a line is a string, {{re=...}} or {{prefix=...}}")


# ---- all expectations

def check(run):
    """Appends to run.reasons what differs from the scenario's expectations."""
    e = run.s.get("expect", {})
    fail = run.reasons.append
    if "status" in e and run.status is not None and run.status != (e["status"] & 0xFFFFFFFF):
        fail(f"exit status {run.status}, expected {e['status'] & 0xFFFFFFFF}")
    log_path = run.exe.parent / LOG_NAME
    if log_path.is_file():
        run.log = log_path.read_bytes()
    if "log_file" in e and e["log_file"] != (run.log is not None):
        fail("a log file was written" if run.log is not None else "no log file was written")
    wants_log = any(k in e for k in LOG_KEYS)
    if wants_log and run.log is None:
        fail("no log file to check")
    elif wants_log:
        check_log(run, e)
    check_children(run, e)
    if e.get("print_command"):
        check_print_command(run)
    if "second_status" in e and run.second_status != (e["second_status"] & 0xFFFFFFFF):
        fail(f"second start: exit status {run.second_status}, expected {e['second_status'] & 0xFFFFFFFF}")
    if "foreground" in e and run.foreground != run.expand(e["foreground"], "foreground"):
        fail(f"foreground window after the second start: {run.foreground!r}, "
             f"expected {run.expand(e['foreground'], 'foreground')!r}")
    if "message_box" in e:
        check_box(run, e["message_box"])
    check_output(run, e)
    if "jvm_output" in e:
        check_jvm(run, e["jvm_output"])
    if "written_lines" in e:
        check_written_lines(run, e["written_lines"])
    if e.get("icons"):
        check_icons(run, e["icons"])
    if "url" in e:
        urls = [u for u in run.h.browser_log.read_bytes().decode(errors="replace").split("\n") if u]
        want = [] if e["url"] is False else [run.expand(e["url"], "url")]
        if urls != want:
            fail(f"web pages opened: {urls}, expected {want}")


def check_log(run, e):
    fail = run.reasons.append
    lines = log_lines(run.log)
    if "log_start" in e:
        want = run.expand_bytes(e["log_start"], "log_start")
        if not run.log.startswith(want):
            fail(f"log starts with {run.log[:len(want) + 20]!r}, expected {want!r}")
    position = 0
    for item in e.get("log", []):
        text, match = matcher(run, item, "log")
        while position < len(lines) and not match(lines[position]):
            position += 1
        if position == len(lines):
            fail(f"log line missing (or out of order): {text!r}")
            break
        position += 1
    if "log_end" in e:
        tail = lines[-len(e["log_end"]):] if e["log_end"] else []
        for i, item in enumerate(e["log_end"]):
            text, match = matcher(run, item, "log_end")
            if i >= len(tail) or not match(tail[i]):
                fail(f"log does not end with the expected lines: {text!r} vs "
                     f"{tail[i] if i < len(tail) else None!r}")
                break
    for item, count in e.get("log_count", {}).items():
        text, match = matcher(run, item, "log_count")
        hits = sum(1 for line in lines if match(line))
        if hits != count:
            fail(f"log has {hits} lines {text!r}, expected {count}")
    for item in e.get("log_absent", []):
        text, match = matcher(run, item, "log_absent")
        hits = [line for line in lines if match(line)]
        if hits:
            fail(f"log has a line it should not have: {hits[0]!r}")


def check_children(run, e):
    fail = run.reasons.append
    starts = all_records(run.record_dirs, "start", run.codepage == UTF8)
    probes = all_records(run.record_dirs, "probe", run.codepage == UTF8)
    if "child_starts" in e and len(starts) != e["child_starts"]:
        fail(f"{len(starts)} child starts, expected {e['child_starts']}")
    if "probes" in e and len(probes) != e["probes"]:
        fail(f"{len(probes)} runtime probes, expected {e['probes']}")
    if not starts:
        if any(k in e for k in ("child_cmdline", "child_cwd", "child_env")):
            fail("no child was started")
        return
    first = starts[0]
    if e.get("child_matches_log"):
        # Byte for byte, for arguments that are no text of any code page.
        path, args = raw_log_value(run.log, b"Launcher:"), raw_log_value(run.log, b"Launcher args:")
        want = b'"' + path + b'" ' + args if path is not None and args is not None else None
        if first["cmdline"] != want:
            fail(f"child command line is not the logged one: {first['cmdline'][:200]!r} vs {str(want)[:200]}")
    if "child_cmdline" in e:
        wanted = e["child_cmdline"] if isinstance(e["child_cmdline"], list) else [e["child_cmdline"]]
        for i, text in enumerate(wanted):
            want = run.expand_bytes(text, "child_cmdline", log_allowed=True)
            got = starts[i]["cmdline"] if i < len(starts) else None
            if got != want:
                fail(f"child command line {i + 1}: {got!r}, expected {want!r}")
    if "child_cwd" in e:
        want = run.expand_bytes(e["child_cwd"], "child_cwd")
        if first["cwd"] != want:
            fail(f"child directory {first['cwd']!r}, expected {want!r}")
    if "child_env_wide" in e:
        # The variables as the child's wide calls see them, whatever the
        # launcher's code page: what reached it exactly.
        wide = all_records(run.record_dirs, "start", True)[0]
        for name, value in e["child_env_wide"].items():
            got = wide["env"].get(name.upper().encode(UTF8))
            want = run.expand(value, f"child_env_wide.{name}").encode(UTF8)
            if got != want:
                fail(f"child variable {name} (wide): {got!r}, expected {want!r}")
    for name, value in e.get("child_env", {}).items():
        got = first["env"].get(encode(name, "variable name", run.codepage).upper())
        want = None if value is False else run.expand_bytes(value, f"child_env.{name}")
        if got != want:
            fail(f"child variable {name}: {got!r}, expected {want!r}")


# ---- standard output and error, files written: exact bytes

def first_difference(got, want):
    """Where two byte strings part, said for a person."""
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    return (f"{len(got)} bytes, expected {len(want)}; they differ from byte {at}: "
            f"{got[at:at + 40]!r} vs {want[at:at + 40]!r}")


def compare_text(run, what, got, want):
    """want: the exact text, or a list of its lines (each a string, {re} or
    {prefix}), CR LF after every one."""
    if got is None:
        run.reasons.append(f"{what} was not captured")
        return
    if isinstance(want, str):
        expected = run.expand_bytes(want, what, log_allowed=True)
        if got != expected:
            run.reasons.append(f"{what}: " + first_difference(got, expected))
        return
    lines = got.split(b"\r\n")
    if lines[-1] != b"":
        run.reasons.append(f"{what} does not end with a line end: {got[-60:]!r}")
        return
    lines.pop()
    if len(lines) != len(want):
        run.reasons.append(f"{what} has {len(lines)} lines, expected {len(want)}: {got[:300]!r}")
        return
    for line, item in zip(lines, want):
        text, match = matcher(run, item, what)
        if not match(line):
            run.reasons.append(f"{what} line {line!r}, expected {text!r}")


def check_output(run, e):
    if "stdout" in e:
        compare_text(run, "stdout", run.stdout, e["stdout"])
    if "stderr" in e:
        compare_text(run, "stderr", run.stderr, e["stderr"])
    if "stdout_file" in e:
        want = (run.root / e["stdout_file"]).read_bytes()
        if run.stdout is None:
            run.reasons.append("stdout was not captured")
        elif run.stdout != want:
            run.reasons.append(f"stdout is not {e['stdout_file']}: " + first_difference(run.stdout, want))
    for name, text in e.get("written_files", {}).items():
        path = run.root / name
        want = run.expand_bytes(text, f"written_files.{name}")
        if not path.is_file():
            run.reasons.append(f"no file {name} was written")
        elif path.read_bytes() != want:
            run.reasons.append(f"{name}: " + first_difference(path.read_bytes(), want))


def check_jvm(run, want):
    """Runs the child's recorded command line with this machine's real java
    and checks what the example application printed."""
    starts = all_records(run.record_dirs, "start", run.codepage == UTF8)
    if not starts:
        run.reasons.append("no child command line to run with java")
        return
    prefix = run.h.wine.prefix
    argv = jvm_argv(starts[0]["cmdline"].decode(run.codepage), prefix)
    cwd = unix_path(starts[0]["cwd"].decode(run.codepage), prefix)
    (run.root / "jvm-command.txt").write_text(" ".join(argv) + "\n" + cwd + "\n")
    try:
        # java decodes its arguments and encodes its output in the locale's
        # code page: UTF-8 for a UTF-8 scenario, whatever the caller's locale.
        env = dict(os.environ, LC_ALL="C.UTF-8") if run.codepage == UTF8 else None
        # The application reads what the launcher was given as standard
        # input (a console scenario's stdin or stdin_file), else nothing.
        stdin = run.root / "stdin.bin" if "stdin" in run.s else (
            run.root / run.s["stdin_file"] if "stdin_file" in run.s else None)
        with open(stdin or os.devnull, "rb") as given:
            done = subprocess.run(argv, cwd=cwd, env=env, stdin=given, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as err:
        run.reasons.append(f"java did not run: {err}")
        return
    output = done.stdout.decode("utf-8", errors="replace")
    (run.root / "jvm-output.txt").write_text(output)
    if done.returncode != 0:
        run.reasons.append(f"java ended with {done.returncode}: {output.strip()[-300:]!r}")
        return
    check_lines_in_order(run, "java output", output.splitlines(), want)


def check_lines_in_order(run, what, lines, want):
    """Each wanted line (exact, after its placeholders) appears, in this
    order; other lines may come between."""
    position = 0
    for text in want:
        expected = run.expand(text, what)
        while position < len(lines) and lines[position] != expected:
            position += 1
        if position == len(lines):
            run.reasons.append(f"{what} line missing (or out of order): {expected!r}")
            return
        position += 1


def check_written_lines(run, files):
    """Files that the application wrote (UTF-8, any line end): each holds
    these lines in this order."""
    for name, want in files.items():
        path = run.root / name
        if not path.is_file():
            run.reasons.append(f"no file {name} was written")
            continue
        check_lines_in_order(run, name, path.read_text(encoding="utf-8", errors="replace").splitlines(), want)


def check_icons(run, sizes):
    """Each icon size decodes to an image of that size: transparent in the
    corner, the opaque blue tile near the top edge's middle."""
    found = WindowProbe(run.h.wine, run.h.window_probe).icons(run.exe, run.root / "icons.txt")
    for size in sizes:
        image = found.get(size)
        if image is None:
            run.reasons.append(f"icon {size} px: not decoded")
            continue
        width, height, corner, centre = image
        red, blue = (centre >> 16) & 0xFF, centre & 0xFF
        if (width, height) != (size, size) or corner >> 24 != 0 or centre >> 24 != 0xFF or blue <= red:
            run.reasons.append(f"icon {size} px: {width}x{height}, corner {corner:08x}, "
                               f"top middle {centre:08x}")


def check_box(run, want):
    if run.box is None:
        run.reasons.append("the window probe found no message box")
        return
    for key in ("title", "text"):
        if key in want:
            expected = run.expand_bytes(want[key], f"message_box.{key}")
            got = run.box.get(key, [b""])[0]
            if got != expected:
                run.reasons.append(f"message box {key} {got!r}, expected {expected!r}")
    if "icon" in want:
        got = run.box.get("icon", [b""])[0] == b"yes"
        if got != want["icon"]:
            run.reasons.append(f"message box icon {'shown' if got else 'missing'}, expected {'one' if want['icon'] else 'none'}")
    if "buttons" in want:
        got = [b.decode(CODEPAGE) for b in run.box.get("button", [])]
        if got != want["buttons"]:
            run.reasons.append(f"message box buttons {got}, expected {want['buttons']}")
