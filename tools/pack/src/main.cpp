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

#include "commands/pack_installer.h"
#include "commands/prepared.h"
#include "config/config_table.h"
#include "configuration/config_reader.h"
#include "configuration/search_summary.h"
#include "image/embedded.h"
#include "image/icon.h"
#include "image/launcher_image.h"
#include "image/pe_image.h"
#include "installer/app_image.h"
#include "installer/compound_file.h"
#include "installer/msi_summary.h"
#include "output/executable_notes.h"
#include "output/inspector.h"
#include "installer/msi_inspector.h"
#include "output/output_files.h"
#include "output/packer.h"
#include "output/toml_writer.h"
#include "system/console.h"
#include "system/file_system.h"
#include "system/process.h"
#include "text/codepage.h"

#ifndef QVN_VERSION
#error "QVN_VERSION must name the version of this build"
#endif

namespace fs = std::filesystem;
using namespace qpack;

namespace {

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
    // What the folder and the zip hold but an MSI cannot: told, not refused.
    if (installerFaults.empty()) {
      std::vector<std::string> msiOnly;
      collectAppImage(*read.plan->installer, config, read.plan->console, &msiOnly, ImageUse::Msi);
      for (const std::string& fault : msiOnly) say("warning: " + fault + "; --kind msi and wxs refuse it");
    }
  }
  if (!read.plan || !p.refusals.empty() || !installerFaults.empty()) {
    return refused(p, installerFaults.size(), checkOnly);
  }
  if (checkOnly) {
    std::uint64_t size = packed.size() + (read.plan->archive ? read.plan->archive->size() : 0);
    std::string exe = fs::u8path(config).stem().u8string() + ".exe";
    // The installer kinds name the launcher after installer.executable.
    const std::optional<InstallerPlan>& installer = read.plan->installer;
    std::string installed = installer && !installer->executable.empty() ? installer->executable : exe;
    std::cout << config << ": fine (" << size << " bytes when packed)\n";
    if (installed == exe) {
      say("packed as " + exe + ", its users' VM options file would be " + optionsFileOf(exe) + " beside it" +
          userOptionsFileNote(*read.plan));
    } else {
      say("packed as " + exe + " (by --kind image, zip, msi and wxs: " + installed +
          "), its users' VM options file would be " + optionsFileOf(exe) + " (" + optionsFileOf(installed) +
          ") beside it" + userOptionsFileNote(*read.plan));
    }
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
    if (isCompoundFile(ByteSource::fileRange(exePath, 0, size, exePath))) {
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
  int status = kRefused;
  try {
    fs_os::setUpStandardStreams();
    status = run(fs_os::commandLineArguments(argc, argv));
  } catch (const std::exception& e) {
    say(std::string("internal error: ") + e.what());
  } catch (...) {
    say("internal error");
  }
  // Ctrl-C on Windows: what was written is removed by now.
  fs_os::endIfInterrupted();
  return status;
}
