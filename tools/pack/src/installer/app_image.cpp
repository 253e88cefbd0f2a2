#include "installer/app_image.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

#include "data/byte_source.h"
#include "image/embedded.h"
#include "image/pe_image.h"
#include "output/output_files.h"
#include "system/file_system.h"
#include "text/codepage.h"
#include "text/setting_fault.h"
#include "text/windows_names.h"
#include "text/wix_text.h"
#include "update/update_paths.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

class Collector {
 public:
  Collector(const std::string& configPath, const SetArguments& sets, ImageUse use, std::vector<std::string>* errors)
      : config_(configPath), sets_(sets), use_(use), errors_(errors) {}

  // line 0: the setting is not in the file (a name derived from the file's).
  void fail(std::uint32_t line, const std::string& setting, const std::string& message) {
    errors_->push_back(sets_.placed({config_, line, 0, setting, message}).text());
  }

  // Why an MSI could not hold a file or folder of this name, or "": its
  // tables are in Windows-1252, and the WiX source must keep it as written.
  std::string msiNameFault(const std::string& name) const {
    if (use_ != ImageUse::Msi) return "";
    std::string bad;
    if (!utf8ToCp1252(name, &bad)) {
      return "holds " + (bad.empty() ? std::string("bytes that are not UTF-8") : bad) +
             ", which Windows-1252, the MSI's code page, cannot encode (the folder and the zip can hold it)";
    }
    return wixTextFault(name);
  }

  // Adds target (and the folders it lies in); false, with a message, when
  // it is taken already (Windows' names ignore case).
  bool claim(const std::string& target, bool folder, std::uint32_t line, const std::string& setting) {
    std::size_t slash = target.rfind('/');
    if (slash != std::string::npos && !claim(target.substr(0, slash), true, line, setting)) return false;
    auto [at, added] = claimed_.emplace(windowsFoldedCase(target), folder);
    if (added) {
      if (std::string fault = msiNameFault(target.substr(slash + 1)); !fault.empty()) {
        fail(line, setting, "'" + target + "': its name " + fault);
        return false;
      }
      if (folder) {
        image_.folders.push_back(target);
      }
      return true;
    }
    if (folder && at->second) return true;  // a folder shared by several sources
    fail(line, setting, "'" + target + "' would be written twice (Windows' names ignore case)");
    return false;
  }

  void addFile(const fs::path& source, const std::string& target, std::uint32_t line, const std::string& setting) {
    fs_os::FileStatus status = fs_os::status(source.u8string(), true);
    if (status.type != fs_os::FileType::Regular) {
      fail(line, setting, source.u8string() + ": is not a regular file (a device, a pipe or a socket)");
      return;
    }
    std::string why;
    if (!fs_os::canRead(source.u8string(), &why)) {
      fail(line, setting, source.u8string() + ": cannot be read: " + why);
      return;
    }
    if (claim(target, false, line, setting)) {
      image_.files.push_back(ImageFile{target, source.u8string(), status.size, setting, line});
    }
  }

  // Why a link found in a folder is not copied, or "" when it leads to a
  // file (copied as that file).
  static std::string linkFault(const fs::path& link) {
    std::string end = fs_os::linkEnd(link.u8string());
    if (end.empty()) return "is a link in a loop of links; give the file itself";
    switch (fs_os::status(end, true).type) {
      case fs_os::FileType::Regular:
        return "";
      case fs_os::FileType::Directory:
        return "is a link to a folder; give the folder itself";
      case fs_os::FileType::Missing:
        return "is a dangling link (to " + fs_os::readLink(link.u8string()) + ", which does not exist)";
      default:
        return "is a link to a device, a pipe or a socket";
    }
  }

