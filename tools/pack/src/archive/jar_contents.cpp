#include "archive/jar_contents.h"

#include <algorithm>

#include "archive/zip_archive.h"
#include "data/deflate_data.h"
#include "text/windows_names.h"

namespace qpack {
namespace {

constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint32_t kClassMagic = 0xCAFEBABE;
constexpr int kFirstClassMajor = 45;  // Java 1.0 and 1.1
// From this major on Java's versions are written without the leading "1.".
constexpr int kJava9Major = 53;
constexpr int kMajorToJava = 44;  // major 52 is Java 8

const char kManifestName[] = "META-INF/MANIFEST.MF";
const char kVersionedPrefix[] = "META-INF/versions/";
const char kModuleInfo[] = "module-info.class";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

FormatError badEntry(const ByteSource& archive, const std::string& name, const std::string& why) {
  return FormatError(archive.what() + ": " + name + ": " + why);
}

// The zip64 extra field's values replace those of the header that hold
// 0xFFFFFFFF, in the order size, compressed size, offset.
void applyZip64Extra(const ByteView& extra, ZipEntry& entry, bool size, bool compressed, bool offset) {
  for (std::size_t at = 0; extra.has(at, 4);) {
    std::uint16_t id = extra.u16(at), length = extra.u16(at + 2);
    if (!extra.has(at + 4, length)) return;
    if (id == kZip64ExtraId) {
      std::size_t field = at + 4;
      auto next = [&](std::uint64_t& value) {
        if (!extra.has(field, 8) || field + 8 > at + 4 + length) return;
        value = extra.u32(field) | (static_cast<std::uint64_t>(extra.u32(field + 4)) << 32);
        field += 8;
      };
      if (size) next(entry.size);
      if (compressed) next(entry.compressedSize);
      if (offset) next(entry.localOffset);
      return;
    }
    at += 4 + length;
  }
}

// Whether a class entry is loaded by every runtime that runs the jar.
bool loadedByEveryRuntime(const std::string& name) {
  return endsWith(name, ".class") && name.rfind(kVersionedPrefix, 0) != 0 && name != kModuleInfo;
}

int classMajor(const ByteSource& jar, const ZipEntry& entry) {
  Bytes data = zipEntryData(jar, entry);
  ByteView view(data, jar.what() + ": " + entry.name);
  if (!view.has(0, 8)) return 0;
  std::uint32_t magic = static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
                        static_cast<std::uint32_t>(data[2]) << 8 | data[3];
  if (magic != kClassMagic) return 0;  // no class file: the runtime would not load it either
  return data[6] << 8 | data[7];
}

}  // namespace

bool looksLikeZip(const ByteSource& data) {
  if (data.size() >= 4 && ByteView(data.read(0, 4), data.what()).u32(0) == kLocalSignature) return true;
  try {
    zipEndRecord(data);
    return true;
  } catch (const FormatError&) {
    return false;
  }
}

std::vector<ZipEntry> zipEntries(const ByteSource& archive) {
  const ZipDirectoryPlace place = zipDirectoryPlace(archive);
  if (place.size > kMaxCentralDirectory) {
    throw FormatError(archive.what() + ": its central directory of " + byteCount(place.size) +
                      " is larger than the tool reads (" + byteCount(kMaxCentralDirectory) + ")");
  }
  if (place.entries > kMaxJarEntries) {
    throw FormatError(archive.what() + ": holds " + std::to_string(place.entries) +
                      " entries, more than the tool reads (" + std::to_string(kMaxJarEntries) + ")");
  }
  Bytes directory = archive.read(place.start, static_cast<std::size_t>(place.size));
  ByteView view(directory, archive.what() + ": its central directory");
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(place.entries));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < place.entries; ++i) {
    if (!view.has(at, kZipCentralHeaderSize) || view.u32(at) != kCentralSignature) {
      throw FormatError(archive.what() + ": its central directory ends before its entry " + std::to_string(i + 1) +
                        " of " + std::to_string(place.entries));
    }
    ZipEntry entry;
    entry.method = view.u16(at + 10);
    std::uint16_t flags = view.u16(at + 8);
    entry.compressedSize = view.u32(at + 20);
    entry.size = view.u32(at + 24);
    std::uint16_t nameLength = view.u16(at + 28), extraLength = view.u16(at + 30), commentLength = view.u16(at + 32);
    entry.localOffset = view.u32(at + 42);
    Bytes name = view.slice(at + kZipCentralHeaderSize, nameLength);
    entry.name.assign(name.begin(), name.end());
    Bytes extra = view.slice(at + kZipCentralHeaderSize + nameLength, extraLength);
    applyZip64Extra(ByteView(extra, view.what()), entry, entry.size == 0xFFFFFFFF, entry.compressedSize == 0xFFFFFFFF,
                    entry.localOffset == 0xFFFFFFFF);
    if ((flags & kEncryptedFlag) != 0) entry.method = 0xFFFF;  // read as no method the tool knows
    entry.localOffset += place.shift;
    at += kZipCentralHeaderSize + nameLength + extraLength + commentLength;
    entries.push_back(std::move(entry));
  }
  return entries;
}

