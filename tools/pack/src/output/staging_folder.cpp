/*
 * Checks the place for an output folder, then carries the folder through its life: made under a
 * temporary name beside the target, filled through path(), renamed into place by moveTo() and
 * released by keep(). Until keep() runs, the destructor undoes it all, so leaving the scope by an
 * exception is enough to roll back. path_ names the folder wherever it currently lies, and
 * replaced_ the old folder a replacing move set aside.
 */
#include "output/staging_folder.h"

#include <filesystem>

#include "output/output_files.h"
#include "system/file_system.h"
#include "system/process.h"

namespace qpack {
namespace fs = std::filesystem;
namespace {

// A bare name such as "app" has an empty parent path; "." then stands for the current directory,
// so that the parent check and the scan for left-overs have a directory to open.
std::string folderOf(const std::string& path) {
  fs::path parent = fs::u8path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.u8string();
}

}  // namespace

void requireNewFolder(const std::string& path) {
  // The link itself is looked at, not its target, so a link that leads nowhere still counts as
  // existing. The parent below is followed instead: a link to a directory will do.
  switch (fs_os::status(path, false).type) {
    case fs_os::FileType::Missing:
      break;
    case fs_os::FileType::Other:
      throw OutputRefused(path +
                          ": is not a regular file (a device, a pipe or a socket); give the name of a new folder");
    case fs_os::FileType::Directory:
      throw OutputRefused(path + ": exists; give --force to replace the folder with everything in it");
    default:
      throw OutputRefused(path +
                          ": exists, and is no folder (a file or a link); the application's folder replaces only a "
                          "folder: remove it, or give another name");
  }
  std::string parent = folderOf(path);
  if (fs_os::status(parent, true).type != fs_os::FileType::Directory) {
    throw OutputRefused(path + ": cannot be written: the directory " + parent + " does not exist");
  }
}

bool checkFolderOutput(const std::string& path, bool force, const InputFiles& inputs) {
  if (!force || fs_os::status(path, false).type != fs_os::FileType::Directory) {
    requireNewFolder(path);
    return false;
  }
  // Every file in it, links not followed: removing the folder would remove
  // an input that lies there. The first by name is told, the same on every
  // system.
  std::error_code error;
  std::string held, role;
  // A failed step also ends the walk, so error is tested after the loop before held is: a folder
  // read only in part is refused, never taken for one without inputs.
  for (fs::recursive_directory_iterator it(fs::u8path(path), error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().u8string();
    fs_os::FileStatus file = fs_os::status(entry, false);
    // Entries that sort after the one held are skipped: with "b" held, "c" is passed over and "a"
    // can still take its place.
    if (file.type != fs_os::FileType::Regular || (!held.empty() && entry >= held)) continue;
    if (std::string its = inputs.roleOf(file); !its.empty()) {
      held = entry;
      role = its;
    }
  }
  if (error) throw OutputRefused(path + ": cannot be read: " + error.message());
  if (!held.empty()) {
    throw OutputRefused(path + ": holds " + held + ", " + role +
                        ", which this command reads; --force never replaces an input: write the folder elsewhere");
  }
  return true;
}

StagingFolder::StagingFolder(const std::string& target) {
  // Runs before the stage is made, so the scan cannot meet this object's own folder.
  removeLeftOvers(target);
  path_ = temporaryPrefix(target) + std::to_string(fs_os::processId()) + "-" + fs_os::hostName();
  if (!fs_os::createStagingFolder(path_)) {
    std::string why = fs_os::lastErrorText();
    path_.clear();
    throw std::runtime_error(target + ": cannot make a folder beside it: " + why);
  }
}

StagingFolder::~StagingFolder() {
  if (kept_ || path_.empty()) return;
  // After moveTo() path_ is the target itself, so the new folder must go first to free the name
  // for the old one. It is forgotten only after the removal, which leaves a signal able to finish
  // the job.
  fs_os::removeTree(path_);
  fs_os::forgetStagingFolder(path_);
  std::string ignored;
  if (!replaced_.empty()) fs_os::moveStagingFolder(replaced_, target_, &ignored);
}

void StagingFolder::moveTo(const std::string& target, bool replacing) {
  std::string why;
  std::string aside = replacing ? path_ + "-old" : "";
  // The folder replaced is renamed as a staging folder is, without
  // replacing anything; it is no staging folder, so no signal removes it.
  if (replacing && !fs_os::moveStagingFolder(target, aside, &why)) {
    throw std::runtime_error(target + ": cannot be replaced: " + why);
  }
  // If this second rename fails, the old folder goes back and the members stay unchanged, so the
  // destructor still removes the stage at its temporary place.
  if (!fs_os::moveStagingFolder(path_, target, &why)) {
    std::string ignored;
    if (replacing) fs_os::moveStagingFolder(aside, target, &ignored);
    throw std::runtime_error(target + ": cannot be put in place: " + why);
  }
  path_ = target;
  target_ = target;
  replaced_ = aside;
}

void StagingFolder::keep() {
  fs_os::forgetStagingFolder(path_);
  kept_ = true;
  // The old folder goes last, once neither a signal nor the destructor can remove the new one.
  if (!replaced_.empty()) fs_os::removeTree(replaced_);
}

void StagingFolder::removeLeftOvers(const std::string& target) {
  // "<name>.qvn-partial-<pid>-<host>", a folder (not a link to one).
  const std::string prefix = fs::u8path(temporaryPrefix(target)).filename().u8string();
  std::error_code error;
  std::vector<std::string> left;
  for (fs::directory_iterator it(fs::u8path(folderOf(target)), error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().u8string();
    // A rest of 0 characters admits only names that end with the host, so a replaced folder set
    // aside as "...-old" is not removed here.
    long pid = partialRunOf(it->path().filename().u8string(), prefix, 0);
    if (pid >= 0 && fs_os::status(entry, false).type == fs_os::FileType::Directory && leftByEndedRun(pid)) {
      left.push_back(entry);
    }
  }
  // Removal waits until the scan is over, so the directory does not change under its iterator.
  for (const std::string& stage : left) {
    if (fs_os::removeTree(stage)) notes_.push_back("removed " + stage + ", left by an interrupted run");
  }
}

}  // namespace qpack
