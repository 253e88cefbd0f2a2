// quorvane-pack: turns a Java application into a configured Quorvane
// launcher, and reads the configuration of one back. Its modes, options and
// exit status are written once, below, for --help and the manual page made
// from it.
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "text/codepage.h"
#include "config/config_table.h"
#include "configuration/config_reader.h"
#include "image/embedded.h"
#include "system/console.h"
#include "system/file_system.h"
#include "image/icon.h"
#include "output/inspector.h"
#include "output/msi_inspector.h"
#include "output/toml_writer.h"
#include "output/executable_notes.h"
#include "image/launcher_image.h"
#include "output/output_files.h"
#include "output/packer.h"
#include "image/pe_image.h"
#include "configuration/search_summary.h"
#include "installer/app_image.h"
#include "installer/msi_summary.h"
#include "installer/wix_source.h"
#include "installer/zip_writer.h"
#include "system/process.h"

#ifndef QVN_VERSION
#error "QVN_VERSION must name the version of this build"
#endif

namespace fs = std::filesystem;
using namespace qpack;

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

void say(const std::string& text) { std::cerr << "quorvane-pack: " << text << "\n"; }

std::vector<IconImage> defaultIcon() {
  Bytes file(embedded::kDefaultIcon, embedded::kDefaultIcon + embedded::kDefaultIconSize);
  return parseIcoFile(file, "the default icon");
}

// An input named on the command line: a regular file, or a refusal.
void requireInputFile(const std::string& path) {
  switch (fs_os::status(path, true).type) {
    case fs_os::FileType::Regular: return;
    case fs_os::FileType::Missing: throw std::runtime_error(path + ": no such file");
    case fs_os::FileType::Directory: throw std::runtime_error(path + ": is a directory, not a file");
    default: throw std::runtime_error(path + ": is not a regular file (a device, a pipe or a socket)");
  }
}

