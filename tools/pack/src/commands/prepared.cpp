#include "commands/prepared.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "config/config_table.h"
#include "image/embedded.h"
#include "image/launcher_image.h"
#include "output/packer.h"
#include "system/file_system.h"
#include "text/codepage.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

// Another launcher's configuration: the application's, with its own main
// class and kind; a console one leaves out what only a window uses (the
// console launcher reads none of it), and the hand-off of later starts'
// arguments, which its application's input (the console) cannot take.
PackPlan launcherPlan(const PackPlan& plan, const InstallerLauncher& launcher) {
  PackPlan own = plan;
  own.console = launcher.console;
  if (launcher.mainClass) own.config[CFG_MAIN_CLASS] = *launcher.mainClass;
  if (launcher.console) {
    own.splash.reset();
    for (int id : {CFG_SPLASH_ENABLED, CFG_SPLASH_UNTIL_WINDOW, CFG_SPLASH_SECONDS, CFG_SPLASH_TIMEOUT_FAILS,
                   CFG_INSTANCE_TITLE, CFG_HAND_OFF_ARGUMENTS}) {
      own.config.erase(id);
    }
  }
  return own;
}

}  // namespace

PeImage launcherImage(const std::string& path, std::optional<bool> console, bool x64) {
  if (path.empty()) {
    const bool text = console.value_or(false);
    const unsigned char* bytes = x64 ? (text ? embedded::kConsoleLauncher64 : embedded::kLauncher64)
                                     : (text ? embedded::kConsoleLauncher : embedded::kLauncher);
    std::size_t size = x64 ? (text ? embedded::kConsoleLauncher64Size : embedded::kLauncher64Size)
                           : (text ? embedded::kConsoleLauncherSize : embedded::kLauncherSize);
    return parsePeImage(Bytes(bytes, bytes + size), std::string("the built-in ") + (x64 ? "x86-64 " : "") +
                                                        (text ? "console launcher" : "launcher"));
  }
  requireInputFile(path);
  PeImage image = loadPeFile(path, path);
  ImageKind kind = imageKind(image);
  if (kind == ImageKind::Dll || kind == ImageKind::OtherProgram) {
    // Its own resources would be dropped, and a DLL cannot run at all.
    throw std::runtime_error(path + ": is " + imageKindText(kind) +
                             "; --launcher takes a Quorvane launcher image (quorvane-bare.exe or "
                             "quorvane-console-bare.exe of a Quorvane build)");
  }
  // The 64-bit package goes to the 64-bit Program Files; the 32-bit one
  // takes either (the tests run the x86-64 twin in it).
  if (x64 && image.machine != kMachineAmd64) {
    throw std::runtime_error(
        path +
        ": is not an x86-64 launcher, and installer.architecture = \"x64\" packs x86-64 ones; give "
        "--launcher the x86-64 build's image, or leave --launcher out");
  }
  if (!console) return image;
  // A GUI launcher under a console tool's configuration (or the reverse)
  // would pack without complaint and fail its users.
  std::uint16_t wanted = *console ? kSubsystemWindowsConsole : kSubsystemWindowsGui;
  if (image.subsystem != wanted) {
    throw std::runtime_error(path + ": is not a " + (*console ? "console" : "GUI") + " launcher (its subsystem is " +
                             std::to_string(image.subsystem) + ", " +
                             (*console ? "application.console = true wants 3" : "a GUI launcher has 2") +
                             "); give --launcher the matching image");
  }
  return image;
}

void say(const std::string& text) { std::cerr << "quorvane-pack: " << text << "\n"; }

std::vector<IconImage> defaultIcon() {
  Bytes file(embedded::kDefaultIcon, embedded::kDefaultIcon + embedded::kDefaultIconSize);
  return parseIcoFile(file, "the default icon");
}

void requireInputFile(const std::string& path) {
  switch (fs_os::status(path, true).type) {
    case fs_os::FileType::Regular:
      return;
    case fs_os::FileType::Missing:
      throw std::runtime_error(path + ": no such file");
    case fs_os::FileType::Directory:
      throw std::runtime_error(path + ": is a directory, not a file");
    default:
      throw std::runtime_error(path + ": is not a regular file (a device, a pipe or a socket)");
  }
}