  // Every entry below folder, at target's place: the folders entered, the
  // links and other entries as they are, none followed.
  void listFolder(const fs::path& folder, const std::string& target,
                  std::vector<std::pair<std::string, fs::path>>* found, std::vector<std::string>* unread) {
    std::error_code error;
    std::vector<std::pair<std::string, fs::path>> here;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().u8string();
      here.emplace_back(target.empty() ? name : target + "/" + name, it->path());
    }
    if (error) unread->push_back(folder.u8string() + ": cannot be read: " + error.message());
    for (const auto& [entry, path] : here) {
      found->emplace_back(entry, path);
      if (windowsNameFault(path.filename().u8string()).empty() &&
          fs_os::status(path.u8string(), false).type == fs_os::FileType::Directory) {
        listFolder(path, entry, found, unread);
      }
    }
  }

  // A file, or a folder with everything in it, at its target; written is
  // the source as the configuration names it.
  void add(const InstallerFile& file, const std::string& setting) {
    const std::string& written = file.source;
    const std::string& target = file.target;
    const std::uint32_t line = file.line;
    fs::path source = fs::u8path(file.path);
    fs_os::FileStatus status = fs_os::status(source.u8string(), true);
    if (status.type == fs_os::FileType::Missing) {
      bool link = fs_os::status(source.u8string(), false).type == fs_os::FileType::Link;
      fail(line, setting, written + (link ? ": " + linkFault(source) : ": no such file or folder"));
      return;
    }
    if (status.type != fs_os::FileType::Directory) {
      if (target.empty()) {
        fail(line, setting,
             written +
                 ": is a file; target \".\" puts a folder's contents at the top, a file needs "
                 "its own name there (leave target out for the file's)");
        return;
      }
      addFile(source, target, line, setting);
      return;
    }
    if (!target.empty() && !claim(target, true, line, setting)) return;
    std::vector<std::pair<std::string, fs::path>> found;
    std::vector<std::string> unread;
    listFolder(source, target, &found, &unread);
    for (const std::string& fault : unread) fail(line, setting, fault);
    // The order of the names, not the file system's: the same on every run,
    // messages too.
    std::sort(found.begin(), found.end());
    for (const auto& [entry, path] : found) {
      fs_os::FileType type = fs_os::status(path.u8string(), false).type;
      if (std::string fault = windowsNameFault(path.filename().u8string()); !fault.empty()) {
        fail(line, setting, path.u8string() + ": its name " + fault);
      } else if (std::string clash = topClash(entry); target.empty() && !clash.empty()) {
        fail(line, setting, path.u8string() + ": " + clash);
      } else if (type == fs_os::FileType::Directory) {
        claim(entry, true, line, setting);
      } else if (type == fs_os::FileType::Link) {
        if (std::string why = linkFault(path); !why.empty()) {
          fail(line, setting, path.u8string() + ": " + why);
        } else {
          addFile(path, entry, line, setting);
        }
      } else if (type == fs_os::FileType::Missing) {
        fail(line, setting, path.u8string() + ": was removed while the folder was read");
      } else {
        addFile(path, entry, line, setting);
      }
    }
  }

  // Why a name of a folder's contents put at the top (target "."), cannot
  // be there, as the target written out would be refused: the launcher's
  // name, or runtime/ beside a runtime of its own. What lies below such a
  // name is not told again.
  std::string topClash(const std::string& entry) const {
    if (entry.find('/') != std::string::npos) return "";
    const std::string top = windowsFoldedCase(entry);
    if (top == windowsFoldedCase(image_.executable)) {
      return "is the launcher's own name (installer.executable), at the top by target \".\"";
    }
    if (bundledRuntime_ && top == windowsFoldedCase(kBundledRuntimeFolder)) {
      return "lies in runtime/, which holds installer.runtime, at the top by target \".\"";
    }
    return "";
  }

  AppImage image_;
  bool bundledRuntime_ = false;

 private:
  std::string config_;
  const SetArguments& sets_;
  ImageUse use_;
  std::vector<std::string>* errors_;
  std::map<std::string, bool> claimed_;  // lower-case target -> is a folder
};

