// What the packing commands share: the exit status, the message writer, the
// configuration read and the launcher packed in memory with every fault
// found on the way, the files a command reads, and the notes on the
// users' options files.
#pragma once

#include <functional>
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

// sets: the --set arguments, applied over the configuration. msi: the
// launcher goes into an MSI, and so, with [update], updates by one when it
// is installed per user ("msi") and not at all per machine ("machine");
// else it updates its folder ("folder"). quiet: the configuration's warnings
// were told already (by the command that packs this one's packages).
// review, when given, sees the configuration read before its messages are
// told.
using ReadReview = std::function<void(ReadResult& read)>;
Prepared prepare(const std::string& config, const std::string& launcher, const std::vector<std::string>& sets = {},
                 bool msi = false, bool quiet = false, const ReadReview& review = nullptr);

// The launcher image to pack onto: the one at path (--launcher), or the
// built-in one of the kind and architecture (x64: x86-64) asked for; console
// is unknown (nullopt) when the configuration did not read, and only the
// image itself is checked then.
PeImage launcherImage(const std::string& path, std::optional<bool> console, bool x64);

// A launcher packed in memory, with what it is packed from.
struct PackedLauncher {
  PackPlan plan;
  std::size_t checksumOffset = 0;
  Bytes packed;
};

// The launchers of installer.launchers (plan has an [installer] table),
// packed in memory as the application's is: on the built-in launcher of
// their kind, or on --launcher when it is of their kind. A fault is one of
// the command's refusals.
std::vector<PackedLauncher> packOtherLaunchers(const PackPlan& plan, const std::string& launcher,
                                               std::vector<std::string>& refusals);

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
