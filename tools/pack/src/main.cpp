// quorvane-pack: turns a Java application into a configured Quorvane
// launcher, and reads the configuration of one back.
//
//   quorvane-pack app.toml -o app.exe [--launcher image.exe]
//   quorvane-pack --check app.toml
//   quorvane-pack --inspect app.exe [-o app.toml]   (with -o, the icon, splash and
//                                                   archive are written beside it)
//
// Exit status: 0 done, 1 refused (nothing written), 2 wrong usage.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <CLI/CLI.hpp>

#include "config_reader.h"
#include "embedded.h"
#include "icon.h"
#include "inspector.h"
#include "packer.h"
#include "pe_image.h"

namespace fs = std::filesystem;
using namespace qpack;

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

void say(const std::string& text) { std::cerr << "quorvane-pack: " << text << "\n"; }

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(path.string() + ": cannot be read");
  return data;
}

std::vector<IconImage> defaultIcon() {
  Bytes file(embedded::kDefaultIcon, embedded::kDefaultIcon + embedded::kDefaultIconSize);
  return parseIcoFile(file, "the default icon");
}

PeImage launcherImage(const std::string& path) {
  if (path.empty()) {
    Bytes image(embedded::kLauncher, embedded::kLauncher + embedded::kLauncherSize);
    return parsePeImage(image, "the built-in launcher");
  }
  return parsePeImage(readFile(path), path);
}

int pack(const std::string& config, const std::string& output, const std::string& launcher, bool checkOnly) {
  ReadResult read = readConfigurationFile(config, defaultIcon());
  for (const std::string& error : read.errors) std::cerr << error << "\n";
  for (const std::string& warning : read.warnings) say("warning: " + warning);
  if (!read.plan) {
    say(std::to_string(read.errors.size()) + (read.errors.size() == 1 ? " error" : " errors") +
        (checkOnly ? "" : ", nothing written"));
    return kRefused;
  }
  Bytes executable = packExecutable(launcherImage(launcher), *read.plan);
  if (checkOnly) {
    std::cout << config << ": fine (" << executable.size() << " bytes when packed)\n";
    return kDone;
  }
  writeFileAtomically(output, executable, true);
  std::size_t archive = read.plan->archive ? read.plan->archive->size() : 0;
  std::cout << "quorvane-pack: wrote " << output << " (" << executable.size() << " bytes";
  if (archive) std::cout << ", of which the appended archive " << archive;
  std::cout << ")\n";
  return kDone;
}

int inspect(const std::string& exe, const std::string& output) {
  PeImage image = parsePeImage(readFile(exe), exe);
  std::string base = fs::u8path(exe).stem().u8string();
  Inspection found = inspectExecutable(image, base, defaultIcon());
  if (output.empty()) {
    // Printed only: the files it names are not written anywhere.
    std::cout << found.toml;
    for (const auto& entry : found.files) say("not written: " + entry.first + " (give -o to write it beside the file)");
  } else {
    fs::path directory = fs::u8path(output).parent_path();
    if (directory.empty()) directory = ".";
    for (const auto& [name, data] : found.files) {
      writeFileAtomically(directory / fs::u8path(name), data, false);
      say("wrote " + (directory / fs::u8path(name)).string());
    }
    writeFileAtomically(output, Bytes(found.toml.begin(), found.toml.end()), false);
    say("wrote " + output);
  }
  for (const std::string& warning : found.warnings) say("warning: " + warning);
  return kDone;
}

int run(int argc, char** argv) {
  CLI::App app{
      "quorvane-pack: packs a Java application into a configured Quorvane launcher (a Windows executable), "
      "or prints the configuration of one."};
  app.set_help_flag("-h,--help", "show this help and exit");
  std::string config, output, launcher, inspected;
  bool checkOnly = false;
  CLI::Option* configOption = app.add_option("config", config, "the configuration file (TOML)");
  CLI::Option* outputOption =
      app.add_option("-o,--output", output, "the executable to write (with --inspect: the configuration file)");
  app.add_option("--launcher", launcher,
                 "pack this launcher image instead of the built-in one (a launcher without resources, e.g. "
                 "the 64-bit test build's quorvane-bare.exe)")
      ->check(CLI::ExistingFile);
  CLI::Option* inspectOption =
      app.add_option("--inspect", inspected,
                     "print the configuration of this executable as a configuration file (with -o: write it, and "
                     "the icon, splash image and archive it carries beside it)")
          ->check(CLI::ExistingFile);
  CLI::Option* checkOption = app.add_flag("--check", checkOnly, "check the configuration only, write nothing");
  inspectOption->excludes(configOption)->excludes(checkOption);
  checkOption->excludes(outputOption);
  try {
    app.parse(argc, argv);
    if (inspected.empty() && config.empty()) throw CLI::RequiredError("a configuration file or --inspect");
    if (inspected.empty() && !checkOnly && output.empty()) throw CLI::RequiredError("-o,--output");
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? kDone : kUsage;
  }
  try {
    return inspected.empty() ? pack(config, output, launcher, checkOnly) : inspect(inspected, output);
  } catch (const std::exception& e) {
    say(std::string(e.what()) + (inspected.empty() && !checkOnly ? "; nothing written" : ""));
    return kRefused;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    say(std::string("internal error: ") + e.what());
  } catch (...) {
    say("internal error");
  }
  return kRefused;
}