// The COFF header's Machine of the program at path, read from its headers
// alone (a runtime's program need be nothing this tool could pack onto), or
// nothing when they are no PE headers within the first kPeHeadBytes.
constexpr std::uint64_t kPeHeadBytes = 4096;
std::optional<std::uint16_t> programMachine(const std::string& path, std::uint64_t size) {
  const Bytes head = ByteSource::fileRange(path, 0, std::min(size, kPeHeadBytes), path).readAll(kPeHeadBytes);
  auto u16 = [&head](std::size_t at) { return static_cast<std::uint16_t>(head[at] | head[at + 1] << 8); };
  if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
  const std::size_t header = u16(0x3C) | static_cast<std::size_t>(u16(0x3E)) << 16;
  if (header > head.size() - 6 || head[header] != 'P' || head[header + 1] != 'E' || head[header + 2] != 0 ||
      head[header + 3] != 0) {
    return std::nullopt;
  }
  return u16(header + 4);
}

// Why the runtime at source cannot serve a launcher that starts program, or
// "": the program must be there, and in an x64 package be an x86-64 one (a
// 32-bit runtime belongs in the 32-bit package, which Windows runs anywhere).
std::string runtimeProgramFault(const std::string& source, const fs::path& program, bool x64) {
  const std::string name = "bin/" + program.filename().u8string();
  fs_os::FileStatus status = fs_os::status(program.u8string(), true);
  if (status.type != fs_os::FileType::Regular) {
    return source + ": is no Windows Java runtime: it has no " + name +
           " (the launcher starts that program of the runtime)";
  }
  if (!x64) return "";
  std::string machine;
  try {
    std::optional<std::uint16_t> found = programMachine(program.u8string(), status.size);
    if (found == kMachineAmd64) return "";
    machine = !found                   ? "no Windows program (no PE header)"
              : *found == kMachineI386 ? "an i386 (32-bit) program"
                                       : "a program for machine " + std::to_string(*found);
  } catch (const std::runtime_error& e) {
    machine = std::string("not readable (") + e.what() + ")";
  }
  return source + ": its " + name + " is " + machine +
         "; installer.architecture = \"x64\" wants an x86-64 runtime (leave architecture out for a 32-bit one)";
}

}  // namespace

AppImage collectAppImage(const InstallerPlan& plan, const std::string& configPath, bool console,
                         std::vector<std::string>* errors, ImageUse use) {
  Collector collector(configPath, plan.sets, use, errors);
  AppImage& image = collector.image_;
  std::string stem = fs::u8path(configPath).stem().u8string();
  image.name = plan.name.empty() ? stem : plan.name;
  image.executable = plan.executable.empty() ? stem + ".exe" : plan.executable;
  // Names taken from the configuration file's own name meet the rules the
  // settings meet when they are given.
  for (const auto& [given, derived, setting] :
       {std::make_tuple(!plan.name.empty(), image.name, "installer.name"),
        std::make_tuple(!plan.executable.empty(), image.executable, "installer.executable")}) {
    if (given) continue;
    std::string fault = derived.empty() ? "an empty name" : windowsNameFault(derived);
    if (fault.empty()) fault = collector.msiNameFault(derived);
    if (!fault.empty()) {
      collector.fail(plan.line, setting,
                     std::string("is not given, and the configuration file's name makes it '") + derived + "', which " +
                         fault + "; set " + setting);
    }
  }
  collector.claim(image.executable, false, plan.line, "installer.executable");
  // The programs of the runtime the launchers start: java.exe for a console
  // one, javaw.exe for a GUI one.
  std::set<std::string> programs = {console ? "java.exe" : "javaw.exe"};
  for (std::size_t i = 0; i < plan.launchers.size(); ++i) {
    const InstallerLauncher& launcher = plan.launchers[i];
    if (collector.claim(launcher.executable, false, launcher.line,
                        "installer.launchers[" + std::to_string(i) + "].executable")) {
      image.launchers.push_back(launcher.executable);
    }
    programs.insert(launcher.console ? "java.exe" : "javaw.exe");
  }
  collector.bundledRuntime_ = plan.runtime.has_value();
  if (plan.runtime) {
    const InstallerFile& runtime = *plan.runtime;
    fs::path home = fs::u8path(runtime.path);
    fs_os::FileType type = fs_os::status(home.u8string(), true).type;
    std::string fault;
    if (type != fs_os::FileType::Directory) {
      fault = runtime.source + (type == fs_os::FileType::Missing ? ": no such folder" : ": is not a folder") +
              "; give the folder of a Windows Java runtime (a jlink image or an unpacked JDK or JRE)";
    }
    for (const std::string& program : programs) {
      if (fault.empty()) fault = runtimeProgramFault(runtime.source, home / "bin" / program, plan.x64);
    }
    if (!fault.empty()) {
      collector.fail(runtime.line, "installer.runtime", fault);
    } else {
      collector.add(runtime, "installer.runtime");
    }
  }
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    collector.add(plan.files[i], "installer.files[" + std::to_string(i) + "]");
  }
  std::sort(image.folders.begin(), image.folders.end());
  std::sort(image.files.begin(), image.files.end(),
            [](const ImageFile& a, const ImageFile& b) { return a.target < b.target; });
  return image;
}

