// The application's folder: the launcher, the files [installer] names, and
// a runtime of its own in runtime/. Collected from the sources first, so
// that every missing or unusable file is refused before anything is
// written; then written as a folder (a staging one for the zip and the MSI).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "configuration/installer_plan.h"

namespace qpack {

struct ImageFile {
  std::string target;  // its place: names joined by '/'
  std::string source;  // the file it is copied from
  std::uint64_t size = 0;
  std::string setting = std::string();  // the setting that names it ("installer.files[0]"), and its line
  std::uint32_t line = 0;
  const std::uint8_t* bytes = nullptr;   // built into the tool (source is empty): written from here
  std::string contents = std::string();  // made by the tool (source empty, bytes null): these bytes
};

struct AppImage {
  std::string name;                    // the folder's own name: installer.name, or the configuration's
  std::string executable;              // the launcher, at the top
  std::vector<std::string> launchers;  // the executables of installer.launchers, in their order, at the top
  std::vector<std::string> folders;    // every folder below the top, a parent before its children
  std::vector<ImageFile> files;        // the files besides the launcher, in the order of their targets
};

// The update check (quorvane-update.exe, of the packages' architecture) at
// the folder's top, for a configuration with [update]; a file of the same
// name that [installer] names is a fault in *errors.
constexpr const char* kUpdaterName = "quorvane-update.exe";
void addUpdateChecker(AppImage& image, bool x64, const std::string& configPath, std::vector<std::string>* errors);

// The folder's list of its own files (QVN_UPDATE_FILE_LIST) at its top, for
// a configuration with [update], added last: imageEntryNames, the list's
// own name among them, each with an LF after it. The update of an installed
// folder removes what the list names and the next version does not ship. A
// file or folder of that name that [installer] names is a fault in *errors.
void addFileList(AppImage& image, const std::string& configPath, std::vector<std::string>* errors);

// Every entry of image below its top, relative to it: '/' between the
// parts, a folder's name ending in '/', sorted in the byte order of these
// names, which is the order of the zip's entries inside its top folder.
std::vector<std::string> imageEntryNames(const AppImage& image);

// What the image becomes: a folder or a zip (names as Windows takes them),
// or an MSI, whose names must also be Windows-1252 and pass the WiX tools.
enum class ImageUse { Folder, Msi };

// The image of plan (its sources where the reader found them; configPath
// names the configuration in messages, and gives the folder and the
// launcher their names when [installer] does not); console: whether the
// launcher is the console one (the runtime then needs bin/java.exe, else
// bin/javaw.exe; installer.launchers add what theirs need). An x64 package's
// runtime must be an x86-64 one. Each fault found is added to *errors as "file:line:
// setting: what"; every file is opened once, so that one that cannot be
// read is found here.
//
// Links: a source the configuration names is read through them (the user
// named it). Inside a folder, a link to a file is copied as that file; a
// link to a folder (a junction too), a dangling link and a loop of links are
// refused with their name: the walk never leaves the folder it was given.
AppImage collectAppImage(const InstallerPlan& plan, const std::string& configPath, bool console,
                         std::vector<std::string>* errors, ImageUse use = ImageUse::Folder);

// Writes image into folder (made when missing; its parent must exist):
// writeLauncher writes a launcher to the path it is given (launcher 0: the
// application's; n: installer.launchers[n - 1]); every file and folder gets
// the modification time (seconds since 1970) time.
using LauncherWriter = std::function<void(const std::string& path, std::size_t launcher)>;
void writeAppImage(const AppImage& image, const std::string& folder, const LauncherWriter& writeLauncher,
                   std::int64_t time);

// The time the outputs name: SOURCE_DATE_EPOCH when set (the reproducible
// builds' convention), else 1980-01-01 00:00 UTC, the earliest a zip holds.
std::int64_t outputTime();

}  // namespace qpack
