// The folders the installer kinds fill before they are in place: the
// application's folder, or the files of a zip or an MSI. Each lies beside
// its target as "<name>.qvn-partial-<pid>-<host>" (<name> cut as a
// temporary's is), is made exclusively and registered with the system layer,
// so that a signal removes it (fs_os::createStagingFolder), and is removed
// with everything in it on every error unless it was kept. One that an
// ended run left beside the same target is removed first; a running one's
// is never touched.
#pragma once

#include <string>
#include <vector>

namespace qpack {

// Checks that path may be made as a new folder, the application's (throws
// OutputRefused): nothing of that name exists, not even a link (the tool
// never replaces or fills a folder), it names no device, and its parent is
// a folder.
void requireNewFolder(const std::string& path);

class StagingFolder {
 public:
  // Makes the stage of target; throws std::runtime_error when it cannot.
  explicit StagingFolder(const std::string& target);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::string& path() const { return path_; }
  // Renames it to target (which must not exist); still removed, at its new
  // place, unless kept.
  void moveTo(const std::string& target);
  // It is the output now: no longer removed. Call with fs_os::SignalsHeld
  // when another output is put in place with it.
  void keep();
  // "removed X, left by an interrupted run", for what an ended run left.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  void removeLeftOvers(const std::string& target);

  std::string path_;
  bool kept_ = false;
  std::vector<std::string> notes_;
};

}  // namespace qpack
