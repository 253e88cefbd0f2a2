// What the packing commands share: the exit status, the message writer, the
// configuration read and the launcher packed in memory with every fault
// found on the way, the files a command reads, and the notes on the
// users' options files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "configuration/config_reader.h"
#include "data/bytes.h"
#include "image/icon.h"
#include "image/pe_image.h"
#include "output/output_files.h"

namespace qpack {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// "quorvane-pack: text" on standard error.
void say(const std::string& text);

std::vector<IconImage> defaultIcon();

// An input named on the command line: a regular file, or a refusal.
void requireInputFile(const std::string& path);

// The configuration read and the launcher packed in memory, with every
// fault found on the way (the configuration's are printed as they come).
struct Prepared {
  ReadResult read;
  std::vector<std::string> filesRead;
  std::optional<PeImage> image;
  Bytes packed;
  std::vector<std::string> refusals;  // the command line's faults (the launcher image, the outputs)
};

// sets: the --set arguments, applied over the configuration.
Prepared prepare(const std::string& config, const std::string& launcher, const std::vector<std::string>& sets = {});

// The configuration, the files it names and the launcher image.
InputFiles inputsOf(const Prepared& p, const std::string& config, const std::string& launcher);

// Tells the refusals and how many faults there were; kRefused.
int refused(const Prepared& p, std::size_t moreErrors, bool checkOnly);

// The file in which users of an executable add VM options: the launcher
// replaces the last three characters of its own path with "qvn.ini".
std::string optionsFileOf(const std::string& executable);

// ", then FILE per user" when the configuration names the users' own
// options file; empty otherwise.
std::string userOptionsFileNote(const PackPlan& plan);

}  // namespace qpack
