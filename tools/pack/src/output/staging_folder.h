// The folders the installer kinds fill before they are in place: the
// application's folder, or the files of a zip or an MSI. Each lies beside
// its target as "<name>.qvn-partial-<pid>-<host>" (<name> cut as a
// temporary's is), is made exclusively and registered with the system layer,
// so that a signal removes it (fs_os::createStagingFolder), and is removed
// with everything in it on every error unless it was kept. One that an
// ended run left beside the same target is removed first; a running one's
// is never touched. An existing folder it replaces (--force) is renamed
// aside, "<name>.qvn-partial-<pid>-<host>-old", and removed only once
// the new one is kept; until then an error puts it back.
#pragma once

#include <string>
#include <vector>

namespace qpack {

class InputFiles;

// Checks that path may be made as a new folder, the application's (throws
// OutputRefused): nothing of that name exists, not even a link (the tool
// never replaces or fills a folder), it names no device, and its parent is
// a folder.
void requireNewFolder(const std::string& path);

// Checks that path may be written as the application's folder (throws
// OutputRefused): a new folder, or with force an existing folder (not a
// link to one) that holds none of the command's inputs, which the new one
// then replaces. Whether there is a folder to replace.
bool checkFolderOutput(const std::string& path, bool force, const InputFiles& inputs);

class StagingFolder {
 public:
  // Makes the stage of target; throws std::runtime_error when it cannot.
  explicit StagingFolder(const std::string& target);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::string& path() const { return path_; }
  // Renames it to target (which must not exist, unless replacing: then
  // the folder there is renamed aside first, and back should this one not
  // get there); still removed, at its new place, unless kept, and the
  // folder it replaced put back.
  void moveTo(const std::string& target, bool replacing = false);
  // It is the output now: no longer removed; the folder it replaced is
  // removed. Call with fs_os::SignalsHeld when another output is put in
  // place with it.
  void keep();
  // "removed X, left by an interrupted run", for what an ended run left.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  void removeLeftOvers(const std::string& target);

  std::string path_;
  std::string target_;    // where it was moved
  std::string replaced_;  // the folder it replaced, renamed aside
  bool kept_ = false;
  std::vector<std::string> notes_;
};

}  // namespace qpack
