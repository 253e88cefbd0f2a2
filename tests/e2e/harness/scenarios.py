"""Scenario files: loading, the defaults merged into each scenario, the
validation of their keys, and the ${...} placeholders of their values."""

import re
import tomllib

from .common import CODEPAGE, E2E, REPO, HarnessError, encode, windows_path

SCENARIO_DIR = E2E / "scenarios"
# --wine32: the i686 launchers under WOW64.
SCENARIO_DIR_WINE32 = E2E / "scenarios-wine32"

SCENARIO_KEYS = {"name", "description", "launcher", "exe", "config", "env", "files", "dirs",
                 "runtime", "registry", "args", "cmdline", "cwd", "display", "timeout", "runs", "expect",
                 "append_example", "splash", "screens", "second_start", "pack", "pack_jar", "repack", "sign",
                 "generated_files", "many_files", "exe_path_length", "only_build", "encoding",
                 "console", "stdin", "stdin_file", "shell", "mutex_held", "job_encoding", "replaced_runtime",
                 "touched_files"}
GENERATED_FILE_KEYS = {"path", "size", "kind"}
MANY_FILES_KEYS = {"dir", "count", "prefix", "suffix"}
SPLASH_KEYS = {"width", "height"}
SCREEN_KEYS = {"name", "after", "window", "delay_ms", "splash", "pixels", "within_ms", "for_ms"}
PIXEL_KEYS = {"x", "y", "rgb"}
SECOND_START_KEYS = {"after", "window", "delay_ms", "decoy", "args", "more_args"}
# Moments that a screenshot or the second start waits for: the launcher's
# start, the first child's start record, the application's window (visible),
# the message box, the end of the (first) launcher, the end of the second start.
EVENTS = {"start", "child", "window", "box", "exit", "decoy", "second"}
REGISTRY_KEYS = {"key", "value", "data", "type", "view"}
RUNTIME_KEYS = {"home", "version", "version_text", "version_stream", "version_exit_code", "version_delay_ms",
                "version_repeat", "javac",
                "javaw", "exit_codes", "exit_delay_ms", "window_title", "window_delay_ms",
                "window_seconds", "window_x", "window_y", "window_rgb", "java", "stdout_text", "stderr_text",
                "stdin_to_stdout", "stdin_record", "jvm"}
# A runtime home backed by the real VM takes none of the fixture's settings.
JVM_RUNTIME_KEYS = {"home", "jvm"}
EXPECT_KEYS = {"status", "log_file", "log_start", "log", "log_end", "log_absent", "log_count", "child_starts",
               "child_cmdline", "child_cwd", "child_env", "child_env_wide", "probes", "message_box", "url", "jvm_output",
               "child_running", "second_status", "foreground", "child_matches_log", "icons", "print_command",
               "stdout", "stdout_file", "stderr", "written_files", "written_lines"}
MERGED_TABLES = {"config", "env", "files", "expect"}
# only_build = { name = "x86-64" | "i686", reason = "..." }: a scenario that
# makes sense for one build only; the other build names it as skipped.
BUILDS = ("x86-64", "i686")
NAME = re.compile(r"[a-z0-9][a-z0-9-]*")


def scenario_id(s):
    return f"{s['group']}::{s['name']}"


def setting_ids(header=REPO / "src" / "config" / "config_table.h"):
    """The configuration's IDs by the names the launcher's table gives them
    (CFG_MAIN_CLASS = 15, MSG_STARTUP_FAILED = 101, ...)."""
    text = header.read_text(encoding="utf-8")
    return {name: int(number) for name, number in re.findall(r"^\s*((?:CFG|MSG)_\w+) = (\d+),?", text, re.M)}


SETTING_IDS = setting_ids()


def config_by_id(where, config):
    """A config table's keys as IDs: a number as it is, a name from the
    launcher's table as its ID."""
    out = {}
    for key, value in config.items():
        if key.isdigit():
            rid = int(key)
        elif key in SETTING_IDS:
            rid = SETTING_IDS[key]
        else:
            raise HarnessError(f"{where}: config key {key!r} is neither an ID nor a name of src/config/config_table.h")
        if rid in out:
            raise HarnessError(f"{where}: config ID {rid} is given twice")
        out[rid] = value
    return out


def merge(defaults, scenario):
    out = dict(defaults)
    for key, value in scenario.items():
        if key in MERGED_TABLES and isinstance(out.get(key), dict):
            out[key] = {**out[key], **value}
        else:
            out[key] = value
    return out


