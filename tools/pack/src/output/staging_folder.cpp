#include "output/staging_folder.h"

#include <filesystem>

#include "output/output_files.h"
#include "system/file_system.h"
#include "system/process.h"

namespace qpack {
namespace fs = std::filesystem;
namespace {

std::string folderOf(const std::string& path) {
  fs::path parent = fs::u8path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.u8string();
}

}  // namespace

void requireNewFolder(const std::string& path) {
  switch (fs_os::status(path, false).type) {
    case fs_os::FileType::Missing:
      break;
    case fs_os::FileType::Other:
      throw OutputRefused(path +
                          ": is not a regular file (a device, a pipe or a socket); give the name of a new folder");
    default:
      throw OutputRefused(path +
                          ": exists; the application's folder is written as a new folder (the tool never "
                          "replaces one): remove it, or give another name");
  }
  std::string parent = folderOf(path);
  if (fs_os::status(parent, true).type != fs_os::FileType::Directory) {
    throw OutputRefused(path + ": cannot be written: the directory " + parent + " does not exist");
  }
}

StagingFolder::StagingFolder(const std::string& target) {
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
  fs_os::removeTree(path_);
  fs_os::forgetStagingFolder(path_);
}

void StagingFolder::moveTo(const std::string& target) {
  std::string why;
  if (!fs_os::moveStagingFolder(path_, target, &why)) {
    throw std::runtime_error(target + ": cannot be put in place: " + why);
  }
  path_ = target;
}

void StagingFolder::keep() {
  fs_os::forgetStagingFolder(path_);
  kept_ = true;
}

void StagingFolder::removeLeftOvers(const std::string& target) {
  // "<name>.qvn-partial-<pid>-<host>", a folder (not a link to one).
  const std::string prefix = fs::u8path(temporaryPrefix(target)).filename().u8string();
  std::error_code error;
  std::vector<std::string> left;
  for (fs::directory_iterator it(fs::u8path(folderOf(target)), error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().u8string();
    long pid = partialRunOf(it->path().filename().u8string(), prefix, 0);
    if (pid >= 0 && fs_os::status(entry, false).type == fs_os::FileType::Directory && leftByEndedRun(pid)) {
      left.push_back(entry);
    }
  }
  for (const std::string& stage : left) {
    if (fs_os::removeTree(stage)) notes_.push_back("removed " + stage + ", left by an interrupted run");
  }
}

}  // namespace qpack
