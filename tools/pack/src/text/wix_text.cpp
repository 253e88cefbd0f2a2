// The rule for text in the WiX source, and its escape.
#include "text/wix_text.h"

namespace qpack {

std::string wixTextFault(const std::string& text) {
  for (const char* reference : {"$(", "$$", "!("}) {
    if (text.find(reference) != std::string::npos) {
      return std::string("holds '") + reference +
             "', which the WiX tools read as a reference to a value of the build machine (its environment, "
             "its folders) and replace";
    }
  }
  return "";
}

std::string wixText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace qpack