def load_scenarios(directory=SCENARIO_DIR):
    scenarios = []
    for path in sorted(directory.glob("*.toml")):
        with open(path, "rb") as f:
            try:
                data = tomllib.load(f)
            except tomllib.TOMLDecodeError as err:
                raise HarnessError(f"{path.name}: {err}") from None
        unknown = set(data) - {"defaults", "scenario"}
        if unknown:
            raise HarnessError(f"{path.name}: unknown top-level keys {sorted(unknown)}")
        defaults = data.get("defaults", {})
        if "config" in defaults:
            defaults = {**defaults, "config": config_by_id(f"{path.name}::defaults", defaults["config"])}
        for raw in data.get("scenario", []):
            if "config" in raw:
                raw = {**raw, "config": config_by_id(f"{path.name}::{raw.get('name', '?')}", raw["config"])}
            s = merge(defaults, raw)
            s["group"] = path.stem
            validate(path.name, s)
            scenarios.append(s)
    names = [scenario_id(s) for s in scenarios]
    dupes = {n for n in names if names.count(n) > 1}
    if dupes:
        raise HarnessError(f"duplicate scenario names: {sorted(dupes)}")
    return scenarios


def is_interactive(s):
    """Whether the launcher runs in the background while the harness takes
    screenshots, starts it again or answers its message box."""
    return any(k in s for k in ("screens", "second_start")) or "message_box" in s.get("expect", {})


def validate(filename, s):
    where = f"{filename}::{s.get('name', '?')}"
    if not NAME.fullmatch(str(s.get("name", ""))):
        raise HarnessError(f"{where}: a scenario needs a name of a-z, 0-9 and '-'")
    for keys, table, what in ((SCENARIO_KEYS, s, "scenario"),
                              (EXPECT_KEYS, s.get("expect", {}), "expect")):
        unknown = set(table) - keys - {"group"}
        if unknown:
            raise HarnessError(f"{where}: unknown {what} keys {sorted(unknown)}")
    validate_surroundings(where, s)
    if s.get("launcher", "generated") not in ("generated", "product", "example", "packed"):
        raise HarnessError(f"{where}: launcher is 'generated', 'product', 'example' or 'packed'")
    if ("pack" in s and "pack_jar" in s) or (s.get("launcher") == "packed") != ("pack" in s or "pack_jar" in s) \
            or (("repack" in s or "sign" in s) and "pack" not in s):
        raise HarnessError(f"{where}: launcher = 'packed' goes with a pack configuration or pack_jar = true (and "
                           "repack and sign only with pack)")
    if s.get("launcher") in ("product", "example", "packed") and "config" in s:
        raise HarnessError(f"{where}: the {s['launcher']} launcher carries its own configuration")
    if "args" in s and "cmdline" in s:
        raise HarnessError(f"{where}: give either args or cmdline")
    if "message_box" in s.get("expect", {}) and (not s.get("display") or s.get("runs", 1) != 1):
        raise HarnessError(f"{where}: a message box needs display = true and a single run")
    validate_display_keys(where, s)
    validate_console_keys(where, s)
    if s.get("encoding", "windows-1252") not in ("windows-1252", "utf-8"):
        raise HarnessError(f"{where}: encoding is 'windows-1252' (the default) or 'utf-8'")
    only = s.get("only_build")
    if only is not None and (not isinstance(only, dict) or set(only) != {"name", "reason"}
                             or only["name"] not in BUILDS):
        raise HarnessError(f"{where}: only_build = {{ name = one of {list(BUILDS)}, reason = \"...\" }}")


def validate_console_keys(where, s):
    """Standard input, the captured output, and the start through a shell."""
    e = s.get("expect", {})
    if "stdin" in s and "stdin_file" in s:
        raise HarnessError(f"{where}: give either stdin or stdin_file")
    if s.get("console") and s.get("launcher") == "packed" and "console = true" not in s.get("pack", ""):
        raise HarnessError(f"{where}: a packed console launcher needs console = true in [application] of pack")
    if "shell" in s and any(k in s for k in ("args", "cmdline", "stdin", "stdin_file", "mutex_held", "runs")):
        raise HarnessError(f"{where}: a shell start gives its command, input and redirections itself")
    if "shell" in s and "PATH" in s.get("env", {}):
        raise HarnessError(f"{where}: a shell start takes wine's PATH from the prefix (WINEPATH adds to it)")
    if "shell" in s and is_interactive(s):
        raise HarnessError(f"{where}: a shell start runs headless to its end")
    if "stdout" in e and "stdout_file" in e:
        raise HarnessError(f"{where}: give either stdout or stdout_file")
    for key in ("stdout", "stderr"):
        if key in e and not isinstance(e[key], (str, list)):
            raise HarnessError(f"{where}: {key} is the exact text or a list of its lines")


