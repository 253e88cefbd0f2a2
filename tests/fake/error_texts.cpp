// The system's texts for error codes (FormatMessageA from the system table).
#include "fake/world.h"

using namespace fake::detail;

namespace fake::detail {

// Answers lookups of system error texts from two layers: a constant table, built on the first call
// and shared from then on, and the changes a test has stored in the world. systemErrorText asks
// the changes first, so a test can replace or hide a standard text without touching the table.
const std::map<unsigned, std::string>& defaultErrorTexts() {
  static const std::map<unsigned, std::string> texts = {
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {5, "Access is denied.\r\n"},
      {6, "The handle is invalid.\r\n"},
      {8, "Not enough memory resources are available to process this command.\r\n"},
      {18, "There are no more files.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {109, "The pipe has been ended.\r\n"},
      {122, "The data area passed to a system call is too small.\r\n"},
      {183, "Cannot create a file when that file already exists.\r\n"},
      {193, "%1 is not a valid Win32 application.\r\n"},
      {203, "The system could not find the environment option that was entered.\r\n"},
      {232, "The pipe is being closed.\r\n"},
      {234, "More data is available.\r\n"},
      {259, "No more data is available.\r\n"},
      {267, "The directory name is invalid.\r\n"},
      {1400, "Invalid window handle.\r\n"},
      {1812, "The specified image file did not contain a resource section.\r\n"},
      {1813, "The specified resource type cannot be found in the image file.\r\n"},
      {1814, "The specified resource name cannot be found in the image file.\r\n"},
      {1815, "The specified resource language ID cannot be found in the image file.\r\n"},
  };
  return texts;
}

}  // namespace fake::detail

namespace fake {

// An empty text is stored like any other rather than erased; its presence is what hides the
// standard text.
void setSystemErrorText(unsigned code, const std::string& text) { world().errorTextChanges[code] = text; }

}  // namespace fake

namespace plat {

unsigned systemErrorText(unsigned code, char* buf, unsigned size) {
  const std::map<unsigned, std::string>& changes = world().errorTextChanges;
  auto changed = changes.find(code);
  auto standard = defaultErrorTexts().find(code);
  // A change wins even when its text is empty: with "" stored for 5, text points to that empty
  // string and not to "Access is denied."
  const std::string* text = changed != changes.end()                ? &changed->second
                            : standard != defaultErrorTexts().end() ? &standard->second
                                                                    : nullptr;
  // A code in neither layer and a code whose text was emptied end alike, with 0 and the same last
  // error.
  if (text == nullptr || text->empty()) {
    setError(kErrMessageNotFound);
    return 0;
  }
  // Unlike getEnv, this has no branch that returns the size needed; every text found goes to
  // copyCut with the caller's size.
  return copyCut(*text, buf, size, nullptr);
}

}  // namespace plat
