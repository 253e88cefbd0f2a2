/*
 * Writes a command's outputs to temporary files beside their targets and renames them into place
 * once all are complete. The order is add for each output, begin, the writes, then commit; add
 * returns the index the writes take. The outputs_ list carries the state between these steps: the
 * target, what stood there before, the open handle and the temporary's name. Whatever is still
 * open or temporary when the set is destroyed is closed and removed, so an exception on the way
 * needs no other cleanup.
 */
#include "output/output_files.h"

#include <filesystem>

#include "system/process.h"

namespace qpack {
namespace fs = std::filesystem;
namespace {

// Both creating temporaries and finding stale ones build on this tag; with another tag, leftovers
// of earlier runs would no longer be recognised.
constexpr const char* kTemporaryTag = ".qvn-partial-";

// A bare name such as "app.exe" has an empty parent, which cannot be opened as a directory, hence
// ".".
std::string directoryOf(const std::string& path) {
  fs::path parent = fs::u8path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.u8string();
}

// The file a path names once every symbolic link on its last part is followed.
std::string followLinks(const std::string& path) {
  std::string end = fs_os::linkEnd(path);
  if (end.empty()) throw OutputRefused(path + ": too many levels of symbolic links");
  return end;
}

// Where the preferred separator is a backslash, both kinds count; elsewhere a backslash is an
// ordinary character of a name.
bool endsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == static_cast<char>(fs::path::preferred_separator));
}

// Works on the text of the path alone, so "out/../app.exe" and "app.exe" compare equal even when
// neither exists.
std::string normalised(const std::string& path) {
  std::error_code ignored;
  return fs::absolute(fs::u8path(path), ignored).lexically_normal().u8string();
}

}  // namespace

// With a host name of 5 bytes the overhead is 13 + 9 + 1 + 5 + 1 + 6 = 35, so names over 220 bytes
// are cut.
std::string temporaryPrefix(const std::string& target) {
  // "<name>.qvn-partial-<pid>-<host>-XXXXXX" must fit where <name> does (255
  // bytes, the file systems' limit for a name): a long name is cut for it,
  // at a character's start, the same way for every run on this machine.
  constexpr std::size_t kLongestName = 255, kPidDigits = 9, kRandom = 6;
  fs::path path = fs::u8path(target);
  std::string name = path.filename().u8string();
  std::size_t overhead = std::string(kTemporaryTag).size() + kPidDigits + 1 + fs_os::hostName().size() + 1 + kRandom;
  std::size_t room = overhead < kLongestName ? kLongestName - overhead : 0;
  if (name.size() > room) {
    // name[cut] is the first byte dropped. If it continues a UTF-8 character, the cut moves back
    // to that character's first byte: a two-byte character at 219 and 220 with room for 220 leaves
    // 219 bytes.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    name.resize(cut);
  }
  return (path.parent_path() / fs::u8path(name)).u8string() + kTemporaryTag;
}

// OutputSet::add looks inputs up as it runs, so they have to be registered before the outputs. A
// missing input has no file to protect and is skipped.
void InputFiles::add(const std::string& path, const std::string& role) {
  fs_os::FileStatus status = fs_os::status(path, true);
  if (status.type != fs_os::FileType::Missing) inputs_.push_back({status, role});
}

// Compares files, not paths, so another name for an input is found too. The first match gives the
// role; an empty string means the file is no input.
std::string InputFiles::roleOf(const fs_os::FileStatus& file) const {
  for (const Input& input : inputs_) {
    if (input.status.sameFileAs(file)) return input.role;
  }
  return "";
}

// After a complete commit the temporary names are empty and nothing is removed. The handle is
// closed first because Windows may refuse to delete an open file.
OutputSet::~OutputSet() {
  for (Output& output : outputs_) {
    fs_os::closeQuietly(output.handle);
    if (!output.temporary.empty()) {
      fs_os::removeQuietly(output.temporary);
      fs_os::forgetTemporary(output.temporary);
    }
  }
}

