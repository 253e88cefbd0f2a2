// The rules between settings, checked once the whole file is read: the
// archive and its room for a signature, the splash, the console, the heap
// sizes, the title, the start directory, full paths, file names, the runtime
// versions, the restart codes, the class path, the output log and the
// version block.
#include "configuration/reader.h"

#include "archive/signature.h"
#include "archive/zip_archive.h"
#include "configuration/java_version.h"
#include "text/windows_names.h"

namespace qpack::reading {

namespace {

// Whether the runtime resolves a class path entry against the current
// directory: not for a %NAME% reference first (%EXEDIR%\...), a drive
// (C:\ or C:/), the drive's root or a UNC path (\ or /).
bool relativeToCurrentDirectory(const std::string& entry) {
  if (entry.size() >= 3 && entry[0] == '%' && entry[1] != '%' && entry.find('%', 1) != std::string::npos) return false;
  if (entry[0] == '\\' || entry[0] == '/') return false;
  return !(beginsWithDrive(entry) && entry.size() >= 3 && (entry[2] == '\\' || entry[2] == '/'));
}

// The launcher's own references that name a folder (or, %EXEFILE%, the
// executable), and the system's usual folder variables: a value that is one
// of them alone names no file of its own.
std::string folderReference(const std::string& value) {
  if (value.size() < 3 || value.front() != '%' || value.back() != '%' || value.find('%', 1) != value.size() - 1) {
    return "";
  }
  std::string name = value.substr(1, value.size() - 2);
  if (name == "EXEFILE") return "the executable itself";
  for (const char* own : {"EXEDIR", "PWD", "OLDPWD", "JREHOMEDIR"}) {
    if (name == own) return "a folder";
  }
  for (const char* folder : {"temp", "tmp", "appdata", "localappdata", "userprofile", "programdata", "allusersprofile",
                             "public", "programfiles", "programfiles(x86)", "programw6432", "commonprogramfiles",
                             "systemroot", "windir", "homepath", "onedrive", "java_home"}) {
    if (asciiLowerCase(name) == folder) return "a folder";
  }
  return "";
}

}  // namespace

void Reader::finish() {
  finishArchive();
  finishArchiveContents();
  // The console launcher refuses the splash settings itself: their own
  // checks would only add a second message for the same line.
  if (plan_.console) {
    finishConsole();
  } else {
    finishSplash();
    finishOutputLog();
    finishHandOff();
  }
  finishVersion();
  finishRuntimeVersions();
  finishRestartCodes();
  finishHeap("initial_heap_mb", "max_heap_mb");
  finishHeap("initial_heap_percent", "max_heap_percent");
  finishStartDirectory();
  finishFullPaths();
  finishClassPathWildcards();
  finishTitle();
  finishClassPath();
  // A default for what the file leaves out; not for what it gives empty
  // (runtime.paths = []). The runtime an installer brings goes before them.
  for (const Setting& s : settingTable()) {
    // The console launcher waits for its application and reports on
    // standard error: it has no start watch.
    if (plan_.console && s.id == CFG_START_WATCH) continue;
    // Given in the file, a flag that is false stores nothing (the launcher
    // reads no resource as false), and the default does not apply.
    if (s.defaultText && plan_.config.count(s.id) == 0 && lines_.count(s.id) == 0) plan_.config[s.id] = s.defaultText;
  }
  finishInstaller();
  finishUpdate();
  // Only when nothing of the kind was written at all: a faulty main class or
  // archive has its own message.
  if (lines_.count(CFG_MAIN_CLASS) == 0 && lines_.count(CFG_ARCHIVE_PATH) == 0 && archiveFileLine_ == 0 && !appended_) {
    fail(0, "application.main_class",
         "neither a main class nor an archive is configured: give application.main_class, or archive.file (the "
         "archive appended to the executable), or archive.path");
  }
}

void Reader::finishArchive() {
  bool haveFile = archiveFileLine_ != 0;
  bool self = appended_ ? appended_->first : haveFile;
  if (haveFile && !self) {
    fail(appended_->second, "archive.appended",
         "is false, but archive.file is appended to the executable; leave archive.file out, or appended");
  }
  if (self && plan_.config.count(CFG_ARCHIVE_PATH) != 0) {
    fail(lines_[CFG_ARCHIVE_PATH], "archive.path",
         "is not used when the archive is appended to the executable; leave it out");
  }
  if (self) plan_.config[CFG_SELF_ARCHIVE] = "true";
  if (bytesAfterArchiveEnd_ != 0) {
    std::string extra = byteCount(bytesAfterArchiveEnd_) + (bytesAfterArchiveEnd_ == 1 ? " follows" : " follow") +
                        " its end-of-central-directory record";
    if (signatureSpaceLine_ != 0) {
      fail(archiveFileLine_, "archive.file",
           archiveName_ + ": " + extra +
               ", so its end record cannot make room for a signature; remove "
               "them (zip -F) or leave signature_space out");
      return;
    }
    if (plan_.config.count(CFG_MAIN_CLASS) == 0) {
      fail(archiveFileLine_, "archive.file",
           archiveName_ + ": " + extra +
               ": java -cp reads such an archive, but java -jar, which starts "
               "it without application.main_class, does not; remove them (zip -F) or give application.main_class");
    } else {
      warn(archiveFileLine_, "archive.file",
           archiveName_ + ": " + extra +
               "; the launcher starts it with its main class on the class "
               "path, which the runtime reads so, but java -jar would not");
    }
  }
  if (signatureSpaceLine_ == 0) return;
  if (!haveFile) {
    fail(signatureSpaceLine_, "archive.signature_space",
         "is given, but there is no archive.file: the space is made in the end record of the archive the tool "
         "appends; give archive.file or leave signature_space out");
  } else if (plan_.archive && plan_.signatureSpace != 0) {
    std::string refusal = signatureSpaceRefusal(*plan_.archive, plan_.signatureSpace);
    if (!refusal.empty()) fail(signatureSpaceLine_, "archive.signature_space", refusal);
  }
}

void Reader::finishSplash() {
  bool haveImage = splashImageLine_ != 0;
  bool enabled = splashEnabled_ ? splashEnabled_->first : haveImage;
  if (enabled && !haveImage) {
    fail(splashEnabled_->second, "splash.enabled", "is true, but no splash.image is given");
  }
  if (enabled) plan_.config[CFG_SPLASH_ENABLED] = "true";
  if (haveImage) return;
  for (const char* key : {"seconds", "until_window", "timeout_is_error"}) {
    if (std::uint32_t line = lineOf("splash", key)) {
      fail(line, std::string("splash.") + key,
           "is given, but there is no splash.image, and without one the launcher shows no splash and ignores it; "
           "give splash.image or leave it out");
    }
  }
}

// What the console launcher has no use for: it shows no window, and it
// always waits, since its caller gets the application's exit code.
void Reader::finishConsole() {
  const std::string why = "the console launcher shows no window; leave it out, or application.console";
  if (splashImageLine_ != 0) fail(splashImageLine_, "splash.image", "is given, but " + why);
  if (splashEnabled_) fail(splashEnabled_->second, "splash.enabled", "is given, but " + why);
  for (const char* key : {"seconds", "until_window", "timeout_is_error"}) {
    if (std::uint32_t line = lineOf("splash", key)) fail(line, std::string("splash.") + key, "is given, but " + why);
  }
  if (std::uint32_t line = lineOf("single_instance", "window_title")) {
    fail(line, "single_instance.window_title",
         "is given, but the console launcher raises no window of the running instance (a second start ends with "
         "status 2 and a line on standard error); leave it out, or application.console");
  }
  if (std::uint32_t line = lineOf("single_instance", "hand_off_arguments")) {
    fail(line, "single_instance.hand_off_arguments",
         "is given, but the console launcher's application owns its standard input (the console), so a later "
         "start's arguments have no way to it; leave it out, or application.console");
  }
  if (std::uint32_t line = lineOf("application", "wait_for_exit");
      line != 0 && !storedValue("application", "wait_for_exit")) {
    fail(line, "application.wait_for_exit",
         "is false, but the console launcher always waits, so that its caller gets the application's exit code; "
         "leave it out, or application.console");
  }
  if (std::uint32_t line = lineOf("application", "output_log")) {
    fail(line, "application.output_log",
         "is given, but the console launcher's application writes to the console it shares with the launcher; "
         "leave it out, or application.console");
  }
  if (std::uint32_t line = lineOf("application", "start_watch")) {
    fail(line, "application.start_watch",
         "is given, but the console launcher always waits for its application and reports its errors on standard "
         "error; leave it out, or application.console");
  }
}

// The hand-off needs the instance it hands to: without a mutex every start
// starts an application of its own.
void Reader::finishHandOff() {
  const std::uint32_t line = lineOf("single_instance", "hand_off_arguments");
  const std::string* mutex = storedValue("single_instance", "mutex");
  if (line == 0 || !storedValue("single_instance", "hand_off_arguments") || (mutex != nullptr && !mutex->empty())) {
    return;
  }
  fail(line, "single_instance.hand_off_arguments",
       "is true, but there is no single_instance.mutex: without one every start starts an application of its own "
       "and has nobody to hand its arguments to; give single_instance.mutex, or leave it out");
}

// The launcher looks at the output log only when it sees the application
// end: while it waits (restarts imply waiting) or while a splash watches the
// start. Without either the output is written, but a death at the start
// goes unreported.
void Reader::finishOutputLog() {
  const std::uint32_t line = lineOf("application", "output_log");
  if (line == 0 || plan_.config.count(CFG_SPLASH_ENABLED) != 0) return;
  // The start watch is on unless the file turns it off.
  if (lineOf("application", "start_watch") == 0) return;
  for (const char* key : {"start_watch", "wait_for_exit", "restart_on_failure", "restart_exit_codes"}) {
    if (storedValue("application", key)) return;
  }
  warn(line, "application.output_log",
       "is given, but the launcher neither waits for the application (wait_for_exit, restart_on_failure, "
       "restart_exit_codes) nor watches its start (start_watch, a splash): the output goes into the file, but an "
       "application that dies at its start does so without a word; leave start_watch on to have it reported");
}

// The line of a setting of the table, 0 when the file does not give it.
std::uint32_t Reader::lineOf(const char* table, const char* key) const {
  auto found = lines_.find(findSetting(table, key)->id);
  return found == lines_.end() ? 0 : found->second;
}

const std::string* Reader::storedValue(const char* table, const char* key) const {
  auto found = plan_.config.find(findSetting(table, key)->id);
  return found == plan_.config.end() ? nullptr : &found->second;
}

void Reader::finishHeap(const char* initialKey, const char* maxKey) {
  auto initial = numbers_.find(findSetting("jvm", initialKey)->id);
  auto max = numbers_.find(findSetting("jvm", maxKey)->id);
  if (initial != numbers_.end() && max != numbers_.end() && initial->second > max->second) {
    fail(lineOf("jvm", initialKey), std::string("jvm.") + initialKey,
         std::to_string(initial->second) + " is larger than jvm." + maxKey + " (" + std::to_string(max->second) +
             "); the runtime refuses to start with an initial heap larger than its maximum");
  }
}

// A title of blanks shows as none: boxes without a title, console error
// lines that begin with " : " (an empty one is refused as every empty
// text is).
void Reader::finishTitle() {
  const std::string* title = storedValue("messages", "title");
  if (!title || title->empty() || title->find_first_not_of(" \t") != std::string::npos) return;
  fail(lineOf("messages", "title"), "messages.title",
       "holds only blanks: error boxes would have no title and the console launcher's error lines would begin "
       "with ': '; give the application's name, or leave the setting out for \"Quorvane\"");
}

// The launcher joins start_directory to its own folder: a path that is
// absolute (or rooted) in itself would name a folder that does not exist.
void Reader::finishStartDirectory() {
  const std::string* stored = storedValue("application", "start_directory");
  if (!stored || stored->empty()) return;
  const std::string& dir = *stored;
  if (!(dir[0] == '\\' || dir[0] == '/' || beginsWithDrive(dir))) return;
  fail(lineOf("application", "start_directory"), "application.start_directory",
       "'" + display(dir) + "' is not relative to the executable's folder, which the launcher joins it to ('" +
           "<folder>\\" + display(dir) + "' does not exist); give a folder relative to the executable's");
}

// The launcher reads the user's options file only from a full path, after
// expanding its references: a relative name would depend on the folder the
// application was started from, and one whose variable is not set would
// land in a folder such as the drive's root, which other users can write.
// The same for the output log, which the launcher writes only there.
void Reader::finishFullPaths() {
  for (auto [table, key, does] :
       {std::tuple{"jvm", "user_options_file", "reads"}, std::tuple{"application", "output_log", "writes"}}) {
    const std::string* stored = storedValue(table, key);
    if (!stored || stored->empty()) continue;
    const std::string& name = *stored;
    bool fullPath = (beginsWithDrive(name) && name.size() >= 3 && name[2] == '\\') ||
                    (name.size() > 2 && name[0] == '\\' && name[1] == '\\');
    if (fullPath || (name[0] == '%' && name.size() > 1 && name[1] != '%')) {
      finishFileName(table, key, does, name);
      continue;
    }
    fail(lineOf(table, key), std::string(table) + "." + key,
         "'" + display(name) + "' is no full path; the launcher " + does +
             " the file only at one: begin it with "
             "a variable such as %APPDATA% or %LOCALAPPDATA%, or with a drive and a backslash");
  }
}

// A full path that names no file the launcher can open as one: a folder
// (opening it fails, and the output or the options are lost without a word
// but a line of the debug log) or a device (NUL swallows the output, CON
// reads the keyboard).
void Reader::finishFileName(const char* table, const char* key, const char* does, const std::string& name) {
  const std::string setting = std::string(table) + "." + key;
  const std::uint32_t line = lineOf(table, key);
  const std::string shown = "'" + display(name) + "'";
  const std::string file = std::string(key) == "output_log" ? "output.log" : "app.qvn.ini";
  const std::string needsFile =
      "; the launcher " + std::string(does) + " a file: give the file's name after it, such as '";
  if (name.back() == '\\' || name.back() == '/') {
    fail(line, setting, shown + " ends in a separator, so it names a folder" + needsFile + display(name) + file + "'");
    return;
  }
  std::size_t separator = name.find_last_of("\\/");
  if (separator == std::string::npos) {
    // Only references: a lone one may stand for a folder, or for a file.
    if (std::string what = folderReference(name); !what.empty()) {
      fail(line, setting, shown + " names " + what + ", not a file" + needsFile + display(name) + "\\" + file + "'");
    } else if (name.size() > 2 && name.back() == '%' && name.find('%', 1) == name.size() - 1) {
      warn(line, setting,
           shown + " is only a reference: the launcher " + does +
               " the file it expands to, so the "
               "variable must name a file, not its folder");
    }
    return;
  }
  std::string last = name.substr(separator + 1);
  if (std::string fault = windowsNameFault(last); !fault.empty()) {
    fail(line, setting,
         shown + " names no file the launcher " + does + ": '" + display(last) + "' " + fault +
             "; give a file's name, such as '" + file + "'");
  }
}

// The launcher compares the bounds as Java versions, and accepts a runtime
// only within both: a bound it cannot compare, or a minimum above the
// maximum, lets no runtime or the wrong ones through.
void Reader::finishRuntimeVersions() {
  const std::string* bounds[2] = {storedValue("runtime", "min_version"), storedValue("runtime", "max_version")};
  const char* keys[2] = {"min_version", "max_version"};
  JavaVersion versions[2];
  bool compared = true;
  for (int i = 0; i < 2; ++i) {
    if (!bounds[i]) {
      compared = false;
      continue;
    }
    if (std::string fault = javaVersionFault(*bounds[i], &versions[i]); !fault.empty()) {
      fail(lineOf("runtime", keys[i]), std::string("runtime.") + keys[i], inQuotes(display(*bounds[i])) + " " + fault);
      compared = false;
    }
  }
  if (compared && !rangeHoldsAVersion(versions[0], versions[1], false)) {
    fail(lineOf("runtime", "min_version"), "runtime.min_version",
         inQuotes(display(*bounds[0])) + " is above runtime.max_version " + inQuotes(display(*bounds[1])) +
             ": the launcher would accept no runtime");
  }
}

// With restart_on_failure every code but 0 restarts: the list adds nothing.
void Reader::finishRestartCodes() {
  std::uint32_t line = lineOf("application", "restart_exit_codes");
  if (line == 0 || !storedValue("application", "restart_on_failure")) return;
  warn(line, "application.restart_exit_codes",
       "adds nothing: with application.restart_on_failure the launcher starts the application again after every "
       "exit code but 0; leave one of the two out");
}

// The launcher expands a class path wildcard itself, by a file search:
// "dir\*" gives every name in the folder ("." and ".." among them, not
// only jars, unlike Java's own "dir\*"), and a wildcard in a folder part
// matches nothing.
void Reader::finishClassPathWildcards() {
  const std::string* stored = storedValue("application", "class_path");
  if (!stored) return;
  std::uint32_t line = lineOf("application", "class_path");
  for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = stored->find(';', start);
    std::string entry = stored->substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t wildcard = entry.find_first_of("*?");
    if (wildcard == std::string::npos) continue;
    std::size_t lastSeparator = entry.find_last_of("\\/");
    std::size_t lastPart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    if (wildcard < lastPart) {
      warn(line, "application.class_path",
           "'" + display(entry) +
               "' never matches: the launcher expands a wildcard only in the last part of an "
               "entry; name the folders, with a wildcard for the files");
    } else if (entry.compare(lastPart, std::string::npos, "*") == 0) {
      std::string jars = entry + ".jar";
      warn(line, "application.class_path",
           "'" + display(entry) +
               "' adds every name in the folder, '.' and '..' (the folder above) and files "
               "that are no jars among them: the launcher expands the wildcard itself, unlike java's 'lib\\*'; "
               "write '" +
               display(jars) + "'");
    }
  }
}

