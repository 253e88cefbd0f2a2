#include "output/inspector.h"

#include <map>

#include "archive/signature.h"
#include "configuration/config_reader.h"
#include "output/executable_notes.h"
#include "output/packer.h"
#include "output/toml_writer.h"

namespace qpack {
namespace {

std::string keyText(const ResourceKey& key) {
  return "type " + std::to_string(key.type) + " name " + std::to_string(key.name) + " language " +
         std::to_string(key.language);
}

// Reads the written configuration back and compares what it packs with the
// executable: the resources one by one and the appended archive, and, when
// the executable keeps its resources in its last section (as every packed
// one does), the whole file byte for byte, packed with its own image.
void verifyRoundTrip(const PeImage& exe, const std::vector<IconImage>& defaultIcon, Inspection& inspection) {
  std::map<std::string, ByteSource> files(inspection.files.begin(), inspection.files.end());
  FileLoader load = [&files](const std::string& name) -> LoadedFile {
    auto found = files.find(name);
    if (found == files.end()) return {std::nullopt, "no such file"};
    return {found->second, ""};
  };
  ReadResult read = readConfiguration(inspection.toml, "(inspected configuration)", load, defaultIcon);
  if (!read.plan) {
    inspection.readBackErrors = read.errors;
    for (const std::string& e : read.errors)
      inspection.warnings.push_back("the configuration does not read back: " + e);
    return;
  }
  inspection.readBack = read.plan;
  ResourceMap packed = planResources(*read.plan);
  ResourceMap stored = readResources(exe, nullptr);
  for (const auto& [key, data] : stored) {
    auto found = packed.find(key);
    if (found == packed.end()) {
      inspection.warnings.push_back("packing leaves out resource " + keyText(key));
    } else if (found->second != data) {
      inspection.warnings.push_back("packing changes resource " + keyText(key));
    }
  }
  for (const auto& entry : packed) {
    if (stored.count(entry.first) == 0) inspection.warnings.push_back("packing adds resource " + keyText(entry.first));
  }
  if (!appendedArchive(*read.plan, exe.imageEnd).sameAs(exe.appended)) {
    inspection.warnings.push_back("packing changes the appended archive");
  }
  bool resourcesLast = exe.resourceRva() == 0 || exe.sections.back().virtualAddress == exe.resourceRva();
  if (!inspection.warnings.empty() || !resourcesLast) return;
  try {
    // The image again, its checksum field aside: the checksum covers the
    // archive too, which is not read here. Nor is the signature's directory
    // entry compared: packing gives the executable as it was before signing.
    Bytes image = exe.bytes;
    set32(image, exe.checksumOffset(), 0);
    if (!exe.signature.empty()) {
      set32(image, certificateEntryOffset(exe), 0);
      set32(image, certificateEntryOffset(exe) + 4, 0);
    }
    Bytes again = packedImage(parsePeImage(image, exe.what), *read.plan);
    if (again != image) {
      inspection.warnings.push_back("the configuration packs to an executable that differs from " + exe.what +
                                    " in its headers or layout");
    }
  } catch (const FormatError& e) {
    inspection.warnings.push_back(std::string("the configuration cannot be packed again: ") + e.what());
  }
}

}  // namespace

Inspection inspectExecutable(const PeImage& executable, const std::string& baseName,
                             const std::vector<IconImage>& defaultIcon) {
  Inspection inspection = writeConfiguration(executable, baseName, defaultIcon);
  verifyRoundTrip(executable, defaultIcon, inspection);
  if (executable.pe32Plus) {
    // Only the test build is 64-bit; the configuration does not say which
    // launcher it was packed onto.
    inspection.notes.push_back(executable.what +
                               " is a 64-bit launcher (the test build's): packed again, its configuration goes onto "
                               "the built-in 32-bit launcher unless --launcher names the 64-bit quorvane-bare.exe");
  }
  if (auto note = signatureNote(executable)) inspection.notes.push_back(*note);
  if (auto note = javaJarNote(executable)) inspection.notes.push_back(*note);
  return inspection;
}

}  // namespace qpack
