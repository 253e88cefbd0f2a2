#include "commands/pack_installer.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "commands/prepared.h"
#include "installer/app_image.h"
#include "installer/msi_summary.h"
#include "installer/wix_source.h"
#include "installer/zip_writer.h"
#include "output/output_files.h"
#include "output/packer.h"
#include "output/staging_folder.h"
#include "system/file_system.h"
#include "system/process.h"
#include "text/setting_fault.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

// What an MSI needs of [installer]; each missing setting a fault.
std::vector<std::string> msiFaults(const std::string& config, const std::optional<InstallerPlan>& plan) {
  if (!plan) {
    return {settingFault(config, 0, "installer",
                         "an MSI needs an [installer] table with name, vendor and upgrade_code (and version, unless "
                         "[version] gives it)")};
  }
  std::vector<std::string> faults;
  auto need = [&](const char* key, const std::string& why) {
    faults.push_back(plan->sets.placed({config, plan->line, 0, std::string("installer.") + key, why}).text());
  };
  if (plan->name.empty()) need("name", "is needed for an MSI (the product's name)");
  if (plan->vendor.empty()) need("vendor", "is needed for an MSI (its publisher)");
  if (!plan->version) {
    need("version", plan->versionFault.empty()
                        ? "is needed for an MSI (like \"1.4.2\"): give it, or a [version] table, whose product "
                          "version it then is"
                        : "is not given, and " + plan->versionFault);
  }
  if (plan->upgradeCode.empty()) {
    // A fresh one to paste, from the system's random source: no other
    // program needed.
    const std::string fresh = fs_os::randomGuid();
    need("upgrade_code",
         "is needed for an MSI: it ties the versions of the application together, so that a new one replaces the "
         "old; make one once and keep it for every later version" +
             (fresh.empty() ? std::string() : ", such as this new one:\n    upgrade_code = \"" + fresh + "\""));
  }
  return faults;
}

std::int64_t timeOrRefusal(std::vector<std::string>& refusals) {
  try {
    return outputTime();
  } catch (const std::runtime_error& e) {
    refusals.push_back(e.what());
    return 0;
  }
}

bool endsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == static_cast<char>(fs::path::preferred_separator));
}

// The application's folder: the output itself (without a separator at its
// end), or the WiX source's name without its extension, beside it.
std::string applicationFolder(OutputKind kind, const std::string& output) {
  if (kind == OutputKind::Wxs) return (fs::u8path(output).parent_path() / fs::u8path(output).stem()).u8string();
  std::string folder = output;
  while (folder.size() > 1 && endsWithSeparator(folder)) folder.pop_back();
  return folder;
}

// The outputs' faults, found before anything is staged: a folder as a file
// is, replaced only with --force and never when it holds an input; whether
// it replaces one.
bool checkOutputs(OutputKind kind, const std::string& output, const std::string& folder, OutputSet& outputs,
                  std::size_t* file, bool force, const InputFiles& inputs) {
  if (kind == OutputKind::Wxs && !endsWithSeparator(output) && fs::u8path(output).extension().empty()) {
    // "App" would name the source and its folder both.
    throw OutputRefused(output + ": a WiX source needs an extension (" + fs::u8path(output).filename().u8string() +
                        ".wxs): the application's folder beside it takes the source's name without it");
  }
  if (kind == OutputKind::Zip || kind == OutputKind::Msi || kind == OutputKind::Wxs) {
    *file = outputs.add(output, false);
  }
  return (kind == OutputKind::Image || kind == OutputKind::Wxs) && checkFolderOutput(folder, force, inputs);
}

// How wixl builds msi from the source wxs (names in its working folder):
// what the tool runs and what it tells the user to run.
std::vector<std::string> wixlCommand(const std::string& msi, const std::string& wxs, bool x64) {
  return {"wixl", "-a", x64 ? "x64" : "x86", "-o", msi, wxs};
}

// "A.exe" or "A.exe, B.exe": the launchers at the folder's top.
std::string launcherList(const AppImage& image) {
  std::string list = image.executable;
  for (const std::string& other : image.launchers) list += ", " + other;
  return list;
}

// How msibuild adds the rows wixl cannot write to the MSI msi (a name in
// its working folder).
std::vector<std::string> msibuildCommand(const std::string& msi, const AppImage& image) {
  std::vector<std::string> command{"msibuild", msi};
  for (const std::string& statement : launcherLogRemovals(image)) {
    command.push_back("-q");
    command.push_back(statement);
  }
  return command;
}

