// The settings that name files: the icon (an ICO or a PNG), the splash image
// and the archive, each loaded and checked for what it claims to be.
#include "configuration/reader.h"

#include "archive/zip_archive.h"
#include "image/bitmap.h"
#include "image/icon_file.h"

namespace qpack::reading {

namespace {

// An icon or a bitmap, read whole: far smaller than this in any real use.
constexpr std::uint64_t kMaxImageFile = 64u << 20;

}  // namespace

std::optional<ByteSource> Reader::loadFile(const toml::node& node, const std::string& setting) {
  if (!node.is_string() || stringValue(node).empty()) {
    fail(node, setting,
         "expected a file name, found " + (node.is_string() ? std::string("an empty string") : typeName(node)));
    return std::nullopt;
  }
  const std::string path = stringValue(node);
  LoadedFile loaded = load_(path);
  if (!loaded.data) fail(node, setting, path + ": " + loaded.error);
  return loaded.data;
}

void Reader::readIcon(const std::string& setting, const toml::node& node) {
  std::optional<ByteSource> file = loadFile(node, setting);
  if (!file) return;
  try {
    plan_.icon = readIconFile(file->readAll(kMaxImageFile), stringValue(node));
  } catch (const std::runtime_error& e) {
    fail(node, setting, e.what());
  }
}

void Reader::readSplashImage(const std::string& setting, const toml::node& node) {
  std::optional<ByteSource> file = loadFile(node, setting);
  splashImageLine_ = node.source().begin.line;
  if (!file) return;
  try {
    plan_.splash = bitmapResource(file->readAll(kMaxImageFile), stringValue(node));
  } catch (const std::runtime_error& e) {
    fail(node, setting, e.what());
  }
}

void Reader::readArchiveFile(const std::string& setting, const toml::node& node) {
  archiveFileLine_ = node.source().begin.line;
  if (node.is_string()) archiveName_ = stringValue(node);
  std::optional<ByteSource> file = loadFile(node, setting);
  if (!file) return;
  try {
    checkZipArchive(*file);
    plan_.archive = file;
  } catch (const std::runtime_error& e) {
    // Bytes after the end record: java -cp reads such an archive, java -jar
    // does not (finishArchive decides with the main class).
    bytesAfterArchiveEnd_ = bytesAfterZipEnd(*file);
    if (bytesAfterArchiveEnd_ == 0) {
      fail(node, setting, e.what());
    } else {
      plan_.archive = file;
    }
  }
}

}  // namespace qpack::reading
