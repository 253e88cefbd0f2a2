// What the appended archive holds, against the settings: the class the
// launcher starts (application.main_class, or the manifest's Main-Class for
// java -jar) and the class files' versions, which give runtime.min_version
// when the file gives none.
#include <tuple>

#include "configuration/java_version.h"
#include "configuration/reader.h"
#include "text/codepage.h"

namespace qpack::reading {

namespace {

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What the jar says, in a message: its control characters escaped.
std::string shown(const std::string& text) { return printable(text, Unprintable::Escaped); }

std::string classEntry(std::string dottedName) {
  for (char& c : dottedName) {
    if (c == '.') c = '/';
  }
  return shown(dottedName + ".class");
}

}  // namespace

void Reader::finishArchiveContents() {
  // An archive with bytes after its end record is read by java -cp alone:
  // its own message says so, and its directory is not read here.
  if (!plan_.archive || archiveFileLine_ == 0 || bytesAfterArchiveEnd_ != 0) return;
  JarContents jar;
  try {
    jar = readJarContents(*plan_.archive);
  } catch (const std::runtime_error& e) {
    fail(archiveFileLine_, "archive.file", e.what());
    return;
  }
  archiveClassPath_ = jar.classPath();
  finishMainClass(jar);
  finishClassVersions(jar);
}

// The runtime finds the main class in the archive or in the jars of a class
// path (the configured one, or the manifest's Class-Path, which the runtime
// reads beside the executable). Those jars are not at hand here, so a class
// the archive does not hold is told, not refused; java -jar without a
// Main-Class in the manifest cannot start at all.
void Reader::finishMainClass(const JarContents& jar) {
  const bool classPath = lineOf("application", "class_path") != 0 || !jar.classPath().empty();
  if (const std::string* main = storedValue("application", "main_class")) {
    const std::string name = display(*main);
    if (jar.holdsClass(name)) return;
    const std::string what = archiveName_ + " holds no " + classEntry(name);
    warn(lineOf("application", "main_class"), "application.main_class",
         what + (classPath ? ": the class must be in a jar of the class path, or the application does not start"
                           : ", and there is no class path where the runtime would look for it: the application "
                             "does not start; give the class the archive holds, or its jar in application.class_path"));
    missingMainClass_ = MissingMainClass{name, false, what, warnings_.back()};
    return;
  }
  // Without a main class the launcher runs the appended archive with java -jar.
  if (plan_.config.count(CFG_SELF_ARCHIVE) == 0) return;
  const std::string manifestMain = trimmed(jar.attribute("Main-Class"));
  if (manifestMain.empty()) {
    fail(archiveFileLine_, "archive.file",
         archiveName_ +
             ": its manifest names no Main-Class, which java -jar needs (the launcher runs the archive so "
             "without application.main_class); give application.main_class");
  } else if (!jar.holdsClass(manifestMain)) {
    const std::string what = archiveName_ + ": its manifest's Main-Class " + shown(manifestMain) +
                             " is not in it (no " + classEntry(manifestMain) + ")";
    warn(archiveFileLine_, "archive.file",
         what + (classPath ? ": it must be in a jar of its Class-Path, or the application does not start"
                           : ", and its manifest names no Class-Path: the application does not start"));
    missingMainClass_ = MissingMainClass{manifestMain, true, what, warnings_.back()};
  }
}

// A runtime older than a class file's version refuses to load the class.
void Reader::finishClassVersions(const JarContents& jar) {
  if (jar.highestClassMajor == 0) return;
  const std::string needed = javaVersionOfClassMajor(jar.highestClassMajor);
  JavaVersion need;
  if (needed.empty() || !javaVersionFault(needed, &need).empty()) return;
  const std::string which = archiveName_ + "'s " + shown(jar.highestClassEntry) + " (class-file version " +
                            std::to_string(jar.highestClassMajor) + ") is a class of Java " + needed;
  const std::string* min = storedValue("runtime", "min_version");
  if (lineOf("runtime", "min_version") == 0) {
    const std::string* max = storedValue("runtime", "max_version");
    JavaVersion highest;
    if (max && javaVersionFault(*max, &highest).empty() && !rangeHoldsAVersion(need, highest, false)) {
      fail(lineOf("runtime", "max_version"), "runtime.max_version",
           inQuotes(display(*max)) + " is below the Java the archive needs: " + which +
               ", which older runtimes refuse to load");
      return;
    }
    plan_.config[CFG_MIN_RUNTIME_VERSION] = needed;
    return;
  }
  JavaVersion given;
  if (!min || !javaVersionFault(*min, &given).empty()) return;  // its own message
  if (std::tie(given.major, given.minor, given.update) >= std::tie(need.major, need.minor, need.update)) return;
  warn(lineOf("runtime", "min_version"), "runtime.min_version",
       inQuotes(display(*min)) + " lets older runtimes start the application than its classes need: " + which +
           ", which older runtimes refuse to load; give \"" + needed + "\"");
}

}  // namespace qpack::reading
