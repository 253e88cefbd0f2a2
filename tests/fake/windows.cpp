// Top-level windows: the splash window and its bitmap, other programs'
// windows, the Z order and its enumeration.
#include <algorithm>
#include <stdexcept>

#include "fake/world.h"

using namespace fake::detail;

namespace {

// Keeps windows in two places: a map of records by id, and the Z order, a list of ids with the top
// first. insertWindow adds to both; removal takes the id out of the Z order but keeps the record
// with exists cleared, so tests can still inspect a window that is gone. The plat:: calls that act
// on a window go through liveWindow, which sets the last error for a missing one, while the fake::
// setters throw for an unknown one.
void dropFromZOrder(uintptr_t id) {
  auto& z = world().zOrder;
  z.erase(std::remove(z.begin(), z.end(), id), z.end());
}

// For the control API: a window the fake handed out, gone or not.
fake::WindowInfo& knownWindow(plat::Window window) {
  auto it = world().windows.find(idOf(window));
  if (it == world().windows.end()) throw std::invalid_argument("fake: unknown window");
  return it->second;
}

}  // namespace

namespace fake::detail {

fake::WindowInfo* liveWindow(plat::Window window) {
  auto it = world().windows.find(idOf(window));
  if (it == world().windows.end() || !it->second.exists) {
    setError(kErrInvalidWindow);
    return nullptr;
  }
  return &it->second;
}

uintptr_t insertWindow(const fake::WindowInfo& info, bool atTop) {
  uintptr_t id = newId();
  World& w = world();
  w.windows[id] = info;
  // Set after the copy, so the new window exists whatever the caller's info says.
  w.windows[id].exists = true;
  w.zOrder.insert(atTop ? w.zOrder.begin() : w.zOrder.end(), id);
  return id;
}

void removeWindowsOf(unsigned processId) {
  for (auto& entry : world().windows) {
    // Only the flag changes and the map keeps its entries, so the loop's iterators stay valid.
    // Windows already gone are skipped.
    if (entry.second.exists && entry.second.processId == processId) {
      entry.second.exists = false;
      dropFromZOrder(entry.first);
    }
  }
}

}  // namespace fake::detail

namespace fake {

plat::Window addWindow(const std::string& title, unsigned processId, bool visible) {
  WindowInfo info;
  info.title = title;
  info.processId = processId;
  info.visible = visible;
  return opaque<plat::Window>(insertWindow(info, false));
}

void removeWindow(plat::Window window) {
  knownWindow(window).exists = false;
  dropFromZOrder(idOf(window));
}

void setWindowVisible(plat::Window window, bool visible) { knownWindow(window).visible = visible; }

void setWindowTitle(plat::Window window, const std::string& title) { knownWindow(window).title = title; }

WindowInfo windowInfo(plat::Window window) {
  auto it = world().windows.find(idOf(window));
  // An unknown window gives a default record, where the setters above would throw.
  return it == world().windows.end() ? WindowInfo() : it->second;
}

std::vector<plat::Window> topLevelWindows() {
  std::vector<plat::Window> result;
  for (uintptr_t id : world().zOrder) result.push_back(opaque<plat::Window>(id));
  return result;
}

std::vector<plat::Window> splashWindows() { return world().splashWindows; }

plat::Window foregroundWindow() { return world().foreground; }

void failCreateSplashWindow(unsigned error) { world().splashWindowError = error; }

void setScreenSize(int width, int height) {
  world().screenWidth = width;
  world().screenHeight = height;
}

}  // namespace fake