void writeAppImage(const AppImage& image, const std::string& folder, const LauncherWriter& writeLauncher,
                   std::int64_t time) {
  const fs::path top = fs::u8path(folder);
  // The targets' '/' as the system writes it: a \\?\ path takes no other.
  auto at = [&top](const std::string& target) { return (top / fs::u8path(target).make_preferred()).u8string(); };
  auto makeFolder = [](const std::string& path) {
    if (!fs_os::createFolder(path)) throw std::runtime_error(path + ": cannot be made: " + fs_os::lastErrorText());
  };
  if (fs_os::status(folder, false).type != fs_os::FileType::Directory) makeFolder(folder);
  for (const std::string& sub : image.folders) makeFolder(at(sub));
  for (const ImageFile& file : image.files) {
    if (file.source.empty()) {
      const auto* bytes =
          file.bytes != nullptr ? file.bytes : reinterpret_cast<const std::uint8_t*>(file.contents.data());
      InputFiles none;
      OutputSet built(none, false);
      std::size_t index = built.add(at(file.target), true);
      built.begin();
      built.write(index, bytes, static_cast<std::size_t>(file.size));
      built.commit();
      continue;
    }
    if (fs_os::copyFile(file.source, at(file.target)) != file.size) {
      throw std::runtime_error(file.source + ": changed while it was copied");
    }
  }
  const std::string launcher = at(image.executable);
  writeLauncher(launcher, 0);
  for (std::size_t i = 0; i < image.launchers.size(); ++i) writeLauncher(at(image.launchers[i]), i + 1);
  // The files, then the folders from the deepest up: writing a file sets its
  // folder's time again.
  bool stamped = fs_os::setModificationTime(launcher, time);
  for (const std::string& other : image.launchers) stamped = fs_os::setModificationTime(at(other), time) && stamped;
  for (const ImageFile& file : image.files) stamped = fs_os::setModificationTime(at(file.target), time) && stamped;
  for (auto sub = image.folders.rbegin(); sub != image.folders.rend(); ++sub) {
    stamped = fs_os::setModificationTime(at(*sub), time) && stamped;
  }
  stamped = fs_os::setModificationTime(top.u8string(), time) && stamped;
  if (!stamped) throw std::runtime_error(folder + ": the files' times cannot be set: " + fs_os::lastErrorText());
}

