"""A display scenario's launcher in the background: its moments, the
screenshots, the second start with its decoy, and the message box."""

import shutil
import subprocess
import time

from . import display
from .common import HarnessError, encode, windows_path
from .pictures import screen_verdict
from .scenarios import events_of, step_phase
from .wine import WINE

# How long a message box may take to appear: generous, since a loaded
# machine (the CI's two cores building meanwhile) slows wine's start a lot.
MESSAGE_BOX_WAIT_S = 60
# The decoy window of a second start: 320 x 200 at (160, 120), dark red, so
# that it covers part of a fixture window at the fixture's (40, 40).
DECOY_X, DECOY_Y, DECOY_RGB = 160, 120, "c00000"
# Slack beyond the scenario's timeout for wine's own start and end.
WINE_SLACK_S = 20


class Interaction:
    """One start of the launcher in the background and what the scenario
    does while it runs. Results go to the run (reasons, timeline, shots,
    second_status, foreground, box)."""

    def __init__(self, run):
        self.run = run
        self.proc = None
        self.probe = display.WindowProbe(run.h.wine, run.h.window_probe)

    def execute(self, argv, timeout, streams=None):
        """Runs the launcher in the background (streams: its standard input,
        output and error, or None) and, while it runs, takes the scenario's
        screenshots, makes the second start and answers the message box, in
        that order; then waits (bounded) for its end."""
        run = self.run
        run.started = time.monotonic()
        run.note("launcher started")
        self.proc = run.h.wine.start(argv, run.wine_env, streams)
        try:
            steps = run.s.get("screens", [])
            ok = all(self.screen_step(st) for st in steps if not step_phase(st))
            if ok and "second_start" in run.s:
                ok = self.second_start([st for st in steps if step_phase(st) == "decoy"])
                ok = ok and all(self.screen_step(st) for st in steps if step_phase(st) == "second")
            if ok and "message_box" in run.s.get("expect", {}):
                self.answer_message_box()
            try:
                self.proc.wait(timeout + WINE_SLACK_S)
                run.note("launcher ended")
            except subprocess.TimeoutExpired:
                run.reasons.append(f"the launcher did not end within {timeout + WINE_SLACK_S} s")
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait(10)
            (run.root / "timeline.txt").write_text("\n".join(run.timeline) + "\n")

    # ---- moments to wait for
    def window_title(self, step):
        if step.get("window"):
            return self.run.expand(step["window"], "window")
        return next(r["window_title"] for r in self.run.s.get("runtime", []) if "window_title" in r)

    def wait_for_window(self, title, timeout_ms):
        return self.probe.wait_for(title, timeout_ms, self.run.root / "probe-wait.txt")

    def wait_for_event(self, step, what):
        """Waits for the moments a step names. Returns False (with a reason)
        when one did not come in time; every wait is bounded."""
        for after in events_of(step):
            if not self.wait_for_one(after, step, what):
                return False
        self.run.note(f"{what}: after {' and '.join(events_of(step))}")
        time.sleep(step.get("delay_ms", 0) / 1000)
        return True

    def wait_for_one(self, after, step, what):
        run, bound = self.run, self.run.h.event_wait  # seconds
        if after in ("start", "decoy", "second"):
            return True  # the order of the steps makes these
        if after == "child":
            deadline = time.monotonic() + bound
            while not any((d / "starts.count").exists() for d in run.record_dirs):
                if time.monotonic() > deadline:
                    run.reasons.append(f"{what}: no child start within {bound} s")
                    return False
                time.sleep(0.05)
        elif after in ("window", "box"):
            if after == "window":
                title, thing = self.window_title(step), "visible window"
            else:
                title, thing = run.expand(run.s["expect"]["message_box"].get("title", ""),
                                          "message_box.title"), "message box"
            if not self.wait_for_window(title, bound * 1000):
                run.reasons.append(f"{what}: no {thing} {title!r} within {bound} s")
                return False
        elif after == "exit":
            try:
                self.proc.wait(bound + 10)
            except subprocess.TimeoutExpired:
                run.reasons.append(f"{what}: the launcher did not end within {bound + 10} s")
                return False
        return True

    # ---- screenshots
    def capture(self, name):
        return display.capture(self.run.h.wine.display, self.run.root / f"{name}.xwd")

    def keep(self, name):
        """Turns the last capture into <name>.png for a person to look at."""
        png = self.run.root / f"{name}.png"
        if display.keep_png(self.run.root / f"{name}.xwd", png):
            self.run.shots.append(png)
        return png

    def verdict(self, step, name):
        return screen_verdict(step, self.capture(name), self.run.splash_size() if "splash" in step else None)

    def screen_step(self, step):
        """Waits for the step's moment, then takes screenshots until what it
        expects is on screen (within_ms) and, with for_ms, as long as it must
        stay so. Keeps the last one as <name>.png."""
        run, name = self.run, step["name"]
        if not self.wait_for_event(step, f"screen {name}"):
            return False
        deadline = time.monotonic() + step.get("within_ms", 10000) / 1000
        while True:
            problem = self.verdict(step, name)
            if not problem or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        run.note(f"screen {name}: {problem or 'as expected'}")
        if not problem and "for_ms" in step:
            until = time.monotonic() + step["for_ms"] / 1000
            while time.monotonic() < until and not problem:
                time.sleep(0.2)
                problem = self.verdict(step, name)
            run.note(f"screen {name}: {problem or 'still as expected'}")
        png = self.keep(name)
        if problem:
            held = f" for {step['for_ms']} ms" if "for_ms" in step else ""
            run.reasons.append(f"screen {name}{held}: {problem}; see {png}")
        return True

    # ---- the second start
    def read_foreground(self):
        return self.probe.foreground(self.run.root / "foreground.txt")

    def start_decoy(self, title):
        """Another program's window, shown over the application's so that the
        second start has something to bring the application to the front from."""
        run = self.run
        folder = run.root / "decoy"
        folder.mkdir(exist_ok=True)
        shutil.copy(run.h.fixture, folder / "decoy.exe")
        (folder / "fixture.ini").write_bytes(encode(
            f"window_title={title}\r\nwindow_seconds=60\r\nwindow_x={DECOY_X}\r\nwindow_y={DECOY_Y}\r\n"
            f"window_rgb={DECOY_RGB}\r\n", "decoy"))
        run.decoy = run.h.wine.start([WINE, str(folder / "decoy.exe")])
        if not self.wait_for_window(title, 20000):
            run.reasons.append(f"second start: the decoy window {title!r} did not show")
            return False
        # Showing a window makes it the foreground window; without that the
        # check of the second start would prove nothing.
        deadline = time.monotonic() + 5
        while (front := self.read_foreground())[0] != title and time.monotonic() < deadline:
            time.sleep(0.2)
        front, order = front
        run.note(f"decoy shown, foreground {front!r}, visible from the top: {order}")
        if front != title:
            run.reasons.append(f"second start: the decoy is not in the foreground ({front!r})")
            return False
        return True

    def second_start(self, decoy_steps):
        """Starts the launcher a second time while the first one (or the
        application it started) runs, and records its status and the
        foreground window afterwards. The steps that wait for the decoy run
        between the decoy's showing and the second start."""
        run = self.run
        st = run.s["second_start"]
        if not self.wait_for_event(st, "second start"):
            return False
        if "decoy" in st and not self.start_decoy(st["decoy"]):
            return False
        if not all(self.screen_step(step) for step in decoy_steps):
            return False
        result = run.root / "result-2.txt"
        result.unlink(missing_ok=True)
        job = run.write_job(result, "run-2.txt", st.get("args", ""))
        run.note("second start")
        run.h.wine.call([WINE, str(run.h.run_launcher), windows_path(job)],
                        timeout=run.timeout() + WINE_SLACK_S, extra_env=run.wine_env)
        outcome = run.read_result(result)
        run.note(f"second start ended: {outcome}")
        if outcome.startswith("exit "):
            run.second_status = int(outcome[5:])
        else:
            run.reasons.append(f"second start: {outcome}")
        # Further starts, one after the other, each with its own arguments:
        # each must end as the first of them did.
        for number, args in enumerate(st.get("more_args", []), start=3):
            result = run.root / f"result-{number}.txt"
            result.unlink(missing_ok=True)
            job = run.write_job(result, f"run-{number}.txt", args)
            run.h.wine.call([WINE, str(run.h.run_launcher), windows_path(job)],
                            timeout=run.timeout() + WINE_SLACK_S, extra_env=run.wine_env)
            more = run.read_result(result)
            run.note(f"start {number} ended: {more}")
            if more != outcome:
                run.reasons.append(f"start {number}: {more}, the second start: {outcome}")
        want = run.s.get("expect", {}).get("foreground")
        deadline = time.monotonic() + 3
        while True:
            run.foreground, order = self.read_foreground()
            if want is None or run.foreground == run.expand(want, "foreground") or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        run.note(f"foreground after the second start: {run.foreground!r}, visible from the top: {order}")
        return True

    # ---- the message box
    def answer_message_box(self):
        """A message box is expected: find it, read it, photograph it, press
        Return."""
        run = self.run
        want = run.s.get("expect", {}).get("message_box", {})
        title = run.expand(want.get("title", ""), "message_box.title")
        if not title or not title.isascii():
            raise HarnessError(f"{run.id}: message_box.title must be a non-empty ASCII text")
        screen = run.h.wine.display
        window = display.find_x_window(screen, title, MESSAGE_BOX_WAIT_S)
        if window is None:
            run.reasons.append(f"no window titled {title!r} appeared within {MESSAGE_BOX_WAIT_S} s")
            return
        box = self.probe.read_window(title, run.root / "window.txt")
        if box is not None:
            run.box = box
        run.note("message box read")
        shot = run.root / "screenshot.png"
        if display.screenshot_png(screen, shot):
            run.shots.append(shot)
        if run.h.browser_log.read_bytes():
            run.reasons.append("the web page opened while the message box was still shown")
        display.press_return(screen, window)
        run.note("message box answered")