// Why a program of msitools (wixl, msibuild; Debian's package: package)
// built no MSI: its exit status (or why it did not start) and what it said.
std::string msitoolsFailure(const std::string& program, const std::string& package, int status,
                            const std::string& log) {
  if (status < 0 && log == fs_os::kProgramNotFound) {
    return program + " was not found: install it (Debian and Ubuntu: apt-get install " + package +
           "), or write the WiX source with --kind wxs and build that elsewhere";
  }
  if (status < 0) return program + " failed (" + log + ")";
  return program + " failed (exit status " + std::to_string(status) + "):\n" + log;
}

}  // namespace

int packInstaller(OutputKind kind, const std::string& config, const std::string& output, const std::string& launcher,
                  bool force, const std::vector<std::string>& sets, bool quiet) {
  Prepared p = prepare(config, launcher, sets, kind == OutputKind::Msi || kind == OutputKind::Wxs, quiet);
  std::vector<std::string> faults;
  std::optional<InstallerPlan> installer = p.read.plan ? p.read.plan->installer : std::nullopt;
  if (p.read.plan && (kind == OutputKind::Msi || kind == OutputKind::Wxs)) faults = msiFaults(config, installer);
  AppImage image;
  std::vector<PackedLauncher> launchers;
  if (p.read.plan && installer && p.image) launchers = packOtherLaunchers(*p.read.plan, launcher, p.refusals);
  if (p.read.plan) {
    image = collectAppImage(installer.value_or(InstallerPlan()), config, p.read.plan->console, &faults,
                            kind == OutputKind::Msi || kind == OutputKind::Wxs ? ImageUse::Msi : ImageUse::Folder);
    if (p.read.plan->config.count(CFG_UPDATE_FEED) != 0) {
      addUpdateChecker(image, installer && installer->x64, config, &faults);
      addFileList(image, config, &faults);
    }
    if (kind == OutputKind::Zip && !p.packed.empty()) {
      const PackPlan& plan = *p.read.plan;
      const std::uint64_t archive = plan.archive ? plan.archive->size() : 0;
      std::uint64_t bytes = p.packed.size() + archive;
      for (const PackedLauncher& other : launchers) bytes += other.packed.size() + archive;
      std::string fault = zipLimitFault(image, bytes);
      if (!fault.empty()) {
        faults.push_back(installer.value_or(InstallerPlan())
                             .sets.placed({config, installer ? installer->line : 0, 0, "installer", fault})
                             .text());
      }
    }
  }
  for (const std::string& fault : faults) std::cerr << fault << "\n";
#ifdef _WIN32
  if (kind == OutputKind::Msi) {
    p.refusals.push_back(
        "--kind msi: wixl, which builds the MSI, does not run on Windows; write its WiX source with "
        "--kind wxs and build that with the WiX toolset 3 (candle, light)");
  }
#endif
  std::int64_t time = timeOrRefusal(p.refusals);
  // Every file the command reads is an input: the installer's sources too.
  InputFiles inputs = inputsOf(p, config, launcher);
  for (const ImageFile& source : image.files) {
    if (source.source.empty()) continue;  // built into the tool, or made by it
    inputs.add(source.source,
               "a file " + source.setting + " copies (" + config + ":" + std::to_string(source.line) + ")");
  }
  OutputSet outputs(inputs, force);
  std::size_t file = 0;
  const std::string folder = applicationFolder(kind, output);
  bool replacing = false;
  try {
    replacing = checkOutputs(kind, output, folder, outputs, &file, force, inputs);
  } catch (const std::runtime_error& e) {
    p.refusals.push_back(e.what());
  }
  if (!p.read.plan || !faults.empty() || !p.refusals.empty()) return refused(p, faults.size(), false);
  const PackPlan& plan = *p.read.plan;
  auto writeLauncher = [&](const std::string& path, std::size_t which) {
    InputFiles none;
    OutputSet exe(none, false);
    std::size_t index = exe.add(path, true);
    exe.begin();
    if (which == 0) {
      writeExecutable(exe, index, p.packed, p.image->checksumOffset(), plan);
    } else {
      const PackedLauncher& other = launchers.at(which - 1);
      writeExecutable(exe, index, other.packed, other.checksumOffset, other.plan);
    }
    exe.commit();
  };
  // The folder and the WiX source's folder are staged beside where they are
  // to be, then renamed; a zip's or an MSI's files in a stage beside the
  // output, removed at the end.
  const bool inPlace = kind == OutputKind::Image || kind == OutputKind::Wxs;
  StagingFolder stage(inPlace ? folder : output);
  for (const std::string& note : stage.notes()) say(note);
  const fs::path staged = inPlace ? fs::u8path(stage.path()) : fs::u8path(stage.path()) / "files";
  writeAppImage(image, staged.u8string(), writeLauncher, time);
  const std::string others = std::to_string(image.files.size()) + (image.files.size() == 1 ? " file" : " files");
  if (kind == OutputKind::Image) {
    {
      fs_os::SignalsHeld held;
      stage.moveTo(folder, replacing);
      stage.keep();
    }
    say(std::string(replacing ? "replaced " : "wrote ") + folder +
        " (the application's folder: " + launcherList(image) + " and " + others +
        (installer && installer->runtime ? ", the runtime in runtime" : "") + ")");
    return kDone;
  }
  outputs.begin();
  for (const std::string& note : outputs.notes()) say(note);
  if (kind == OutputKind::Zip) {
    std::uint64_t size = writeZip(outputs, file, image, staged.u8string(), time);
    outputs.commit();
    say("wrote " + output + " (" + std::to_string(size) + " bytes: the folder " + image.name + " with " +
        launcherList(image) + " and " + others + ")");
    return kDone;
  }
  if (kind == OutputKind::Wxs) {
    // The source names the folder beside it, relative to the source's own
    // folder, where the WiX tools are run. The folder goes into place first:
    // should the source not, it is removed again.
    std::string source = wixSource(*installer, image, fs::u8path(folder).filename().generic_u8string());
    outputs.write(file, Bytes(source.begin(), source.end()));
    {
      fs_os::SignalsHeld held;
      stage.moveTo(folder, replacing);
      outputs.commit();
      stage.keep();
    }
    std::string name = fs::u8path(output).filename().u8string();
    std::string object = fs::u8path(output).stem().u8string() + ".wixobj";
    fs::path beside = fs::u8path(output).parent_path();
    say("wrote " + output + " and the application's folder " + folder + " beside it");
    std::string command;
    for (const std::string& word : wixlCommand(fs::u8path(output).stem().u8string() + ".msi", name, installer->x64)) {
      command += (command.empty() ? "" : " ") + word;
    }
    say("build the MSI in " + (beside.empty() ? std::string(".") : beside.u8string()) + ": " + command +
        " (msitools), or with the WiX toolset 3: candle " + name + " && light " + object);
    return kDone;
  }
  // The MSI: wixl builds it from the source beside the stage's files,
  // msibuild adds the rows wixl cannot (the launchers' logs removed), then
  // its summary is stamped so that the same input gives the same bytes.
  const fs::path wxs = fs::u8path(stage.path()) / "application.wxs";
  const fs::path built = fs::u8path(stage.path()) / "application.msi";
  {
    std::string text = wixSource(*installer, image, "files");  // relative to the source, as wixl reads it
    InputFiles none;
    OutputSet source(none, false);
    std::size_t index = source.add(wxs.u8string(), false);
    source.begin();
    source.write(index, Bytes(text.begin(), text.end()));
    source.commit();
  }
  std::string log;
  // wixl looks for a relative source in its working folder before the
  // source's own (it takes no absolute one): run in the stage, so that it
  // finds the staged files and nothing of the folder the tool was run in.
  int status = fs_os::runProgram(wixlCommand(built.filename().u8string(), wxs.filename().u8string(), installer->x64),
                                 &log, stage.path());
  if (status != 0) throw std::runtime_error(msitoolsFailure("wixl", "wixl", status, log));
  status = fs_os::runProgram(msibuildCommand(built.filename().u8string(), image), &log, stage.path());
  if (status != 0) throw std::runtime_error(msitoolsFailure("msibuild", "msitools", status, log));
  ByteSource msi = ByteSource::fileRange(built.u8string(), 0, fs::file_size(built), output);
  ByteSource stamped = stampedMsi(msi, installer->upgradeCode, time);
  outputs.write(file, stamped);
  outputs.commit();
  say("wrote " + output + " (" + std::to_string(stamped.size()) + " bytes: " + installer->name + " " +
      installer->version->text() + ", installed " +
      (installer->perMachine
           ? (installer->x64 ? "per machine into the 64-bit Program Files" : "per machine into Program Files")
           : "per user into %LOCALAPPDATA%\\Programs") +
      ", product code {" + productCode(*installer) + "}, package code " + msiPackageCode(stamped) + ")");
  return kDone;
}

}  // namespace qpack