def validate_surroundings(where, s):
    """The keys of the runtimes, the registry, the generated files and the configuration."""
    for r in s.get("runtime", []):
        unknown = set(r) - RUNTIME_KEYS
        if unknown or "home" not in r:
            raise HarnessError(f"{where}: runtime needs 'home'; unknown keys {sorted(unknown)}")
        if r.get("jvm") and set(r) - JVM_RUNTIME_KEYS:
            raise HarnessError(f"{where}: a runtime with jvm = true is the real VM; it takes no fixture settings "
                               f"{sorted(set(r) - JVM_RUNTIME_KEYS)}")
    if "replaced_runtime" in s:
        r = s["replaced_runtime"]
        homes = [h["home"] for h in s.get("runtime", [])]
        unknown = set(r) - RUNTIME_KEYS - {"before_run"} - JVM_RUNTIME_KEYS
        if unknown or r.get("home") not in homes or r.get("jvm") or \
                not 2 <= r.get("before_run", 0) <= s.get("runs", 1):
            raise HarnessError(f"{where}: replaced_runtime needs the 'home' of a fixture runtime and a 'before_run' "
                               f"from 2 to runs; unknown keys {sorted(unknown)}")
    if "touched_files" in s:
        t = s["touched_files"]
        if set(t) != {"before_run", "paths"} or not 2 <= t["before_run"] <= s.get("runs", 1):
            raise HarnessError(f"{where}: touched_files needs 'paths' and a 'before_run' from 2 to runs")
    for r in s.get("registry", []):
        unknown = set(r) - REGISTRY_KEYS
        if unknown or "key" not in r or r.get("view", 64) not in (32, 64):
            raise HarnessError(f"{where}: registry entries need 'key' and a view of 32 or 64; "
                               f"unknown keys {sorted(unknown)}")
    for g in s.get("generated_files", []):
        if set(g) - GENERATED_FILE_KEYS or "path" not in g or "size" not in g:
            raise HarnessError(f"{where}: generated_files entries need 'path' and 'size' (and 'kind')")
    if set(s.get("many_files", {})) - MANY_FILES_KEYS or ("many_files" in s and
                                                         not {"dir", "count"} <= set(s["many_files"])):
        raise HarnessError(f"{where}: many_files needs 'dir' and 'count' (and 'prefix', 'suffix')")


def events_of(step):
    """The moments a step waits for, in order ("after" is one or a list)."""
    after = step.get("after", "start")
    return [after] if isinstance(after, str) else list(after)


def step_phase(step):
    """When a screenshot is taken: before the second start (""), between its
    decoy and itself ("decoy"), or after it ("second")."""
    events = events_of(step)
    return "second" if "second" in events else "decoy" if "decoy" in events else ""


def validate_display_keys(where, s):
    """The keys of the splash, the screenshots and the second start."""
    e = s.get("expect", {})
    if is_interactive(s) and (not s.get("display") or s.get("runs", 1) != 1):
        raise HarnessError(f"{where}: screens, second_start and message_box need display = true and a single run")
    if s.get("splash") is not None and s.get("splash") is not False:
        sp = s["splash"]
        if not isinstance(sp, dict) or set(sp) != SPLASH_KEYS \
                or not all(isinstance(sp[k], int) and 1 <= sp[k] <= 2000 for k in sp):
            raise HarnessError(f"{where}: splash = {{ width = 1..2000, height = 1..2000 }}")
        if s.get("launcher", "generated") not in ("generated", "packed"):
            raise HarnessError(f"{where}: a splash bitmap goes only into a generated or packed launcher")
    steps = [(f"screens[{i}]", st, SCREEN_KEYS) for i, st in enumerate(s.get("screens", []))]
    if "second_start" in s:
        steps.append(("second_start", s["second_start"], SECOND_START_KEYS))
    names = set()
    for what, st, keys in steps:
        validate_step(f"{where}: {what}", what, st, keys, s)
        if what.startswith("screens"):
            if not NAME.fullmatch(str(st.get("name", ""))) or st["name"] in names:
                raise HarnessError(f"{where}: {what}: needs a unique name of a-z, 0-9 and '-'")
            names.add(st["name"])
            validate_screen(f"{where}: {what}", st, s)
    if ("second_status" in e or "foreground" in e) and "second_start" not in s:
        raise HarnessError(f"{where}: second_status and foreground need a second_start")
    if "child_running" in e and not isinstance(e["child_running"], bool):
        raise HarnessError(f"{where}: child_running is true or false")


