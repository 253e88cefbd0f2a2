// Writing the tool's outputs safely, the one place where it decides what it
// may replace:
// - an output that is one of the command's inputs (the same file, by device
//   and inode, whatever its name) is refused, --force or not;
// - only regular files are written: a directory, a device, a pipe or a
//   socket is refused; a symbolic link is followed, and its target written;
// - an existing file is replaced only with --force, whatever it holds (a
//   folder, staging_folder.h, alike);
// - every output is written to a temporary file beside it and renamed at the
//   end, all of them together; the temporaries are removed on every error and
//   on SIGINT, SIGTERM and SIGHUP, and one left by a killed run is removed by
//   the next run for the same output;
// - a replaced file keeps its permissions (and owner, where allowed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/byte_source.h"
#include "data/bytes.h"
#include "system/file_system.h"

namespace qpack {

// A refusal before anything is written: the text names the file and why.
class OutputRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The files a command reads, so that no output lands on one of them.
class InputFiles {
 public:
  // Records a file the command reads (a missing one is ignored: it cannot be
  // written over either).
  void add(const std::string& path, const std::string& role);
  // The role of the input that is this file, or "" when none is.
  std::string roleOf(const fs_os::FileStatus& file) const;

 private:
  struct Input {
    fs_os::FileStatus status;
    std::string role;
  };
  std::vector<Input> inputs_;
};

class OutputSet {
 public:
  OutputSet(const InputFiles& inputs, bool force) : inputs_(inputs), force_(force) {}
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Checks that path may be written (throws OutputRefused, nothing written)
  // and adds it; returns its index. Call for every output before begin().
  std::size_t add(const std::string& path, bool executable);

  // Creates the temporaries; removes those that killed runs left for these
  // outputs first (their names are reported through notes()).
  void begin();
  void write(std::size_t output, const std::uint8_t* data, std::size_t size);
  void write(std::size_t output, const Bytes& data) { write(output, data.data(), data.size()); }
  void write(std::size_t output, const ByteSource& data);
  void writeAt(std::size_t output, std::uint64_t offset, const Bytes& data);

  // Puts every output in place. On a failure, the outputs that were new are
  // removed again, and the message says which existing ones were replaced.
  void commit();

  // The path as given, and the file written (a link's target).
  const std::string& path(std::size_t output) const { return outputs_.at(output).path; }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  struct Output {
    std::string path;    // as given
    std::string target;  // the file written: path, or the target of the link path is
    fs_os::FileStatus before;
    bool executable = false;
    int handle = -1;
    std::string temporary;
  };
  void removeStaleTemporaries(const Output& output);
  bool isOurs(const std::string& temporary) const;

  const InputFiles& inputs_;
  bool force_;
  std::vector<Output> outputs_;
  std::vector<std::string> notes_;
};

// The prefix of the temporary files of an output: "<dir>/<name>.qvn-partial-".
std::string temporaryPrefix(const std::string& target);

// The process number in name when it is "<prefix><pid>-<host><rest>", with
// <host> this machine and <rest> of restLength characters: a temporary or a
// staging folder a run on this machine made (prefix: the file name of
// temporaryPrefix(target)); -1 for any other name.
long partialRunOf(const std::string& name, const std::string& prefix, std::size_t restLength);
// Whether what a run of that process number left, not this run's own, is
// left by a run that has ended.
bool leftByEndedRun(long pid);

}  // namespace qpack