// The launcher image to pack onto; console is unknown (nullopt) when the
// configuration did not read, and only the image itself is checked.
PeImage launcherImage(const std::string& path, std::optional<bool> console) {
  if (path.empty()) {
    if (console.value_or(false)) {
      Bytes image(embedded::kConsoleLauncher, embedded::kConsoleLauncher + embedded::kConsoleLauncherSize);
      return parsePeImage(image, "the built-in console launcher");
    }
    Bytes image(embedded::kLauncher, embedded::kLauncher + embedded::kLauncherSize);
    return parsePeImage(image, "the built-in launcher");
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
  if (!console) return image;
  // A GUI launcher under a console tool's configuration (or the reverse)
  // would pack without complaint and fail its users.
  std::uint16_t wanted = *console ? kSubsystemWindowsConsole : kSubsystemWindowsGui;
  if (image.subsystem != wanted) {
    throw std::runtime_error(path + ": is not a " + (*console ? "console" : "GUI") +
                             " launcher (its subsystem is " + std::to_string(image.subsystem) + ", " +
                             (*console ? "application.console = true wants 3" : "a GUI launcher has 2") +
                             "); give --launcher the matching image");
  }
  return image;
}

// The file in which users of an executable add VM options: the launcher
// replaces the last three characters of its own path with "qvn.ini".
std::string optionsFileOf(const std::string& executable) {
  std::string name = fs::u8path(executable).filename().u8string();
  return name.substr(0, name.size() < kOptionsFileCutLength ? 0 : name.size() - kOptionsFileCutLength) +
         QVN_OPTIONS_FILE_SUFFIX;
}

// The users' own options file per user, when the configuration names one.
std::string userOptionsFileNote(const PackPlan& plan) {
  auto found = plan.config.find(CFG_USER_OPTIONS_FILE);
  if (found == plan.config.end()) return "";
  return ", then " + (plan.manifest.utf8() ? found->second : cp1252ToUtf8(found->second)) + " per user";
}

// The configuration read and the launcher packed in memory, with every
// fault found on the way (the configuration's are printed as they come).
struct Prepared {
  ReadResult read;
  std::vector<std::string> filesRead;
  std::optional<PeImage> image;
  Bytes packed;
  std::vector<std::string> refusals;  // the command line's faults (the launcher image, the outputs)
};

Prepared prepare(const std::string& config, const std::string& launcher) {
  Prepared p;
  p.read = readConfigurationFile(fs::u8path(config), defaultIcon(), &p.filesRead);
  for (const std::string& error : p.read.errors) std::cerr << error << "\n";
  for (const std::string& warning : p.read.warnings) say("warning: " + warning);
  // The command line's faults (the launcher image, the output) are told
  // with the configuration's, so that one run shows every fault.
  try {
    p.image = launcherImage(launcher, p.read.plan ? std::optional<bool>(p.read.plan->console) : std::nullopt);
    if (p.read.plan) p.packed = packedImage(*p.image, *p.read.plan);  // an image that cannot take the resources fails here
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

int pack(const std::string& config, const std::string& output, const std::string& launcher, bool checkOnly,
         bool force) {
  Prepared p = prepare(config, launcher);
  const ReadResult& read = p.read;
  std::optional<PeImage>& image = p.image;
  const Bytes& packed = p.packed;
  InputFiles inputs = inputsOf(p, config, launcher);
  OutputSet outputs(inputs, force);
  std::size_t written = 0;
  if (!checkOnly) {
    try {
      written = outputs.add(output, Existing::ReplacePackedLauncher, true);
    } catch (const std::runtime_error& e) {
      p.refusals.push_back(e.what());
    }
  }
  // --check also reads the files an [installer] table names.
  std::vector<std::string> installerFaults;
  if (checkOnly && read.plan && read.plan->installer) {
    collectAppImage(*read.plan->installer, config, read.plan->console, &installerFaults);
    for (const std::string& fault : installerFaults) std::cerr << fault << "\n";
  }
  if (!read.plan || !p.refusals.empty() || !installerFaults.empty()) {
    return refused(p, installerFaults.size(), checkOnly);
  }
  if (checkOnly) {
    std::uint64_t size = packed.size() + (read.plan->archive ? read.plan->archive->size() : 0);
    std::string exe = fs::u8path(config).stem().u8string() + ".exe";
    std::cout << config << ": fine (" << size << " bytes when packed)\n";
    say("packed as " + exe + ", its users' VM options file would be " + optionsFileOf(exe) + " beside it" +
        userOptionsFileNote(*read.plan));
    say("it " + runtimeSearchSummary(*read.plan));
    return kDone;
  }
  // The launcher reads its own path through its code page: under a name
  // with a character Windows-1252 lacks it cannot start at all.
  std::string bad;
  if (!read.plan->manifest.utf8() && !utf8ToCp1252(fs::u8path(output).filename().u8string(), &bad)) {
    say("warning: " + output + ": its name holds " + (bad.empty() ? std::string("bytes that are not UTF-8") : bad) +
        ", which Windows-1252 lacks: a launcher of that name cannot start, since it cannot read its own path; "
        "rename it, or set [manifest] code_page = \"utf-8\"");
  }
  outputs.begin();
  for (const std::string& note : outputs.notes()) say(note);
  std::uint64_t size = writeExecutable(outputs, written, packed, image->checksumOffset(), *read.plan);
  outputs.commit();
  std::uint64_t archive = read.plan->archive ? read.plan->archive->size() : 0;
  say("wrote " + output + " (" + std::to_string(size) + " bytes" +
      (archive ? ", of which the appended archive " + std::to_string(archive) : std::string()) + ")");
  if (read.plan->signatureSpace != 0) {
    say("note: " + output + " is made to be signed: until a certificate table of " +
        std::to_string(read.plan->signatureSpace) +
        " bytes follows it, the runtime cannot read its archive (java -jar, java -cp, the launcher itself); sign "
        "it before it is run or shipped");
  }
  say("its users' VM options file: " + optionsFileOf(output) + " beside it" + userOptionsFileNote(*read.plan));
  say("it " + runtimeSearchSummary(*read.plan));
  return kDone;
}

// A folder the tool fills before it is in place: removed with everything in
// it unless kept (renamed into place, or only a stage).
class StagingFolder {
 public:
  explicit StagingFolder(const std::string& beside)
      : path_(fs::u8path(beside + ".qvn-partial-" + std::to_string(fs_os::processId()))) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);  // one of an earlier run of this process number
  }
  ~StagingFolder() {
    std::error_code ignored;
    if (!kept_) fs::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return path_; }
  // Renames it to target, which must not exist.
  void moveTo(const std::string& target) {
    fs::rename(path_, fs::u8path(target));
    kept_ = true;
  }

 private:
  fs::path path_;
  bool kept_ = false;
};

enum class OutputKind { Executable, Image, Zip, Msi, Wxs };

// What an MSI needs of [installer]; each missing setting a fault.
std::vector<std::string> msiFaults(const std::string& config, const std::optional<InstallerPlan>& plan) {
  if (!plan) {
    return {config + ": installer: an MSI needs an [installer] table with name, vendor, version and upgrade_code"};
  }
  std::vector<std::string> faults;
  std::string where = config + ":" + std::to_string(plan->line) + ": installer.";
  if (plan->name.empty()) faults.push_back(where + "name: is needed for an MSI (the product's name)");
  if (plan->vendor.empty()) faults.push_back(where + "vendor: is needed for an MSI (its publisher)");
  if (!plan->version) faults.push_back(where + "version: is needed for an MSI (like \"1.4.2\")");
  if (plan->upgradeCode.empty()) {
    faults.push_back(where + "upgrade_code: is needed for an MSI: it ties the versions of the application together, "
                             "so that a new one replaces the old; make one with uuidgen, once, and keep it");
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

// The application's folder (a folder, a zip), its MSI, or the MSI's WiX
// source with the folder beside it.
int packInstaller(OutputKind kind, const std::string& config, const std::string& output, const std::string& launcher,
                  bool force) {
  Prepared p = prepare(config, launcher);
  std::vector<std::string> faults;
  std::optional<InstallerPlan> installer = p.read.plan ? p.read.plan->installer : std::nullopt;
  if (p.read.plan && (kind == OutputKind::Msi || kind == OutputKind::Wxs)) faults = msiFaults(config, installer);
  AppImage image;
  if (p.read.plan) {
    image = collectAppImage(installer.value_or(InstallerPlan()), config, p.read.plan->console, &faults);
  }
  for (const std::string& fault : faults) std::cerr << fault << "\n";
#ifdef _WIN32
  if (kind == OutputKind::Msi) {
    p.refusals.push_back("--kind msi: wixl, which builds the MSI, does not run on Windows; write its WiX source with "
                         "--kind wxs and build that with the WiX toolset 3 (candle, light)");
  }
#endif
  std::int64_t time = timeOrRefusal(p.refusals);
  // The outputs: a folder is never replaced; a file as when packing.
  InputFiles inputs = inputsOf(p, config, launcher);
  OutputSet outputs(inputs, force);
  std::size_t file = 0;
  std::string folder = output;  // the application's folder: the output, or beside the WiX source
  if (kind == OutputKind::Wxs) folder = (fs::u8path(output).parent_path() / fs::u8path(output).stem()).u8string();
  try {
    if (kind == OutputKind::Zip || kind == OutputKind::Msi || kind == OutputKind::Wxs) {
      file = outputs.add(output, Existing::Refuse, false);
    }
    if (kind == OutputKind::Image || kind == OutputKind::Wxs) {
      std::error_code error;
      if (fs::exists(fs::symlink_status(fs::u8path(folder), error))) {
        throw OutputRefused(folder + ": exists; the application's folder is written as a new folder (the tool "
                            "never replaces one): remove it, or give another name");
      }
    }
  } catch (const std::runtime_error& e) {
    p.refusals.push_back(e.what());
  }
  if (!p.read.plan || !faults.empty() || !p.refusals.empty()) return refused(p, faults.size(), false);
  const PackPlan& plan = *p.read.plan;
  auto writeLauncher = [&](const std::string& path) {
    InputFiles none;
    OutputSet exe(none, false);
    std::size_t index = exe.add(path, Existing::Refuse, true);
    exe.begin();
    writeExecutable(exe, index, p.packed, p.image->checksumOffset(), plan);
    exe.commit();
  };
  // The folder and the WiX source's folder are staged where they are to be;
  // a zip's or an MSI's files in a stage beside the output.
  StagingFolder stage(kind == OutputKind::Wxs ? folder : output);
  const bool inPlace = kind == OutputKind::Image || kind == OutputKind::Wxs;
  const fs::path staged = inPlace ? stage.path() : stage.path() / "files";
  writeAppImage(image, staged.u8string(), writeLauncher, time);
  const std::string others = std::to_string(image.files.size()) + (image.files.size() == 1 ? " file" : " files");
  if (kind == OutputKind::Image) {
    stage.moveTo(output);
    say("wrote " + output + " (the application's folder: " + image.executable + " and " +
        others + (installer && installer->runtime ? ", the runtime in runtime" : "") + ")");
    return kDone;
  }
  outputs.begin();
  for (const std::string& note : outputs.notes()) say(note);
  if (kind == OutputKind::Zip) {
    std::uint64_t size = writeZip(outputs, file, image, staged.u8string(), time);
    outputs.commit();
    say("wrote " + output + " (" + std::to_string(size) + " bytes: the folder " + image.name + " with " +
        image.executable + " and " + others + ")");
    return kDone;
  }
  if (kind == OutputKind::Wxs) {
    // The source names the folder beside it, relative to the source's own
    // folder, where the WiX tools are run.
    std::string source = wixSource(*installer, image, fs::u8path(folder).filename().generic_u8string());
    outputs.write(file, Bytes(source.begin(), source.end()));
    outputs.commit();
    stage.moveTo(folder);
    std::string name = fs::u8path(output).filename().u8string();
    std::string object = fs::u8path(output).stem().u8string() + ".wixobj";
    say("wrote " + output + " and the application's folder " + folder + " beside it");
    say("build the MSI in " + (fs::u8path(output).parent_path().empty() ? std::string(".") : fs::u8path(output).parent_path().u8string()) +
        ": wixl -a x86 -o " + fs::u8path(output).stem().u8string() + ".msi " + name +
        " (msitools), or with the WiX toolset 3: candle " + name + " && light " + object);
    return kDone;
  }
  // The MSI: wixl builds it from the source beside the stage's files, then
  // its summary is stamped so that the same input gives the same bytes.
  const fs::path wxs = stage.path() / "application.wxs";
  const fs::path built = stage.path() / "application.msi";
  {
    std::string text = wixSource(*installer, image, "files");  // relative to the source, as wixl reads it
    InputFiles none;
    OutputSet source(none, false);
    std::size_t index = source.add(wxs.u8string(), Existing::Refuse, false);
    source.begin();
    source.write(index, Bytes(text.begin(), text.end()));
    source.commit();
  }
  std::string log;
  int status = fs_os::runProgram({"wixl", "-a", "x86", "-o", built.u8string(), wxs.u8string()}, &log);
  if (status != 0) {
    std::string why = status < 0 && log == fs_os::kProgramNotFound
                          ? "wixl was not found: install it (Debian and Ubuntu: apt-get install wixl), or write the "
                            "WiX source with --kind wxs and build that elsewhere"
                          : "wixl failed (" + (status < 0 ? log : "exit status " + std::to_string(status)) + ")" +
                                (status < 0 ? std::string() : ":\n" + log);
    throw std::runtime_error(why);
  }
  ByteSource msi = ByteSource::fileRange(built.u8string(), 0, fs::file_size(built), output);
  ByteSource stamped = stampedMsi(msi, installer->upgradeCode, time);
  outputs.write(file, stamped);
  outputs.commit();
  say("wrote " + output + " (" + std::to_string(stamped.size()) + " bytes: " + installer->name + " " +
      installer->version->text() + ", installed " +
      (installer->perMachine ? "per machine into Program Files" : "per user into %LOCALAPPDATA%\\Programs") +
      ", product code {" + productCode(*installer) + "}, package code " + msiPackageCode(stamped) + ")");
  return kDone;
}

class MadeFolder {
 public:
  explicit MadeFolder(const fs::path& folder) : folder_(folder) {
    std::error_code error;
    if (folder.empty() || fs::exists(fs::symlink_status(folder, error))) return;
    fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
    if (fs::is_directory(parent, error)) made_ = fs::create_directory(folder, error);
  }
  ~MadeFolder() {
    std::error_code ignored;
    if (made_) fs::remove(folder_, ignored);  // only while it is empty
  }
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;
  void keep() { made_ = false; }

 private:
  fs::path folder_;
  bool made_ = false;
};

// What an MSI holds, as far as that is cheap: the [installer] table its
// Property table gives, and its product and package codes. Printed only once
// the whole package has been read.
int inspectMsi(const std::string& path) {
  ByteSource msi = ByteSource::fileRange(path, 0, fs::file_size(fs::u8path(path)), path);
  MsiInspection found = qpack::inspectMsi(msi, path);
  std::cout << found.toml;
  for (const std::string& note : found.notes) say(note);
  return kDone;
}

int inspect(const std::string& exePath, const std::string& output, bool force) {
  requireInputFile(exePath);
  {
    // An MSI is a compound file: its signature, not a PE header.
    std::uint64_t size = fs::file_size(fs::u8path(exePath));
    Bytes head = size >= 8 ? ByteSource::fileRange(exePath, 0, size, exePath).read(0, 8) : Bytes();
    const Bytes compound = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (head == compound) {
      if (!output.empty()) throw std::runtime_error(exePath + ": -o writes a launcher's configuration; an MSI's is printed");
      return inspectMsi(exePath);
    }
  }
  PeImage exe = loadPeFile(exePath, exePath);
  ImageKind kind = imageKind(exe);
  if (kind == ImageKind::Dll || kind == ImageKind::OtherProgram) {
    throw std::runtime_error(exePath + ": is not a Quorvane launcher (it is " + imageKindText(kind) +
                             "): there is no configuration to inspect");
  }
  std::string base = fs::u8path(exePath).stem().u8string();
  Inspection found = inspectExecutable(exe, base, defaultIcon());
  if (output.empty()) {
    // Printed only: the files it names are not written anywhere.
    std::cout << found.toml;
    for (const auto& entry : found.files) say("not written: " + entry.first + " (give -o to write it beside the file)");
  } else {
    if (!found.readBackErrors.empty()) {
      throw std::runtime_error(exePath + ": the configuration read from it would not read back (" +
                               found.readBackErrors.front() + "), so it cannot be packed again");
    }
    fs::path directory = fs::u8path(output).parent_path();
    // The folder that is to hold the configuration and the files beside it
    // is made when it is missing (its own parent must be there), and removed
    // again when the command ends without writing into it.
    MadeFolder folder(directory);
    InputFiles inputs;
    inputs.add(exePath, "the inspected executable");
    OutputSet outputs(inputs, force);
    std::size_t toml = outputs.add(output, Existing::Refuse, false);
    std::vector<std::size_t> sideFiles;
    for (const auto& entry : found.files) {
      sideFiles.push_back(outputs.add((directory / fs::u8path(entry.first)).u8string(), Existing::Refuse, false));
    }
    outputs.begin();
    for (const std::string& note : outputs.notes()) say(note);
    for (std::size_t i = 0; i < found.files.size(); ++i) {
      const ByteSource& data = found.files[i].second;
      if (i != found.archiveFile) {
        outputs.write(sideFiles[i], data);
        continue;
      }
      // The archive: copied in chunks, and summed on the way for the check
      // of the stored checksum. One packed with signature_space is written
      // with the comment length it was given: the bytes held are summed apart.
      PeChecksum sum(exe.checksumOffset());
      sum.add(exe.bytes);
      bool asHeld = data.sameAs(exe.appended);
      data.forEachChunk([&](const std::uint8_t* chunk, std::size_t size) {
        if (asHeld) sum.add(chunk, size);
        outputs.write(sideFiles[i], chunk, size);
      });
      if (!asHeld) exe.appended.forEachChunk([&sum](const std::uint8_t* chunk, std::size_t size) { sum.add(chunk, size); });
      // The stored checksum is the signed file's: the signature counts too.
      exe.signature.forEachChunk([&sum](const std::uint8_t* chunk, std::size_t size) { sum.add(chunk, size); });
      if (auto warning = checksumWarning(exe, sum)) found.warnings.push_back(*warning);
    }
    outputs.write(toml, Bytes(found.toml.begin(), found.toml.end()));
    outputs.commit();
    folder.keep();
    for (std::size_t i = 0; i < found.files.size(); ++i) say("wrote " + outputs.path(sideFiles[i]));
    say("wrote " + output);
  }
  for (const std::string& note : found.notes) say("note: " + note);
  for (const std::string& warning : found.warnings) say("warning: " + warning);
  say("its users' VM options file: " + optionsFileOf(exePath) + " beside it");
  return kDone;
}

// The license, as --version says it (and with it the manual page).
constexpr const char* kCopyright = "Copyright (c) 2026 The Quorvane developers";

std::string versionText() {
  return std::string("quorvane-pack ") + QVN_VERSION + "\nbuilt-in launcher: quorvane " + QVN_VERSION +
         " (i686, " + std::to_string(embedded::kLauncherSize) + " bytes)\nbuilt-in console launcher: quorvane " +
         QVN_VERSION + " (i686, " + std::to_string(embedded::kConsoleLauncherSize) + " bytes)\n" + kCopyright +
         "\nLicense: MIT. The launchers it writes carry no code of others; this tool carries toml++ (MIT) and "
         "CLI11 (BSD-3-Clause), see THIRD-PARTY-NOTICES.\n";
}

// --help is also the source of the manual page (make_manpage.py): the
// description, "Usage:" with one line per mode, the options, then the
// footer's paragraphs and its headed sections ("Exit status:", ...).
constexpr const char* kUsageText =
    "Usage:\n"
    "  quorvane-pack CONFIG -o EXE [--launcher IMAGE] [--force]\n"
    "  quorvane-pack CONFIG --kind image|zip|msi|wxs -o OUTPUT [--launcher IMAGE] [--force]\n"
    "  quorvane-pack --check CONFIG\n"
    "  quorvane-pack --inspect EXE [-o CONFIG] [--force]\n"
    "  quorvane-pack --inspect MSI\n"
    "  quorvane-pack --version\n";

constexpr const char* kFooter =
    "With -o, --inspect writes the icon, the splash image and the archive the executable carries beside the "
    "configuration file. Standard output carries only what was asked for (the inspected configuration, the "
    "--check verdict, the version); messages, progress and \"wrote\" lines go to standard error.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  refused: nothing was written\n"
    "  2  wrong usage\n"
    "\n"
    "See also:\n"
    "  The configuration file's settings, inspecting and signing: docs/pack.md in the release, "
    "/usr/share/doc/quorvane-pack/pack.md.gz from the Debian package.\n"
    "\n"
    "License:\n"
    "  MIT; --version names the copyright, THIRD-PARTY-NOTICES the code of others built in.\n";

// CLI11's layout with the modes as the usage, and each option's value named
// by its option text only (no "TEXT Excludes: ...").
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override { return kUsageText; }
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_option_text().empty() ? std::string() : " " + option->get_option_text();
  }
};

int run(const std::vector<std::string>& arguments) {
  CLI::App app{
      "quorvane-pack: packs a Java application into a configured Quorvane launcher (a Windows executable), "
      "or prints the configuration of one.",
      "quorvane-pack"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kFooter);
  app.set_help_flag("-h,--help", "show this help and exit");
  std::string config, output, launcher, inspected, kindName = "exe";
  bool checkOnly = false, force = false, version = false;
  CLI::Option* configOption = app.add_option("CONFIG", config, "the configuration file (TOML)")->option_text("");
  CLI::Option* outputOption =
      app.add_option("-o,--output", output, "the executable to write (with --inspect: the configuration file)")
          ->option_text("FILE");
  app.add_option("--launcher", launcher,
                 "pack this launcher image instead of the built-in one (a launcher without resources, e.g. "
                 "the 64-bit test build's quorvane-bare.exe)")
      ->option_text("IMAGE");
  CLI::Option* inspectOption =
      app.add_option("--inspect", inspected,
                     "print the configuration of this executable as a configuration file (with -o: write it, and "
                     "the icon, splash image and archive it carries beside it)")
          ->option_text("EXE");
  CLI::Option* kindOption =
      app.add_option("--kind", kindName,
                     "what to write: exe (the launcher, the default), image (the application's folder: the launcher, "
                     "the files and the runtime [installer] names), zip (that folder as a zip archive), msi (its "
                     "Windows Installer package, built with wixl), wxs (the package's WiX source, and the folder "
                     "beside it)")
          ->option_text("KIND")
          ->check(CLI::IsMember({"exe", "image", "zip", "msi", "wxs"}));
  CLI::Option* checkOption = app.add_flag("--check", checkOnly, "check the configuration only, write nothing");
  app.add_flag("--force", force,
               "replace existing files: with --inspect -o, the configuration file and the files beside it; when "
               "packing, an existing output that is not a launcher this tool wrote (an input is never replaced)");
  app.add_flag("--version", version,
               "print the tool's version, the built-in launchers' and the license, and exit");
  inspectOption->excludes(configOption)->excludes(checkOption)->excludes(kindOption);
  checkOption->excludes(kindOption);
  checkOption->excludes(outputOption);
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    if (version) {
      std::cout << versionText();
      return kDone;
    }
    if (inspected.empty() && config.empty()) throw CLI::RequiredError("a configuration file or --inspect");
    if (inspected.empty() && !checkOnly && output.empty()) throw CLI::RequiredError("-o,--output");
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? kDone : kUsage;
  }
  try {
    if (!inspected.empty()) return inspect(inspected, output, force);
    if (kindName == "exe") return pack(config, output, launcher, checkOnly, force);
    const OutputKind kind = kindName == "image" ? OutputKind::Image
                            : kindName == "zip" ? OutputKind::Zip
                            : kindName == "msi" ? OutputKind::Msi
                                                : OutputKind::Wxs;
    return packInstaller(kind, config, output, launcher, force);
  } catch (const std::exception& e) {
    say(std::string(e.what()) + (checkOnly ? "" : "; nothing written"));
    return kRefused;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    fs_os::setUpStandardStreams();
    return run(fs_os::commandLineArguments(argc, argv));
  } catch (const std::exception& e) {
    say(std::string("internal error: ") + e.what());
  } catch (...) {
    say("internal error");
  }
  return kRefused;
}
