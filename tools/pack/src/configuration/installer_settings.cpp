// [installer]: the application's folder, shortcuts, file types and MSI
// identity, each key read by a function of its own from one table, and the
// rules between them.
#include "configuration/reader.h"

#include <algorithm>
#include <cctype>

#include "system/process.h"
#include "text/windows_names.h"
#include "text/wix_text.h"

namespace qpack {

// Numbers that were not given are zero, so a version written as "1.4" comes out as "1.4.0".
std::string ProductVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
}

namespace reading {
namespace {

// Windows Installer compares major.minor.build, each within its own limit:
// a fourth field is not compared, so 1.0.0.1 would not replace 1.0.0.0.
bool parseProductVersion(const std::string& text, ProductVersion* version, std::string* why) {
  // The limits go by position: major, minor, build. Numbers that the text leaves out keep the
  // zeros of parts.
  const unsigned limits[3] = {255, 255, 65535};
  unsigned parts[3] = {0, 0, 0};
  std::size_t count = 0;
  std::size_t at = 0;
  // Each pass takes the text up to the next dot, and the pass that finds no dot is the last.
  // "1.4.2" gives 1, 4 and 2. "1.4." makes a third pass with an empty part, which is refused.
  // *version is written only after the loop, so a refused text leaves it as it was.
  while (true) {
    std::size_t end = text.find('.', at);
    std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Tested before the part itself, so anything after a third dot is reported as one number too
    // many, and parts and limits are never indexed past their end.
    if (count == 3) {
      *why =
          "has more than three numbers: Windows Installer compares only major.minor.build, so a fourth "
          "number would not tell versions apart";
      return false;
    }
    // Five digits are enough for the largest limit, 65535, and keep std::stoul from overflowing;
    // the digit test keeps it from throwing on other text. Leading zeros count as digits: "00001"
    // is 1, "000001" is refused.
    if (part.empty() || part.size() > 5 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      *why = "is not a version of one to three numbers separated by dots (like \"1.4.2\")";
      return false;
    }
    unsigned value = static_cast<unsigned>(std::stoul(part));
    if (value > limits[count]) {
      *why = "has " + part + " as its " +
             (count == 0   ? "major"
              : count == 1 ? "minor"
                           : "build") +
             " number; Windows Installer compares at most " + std::to_string(limits[count]) + " there";
      return false;
    }
    parts[count++] = value;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  *version = ProductVersion{parts[0], parts[1], parts[2]};
  return true;
}

// A GUID as 8-4-4-4-12 hexadecimal digits, with or without braces; in upper
// case without them.
bool canonicalGuid(const std::string& text, std::string* guid) {
  // 38 characters are the 36 of the bare form and two braces. With only one brace the text is kept
  // whole and fails the length test below.
  std::string bare = text.size() == 38 && text.front() == '{' && text.back() == '}' ? text.substr(1, 36) : text;
  if (bare.size() != 36) return false;
  for (std::size_t i = 0; i < bare.size(); ++i) {
    // The dashes follow from the groups: after 8 digits comes index 8, and each further group of 4
    // adds 5, giving 13, 18 and 23.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? bare[i] != '-' : !std::isxdigit(static_cast<unsigned char>(bare[i]))) return false;
  }
  // One spelling for the same GUID, whichever case the user wrote. *guid is set only on success.
  std::transform(bare.begin(), bare.end(), bare.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  *guid = bare;
  return true;
}

// Why Windows would not take name as a file or folder name, or "".
std::string nameFault(const std::string& name) {
  // The result is a noun phrase ("an empty name", or the quoted name and "which ..."), so that
  // callers can put "is" or "holds" in front of it.
  if (name.empty()) return "an empty name";
  std::string fault = windowsNameFault(name);
  return fault.empty() ? "" : "'" + name + "', which " + fault;
}

// A place in the application's folder: names joined by '/' (or '\'), none
// of them empty, "." or "..", nor absolute; joined by '/' in *normalized.
std::string relativePathFault(const std::string& path, std::string* normalized) {
  if (path.empty()) return "is empty";
  // A colon in second place refuses "C:data" too, which has no slash but still names a drive.
  if (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':')) {
    return "'" + path + "' is not relative to the application's folder";
  }
  std::string out;
  std::size_t at = 0;
  while (true) {
    // Both separators split, and '/' joins again: "docs\guide/a.txt" becomes "docs/guide/a.txt". A
    // separator at the end or two in a row leave an empty part, which nameFault refuses, so
    // "docs/" is a fault.
    std::size_t end = path.find_first_of("/\\", at);
    std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (std::string fault = nameFault(part); !fault.empty()) return "'" + path + "' holds " + fault;
    out += (out.empty() ? "" : "/") + part;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  *normalized = out;
  return "";
}

// The types whose files Windows runs, or opens as code or as settings of the
// system: an application that took one over would be handed every program,
// script or shortcut the user opens.
// A table, laid out by hand:
// clang-format off
constexpr const char* kSystemFileTypes[] = {
    "exe", "com", "bat", "cmd", "pif", "scr", "lnk", "url", "msi", "msp", "mst", "msc", "cpl", "dll", "sys", "drv",
    "ocx", "vxd", "scf", "inf", "reg", "ps1", "ps1xml", "ps2", "ps2xml", "psc1", "psc2", "psd1", "psm1", "vb",
    "vbs", "vbe", "js", "jse", "ws", "wsf", "wsc", "wsh", "hta", "chm", "hlp", "application", "appref-ms",
    "gadget", "msh", "msh1", "msh2", "mshxml", "msh1xml", "msh2xml", "shb", "shs", "library-ms", "search-ms",
    "searchconnector-ms", "settingcontent-ms", "appx", "appxbundle", "msix", "msixbundle", "diagcab", "cab",
    "website", "theme", "themepack", "xbap", "job", "ins", "isp", "crt", "cer", "pfx", "p12"};
// clang-format on

// "jar" is the Java runtime's own type: an application may take it over
// only when its entry says so (take_over_jar = true).
constexpr const char* kJavaArchiveType = "jar";

// The comparison is exact and the table is in lower case without dots, so the caller has to pass
// the extension in that form.
bool isSystemFileType(const std::string& extension) {
  for (const char* type : kSystemFileTypes) {
    if (extension == type) return true;
  }
  return false;
}

// The two overloads let keyList take a plain array of key strings as well as a table of rows with
// a key member. For a string the compiler prefers this one, as it is no template.
inline const char* keyOf(const char* key) { return key; }
template <typename Row>
const char* keyOf(const Row& row) {
  return row.key;
}

// "a, b, c": the keys a table knows, for the message about one it does not.
template <typename Row, std::size_t N>
std::string keyList(const Row (&rows)[N]) {
  // readInstallerEntries searches this text for ", key, ", so the separator here and the one there
  // have to stay the same.
  std::string list;
  for (const Row& row : rows) list += (list.empty() ? "" : ", ") + std::string(keyOf(row));
  return list;
}

// Why name cannot be a launcher's file name, or "".
std::string executableFault(const std::string& name) {
  // The length test comes before substr because size() - 4 would wrap around for a name shorter
  // than four characters. It also refuses a bare ".exe", which leaves no name in front. The ending
  // is compared without case, so "Tool.EXE" passes.
  std::string fault = nameFault(name);
  if (fault.empty() && (name.size() < 5 || asciiLowerCase(name.substr(name.size() - 4)) != ".exe")) {
    fault = "'" + name + "', which does not end in .exe";
  }
  return fault;
}

// Without installer.version, the MSI's is [version]'s product version (the
// file version when that gives none), which the launcher's properties show:
// when Windows Installer can compare it whole.
void takeTableVersion(const VersionNumber& number, InstallerPlan& plan) {
  const std::string given = "[version] gives " + versionNumberText(number);
  if (number[3] != 0) {
    plan.versionFault = given +
                        ", whose fourth number Windows Installer does not compare (1.0.0.1 would not replace "
                        "1.0.0.0); give installer.version, of three numbers";
  } else if (number[0] > 255 || number[1] > 255) {
    plan.versionFault = given +
                        ", and Windows Installer compares at most 255 as the major and the minor number; "
                        "give installer.version";
  } else {
    plan.version = ProductVersion{number[0], number[1], number[2]};
  }
}

// The keys of one [[installer.files]], [[installer.file_types]] or
// [[installer.launchers]] entry.
constexpr const char* kFileKeys[] = {"source", "target"};
constexpr const char* kFileTypeKeys[] = {"extension", "description", "take_over_jar"};
// A key added here must also be read in readInstallerLauncher, or it would be accepted and have no
// effect.
constexpr const char* kLauncherKeys[] = {"name", "executable", "main_class", "console", "start_menu", "desktop"};

}  // namespace

// The texts of an installer are UTF-8 in the WiX source; those that Windows
// shows (names, the publisher, file type descriptions) go into the MSI in
// Windows-1252, its code page, so they are refused when it lacks a character.
std::optional<std::string> Reader::installerText(const toml::node& node, const std::string& where, bool shown) {
  // An empty result means that the fault is already reported, so callers only pass the failure on.
  // shown adds the checks for texts that Windows displays; paths, versions and GUIDs are read
  // without them.
  if (!node.is_string()) {
    fail(node, where, "expected a string, found " + typeName(node));
    return std::nullopt;
  }
  std::string value = stringValue(node);
  if (value.empty()) {
    fail(node, where, std::string("is empty") + kLeaveItOut);
    return std::nullopt;
  }
  // The cast matters where char is signed: the bytes of a UTF-8 character beyond ASCII would be
  // negative there and pass for control characters. Tabs and line breaks are refused as well.
  if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    fail(node, where, "contains a control character");
    return std::nullopt;
  }
  std::string bad;
  // bad receives the character that could not be encoded, for the message. The converted text is
  // not kept: the value stays UTF-8.
  if (shown && !utf8ToCp1252(value, &bad)) {
    fail(node, where, "contains " + bad + ", which Windows-1252, the installer's code page, cannot encode");
    return std::nullopt;
  }
  if (std::string fault = wixTextFault(value); shown && !fault.empty()) {
    fail(node, where, fault);
    return std::nullopt;
  }
  return value;
}

// The vendor names a registry key (Software\vendor\name) as the name names
// the folder: both take what a file name takes.
bool Reader::readProductName(const InstallerValue& v) {
  // Serves two keys: v.key decides which field is filled and how the message ends.
  std::optional<std::string> value = installerText(v.node, v.where, true);
  if (!value) return false;
  const bool isName = v.key == "name";
  if (std::string fault = nameFault(*value); !fault.empty()) {
    fail(v.node, v.where,
         "is " + fault +
             (isName ? "; it names the application's folder and its shortcuts"
                     : "; it names the publisher's registry key, as a folder's name"));
    return false;
  }
  (isName ? v.plan.name : v.plan.vendor) = *value;
  return true;
}

bool Reader::readProductVersion(const InstallerValue& v) {
  std::optional<std::string> value = installerText(v.node, v.where, false);
  if (!value) return false;
  ProductVersion version;
  std::string why;
  // *version is complete only when this returns true, so the plan is touched after the check and
  // not before.
  if (!parseProductVersion(*value, &version, &why)) {
    fail(v.node, v.where, inQuotes(*value) + " " + why);
    return false;
  }
  v.plan.version = version;
  return true;
}

bool Reader::readUpgradeCode(const InstallerValue& v) {
  std::optional<std::string> value = installerText(v.node, v.where, false);
  if (!value) return false;
  if (!canonicalGuid(*value, &v.plan.upgradeCode)) {
    // The new GUID is only offered in the message and not put into the plan: Windows Installer
    // finds earlier versions of a product by this code, so it has to be kept in the configuration.
    // When none could be made, the message ends without the suggestion.
    const std::string fresh = fs_os::randomGuid();
    fail(v.node, v.where,
         inQuotes(*value) +
             " is not a GUID (like \"6F0B7E1C-2C4D-4E8A-9B1F-3A5C7D9E0F12\"); make one once and keep "
             "it for every later version of the application" +
             (fresh.empty() ? std::string() : ", such as this new one:\n    upgrade_code = \"" + fresh + "\""));
    return false;
  }
  return true;
}

// The text chosen is needed only to set the flag. If scope is still empty after readChoice, the
// key counts as not read.
bool Reader::readInstallScope(const InstallerValue& v) {
  std::string scope;
  readChoice(v.where, v.node, {"user", "machine"}, scope);
  v.plan.perMachine = scope == "machine";
  return !scope.empty();
}

bool Reader::readInstalledExecutable(const InstallerValue& v) {
  std::optional<std::string> value = installerText(v.node, v.where, true);
  if (!value) return false;
  // executableFault covers both the rules for file names and the .exe ending, so one message
  // serves either fault.
  if (std::string fault = executableFault(*value); !fault.empty()) {
    fail(v.node, v.where, "is " + fault + "; give the launcher's file name, like \"ShowArgs.exe\"");
    return false;
  }
  v.plan.executable = *value;
  return true;
}

bool Reader::readArchitecture(const InstallerValue& v) {
  // Works as readInstallScope does: an empty text after readChoice means failure, and anything but
  // "x64" leaves the flag false.
  std::string architecture;
  readChoice(v.where, v.node, {"x86", "x64"}, architecture);
  v.plan.x64 = architecture == "x64";
  return !architecture.empty();
}

// Serves start_menu and desktop. Without the key the plan keeps its defaults: a start menu entry
// and no desktop shortcut.
bool Reader::readShortcut(const InstallerValue& v) {
  std::optional<bool> flag = boolean(v.node, v.where);
  if (!flag) return false;
  (v.key == "start_menu" ? v.plan.startMenu : v.plan.desktop) = *flag;
  return true;
}

bool Reader::readHelpLink(const InstallerValue& v) {
  std::optional<std::string> value = installerText(v.node, v.where, true);
  if (!value) return false;
  // rfind with position 0 tests only the beginning of the text. The comparison is exact, so the
  // scheme has to be in lower case.
  if (value->rfind("https://", 0) != 0 && value->rfind("http://", 0) != 0) {
    fail(v.node, v.where, inQuotes(*value) + " is no web address (https://...)");
    return false;
  }
  v.plan.helpLink = *value;
  return true;
}

// The target is fixed, not the user's to choose: finishInstaller guards that folder against other
// files and puts it into the launcher's search path. Here the source is only resolved to a path,
// not opened.
bool Reader::readBundledRuntime(const InstallerValue& v) {
  std::optional<std::string> value = installerText(v.node, v.where, false);
  if (!value) return false;
  v.plan.runtime = InstallerFile{*value, kBundledRuntimeFolder, v.node.source().begin.line,
                                 configurationPath(folder_, *value).u8string()};
  return true;
}

// [[installer.files]], [[installer.file_types]] and [[installer.launchers]]:
// each entry's keys checked against the table's, then read by one of the
// three below.
bool Reader::readInstallerEntries(const InstallerValue& v) {
  const bool files = v.key == "files", launchers = v.key == "launchers";
  const toml::array* array = v.node.as_array();
  // is_array_of_tables holds only when every element is a table, which is why the loop below can
  // dereference as_table() without a test.
  if (array == nullptr || !array->is_array_of_tables() || array->empty()) {
    fail(v.node, v.where, "expected tables [[installer." + v.key + "]], found " + typeName(v.node));
    return false;
  }
  const std::string known = files ? keyList(kFileKeys) : launchers ? keyList(kLauncherKeys) : keyList(kFileTypeKeys);
  bool good = true;
  std::size_t index = 0;
  for (const toml::node& item : *array) {
    // Entries count from 0 in messages, so the first is installer.files[0].
    const std::string entry = v.where + "[" + std::to_string(index++) + "]";
    EntryValues keys;
    for (const auto& [itemKey, itemValue] : *item.as_table()) {
      const std::string itemName = keyText(itemKey);
      // The separators on both sides keep a part of a key from matching: "get" is not found in ",
      // source, target, ".
      if ((", " + known + ", ").find(", " + itemName + ", ") == std::string::npos) {
        fail(itemKey.source().begin.line, entry + "." + itemName,
             "unknown setting; [[installer." + v.key + "]] knows " + known);
        good = false;
        continue;
      }
      // The map holds pointers into the parsed document, good for as long as that document lives;
      // the entry readers copy what they keep.
      keys[itemName] = &itemValue;
    }
    // An entry with an unknown key is still read, so that its other faults are reported in the
    // same run. good stays false, and readInstaller then drops the whole plan.
    bool entryRead = files       ? readInstallerFile(item, entry, keys, v.plan)
                     : launchers ? readInstallerLauncher(item, entry, keys, v.plan)
                                 : readFileType(item, entry, keys, v.plan);
    if (!entryRead) good = false;
  }
  return good;
}

bool Reader::readInstallerFile(const toml::node& item, const std::string& entry, EntryValues& keys,
                               InstallerPlan& plan) {
  if (keys.count("source") == 0) {
    fail(item, entry, "gives no source (the file or folder to copy)");
    return false;
  }
  // Source and target are both read before either failure returns, so one run reports faults in
  // both.
  std::optional<std::string> source = installerText(*keys["source"], entry + ".source", false);
  std::optional<std::string> target;
  if (keys.count("target") != 0) {
    target = installerText(*keys["target"], entry + ".target", false);
  } else if (source) {
    // The source's own name, in the folder's top.
    std::string trimmed = *source;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    // With the trailing separators gone, the last part is the name: "libs/native/" becomes
    // "native", and "data" stays as it is.
    std::size_t slash = trimmed.find_last_of("/\\");
    target = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  }
  std::string normalized;
  // "." is the application's folder itself: a folder's contents go to its
  // top (normalized stays empty).
  if (source && target && *target != "." && *target != "./" && *target != ".\\") {
    // The fault is placed at the target's own line when it was written, and at the entry's when it
    // was derived from the source.
    std::string fault = relativePathFault(*target, &normalized);
    if (!fault.empty()) {
      fail(keys.count("target") ? *keys["target"] : item, entry + ".target", fault);
      target.reset();
    }
  }
  if (!source || !target) return false;
  // For "." as target, normalized is still empty, which finishInstaller takes as the sign of a
  // folder's contents going to the top.
  plan.files.push_back(
      InstallerFile{*source, normalized, item.source().begin.line, configurationPath(folder_, *source).u8string()});
  return true;
}

bool Reader::readFileType(const toml::node& item, const std::string& entry, EntryValues& keys, InstallerPlan& plan) {
  if (keys.count("extension") == 0 || keys.count("description") == 0) {
    fail(item, entry, "needs both extension and description");
    return false;
  }
  std::optional<std::string> extension = installerText(*keys["extension"], entry + ".extension", false);
  std::optional<std::string> description = installerText(*keys["description"], entry + ".description", true);
  // front() needs a text that is not empty, which installerText ensures. One dot is dropped:
  // ".sad" becomes "sad", "..sad" keeps a dot and fails the next test, and "." becomes empty and
  // fails there too.
  if (extension && extension->front() == '.') extension->erase(0, 1);
  if (extension &&
      (extension->empty() || extension->size() > 16 || !std::all_of(extension->begin(), extension->end(), [](char c) {
         return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
       }))) {
    fail(*keys["extension"], entry + ".extension",
         "is not a file name extension of 1 to 16 letters, digits, '_' or '-' (like \"sad\")");
    extension.reset();
  }
  // Three states: false when the key is absent or says so, true when given as true, empty when its
  // value was faulty. The tests on jar below skip the empty state, so that one mistake does not
  // bring a second message.
  std::optional<bool> takeOverJar = false;
  if (keys.count("take_over_jar") != 0) takeOverJar = boolean(*keys["take_over_jar"], entry + ".take_over_jar");
  // Comes before the tests on jar, so take_over_jar = true does not open the way for a system type
  // such as "exe".
  if (extension && isSystemFileType(asciiLowerCase(*extension))) {
    fail(*keys["extension"], entry + ".extension",
         inQuotes(*extension) +
             " is a type of files that Windows runs or opens itself (programs, scripts, "
             "shortcuts, installers, settings); registered for this application, every such file the user "
             "opens would start it instead");
    extension.reset();
  } else if (extension && takeOverJar && asciiLowerCase(*extension) == kJavaArchiveType && !*takeOverJar) {
    fail(*keys["extension"], entry + ".extension",
         "\"jar\" is the Java runtime's own type: every Java archive the user opens would start this "
         "application instead; if it is meant to open them, say so with take_over_jar = true");
    extension.reset();
  } else if (extension && takeOverJar && *takeOverJar && asciiLowerCase(*extension) != kJavaArchiveType) {
    fail(*keys["take_over_jar"], entry + ".take_over_jar", "is for extension = \"jar\" only");
    takeOverJar.reset();
  }
  if (!extension || !description || !takeOverJar) return false;
  // Stored in lower case, so finishInstaller can find duplicates by plain comparison: "SAD" and
  // "sad" are one type.
  plan.fileTypes.push_back(FileType{asciiLowerCase(*extension), *description, item.source().begin.line});
  return true;
}

// Another launcher: its name (its shortcuts'), its file name (the name with
// .exe when not given), its main class (the application's when not given)
// and its kind.
bool Reader::readInstallerLauncher(const toml::node& item, const std::string& entry, EntryValues& keys,
                                   InstallerPlan& plan) {
  if (keys.count("name") == 0) {
    fail(item, entry, "gives no name (the name of the launcher's shortcuts, like \"ShowArgs Tool\")");
    return false;
  }
  InstallerLauncher launcher;
  launcher.line = item.source().begin.line;
  bool good = true;
  // A fault here does not end the reading: good remembers it, and the other keys are still
  // checked.
  if (std::optional<std::string> name = installerText(*keys["name"], entry + ".name", true)) {
    if (std::string fault = nameFault(*name); !fault.empty()) {
      fail(*keys["name"], entry + ".name", "is " + fault + "; it names the launcher's shortcuts");
      good = false;
    } else if (std::string derived = executableFault(*name + ".exe");
               keys.count("executable") == 0 && !derived.empty()) {
      fail(*keys["name"], entry + ".name", "gives the launcher's file name " + derived + "; set executable");
      good = false;
    }
    launcher.name = *name;
    // Only the default: an executable key replaces it below. For the name "ShowArgs Tool" it is
    // "ShowArgs Tool.exe".
    launcher.executable = *name + ".exe";
  } else {
    good = false;
  }
  if (keys.count("executable") != 0) {
    std::optional<std::string> executable = installerText(*keys["executable"], entry + ".executable", true);
    std::string fault = executable ? executableFault(*executable) : "";
    if (!fault.empty()) {
      fail(*keys["executable"], entry + ".executable",
           "is " + fault + "; give the launcher's file name, like \"ShowArgs Tool.exe\"");
    }
    if (!executable || !fault.empty()) good = false;
    if (executable) launcher.executable = *executable;
  }
  if (keys.count("main_class") != 0) {
    const std::string where = entry + ".main_class";
    // Read with text() and not installerText, since the launcher itself reads this value, in the
    // configuration's code page. It has to fit the same buffer as application.main_class, so its
    // size is taken from that setting, which must stay in the settings table because the pointer
    // is not tested.
    launcher.mainClass = text(*keys["main_class"], where);
    if (!launcher.mainClass ||
        !fits(*keys["main_class"], where, *launcher.mainClass, findSetting("application", "main_class")->buffer())) {
      good = false;
    }
  }
  // Each pair joins a key to the field it sets. A key that is absent leaves the field's default: a
  // start menu shortcut, no console and no desktop shortcut.
  for (const auto& [key, flag] :
       {std::make_pair("console", &launcher.console), std::make_pair("start_menu", &launcher.startMenu),
        std::make_pair("desktop", &launcher.desktop)}) {
    if (keys.count(key) == 0) continue;
    std::optional<bool> value = boolean(*keys[key], entry + "." + key);
    if (value) *flag = *value;
    if (!value) good = false;
  }
  if (good) plan.launchers.push_back(launcher);
  return good;
}

// The keys of [installer], each read by its own function; the table is kept
// only when every one of them read.
void Reader::readInstaller(const std::string& setting, const toml::table& values) {
  // A new key needs a row here and a function that takes an InstallerValue; the list of known keys
  // in the error message follows from the rows. A function named in several rows tells its keys
  // apart by v.key.
  struct InstallerKey {
    const char* key;
    bool (Reader::*read)(const InstallerValue&);
  };
  static const InstallerKey kInstallerKeys[] = {
      {"name", &Reader::readProductName},           {"vendor", &Reader::readProductName},
      {"version", &Reader::readProductVersion},     {"upgrade_code", &Reader::readUpgradeCode},
      {"scope", &Reader::readInstallScope},         {"executable", &Reader::readInstalledExecutable},
      {"start_menu", &Reader::readShortcut},        {"desktop", &Reader::readShortcut},
      {"help_link", &Reader::readHelpLink},         {"runtime", &Reader::readBundledRuntime},
      {"files", &Reader::readInstallerEntries},     {"file_types", &Reader::readInstallerEntries},
      {"launchers", &Reader::readInstallerEntries}, {"architecture", &Reader::readArchitecture},
  };
  // Filled apart from plan_, so that a table with a fault leaves no half-read installer there.
  InstallerPlan plan;
  plan.line = values.source().begin.line;
  bool good = true;
  for (const auto& [key, node] : values) {
    const std::string name = keyText(key);
    const std::string where = setting + "." + name;
    const InstallerKey* row = nullptr;
    for (const InstallerKey& candidate : kInstallerKeys) {
      if (name == candidate.key) row = &candidate;
    }
    if (row == nullptr) {
      fail(key.source().begin.line, where, "unknown setting; [installer] knows " + keyList(kInstallerKeys));
      good = false;
      continue;
    }
    // The keys come in name order, not the file's, so no function may rely on another key having
    // been read; what depends on several keys belongs in finishInstaller.
    if (!(this->*row->read)(InstallerValue{name, node, where, plan})) good = false;
  }
  if (good) plan_.installer = plan;
}

// The rules within [installer], and the launcher's search of the runtime
// the application brings: its folder is the first the launcher looks in.
void Reader::finishInstaller() {
  // Also the way out when [installer] had a fault: readInstaller stored nothing then, so these
  // rules do not run on an incomplete plan.
  if (!plan_.installer) return;
  InstallerPlan& plan = *plan_.installer;
  // installer.version wins; [version] is consulted only when it is absent.
  if (!plan.version && plan_.version) takeTableVersion(plan_.version->productVersion, plan);
  std::map<std::string, std::uint32_t> targets;  // as Windows compares them, without case
  const std::string runtimeFolder = windowsFoldedCase(kBundledRuntimeFolder);
  // Entered before the files, so that a file with the target "runtime" itself is found as a
  // duplicate.
  if (plan.runtime) targets[runtimeFolder] = plan.runtime->line;
  for (const InstallerFile& file : plan.files) {
    if (file.target.empty()) continue;  // a folder's contents: its names are checked as the folder is read
    std::string target = windowsFoldedCase(file.target);
    // The first folder of the path: "runtime/lib/a.dll" gives "runtime". Without a slash, find
    // returns npos and the whole name is taken.
    std::string top = target.substr(0, target.find('/'));
    auto clash = [&](const std::string& what) {
      fail(file.line, "installer.files", "the target '" + file.target + "' " + what);
    };
    // The targets are compared folded, so "Docs/A.txt" and "docs/a.txt" clash. Only the first test
    // that matches reports, so a target gets at most one message.
    if (targets.count(target) != 0) {
      clash("is given twice");
    } else if (plan.runtime && top == runtimeFolder) {
      clash("lies in runtime/, which holds installer.runtime");
    } else if (!plan.executable.empty() && target == windowsFoldedCase(plan.executable)) {
      clash("is the launcher's own name (installer.executable)");
    }
    targets[target] = file.line;
  }
  // Each launcher's shortcuts are named after it, beside the application's.
  std::map<std::string, std::string> shortcuts;  // folded name -> whose
  if (!plan.name.empty()) shortcuts[windowsFoldedCase(plan.name)] = "installer.name";
  for (std::size_t i = 0; i < plan.launchers.size(); ++i) {
    const std::string entry = "installer.launchers[" + std::to_string(i) + "]";
    // emplace leaves an existing entry alone, so at points to whoever took the name first, and the
    // message can say so: with the launchers "Tool" and "tool", the second is reported as also
    // being installer.launchers[0].name.
    auto [at, added] = shortcuts.emplace(windowsFoldedCase(plan.launchers[i].name), entry + ".name");
    if (!added) {
      fail(plan.launchers[i].line, entry + ".name",
           "'" + plan.launchers[i].name + "' is also " + at->second + "; the shortcuts of each launcher take its name");
    }
  }
  std::map<std::string, std::uint32_t> extensions;
  for (const FileType& type : plan.fileTypes) {
    if (!extensions.emplace(type.extension, type.line).second) {
      fail(type.line, "installer.file_types", "the extension '" + type.extension + "' is given twice");
    }
  }
  // Without a code_page, registered file types already make read() choose UTF-8, so this concerns
  // a page that the configuration names itself.
  if (!plan.fileTypes.empty() && codePageLine_ != 0 && !plan_.manifest.utf8()) {
    warn(codePageLine_, "manifest.code_page",
         "\"" + plan_.manifest.codePage +
             "\" with installer.file_types: a document whose name holds a character "
             "outside that code page (\"План Ω.sh3d\") cannot be opened through its file type, the launcher refuses "
             "it; \"utf-8\" (Windows 10 version 1903 and later) passes every name");
  }
  // A document opened through its type while the application runs is a
  // second start: without the hand-off it only raises the window.
  const std::string* mutex = storedValue("single_instance", "mutex");
  // An empty mutex counts as none, and a console application gets no such warning.
  if (!plan.fileTypes.empty() && !plan_.console && mutex != nullptr && !mutex->empty() &&
      !storedValue("single_instance", "hand_off_arguments")) {
    warn(lineOf("single_instance", "mutex"), "single_instance.mutex",
         "with installer.file_types but without single_instance.hand_off_arguments: a document opened while the "
         "application runs brings its window to the front but never reaches it; hand_off_arguments = true hands it "
         "to the running application's standard input (docs/pack.md)");
  }
  // From here on only the search path for the bundled runtime is left, so nothing that concerns
  // every installer may be added below this line.
  if (!plan.runtime) return;
  // Relies on the settings table holding runtime.paths: its row gives the separator and the size
  // of the launcher's buffer.
  const Setting& paths = *findSetting("runtime", "paths");
  auto stored = plan_.config.find(CFG_RUNTIME_PATHS);
  std::string value = kBundledRuntimePath;
  // The bundled folder goes in front of the configured paths. It has 16 characters, so with 20
  // characters stored and a separator of one the value has 37.
  if (stored != plan_.config.end()) value += std::string(1, paths.separator) + stored->second;
  // The buffer also holds the terminating zero, hence >= here and the 1 taken off in the message:
  // a buffer of 100 would take 99 characters.
  if (value.size() >= paths.buffer()) {
    fail(plan.runtime->line, "installer.runtime",
         "runtime.paths with the runtime's folder in front is " + std::to_string(value.size()) +
             " characters; the launcher reads at most " + std::to_string(paths.buffer() - 1));
    return;
  }
  // Replaces the stored value by the longer one, so this function must run only once for a plan; a
  // second run would put the folder in front again.
  plan_.config[CFG_RUNTIME_PATHS] = value;
}

}  // namespace reading
}  // namespace qpack
