// What the user sees: message boxes, opened documents and standard error, in
// order; the console launcher's handling of Ctrl-C.
#include "fake/world.h"

using namespace fake::detail;

namespace fake {

// Message boxes, opened documents and error output share this one list, which keeps their order
// relative to each other.
const std::vector<Event>& events() { return world().events; }

std::vector<Event> messageBoxes() {
  std::vector<Event> result;
  for (const Event& e : world().events)
    if (e.kind == kMessageBox) result.push_back(e);
  return result;
}

// The texts are joined in the order written with nothing put between them.
std::string standardError() {
  std::string result;
  for (const Event& e : world().events)
    if (e.kind == kStandardError) result += e.text;
  return result;
}

bool consoleInterruptsPassedOn() { return world().consoleInterruptsPassedOn; }

void pressConsoleInterrupt() {
  // A press made before passConsoleInterruptsOn was called is lost, not kept for later.
  if (world().consoleInterruptsPassedOn) world().consoleInterruptSeen = true;
}

std::vector<std::string> openedDocuments() {
  std::vector<std::string> result;
  for (const Event& e : world().events)
    if (e.kind == kOpenDocument) result.push_back(e.text);
  return result;
}

}  // namespace fake

namespace plat {

void messageBox(const char* text, const char* title) {
  world().events.push_back(fake::Event{fake::kMessageBox, orEmpty(text), orEmpty(title)});
}

void openDocument(const char* target) {
  world().events.push_back(fake::Event{fake::kOpenDocument, orEmpty(target), ""});
}

bool passConsoleInterruptsOn() {
  world().consoleInterruptsPassedOn = true;
  return true;
}

// Reading clears the flag, so one press is reported once, and several presses between two calls
// count as one.
bool takeConsoleInterrupt() {
  bool seen = world().consoleInterruptSeen;
  world().consoleInterruptSeen = false;
  return seen;
}

void writeStandardError(const char* text) {
  world().events.push_back(fake::Event{fake::kStandardError, orEmpty(text), ""});
}

}  // namespace plat