Prepared prepare(const std::string& config, const std::string& launcher, const std::vector<std::string>& sets, bool msi,
                 bool quiet, const ReadReview& review) {
  Prepared p;
  p.read = readConfigurationFile(fs::u8path(config), defaultIcon(), &p.filesRead, sets);
  if (msi && p.read.plan && p.read.plan->installer && p.read.plan->config.count(CFG_UPDATE_INSTALL) != 0) {
    p.read.plan->config[CFG_UPDATE_INSTALL] = p.read.plan->installer->perMachine ? "machine" : "msi";
  }
  if (review) review(p.read);
  for (const std::string& error : p.read.errors) std::cerr << error << "\n";
  if (!quiet) {
    for (const std::string& warning : p.read.warnings) say("warning: " + warning);
  }
  // The command line's faults (the launcher image, the output) are told
  // with the configuration's, so that one run shows every fault.
  try {
    const bool x64 = p.read.plan && p.read.plan->installer && p.read.plan->installer->x64;
    p.image = launcherImage(launcher, p.read.plan ? std::optional<bool>(p.read.plan->console) : std::nullopt, x64);
    if (p.read.plan)
      p.packed = packedImage(*p.image, *p.read.plan);  // an image that cannot take the resources fails here
  } catch (const std::runtime_error& e) {
    p.refusals.push_back(e.what());
  }
  return p;
}

InputFiles inputsOf(const Prepared& p, const std::string& config, const std::string& launcher) {
  InputFiles inputs;
  inputs.add(config, "the configuration file");
  for (const std::string& file : p.filesRead) inputs.add(file, "a file the configuration names");
  if (!launcher.empty()) inputs.add(launcher, "the launcher image");
  return inputs;
}

// Tells the refusals and how many faults there were; kRefused.
int refused(const Prepared& p, std::size_t moreErrors, bool checkOnly) {
  for (const std::string& refusal : p.refusals) say(refusal);
  std::size_t faults = p.read.errors.size() + moreErrors + p.refusals.size();
  say(std::to_string(faults) + (faults == 1 ? " error" : " errors") + (checkOnly ? "" : ", nothing written"));
  return kRefused;
}

std::string optionsFileOf(const std::string& executable) {
  std::string name = fs::u8path(executable).filename().u8string();
  return name.substr(0, name.size() < kOptionsFileCutLength ? 0 : name.size() - kOptionsFileCutLength) +
         QVN_OPTIONS_FILE_SUFFIX;
}

std::string userOptionsFileNote(const PackPlan& plan) {
  auto found = plan.config.find(CFG_USER_OPTIONS_FILE);
  if (found == plan.config.end()) return "";
  return ", then " + (plan.manifest.utf8() ? found->second : cp1252ToUtf8(found->second)) + " per user";
}

std::vector<PackedLauncher> packOtherLaunchers(const PackPlan& plan, const std::string& launcher,
                                               std::vector<std::string>& refusals) {
  std::vector<PackedLauncher> packed;
  const InstallerPlan& installer = *plan.installer;
  for (std::size_t i = 0; i < installer.launchers.size(); ++i) {
    PackedLauncher one;
    one.plan = launcherPlan(plan, installer.launchers[i]);
    const std::string which =
        "installer.launchers[" + std::to_string(i) + "] (" + installer.launchers[i].executable + ")";
    if (!launcher.empty() && one.plan.console != plan.console) {
      refusals.push_back(which + ": is a " + (one.plan.console ? "console" : "GUI") +
                         " launcher, the application's a " + (plan.console ? "console" : "GUI") +
                         " one, and --launcher gives one image of one kind; leave --launcher out, so that the built-in "
                         "launchers of both kinds are packed");
      continue;
    }
    try {
      PeImage image = launcherImage(launcher, one.plan.console, installer.x64);
      one.checksumOffset = image.checksumOffset();
      one.packed = packedImage(image, one.plan);
      packed.push_back(std::move(one));
    } catch (const std::runtime_error& e) {
      refusals.push_back(which + ": " + e.what());
    }
  }
  return packed;
}

}  // namespace qpack
