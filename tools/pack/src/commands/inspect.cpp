// quorvane-pack --inspect EXE|MSI [-o CONFIG].
#include "commands/inspect.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/prepared.h"
#include "data/byte_source.h"
#include "image/launcher_image.h"
#include "image/pe_image.h"
#include "installer/compound_file.h"
#include "installer/msi_inspector.h"
#include "output/executable_notes.h"
#include "output/inspector.h"
#include "output/output_files.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

// The folder that is to hold the configuration and the files beside it: made
// when it is missing (its own parent must be there), and removed again when
// the command ends without writing into it.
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
int printMsi(const ByteSource& msi, const std::string& path) {
  MsiInspection found = inspectMsi(msi, path);
  std::cout << found.toml;
  for (const std::string& note : found.notes) say(note);
  return kDone;
}

// The configuration and the files it names, written through one output set
// (all or nothing); the archive is summed on the way for the check of the
// stored checksum.
void writeInspection(PeImage& exe, Inspection& found, const std::string& exePath, const std::string& output,
                     bool force) {
  if (!found.readBackErrors.empty()) {
    throw std::runtime_error(exePath + ": the configuration read from it would not read back (" +
                             found.readBackErrors.front() + "), so it cannot be packed again");
  }
  fs::path directory = fs::u8path(output).parent_path();
  MadeFolder folder(directory);
  InputFiles inputs;
  inputs.add(exePath, "the inspected executable");
  OutputSet outputs(inputs, force);
  std::size_t toml = outputs.add(output, false);
  std::vector<std::size_t> sideFiles;
  for (const auto& entry : found.files) {
    sideFiles.push_back(outputs.add((directory / fs::u8path(entry.first)).u8string(), false));
  }
  outputs.begin();
  for (const std::string& note : outputs.notes()) say(note);
  for (std::size_t i = 0; i < found.files.size(); ++i) {
    const ByteSource& data = found.files[i].second;
    if (i != found.archiveFile) {
      outputs.write(sideFiles[i], data);
      continue;
    }
    // One packed with signature_space is written with the comment length it
    // was given: the bytes held are summed apart.
    PeChecksum sum(exe.checksumOffset());
    sum.add(exe.bytes);
    bool asHeld = data.sameAs(exe.appended);
    data.forEachChunk([&](const std::uint8_t* chunk, std::size_t size) {
      if (asHeld) sum.add(chunk, size);
      outputs.write(sideFiles[i], chunk, size);
    });
    if (!asHeld)
      exe.appended.forEachChunk([&sum](const std::uint8_t* chunk, std::size_t size) { sum.add(chunk, size); });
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

}  // namespace

int inspectFile(const std::string& exePath, const std::string& output, bool force) {
  requireInputFile(exePath);
  {
    // An MSI is a compound file: its signature, not a PE header.
    ByteSource file = ByteSource::fileRange(exePath, 0, fs::file_size(fs::u8path(exePath)), exePath);
    if (isCompoundFile(file)) {
      if (!output.empty())
        throw std::runtime_error(exePath + ": -o writes a launcher's configuration; an MSI's is printed");
      return printMsi(file, exePath);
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
    writeInspection(exe, found, exePath, output, force);
  }
  for (const std::string& note : found.notes) say("note: " + note);
  for (const std::string& warning : found.warnings) say("warning: " + warning);
  say("its users' VM options file: " + optionsFileOf(exePath) + " beside it");
  return kDone;
}

}  // namespace qpack