def validate_step(where, what, st, keys, s):
    """The moments of a screenshot or of the second start."""
    unknown = set(st) - keys
    if unknown:
        raise HarnessError(f"{where}: unknown keys {sorted(unknown)}")
    events = events_of(st)
    titles = [r["window_title"] for r in s.get("runtime", []) if "window_title" in r]
    if not events or not set(events) <= EVENTS:
        raise HarnessError(f"{where}: after is one of {sorted(EVENTS)} or a list of them")
    if "window" in events and not (st.get("window") or titles):
        raise HarnessError(f"{where}: waits for a window but no runtime has a window_title")
    if "box" in events and "message_box" not in s.get("expect", {}):
        raise HarnessError(f"{where}: waits for the message box but none is expected")
    if "second" in events and (what == "second_start" or "second_start" not in s):
        raise HarnessError(f"{where}: waits for the second start, which is not configured")
    if "decoy" in events and (what == "second_start" or "decoy" not in s.get("second_start", {})):
        raise HarnessError(f"{where}: waits for the decoy, which is not configured")
    if "decoy" in events and "second" in events:
        raise HarnessError(f"{where}: waits for either the decoy or the second start")


def validate_screen(where, st, s):
    """What a screenshot must show."""
    if "splash" in st and (st["splash"] not in ("shown", "gone") or not s.get("splash")):
        raise HarnessError(f"{where}: splash is 'shown' or 'gone', with a splash configured")
    for px in st.get("pixels", []):
        if set(px) != PIXEL_KEYS or not re.fullmatch(r"[0-9a-fA-F]{6}", str(px["rgb"])):
            raise HarnessError(f"{where}: pixels are {{ x, y, rgb = \"RRGGBB\" }}")
    if ("within_ms" in st or "for_ms" in st) and not ("splash" in st or "pixels" in st):
        raise HarnessError(f"{where}: within_ms and for_ms need a splash or pixels condition")


PLACEHOLDER = re.compile(r"\$\{([a-z]+)(?::([^}]*))?\}")


class Placeholders:
    """The values of one run's ${...} placeholders. homes fills while the
    surroundings are laid out; log_value and example_jar are asked only when
    a text names them."""

    def __init__(self, run_id, root, exe, homes, log_value, example_jar, wow64, signature_space,
                 codepage=CODEPAGE):
        self.run_id = run_id
        self.signature_space = signature_space
        self.codepage = codepage
        self.wow64 = wow64
        self.root = root
        self.exe = exe
        self.homes = homes
        self.log_value = log_value
        self.example_jar = example_jar

    def expand(self, text, where, log_allowed=False):
        return PLACEHOLDER.sub(lambda m: self.value(m, where, log_allowed), text)

    def expand_bytes(self, text, where, log_allowed=False):
        return encode(self.expand(text, where, log_allowed), f"{self.run_id}: {where}", self.codepage)

    def value(self, m, where, log_allowed):
        kind, arg = m.group(1), m.group(2)
        if arg is None and kind in ("root", "exe", "exedir", "unixexe", "unixexedir", "examplejar", "wow",
                                    "signaturespace"):
            return {"root": lambda: windows_path(self.root),
                    "exe": lambda: windows_path(self.exe),
                    "exedir": lambda: windows_path(self.exe.parent),
                    "unixexe": lambda: str(self.exe),
                    "unixexedir": lambda: str(self.exe.parent),
                    "examplejar": lambda: str(self.example_jar()),
                    "signaturespace": lambda: str(self.signature_space()),
                    "wow": lambda: "Yes" if self.wow64 else "No"}[kind]()
        if kind == "home" and arg in self.homes:
            return windows_path(self.homes[arg])
        if kind == "log" and log_allowed and arg:
            return self.log_value(arg)
        if kind == "repeat" and arg and ":" in arg:
            # ${repeat:N:text}: the text N times (long values without long files).
            count, _, piece = arg.partition(":")
            return piece * int(count)
        raise HarnessError(f"{self.run_id}: {where}: unknown placeholder {m.group(0)}")