// Makes its checks before anything is created on disk; a refusal leaves the list of outputs as it
// was.
std::size_t OutputSet::add(const std::string& path, bool executable) {
  if (path.empty()) throw OutputRefused("an output needs a file name");
  if (endsWithSeparator(path)) {
    throw OutputRefused(path + ": names a directory; give the file's name in it (" + path + "app.exe)");
  }
  Output output;
  output.path = path;
  output.executable = executable;
  output.target = followLinks(path);
  std::string shown = output.target == path ? path : path + " (a link to " + output.target + ")";
  output.before = fs_os::status(output.target, false);
  // A link the system follows without telling its target (wine's view of a
  // Unix link to a folder): what it leads to.
  if (output.before.type == fs_os::FileType::Link) output.before = fs_os::status(output.target, true);
  switch (output.before.type) {
    case fs_os::FileType::Missing:
    case fs_os::FileType::Regular:
      break;
    case fs_os::FileType::Directory:
      throw OutputRefused(shown + ": is a directory; give the file's name in it");
    default:
      throw OutputRefused(shown + ": is not a regular file (a device, a pipe or a socket)");
  }
  std::string directory = directoryOf(output.target);
  if (fs_os::status(directory, true).type != fs_os::FileType::Directory) {
    throw OutputRefused(shown + ": cannot be written: the directory " + directory + " does not exist");
  }
  // The input check comes before the force check, so --force does not permit overwriting a file
  // the command reads.
  if (output.before.type == fs_os::FileType::Regular) {
    std::string role = inputs_.roleOf(output.before);
    if (!role.empty()) {
      throw OutputRefused(shown + ": is " + role + ", which this command reads; write the output elsewhere");
    }
    if (!force_) throw OutputRefused(shown + ": exists; give --force to replace it");
  }
  // Paths catch two spellings of a file that does not exist yet; file identity catches two names
  // of an existing one.
  for (const Output& other : outputs_) {
    if (normalised(other.target) == normalised(output.target) || other.before.sameFileAs(output.before)) {
      throw OutputRefused(shown + ": would be written twice by this command");
    }
  }
  outputs_.push_back(output);
  return outputs_.size() - 1;
}

// Returns the process number in a temporary's name, or -1 if the name does not fit. On host
// "build", with prefix "app.exe.qvn-partial-" and restLength 7,
// "app.exe.qvn-partial-4120-build-a1B2c3" gives 4120.
long partialRunOf(const std::string& name, const std::string& prefix, std::size_t restLength) {
  if (name.compare(0, prefix.size(), prefix) != 0) return -1;
  std::size_t digits = prefix.size();
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  // Nine digits at most keep std::stol within a 32-bit long.
  if (digits == prefix.size() || digits - prefix.size() > 9) return -1;
  const std::string host = "-" + fs_os::hostName();
  if (name.compare(digits, host.size(), host) != 0 || name.size() != digits + host.size() + restLength) return -1;
  return std::stol(name.substr(prefix.size(), digits - prefix.size()));
}

// This process's own number counts as ended, so the caller must rule out its own temporaries with
// isOurs first.
bool leftByEndedRun(long pid) {
  // Our own number on something not ours: an earlier process had it
  // (Windows hands numbers out again soon, wine at once).
  return pid == fs_os::processId() || !fs_os::processExists(pid);
}

void OutputSet::removeStaleTemporaries(const Output& output) {
  // "<name>.qvn-partial-<pid>-<host>-XXXXXX": removed when <host> is this
  // machine, no process <pid> runs but this one, it is not this run's own,
  // and it is a regular file.
  std::string prefix = fs::u8path(temporaryPrefix(output.target)).filename().u8string();
  // Clearing up is optional: a directory that cannot be listed is passed over.
  std::error_code error;
  fs::directory_iterator entries(fs::u8path(directoryOf(output.target)), error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().u8string();
    long pid = partialRunOf(name, prefix, 7);  // "-XXXXXX"
    // partialRunOf checks the length of the rest but not its dash. A pid of 0 or more means the
    // name has at least those 7 bytes.
    if (pid < 0 || name[name.size() - 7] != '-') continue;
    fs_os::FileStatus stale = fs_os::status(entry.path().u8string(), false);
    if (stale.type != fs_os::FileType::Regular || isOurs(entry.path().u8string())) continue;
    if (!leftByEndedRun(pid)) continue;
    fs_os::removeQuietly(entry.path().u8string());
    notes_.push_back("removed " + entry.path().u8string() + ", left by an interrupted run");
  }
}