Bytes zipEntryData(const ByteSource& archive, const ZipEntry& entry, std::size_t limit) {
  if (entry.method != kStored && entry.method != kDeflated) {
    throw badEntry(archive, entry.name, "is encrypted or compressed in a way the runtime does not read");
  }
  if (entry.compressedSize > kMaxJarEntryData || (entry.method == kStored && entry.compressedSize > limit)) {
    throw badEntry(archive, entry.name, "is larger than the tool reads (" + byteCount(limit) + ")");
  }
  if (entry.localOffset > archive.size() || archive.size() - entry.localOffset < kZipLocalHeaderSize) {
    throw badEntry(archive, entry.name, "its local header lies outside the archive");
  }
  Bytes header = archive.read(entry.localOffset, kZipLocalHeaderSize);
  ByteView local(header, archive.what() + ": " + entry.name);
  if (local.u32(0) != kLocalSignature) throw badEntry(archive, entry.name, "no local header where the directory says");
  std::uint64_t dataAt = entry.localOffset + kZipLocalHeaderSize + local.u16(26) + local.u16(28);
  if (dataAt > archive.size() || archive.size() - dataAt < entry.compressedSize) {
    throw badEntry(archive, entry.name, "its data runs past the archive's end");
  }
  Bytes data = archive.read(dataAt, static_cast<std::size_t>(entry.compressedSize));
  if (entry.method == kStored) return data;
  return inflateData(data.data(), data.size(), DeflateFraming::Raw, limit, archive.what() + ": " + entry.name);
}

std::string javaVersionOfClassMajor(int major) {
  if (major < kFirstClassMajor) return "";
  if (major < kJava9Major) return "1." + std::to_string(major == kFirstClassMajor ? 1 : major - kMajorToJava);
  return std::to_string(major - kMajorToJava);
}

std::map<std::string, std::string> manifestMainSection(const std::string& text) {
  std::map<std::string, std::string> attributes;
  std::string* last = nullptr;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    if (line.empty()) break;  // the main section ends at the first blank line
    if (line[0] == ' ') {
      if (last) *last += line.substr(1);
      continue;
    }
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) {
      last = nullptr;
      continue;
    }
    last = &attributes[asciiLowerCase(line.substr(0, colon))];
    *last = line.substr(colon + 2);
  }
  return attributes;
}

std::string JarContents::attribute(const std::string& name) const {
  auto found = manifest.find(asciiLowerCase(name));
  return found == manifest.end() ? "" : found->second;
}

std::vector<std::string> JarContents::classPath() const {
  std::vector<std::string> entries;
  const std::string value = attribute("Class-Path");
  for (std::size_t start = 0; start < value.size();) {
    std::size_t end = value.find_first_of(" \t", start);
    if (end == std::string::npos) end = value.size();
    if (end > start) entries.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

bool JarContents::holdsClass(const std::string& dottedName) const {
  std::string name = dottedName;
  std::replace(name.begin(), name.end(), '.', '/');
  return entryNames.count(name + ".class") != 0;
}

JarContents readJarContents(const ByteSource& jar) {
  JarContents contents;
  for (const ZipEntry& entry : zipEntries(jar)) {
    contents.entryNames.insert(entry.name);
    if (!contents.hasManifest && asciiLowerCase(entry.name) == asciiLowerCase(kManifestName)) {
      Bytes text = zipEntryData(jar, entry);
      contents.manifest = manifestMainSection(std::string(text.begin(), text.end()));
      contents.hasManifest = true;
      continue;
    }
    if (!loadedByEveryRuntime(entry.name)) continue;
    int major = classMajor(jar, entry);
    if (major == 0) continue;
    ++contents.classFiles;
    if (major > contents.highestClassMajor) {
      contents.highestClassMajor = major;
      contents.highestClassEntry = entry.name;
    }
  }
  return contents;
}

}  // namespace qpack
