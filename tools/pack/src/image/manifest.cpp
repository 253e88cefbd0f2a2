#include "image/manifest.h"

#include <stdexcept>

#include "image/embedded.h"

namespace qpack {
namespace {

// The two places of the default manifest that a choice changes, as they
// stand in it.
constexpr const char kLevelText[] = "level=\"asInvoker\"";
constexpr const char kDpiLine[] =
    "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">false</dpiAware>\n";

// The DPI lines of each awareness: "system" is Windows' dpiAware true;
// "per-monitor" asks for per-monitor v2 on Windows 10 1703 and later (the
// dpiAwareness element, which older systems ignore) and per-monitor on 8.1.
std::string dpiLines(const std::string& awareness) {
  const std::string prefix = "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">";
  if (awareness == "system") return prefix + "true</dpiAware>\n";
  if (awareness == "per-monitor") {
    return prefix + "true/pm</dpiAware>\n" +
           "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
           "PerMonitor</dpiAwareness>\n";
  }
  return kDpiLine;
}

// Windows 10 1903 and later make UTF-8 the process's ANSI code page for
// this element; older systems ignore it.
constexpr const char kUtf8CodePageLine[] =
    "      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>\n";

void replaceOnce(std::string& text, const std::string& what, const std::string& with) {
  std::size_t at = text.find(what);
  // The default manifest is built into the tool; the unit tests make sure it
  // holds both places.
  if (at == std::string::npos) throw std::logic_error("the built-in manifest lacks " + what);
  text.replace(at, what.size(), with);
}

}  // namespace

const std::vector<std::string>& executionLevels() {
  static const std::vector<std::string> levels = {"asInvoker", "highestAvailable", "requireAdministrator"};
  return levels;
}

const std::vector<std::string>& dpiAwarenesses() {
  static const std::vector<std::string> awarenesses = {"unaware", "system", "per-monitor"};
  return awarenesses;
}

const std::vector<std::string>& codePages() {
  static const std::vector<std::string> pages = {"windows-1252", "utf-8"};
  return pages;
}

Bytes manifestFor(const ManifestChoice& choice) {
  std::string text(reinterpret_cast<const char*>(embedded::kDefaultManifest), embedded::kDefaultManifestSize);
  replaceOnce(text, kLevelText, "level=\"" + choice.executionLevel + "\"");
  replaceOnce(text, kDpiLine, dpiLines(choice.dpiAwareness) + (choice.utf8() ? kUtf8CodePageLine : ""));
  return Bytes(text.begin(), text.end());
}

std::optional<ManifestChoice> recognizeManifest(const Bytes& data) {
  for (const std::string& level : executionLevels()) {
    for (const std::string& dpi : dpiAwarenesses()) {
      for (const std::string& page : codePages()) {
        ManifestChoice choice{level, dpi, page};
        if (manifestFor(choice) == data) return choice;
      }
    }
  }
  return std::nullopt;
}

}  // namespace qpack
