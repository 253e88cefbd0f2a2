// Where the jars lie: the installer kinds copy the executable's folder from
// [installer]'s files, so a jar's place is a file's target there. A plain
// executable has no folder the tool knows (--check writes none): a
// configuration is kept where its files are (archive.file and the icon are
// relative to its folder), so its folder stands for the executable's.
#include "commands/class_path_jars.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <tuple>

#include "archive/jar_contents.h"
#include "config/config_table.h"
#include "configuration/java_version.h"
#include "text/codepage.h"
#include "text/windows_names.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// path's names joined to those of base, '.' and '..' taken as Windows takes
// them; nothing when they leave the folder, or name the folder itself.
std::optional<std::vector<std::string>> placeIn(std::vector<std::string> base, const std::string& path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (base.empty()) return std::nullopt;
      base.pop_back();
      continue;
    }
    base.push_back(name);
  }
  if (base.empty()) return std::nullopt;
  return base;
}

std::string joinedBySlashes(const std::vector<std::string>& names, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i == 0 ? "" : "/") + names[i];
  return out;
}

// A configured entry's names in the executable's folder: "%EXEDIR%\lib\a.jar"
// from the folder itself, a relative one from the start directory (the
// launcher's current directory then); nothing for any other.
std::optional<std::vector<std::string>> configuredEntry(const std::string& entry, const std::string& startDirectory) {
  const std::string exeDir = "%exedir%";
  if (entry.size() > exeDir.size() && asciiLowerCase(entry.substr(0, exeDir.size())) == exeDir &&
      isSeparator(entry[exeDir.size()])) {
    const std::string rest = entry.substr(exeDir.size() + 1);
    if (rest.find('%') != std::string::npos) return std::nullopt;
    return placeIn({}, rest);
  }
  const bool drive = entry.size() >= 2 && entry[1] == ':';
  if (entry.empty() || isSeparator(entry[0]) || drive || entry.find('%') != std::string::npos) return std::nullopt;
  if (startDirectory.find('%') != std::string::npos) return std::nullopt;
  std::optional<std::vector<std::string>> start = placeIn({}, startDirectory);
  return placeIn(start.value_or(std::vector<std::string>()), entry);
}

// A name against a pattern of the launcher's file search, Windows' case
// ignored.
bool wildcardMatches(const std::string& pattern, const std::string& name) {
  return foldedNameMatches(windowsFoldedCase(pattern), windowsFoldedCase(name));
}

// The files at names (its last a file name or a pattern) in the
// executable's folder: among image's files, or in the configuration's folder.
std::vector<ClassPathJar> filesAt(const std::vector<std::string>& names, const fs::path& configFolder,
                                  const AppImage* image) {
  const std::string folder = joinedBySlashes(names, names.size() - 1);
  const std::string& leaf = names.back();
  const bool pattern = leaf.find_first_of("*?") != std::string::npos;
  std::vector<ClassPathJar> found;
  if (image) {
    const std::string foldedFolder = windowsFoldedCase(folder);
    for (const ImageFile& file : image->files) {
      const std::size_t slash = file.target.rfind('/');
      const std::string parent = slash == std::string::npos ? "" : file.target.substr(0, slash);
      const std::string name = file.target.substr(slash == std::string::npos ? 0 : slash + 1);
      if (windowsFoldedCase(parent) != foldedFolder) continue;
      if (pattern ? wildcardMatches(leaf, name) : windowsFoldedCase(name) == windowsFoldedCase(leaf)) {
        found.push_back({file.target, file.source});
      }
    }
    return found;
  }
  const fs::path base = configFolder / fs::u8path(folder);
  std::error_code error;
  if (!pattern) {
    if (fs::is_regular_file(base / fs::u8path(leaf), error)) {
      found.push_back({joinedBySlashes(names, names.size()), (base / fs::u8path(leaf)).u8string()});
    }
    return found;
  }
  std::vector<std::string> matches;
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().u8string();
    std::error_code kind;
    if (wildcardMatches(leaf, name) && it->is_regular_file(kind)) matches.push_back(name);
  }
  std::sort(matches.begin(), matches.end());
  for (const std::string& name : matches) {
    found.push_back({(folder.empty() ? "" : folder + "/") + name, (base / fs::u8path(name)).u8string()});
  }
  return found;
}

// A jar of the class path, read; nothing for a file that is no jar (a
// wildcard's other files) or cannot be read.
struct ReadJar {
  ClassPathJar jar;
  JarContents contents;
};