void Reader::finishClassPath() {
  std::uint32_t line = lineOf("application", "class_path");
  if (line == 0) return;
  if (lineOf("application", "main_class") == 0) {
    fail(line, "application.class_path",
         "is not used without application.main_class: the launcher then runs the archive with java -jar, which "
         "takes the class path from the archive's manifest alone; give application.main_class, or put the jars "
         "into the Class-Path of the archive's manifest and leave class_path out");
    return;
  }
  const std::string* stored = storedValue("application", "class_path");
  // The launcher enters the start directory before it starts the runtime:
  // relative entries then have a fixed place.
  if (!stored || lineOf("application", "start_directory") != 0) return;
  std::vector<std::string> relative;
  std::size_t start = 0;
  for (std::size_t end = 0; end != std::string::npos; start = end + 1) {
    end = stored->find(';', start);
    std::string entry = stored->substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!entry.empty() && relativeToCurrentDirectory(entry)) relative.push_back(display(entry));
  }
  if (relative.empty()) return;
  std::size_t others = relative.size() - 1;
  std::string which =
      "'" + relative[0] + "'" +
      (others == 0 ? " is"
                   : " and " + std::to_string(others) + (others == 1 ? " more entry" : " more entries") + " are");
  warn(line, "application.class_path",
       which + " relative to the directory the application is started from, not to the executable; write '%EXEDIR%\\" +
           relative[0] + "'" + (others == 0 ? "" : " and so on"));
}

void Reader::finishVersion() {
  auto table = tableLines_.find("version");
  if (table == tableLines_.end()) return;
  std::uint32_t line = table->second;
  if (!fileVersion_) {
    if (!fileVersionGiven_) fail(line, "version.file_version", "is needed in [version] (like \"1.0.0.0\")");
    return;
  }
  VersionInfo info;
  info.fileVersion = *fileVersion_;
  info.productVersion = productVersion_ ? *productVersion_ : *fileVersion_;
  if (!productVersion_) versionStrings_["product_version"] = versionStrings_["file_version"];
  for (const Setting& s : settingTable()) {
    if (s.kind != Kind::VersionString) continue;
    auto found = versionStrings_.find(s.key);
    if (found != versionStrings_.end()) info.strings.emplace_back(s.versionString, found->second);
  }
  try {
    versionResource(info);
    plan_.version = info;
  } catch (const FormatError& e) {
    fail(line, "version", e.what());
  }
}

}  // namespace qpack::reading