namespace plat {

Window createSplashWindow(Module) {
  World& w = world();
  // The armed error is not cleared by use: each call fails until the test sets it back to 0.
  if (armedFailure(w.splashWindowError)) return nullptr;
  fake::WindowInfo info;
  info.processId = fake::kOwnProcessId;
  info.splash = true;
  Window window = opaque<Window>(insertWindow(info, true));
  w.splashWindows.push_back(window);
  return window;
}

Bitmap loadBitmap(Module instance, unsigned id) {
  // Unlike findResource, this does not take a null module for the executable.
  if (instance != fake::moduleHandle()) {
    setError(kErrResourceTypeNotFound);
    return nullptr;
  }
  const Resource* found = resourceInAnyLanguage(fake::kResourceTypeBitmap, id);
  if (found == nullptr) {
    setError(missingResourceError(fake::kResourceTypeBitmap, id));
    return nullptr;
  }
  if (armedFailure(found->unreadableError)) return nullptr;
  // Each load gets a handle of its own, even for the same id.
  uintptr_t handle = newId();
  world().bitmaps[handle] = BitmapSize{found->width, found->height};
  return opaque<Bitmap>(handle);
}

void setWindowBitmap(Window window, Bitmap bitmap) {
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return;
  // Stored before the handle is checked, so an unknown bitmap is still kept and also noted as a
  // problem. A null bitmap clears the field and leaves the window's size alone.
  info->bitmap = bitmap;
  if (bitmap == nullptr) return;
  auto it = world().bitmaps.find(idOf(bitmap));
  if (it == world().bitmaps.end()) {
    problem("setWindowBitmap: bitmap " + hex(idOf(bitmap)) + " was never loaded");
    return;
  }
  // A SS_BITMAP static takes the bitmap's size.
  info->width = it->second.width;
  info->height = it->second.height;
}

bool windowRect(Window window, Rect* rect) {
  // Right and bottom are position plus size: a window at x 100 with a width of 300 has its right
  // edge at 400.
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return false;
  *rect = Rect{info->x, info->y, info->x + info->width, info->y + info->height};
  return true;
}

int screenWidth() { return world().screenWidth; }

int screenHeight() { return world().screenHeight; }

void moveWindow(Window window, int x, int y) {
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return;
  info->x = x;
  info->y = y;
  ++info->moves;
}

void showWindow(Window window, int mode) {
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return;
  info->showModes.push_back(mode);
  // Any mode but kShowHide makes the window visible; the list keeps each mode in call order.
  info->visible = mode != kShowHide;
}

void updateWindow(Window window) {
  fake::WindowInfo* info = liveWindow(window);
  if (info != nullptr) ++info->updates;
}

void setForegroundWindow(Window window) {
  fake::WindowInfo* info = liveWindow(window);
  if (info == nullptr) return;
  ++info->foregroundCalls;
  // Only the foreground field changes; the Z order stays as it is.
  world().foreground = window;
}

void enumTopLevelWindows(EnumWindowsProc callback, intptr_t parameter) {
  // A copy is walked so that the callback may add or remove windows. Those added during the walk
  // are not visited, and those removed are skipped by the check below. Hidden windows are passed
  // on too; the callback must test visibility itself.
  std::vector<uintptr_t> snapshot = world().zOrder;
  for (uintptr_t id : snapshot) {
    auto it = world().windows.find(id);
    if (it == world().windows.end() || !it->second.exists) continue;
    if (!callback(opaque<Window>(id), parameter)) return;
  }
}

Window nextTopLevelWindow(Window after) {
  const std::vector<uintptr_t>& z = world().zOrder;
  // Null asks for the top window. Reaching the end also gives null but sets no error, whereas a
  // window no longer in the order gives null with one.
  if (after == nullptr) return z.empty() ? nullptr : opaque<Window>(z.front());
  auto it = std::find(z.begin(), z.end(), idOf(after));
  if (it == z.end()) {
    setError(kErrInvalidWindow);
    return nullptr;
  }
  ++it;
  return it == z.end() ? nullptr : opaque<Window>(*it);
}

int windowText(Window window, char* buf, int maxCount) {
  fake::WindowInfo* info = liveWindow(window);
  // Without room for even a NUL the buffer is not touched; otherwise it is terminated, also for a
  // missing window. The title "Editor" with a count of 4 gives "Edi" and returns 3.
  if (maxCount <= 0) return 0;
  if (info == nullptr) {
    buf[0] = '\0';
    return 0;
  }
  return static_cast<int>(copyCut(info->title, buf, static_cast<unsigned>(maxCount), nullptr));
}

unsigned windowProcessId(Window window) {
  fake::WindowInfo* info = liveWindow(window);
  return info != nullptr ? info->processId : 0;
}

bool windowIsVisible(Window window) {
  fake::WindowInfo* info = liveWindow(window);
  return info != nullptr && info->visible;
}

}  // namespace plat