// Needed because begin scans for each output after creating the temporaries of earlier ones, and
// two long names can be cut to the same prefix.
bool OutputSet::isOurs(const std::string& path) const {
  for (const Output& output : outputs_) {
    if (!output.temporary.empty() && normalised(output.temporary) == normalised(path)) return true;
  }
  return false;
}

// The tag must keep the form partialRunOf parses. If one creation fails, the destructor removes
// the temporaries already made.
void OutputSet::begin() {
  std::string tag = std::to_string(fs_os::processId()) + "-" + fs_os::hostName() + "-";
  for (Output& output : outputs_) {
    removeStaleTemporaries(output);
    output.handle = fs_os::createTemporary(temporaryPrefix(output.target) + tag, &output.temporary);
    if (output.handle < 0) {
      // Nothing was created under this name, so the destructor must not try to remove it.
      output.temporary.clear();
      throw std::runtime_error(output.path + ": cannot create a file beside it: " + fs_os::lastErrorText());
    }
  }
}

void OutputSet::write(std::size_t index, const std::uint8_t* data, std::size_t size) {
  const Output& output = outputs_.at(index);
  fs_os::writeAll(output.handle, data, size, output.temporary);
}

void OutputSet::write(std::size_t index, const ByteSource& data) {
  data.forEachChunk([&](const std::uint8_t* chunk, std::size_t size) { write(index, chunk, size); });
}

void OutputSet::writeAt(std::size_t index, std::uint64_t offset, const Bytes& data) {
  const Output& output = outputs_.at(index);
  fs_os::writeAt(output.handle, offset, data.data(), data.size(), output.temporary);
}

// Two passes: the first finishes every temporary and checks every target, so a failure there
// leaves all targets untouched; the second does the renames.
void OutputSet::commit() {
  for (Output& output : outputs_) {
    bool replacing = output.before.type == fs_os::FileType::Regular;
    std::uint32_t mode = replacing ? output.before.mode : fs_os::newFileMode(output.executable);
    int handle = output.handle;
    // Given up before finishFile, so that the destructor does not close the handle a second time
    // if that throws.
    output.handle = -1;
    fs_os::finishFile(handle, mode, replacing ? &output.before : nullptr, output.temporary);
    // What was checked is still what is there: not replaced meanwhile by a
    // directory, a device or another file.
    fs_os::FileStatus now = fs_os::status(output.target, false);
    bool unchanged =
        now.type == output.before.type && (now.type == fs_os::FileType::Missing || now.sameFileAs(output.before));
    if (!unchanged) throw std::runtime_error(output.path + ": changed while it was being written: left as it is");
  }
  std::vector<const Output*> done;
  for (Output& output : outputs_) {
    std::string why;
    if (!fs_os::renameOver(output.temporary, output.target, &why)) {
      // Undoes what can be undone: targets that did not exist are removed again, while replaced
      // ones have lost their old content and are named in the message. If A was new, B was
      // replaced and C fails, A goes and B is reported.
      std::string replaced;
      for (const Output* earlier : done) {
        if (earlier->before.type == fs_os::FileType::Missing) {
          fs_os::removeQuietly(earlier->target);
        } else {
          replaced += (replaced.empty() ? "" : ", ") + earlier->path;
        }
      }
      throw std::runtime_error(output.path + ": cannot be put in place: " + why +
                               (replaced.empty() ? "" : "; already replaced: " + replaced));
    }
    fs_os::forgetTemporary(output.temporary);
    output.temporary.clear();
    done.push_back(&output);
  }
  // A rename is a change to the directory, so the directory is synced as well, once all outputs
  // are in place.
  for (const Output& output : outputs_) fs_os::syncDirectory(directoryOf(output.target));
}

}  // namespace qpack
