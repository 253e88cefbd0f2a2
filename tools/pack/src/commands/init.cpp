#include "commands/init.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "commands/prepared.h"
#include "configuration/config_reader.h"
#include "configuration/starter_configuration.h"
#include "output/output_files.h"
#include "system/random_bytes.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

// A new random GUID (version 4), as [installer] upgrade_code takes it.
std::string newUpgradeCode() {
  std::uint8_t bytes[16] = {};
  if (!fs_os::systemRandomBytes(bytes, sizeof bytes)) {
    throw std::runtime_error("the system's random source gave no bytes for the upgrade code");
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    out += hex;
  }
  return out;
}

// The jar as the configuration names it: relative to the configuration's
// folder where it can be, with '/' on every system.
std::string jarAsWritten(const std::string& jar, const std::string& output) {
  fs::path jarPath = fs::absolute(fs::u8path(jar)).lexically_normal();
  fs::path folder = fs::absolute(fs::u8path(output)).parent_path().lexically_normal();
  fs::path relative = jarPath.lexically_relative(folder);
  return (relative.empty() ? jarPath : relative).generic_u8string();
}

}  // namespace

std::string defaultInitOutput(const std::string& jar) { return fs::u8path(jar).replace_extension(".toml").u8string(); }

int initConfiguration(const std::string& jar, const std::string& output, bool force) {
  requireInputFile(jar);
  const std::string target = output.empty() ? defaultInitOutput(jar) : output;
  fs_os::FileStatus status = fs_os::status(jar, true);
  const ByteSource source = ByteSource::fileRange(jar, 0, status.size, jar);
  const std::string text = starterConfiguration(source, jarAsWritten(jar, target), newUpgradeCode());
  // What it writes must pack as it stands: read as packing will read it.
  const fs::path folder = fs::u8path(target).parent_path();
  ReadResult read = readConfiguration(text, target, directoryLoader(folder), defaultIcon(), folder);
  if (!read.plan) {
    for (const std::string& error : read.errors) std::cerr << error << "\n";
    throw std::runtime_error(target + ": the configuration for " + jar + " would not pack as written");
  }
  InputFiles inputs;
  inputs.add(jar, "the jar");
  OutputSet outputs(inputs, force);
  std::size_t written = outputs.add(target, false);
  outputs.begin();
  for (const std::string& note : outputs.notes()) say(note);
  outputs.write(written, Bytes(text.begin(), text.end()));
  outputs.commit();
  say("wrote " + target);
  const std::string name = productNameOf(fs::u8path(jar).filename().u8string());
  say("pack it with: quorvane-pack " + target + " -o " + name + ".exe");
  return kDone;
}

}  // namespace qpack
