// The simulated machine's file names: Windows paths read as the system reads
// them, and the one folder of real files that stands for the executable's.
#include <algorithm>
#include <system_error>

#include "simulation/machine_state.h"
#include "text/codepage.h"

namespace fs = std::filesystem;

namespace qpack::sim {
namespace {

// The runtime's files at its home: a JDK's programs.
// A JDK's programs, and the archive of its own classes that class-data
// sharing extends.
const char* const kRuntimeFiles[] = {"bin\\java.exe", "bin\\javaw.exe", "bin\\javac.exe", "bin\\server\\classes.jsa"};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// The name of dir's entry that is name in any case, or name itself.
std::string entryNamed(const fs::path& dir, const std::string& name) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(dir / fs::u8path(name), error))) return name;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::string entry = it->path().filename().u8string();
    if (sameText(entry, name)) return entry;
  }
  return name;
}

}  // namespace

MachineState& state() {
  static MachineState current;
  return current;
}

std::optional<std::string> toCodePage(const std::string& utf8) {
  if (state().machine->utf8CodePage) {
    if (!isUtf8(utf8)) return std::nullopt;
    return utf8;
  }
  return utf8ToCp1252(utf8, nullptr);
}

std::string fromCodePage(const std::string& bytes) {
  return state().machine->utf8CodePage ? bytes : cp1252ToUtf8(bytes);
}

std::string upperCase(const std::string& text) {
  std::string out = text;
  std::transform(out.begin(), out.end(), out.begin(), upper);
  return out;
}

bool sameText(const std::string& a, const std::string& b) { return upperCase(a) == upperCase(b); }

std::string normalWindowsPath(const std::string& path) {
  std::string slashes = path;
  std::replace(slashes.begin(), slashes.end(), '/', '\\');
  std::string root;
  std::string rest = slashes;
  if (slashes.size() >= 2 && slashes[1] == ':') {
    root = slashes.substr(0, 2) + "\\";
    rest = slashes.substr(2);
  } else if (slashes.rfind("\\\\", 0) == 0) {
    root = "\\\\";
    rest = slashes.substr(2);
  } else if (!slashes.empty() && slashes[0] == '\\') {
    root = "\\";
    rest = slashes.substr(1);
  }
  std::vector<std::string> kept;
  for (const std::string& part : splitAt(rest, '\\')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out = root;
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i > 0 ? "\\" : "") + kept[i];
  return out;
}

bool isWithin(const std::string& path, const std::string& base, std::string* rest) {
  if (path.size() < base.size() || !sameText(path.substr(0, base.size()), base)) return false;
  if (path.size() == base.size()) {
    rest->clear();
    return true;
  }
  bool baseEndsInSeparator = !base.empty() && base.back() == '\\';
  if (!baseEndsInSeparator && path[base.size()] != '\\') return false;
  *rest = path.substr(base.size() + (baseEndsInSeparator ? 0 : 1));
  return true;
}

std::optional<fs::path> localPathOf(const std::string& windowsPath) {
  std::string rest;
  if (!isWithin(normalWindowsPath(windowsPath), state().exeDir, &rest)) return std::nullopt;
  fs::path local = state().machine->folder;
  if (rest.empty()) return local;
  // The launcher's code, below, has no exceptions: a name this system cannot
  // hold (u8path on Windows) names nothing.
  try {
    for (const std::string& name : splitAt(rest, '\\')) local /= fs::u8path(entryNamed(local, name));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return local;
}

Found lookUp(const std::string& windowsPath) {
  std::string path = normalWindowsPath(windowsPath);
  const MachineState& s = state();
  if (sameText(path, s.exePath)) return Found::File;
  std::string rest;
  for (const std::string& home : s.runtimeHomes) {
    if (!isWithin(path, home, &rest)) continue;
    if (rest.empty() || sameText(rest, "bin")) return Found::Directory;
    for (const char* file : kRuntimeFiles) {
      if (sameText(rest, file)) return Found::File;
    }
  }
  std::optional<fs::path> local = localPathOf(path);
  if (!local) return Found::Nothing;
  std::error_code error;
  fs::file_status status = fs::status(*local, error);
  if (fs::is_directory(status)) return Found::Directory;
  return fs::exists(status) ? Found::File : Found::Nothing;
}

}  // namespace qpack::sim
