// What the user sees: message boxes and opened documents, in order.
#include "fake/world.h"

using namespace fake::detail;

namespace fake {

const std::vector<Event>& events() { return world().events; }

std::vector<Event> messageBoxes() {
  std::vector<Event> result;
  for (const Event& e : world().events)
    if (e.kind == kMessageBox) result.push_back(e);
  return result;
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

void openDocument(const char* target) { world().events.push_back(fake::Event{fake::kOpenDocument, orEmpty(target), ""}); }

}  // namespace plat