void addUpdateChecker(AppImage& image, bool x64, const std::string& configPath, std::vector<std::string>* errors) {
  const std::string folded = windowsFoldedCase(kUpdaterName);
  bool taken = windowsFoldedCase(image.executable) == folded;
  for (const std::string& other : image.launchers) taken = taken || windowsFoldedCase(other) == folded;
  for (const ImageFile& file : image.files) {
    if (windowsFoldedCase(file.target) == folded) {
      errors->push_back(settingFault(configPath, file.line, file.setting,
                                     std::string("'") + file.target +
                                         "' is the name of the update check, which "
                                         "[update] puts beside the launcher"));
      return;
    }
  }
  if (taken) {
    errors->push_back(settingFault(configPath, 0, "installer.executable",
                                   std::string(kUpdaterName) + " is the update check's name, which [update] puts "
                                                               "beside the launcher"));
    return;
  }
  ImageFile checker{kUpdaterName, "", x64 ? embedded::kUpdater64Size : embedded::kUpdaterSize, "update", 0};
  checker.bytes = x64 ? embedded::kUpdater64 : embedded::kUpdater;
  image.files.push_back(checker);
  std::sort(image.files.begin(), image.files.end(),
            [](const ImageFile& a, const ImageFile& b) { return a.target < b.target; });
}

void addFileList(AppImage& image, const std::string& configPath, std::vector<std::string>* errors) {
  const std::string folded = windowsFoldedCase(QVN_UPDATE_FILE_LIST);
  const std::string why = "is the name of the folder's list of its own files, which [update] puts at its top";
  for (const ImageFile& file : image.files) {
    const std::string top = file.target.substr(0, file.target.find('/'));
    if (windowsFoldedCase(top) == folded) {
      errors->push_back(settingFault(configPath, file.line, file.setting, "'" + top + "' " + why));
      return;
    }
  }
  // A folder of that name with files in it was told above, by its first file.
  for (const std::string& folder : image.folders) {
    if (windowsFoldedCase(folder) == folded) {
      errors->push_back(settingFault(configPath, 0, "installer.files", "the empty folder '" + folder + "' " + why));
      return;
    }
  }
  image.files.push_back(ImageFile{QVN_UPDATE_FILE_LIST, "", 0, "update", 0});
  std::sort(image.files.begin(), image.files.end(),
            [](const ImageFile& a, const ImageFile& b) { return a.target < b.target; });
  std::string list;
  for (const std::string& name : imageEntryNames(image)) list += name + "\n";
  for (ImageFile& file : image.files) {
    if (file.target == QVN_UPDATE_FILE_LIST) {
      file.size = list.size();
      file.contents = std::move(list);
      return;
    }
  }
}

std::vector<std::string> imageEntryNames(const AppImage& image) {
  std::vector<std::string> names;
  names.reserve(image.folders.size() + 1 + image.launchers.size() + image.files.size());
  for (const std::string& folder : image.folders) names.push_back(folder + "/");
  names.push_back(image.executable);
  for (const std::string& launcher : image.launchers) names.push_back(launcher);
  for (const ImageFile& file : image.files) names.push_back(file.target);
  // std::string compares as memcmp does: the bytes unsigned, UTF-8 in the
  // order of its code points.
  std::sort(names.begin(), names.end());
  return names;
}

std::int64_t outputTime() {
  constexpr std::int64_t kZipEpoch = 315532800;  // 1980-01-01 00:00:00 UTC
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch == nullptr || *epoch == '\0') return kZipEpoch;
  char* end = nullptr;
  // Trailing characters are refused through end: "1700000000" passes, "1700000000s" does not. A
  // number too large for strtoll comes back as the largest long long and fails the upper limit.
  long long seconds = std::strtoll(epoch, &end, 10);
  // A zip cannot hold a time before 1980, nor after 2107.
  if (*end != '\0' || seconds < kZipEpoch || seconds > 4354819199LL) {
    throw std::runtime_error(std::string("SOURCE_DATE_EPOCH=") + epoch +
                             " is not a number of seconds between 1980 and 2107");
  }
  return seconds;
}

}  // namespace qpack
