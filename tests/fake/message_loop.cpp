// Timers, the message loop and the millisecond clock.
#include <algorithm>

#include "fake/world.h"

using namespace fake::detail;

namespace {

// Runs timers and the message loop on a simulated clock, which jumps to the next due time instead
// of waiting. The lists timers and timerDue belong together by index: both grow in setTimer, and
// killed timers stay in place with live false so that indexes keep their meaning. The loop returns
// when a quit message is posted, or reports a hang when no progress is possible or the tick limit
// is reached.
const unsigned kWmTimer = 0x0113;
const unsigned kMinimumTimerPeriod = 10;  // USER_TIMER_MINIMUM

// A period of 1 is scheduled as 10, while the timer's record keeps the 1 that was asked for.
unsigned effectivePeriod(unsigned periodMs) { return std::max(periodMs, kMinimumTimerPeriod); }

void killLiveTimer(plat::Window window, uintptr_t id) {
  for (fake::TimerRecord& t : world().timers)
    if (t.live && t.window == window && t.id == id) t.live = false;
}

// The live timer due first, or -1.
int nextDueTimer(const World& w) {
  // On a tie the timer set earlier wins, because a later one must be due strictly sooner to
  // replace it.
  int next = -1;
  for (size_t i = 0; i < w.timers.size(); ++i)
    if (w.timers[i].live && (next < 0 || w.timerDue[i] < w.timerDue[next])) next = static_cast<int>(i);
  return next;
}

}  // namespace

namespace fake {

const std::vector<TimerRecord>& timers() { return world().timers; }

int liveTimerCount() {
  int n = 0;
  for (const TimerRecord& t : world().timers) n += t.live ? 1 : 0;
  return n;
}

int killTimerCalls() { return world().killTimerCalls; }

void failSetTimer(unsigned error) { world().setTimerError = error; }

void setTickHook(std::function<void(int tick)> hook) { world().tickHook.call = std::move(hook); }

void setMaxTicks(int maxTicks) { world().maxTicks = maxTicks; }

int ticks() { return world().ticks; }

int loopRuns() { return world().loopRuns; }

bool quitPosted() { return world().quit; }

std::vector<int> quitCodes() { return world().quitCodes; }

unsigned clock() { return static_cast<unsigned>(world().clock); }

void advanceClock(unsigned ms) { world().clock += ms; }

unsigned sleptMs() { return world().slept; }

}  // namespace fake

namespace plat {

bool setTimer(Window window, uintptr_t id, unsigned periodMs, TimerProc proc) {
  World& w = world();
  if (armedFailure(w.setTimerError)) return false;
  if (window != nullptr && liveWindow(window) == nullptr) return false;
  // Setting an existing timer again replaces it.
  killLiveTimer(window, id);
  w.timers.push_back(fake::TimerRecord{window, id, periodMs, proc, true});
  w.timerDue.push_back(w.clock + effectivePeriod(periodMs));
  return true;
}

void killTimer(Window window, uintptr_t id) {
  ++world().killTimerCalls;
  killLiveTimer(window, id);
}

void runMessageLoop() {
  ++world().loopRuns;
  for (int ran = 0;; ++ran) {
    // Quit is checked before any timer and cleared here, so a later run of the loop does not end
    // at once.
    if (world().quit) {
      world().quit = false;
      return;
    }
    World& w = world();
    int next = nextDueTimer(w);
    if (next < 0) {
      hang("runMessageLoop: no live timer and no quit message: GetMessageA would wait forever");
      return;
    }
    // The limit applies to this run alone; world().ticks goes on counting over all runs.
    if (ran >= w.maxTicks) {
      hang("runMessageLoop: no quit message after " + std::to_string(w.maxTicks) + " ticks");
      return;
    }
    // The clock does not go back: a timer that is already overdue fires at the present time.
    if (w.timerDue[next] > w.clock) w.clock = w.timerDue[next];
    int tick = ++w.ticks;
    if (w.tickHook.call) w.tickHook.call(tick);
    // The hook may have killed the timer or changed the world.
    World& after = world();
    if (static_cast<size_t>(next) >= after.timers.size() || !after.timers[next].live) continue;
    // Works on a copy, because the callback may set a timer and so grow the list.
    fake::TimerRecord timer = after.timers[next];
    // Counts from the old due time, so missed periods are caught up: due at 100 with period 50 and
    // the clock at 220, it fires at once for 100, 150 and 200, then waits for 250. It is done
    // before the callback, which may kill or replace the timer.
    after.timerDue[next] += effectivePeriod(timer.periodMs);
    if (timer.proc != nullptr) timer.proc(timer.window, kWmTimer, timer.id, static_cast<unsigned>(after.clock));
  }
}

void postQuitMessage(int code) {
  world().quit = true;
  world().quitCodes.push_back(code);
}

void sleepMs(unsigned ms) {
  // No timer fires during the sleep; those that fall due wait for the message loop.
  world().clock += ms;
  world().slept += ms;
}

unsigned tickCount() { return static_cast<unsigned>(world().clock); }

}  // namespace plat