std::optional<ReadJar> readJar(const ClassPathJar& jar) {
  try {
    std::error_code error;
    const std::uint64_t size = fs::file_size(fs::u8path(jar.source), error);
    if (error) return std::nullopt;
    ByteSource source = ByteSource::fileRange(jar.source, 0, size, jar.place);
    if (!looksLikeZip(source)) return std::nullopt;
    return ReadJar{jar, readJarContents(source)};
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

std::string storedText(const PackPlan& plan, int id) {
  auto found = plan.config.find(id);
  if (found == plan.config.end()) return "";
  return plan.manifest.utf8() ? found->second : cp1252ToUtf8(found->second);
}

// The warning on the main class: gone when a jar holds the class, else
// naming the jars looked in.
void reviewMainClass(ReadResult& read, const std::vector<ReadJar>& jars) {
  if (!read.missingMainClass || jars.empty()) return;
  const MissingMainClass& missing = *read.missingMainClass;
  auto warning = std::find(read.warnings.begin(), read.warnings.end(), missing.warning.text());
  if (warning == read.warnings.end()) return;
  std::string places;
  for (const ReadJar& jar : jars) {
    if (jar.contents.holdsClass(missing.name)) {
      read.warnings.erase(warning);
      return;
    }
    places += (places.empty() ? "" : ", ") + printable(jar.jar.place, Unprintable::Escaped);
  }
  SettingFault fault = missing.warning;
  fault.reason = missing.what + ", nor does any jar of " + (missing.manifest ? "its Class-Path" : "the class path") +
                 " (" + places + "): the application does not start";
  *warning = fault.text();
}

// The newest class among the jars against the lowest runtime the launcher
// takes.
void reviewClassVersions(ReadResult& read, const std::vector<ReadJar>& jars) {
  const ReadJar* newest = nullptr;
  for (const ReadJar& jar : jars) {
    if (!newest || jar.contents.highestClassMajor > newest->contents.highestClassMajor) newest = &jar;
  }
  if (!newest || newest->contents.highestClassMajor == 0) return;
  const std::string needed = javaVersionOfClassMajor(newest->contents.highestClassMajor);
  reading::JavaVersion need;
  if (needed.empty() || !reading::javaVersionFault(needed, &need).empty()) return;
  const std::string which = printable(newest->jar.place, Unprintable::Escaped) + "'s " +
                            printable(newest->contents.highestClassEntry, Unprintable::Escaped) +
                            " (class-file version " + std::to_string(newest->contents.highestClassMajor) +
                            ") is a class of Java " + needed + ", which older runtimes refuse to load; give \"" +
                            needed + "\"";
  const std::string min = storedText(*read.plan, CFG_MIN_RUNTIME_VERSION);
  SettingFault fault = read.minVersion;
  if (min.empty()) {
    fault.reason = "is not given, so a runtime of any version may start the application, and " + which;
  } else {
    reading::JavaVersion given;
    if (!reading::javaVersionFault(min, &given).empty()) return;  // its own message
    if (std::tie(given.major, given.minor, given.update) >= std::tie(need.major, need.minor, need.update)) return;
    fault.reason = "\"" + min + "\"" + (fault.line == 0 ? ", the Java of the archive's classes," : "") +
                   " lets older runtimes start the application than the class path's jars need: " + which;
  }
  read.warnings.push_back(fault.text());
}

}  // namespace

std::vector<ClassPathJar> classPathJars(const PackPlan& plan, const std::vector<std::string>& manifestClassPath,
                                        const std::string& config, const AppImage* image) {
  std::vector<std::vector<std::string>> entries;
  const std::string classPath = storedText(plan, CFG_CLASS_PATH), start = storedText(plan, CFG_START_DIR);
  for (std::size_t from = 0; !classPath.empty() && from <= classPath.size();) {
    std::size_t end = std::min(classPath.find(';', from), classPath.size());
    if (auto names = configuredEntry(classPath.substr(from, end - from), start)) entries.push_back(*names);
    from = end + 1;
  }
  // The runtime reads these relative to the archive, the executable; they
  // are URLs, so a '%' escape or a scheme is not looked for.
  for (const std::string& entry : manifestClassPath) {
    if (entry.empty() || entry.find_first_of("%:\\") != std::string::npos || entry[0] == '/') continue;
    if (auto names = placeIn({}, entry)) entries.push_back(*names);
  }
  std::vector<ClassPathJar> jars;
  std::set<std::string> seen;
  const fs::path configFolder = fs::u8path(config).parent_path();
  for (const std::vector<std::string>& names : entries) {
    for (ClassPathJar& jar : filesAt(names, configFolder, image)) {
      if (seen.insert(windowsFoldedCase(jar.place)).second) jars.push_back(std::move(jar));
    }
  }
  return jars;
}

void reviewClassPathJars(ReadResult& read, const std::string& config) {
  if (!read.plan) return;
  const PackPlan& plan = *read.plan;
  std::optional<AppImage> image;
  if (plan.installer) {
    std::vector<std::string> faults;  // told by --check's own reading of the files
    image = collectAppImage(*plan.installer, config, plan.console, &faults);
  }
  std::vector<ReadJar> jars;
  for (const ClassPathJar& jar : classPathJars(plan, read.archiveClassPath, config, image ? &*image : nullptr)) {
    if (std::optional<ReadJar> contents = readJar(jar)) jars.push_back(std::move(*contents));
  }
  reviewMainClass(read, jars);
  reviewClassVersions(read, jars);
}

}  // namespace qpack
