/*
 * Packs an application's update packages and writes the signed feed that names them. The faults of
 * the configuration, the key and the target folder are gathered first and told together, before
 * anything is created. Each package is then packed to disk, and its size and digest are taken from
 * the finished file. The signed statement and the JSON are built from the same list of entries, so
 * they cannot disagree. The feed is written last, and packages new in this run are removed again
 * if any step before its commit fails.
 */
#include "commands/update_packages.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "commands/pack_installer.h"
#include "commands/prepared.h"
#include "data/byte_source.h"
#include "output/output_files.h"
#include "signing/update_signing.h"
#include "system/file_system.h"
#include "text/setting_fault.h"

namespace fs = std::filesystem;

namespace qpack {
namespace {

// The key file is a few hundred bytes; a larger file is no key of ours.
constexpr std::uint64_t kMostKeyFileBytes = 4096;

// The packages' names: the application's name with every character a feed's
// file may not hold (update_feed.h: validPackageFile) as '-', and the version.
std::string packageName(const std::string& application, const std::string& version, const char* extension) {
  // Works byte by byte: "My App" with version 1.2.0 and ".zip" gives "My-App-1.2.0.zip", and a
  // letter that takes two bytes in UTF-8 becomes two dashes. The version is not altered.
  std::string name;
  for (char c : application) {
    bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    name += kept ? c : '-';
  }
  return name + "-" + version + extension;
}

// Writes the high four bits first and always two digits a byte, so 0x0a gives "0a" and the 32
// bytes of a SHA-256 give 64 digits.
std::string hexOf(const Sha256Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// Every fault is thrown as an exception, which packUpdate turns into a refusal. The size is
// checked before reading, so a large file named by mistake is never loaded.
UpdateKey readKeyFile(const std::string& path) {
  requireInputFile(path);
  std::uint64_t size = fs_os::status(path, true).size;
  if (size > kMostKeyFileBytes) {
    throw std::runtime_error(path + ": is " + std::to_string(size) + " bytes, no update key (those are a few hundred)");
  }
  Bytes bytes = ByteSource::fileRange(path, 0, size, path).readAll(kMostKeyFileBytes);
  return readUpdateKeyFile(std::string(bytes.begin(), bytes.end()), path);
}

// Removes the packages this run wrote when a later step fails.
class WrittenPackages {
 public:
  // Runs on an early return as well as on an exception: when the second package fails to pack, the
  // first one is removed on the way out.
  ~WrittenPackages() {
    if (kept_) return;
    for (const std::string& path : paths_) fs_os::removeQuietly(path);
  }
  void add(const std::string& path) { paths_.push_back(path); }
  void keep() { kept_ = true; }

 private:
  std::vector<std::string> paths_;
  bool kept_ = false;
};

}  // namespace

// These exact bytes are signed, so a change of spacing, field order or package order here makes a
// different statement, and whoever checks the signature has to rebuild the same one. Each package
// takes one line, its fields parted by single spaces; packageName leaves no space in the file name
// that could shift them.
std::string feedStatementOf(const std::string& application, const std::string& version,
                            const std::vector<FeedEntry>& packages) {
  std::string text =
      std::string(QVN_FEED_STATEMENT_HEAD) + "application " + application + "\nversion " + version + "\n";
  for (const FeedEntry& p : packages) {
    text += "package " + p.kind + " " + p.file + " " + std::to_string(p.size) + " " + p.sha256 + "\n";
  }
  return text;
}

std::string feedJson(const std::string& application, const std::string& version, const std::vector<FeedEntry>& packages,
                     const std::string& signature) {
  std::string text = "{\n  \"format\": " + std::to_string(kFeedFormat) + ",\n  \"application\": \"" + application +
                     "\",\n  \"version\": \"" + version + "\",\n  \"packages\": [\n";
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const FeedEntry& p = packages[i];
    // A comma follows every entry but the last, since JSON allows no trailing comma.
    text += "    {\"kind\": \"" + p.kind + "\", \"file\": \"" + p.file + "\", \"size\": " + std::to_string(p.size) +
            ", \"sha256\": \"" + p.sha256 + "\"}" + (i + 1 < packages.size() ? ",\n" : "\n");
  }
  return text + "  ],\n  \"signature\": \"" + signature + "\"\n}\n";
}

int packUpdate(const std::string& config, const std::string& folder, const std::string& keyFile,
               const std::string& launcher, bool force, const std::vector<std::string>& sets) {
  // The configuration read once for what the feed needs; each package's
  // own packing reads it again as its kind does.
  Prepared p = prepare(config, launcher, sets);
  std::vector<std::string> faults;
  // Null when the configuration did not read. The checks below test for that rather than return,
  // so faults of the key and the folder are still told in the same run.
  const PackPlan* plan = p.read.plan ? &*p.read.plan : nullptr;
  if (plan && plan->config.count(CFG_UPDATE_FEED) == 0) {
    faults.push_back(settingFault(config, 0, "update",
                                  "--kind update needs an [update] table with feed and public_key (the packages are "
                                  "offered to the launchers it configures)"));
  }
  UpdateKey key;
  try {
    key = readKeyFile(keyFile);
    // The count() test guards at(), which throws for a missing key. The comparison is of text, so
    // public_key must be spelled just as publicKeyText writes it.
    if (plan && plan->config.count(CFG_UPDATE_PUBLIC_KEY) != 0 &&
        plan->config.at(CFG_UPDATE_PUBLIC_KEY) != publicKeyText(key.publicPoint)) {
      p.refusals.push_back(keyFile + ": is not the key of update.public_key: the launchers would refuse its feed");
    }
  } catch (const std::runtime_error& e) {
    // Recorded rather than passed on, so that the folder is still checked. The key is then left
    // unread, but the return below comes before it is used.
    p.refusals.push_back(e.what());
  }
  fs_os::FileStatus target = fs_os::status(folder, true);
  if (target.type != fs_os::FileType::Missing && target.type != fs_os::FileType::Directory) {
    p.refusals.push_back(folder + ": is no folder; --kind update writes its packages and feed.json into one");
  }
  for (const std::string& fault : faults) std::cerr << fault << "\n";
  // The faults in the local list have been printed here and are not part of p, so their number is
  // handed over for the count.
  if (!plan || !faults.empty() || !p.refusals.empty()) return refused(p, faults.size(), false);

  const std::string application = plan->config.at(CFG_UPDATE_APPLICATION);
  const std::string version = plan->config.at(CFG_UPDATE_VERSION);
  const fs::path dir = fs::u8path(folder);
  const std::string feedPath = (dir / "feed.json").u8string();
  // feed.json is checked before any package is written.
  InputFiles inputs = inputsOf(p, config, launcher);
  inputs.add(keyFile, "the update key");
  // Made only after all the refusals, so a refused run leaves no new folder behind.
  if (target.type == fs_os::FileType::Missing && !fs_os::createFolder(folder)) {
    throw std::runtime_error(folder + ": cannot be made: " + fs_os::lastErrorText());
  }
  OutputSet feedOutput(inputs, force);
  std::size_t feedIndex = feedOutput.add(feedPath, false);

  struct Package {
    const char* kind;
    OutputKind output;
    std::string path;
  };
  std::vector<Package> packages = {
      {"folder", OutputKind::Zip, (dir / fs::u8path(packageName(application, version, ".zip"))).u8string()}};
  const InstallerPlan& installer = *plan->installer;
  if (installer.perMachine) {
    // An MSI is offered only when the installer has both an upgrade code and a vendor; without
    // them the feed holds the zip alone, and no note is told.
    say("note: [installer] scope is \"machine\": its installations are not updated (they log that a newer version "
        "exists); the feed offers the folder's zip only");
  } else if (!installer.upgradeCode.empty() && !installer.vendor.empty()) {
#ifdef _WIN32
    say("note: the MSI cannot be built on Windows (wixl): the feed offers the folder's zip only; build the update on "
        "Linux to offer the MSI too");
#else
    packages.push_back(
        {"msi", OutputKind::Msi, (dir / fs::u8path(packageName(application, version, ".msi"))).u8string()});
#endif
  }
  WrittenPackages written;
  std::vector<FeedEntry> entries;
  for (const Package& package : packages) {
    // Must be asked before packing, when the answer still tells whether the file is this run's
    // own. A package that was there before is not registered for removal, so a later failure does
    // not delete it.
    const bool existed = fs_os::status(package.path, false).type != fs_os::FileType::Missing;
    int status = packInstaller(package.output, config, package.path, launcher, force, sets, true);
    if (status != kDone) return status;
    if (!existed) written.add(package.path);
    // Measured on the file just written, so the feed describes the very bytes that will be
    // published.
    const std::uint64_t size = fs_os::status(package.path, true).size;
    ByteSource bytes = ByteSource::fileRange(package.path, 0, size, package.path);
    entries.push_back({package.kind, fs::u8path(package.path).filename().u8string(), size, hexOf(sha256Of(bytes))});
  }
  const std::string statement = feedStatementOf(application, version, entries);
  Bytes signature = signMessage(key, statement);
  // The earlier check compared only the public key with the configuration. This one shows that the
  // private part belongs to it, before a feed goes out that the launchers would refuse.
  if (!verifyMessage(key.publicPoint, statement, signature)) {
    throw std::runtime_error(keyFile + ": its signature does not verify with its public key");
  }
  // Base64 turns three bytes into four characters, so twice the size has room for the padding and
  // the ending zero: 64 bytes would take 88 characters of 128. The zero is needed because feedJson
  // receives the array as a C string.
  char encoded[2 * kSignatureSize];
  encodeBase64(signature.data(), signature.size(), encoded, sizeof encoded);
  const std::string feed = feedJson(application, version, entries, encoded);
  feedOutput.begin();
  for (const std::string& note : feedOutput.notes()) say(note);
  feedOutput.write(feedIndex, Bytes(feed.begin(), feed.end()));
  feedOutput.commit();
  // Only after the commit: until then a failure must take the new packages away, as no feed names
  // them.
  written.keep();
  std::string names;
  for (const FeedEntry& e : entries) names += (names.empty() ? "" : ", ") + e.file;
  say("wrote " + feedPath + " (" + application + " " + version + ": " + names +
      ", signed; publish them together at the feed's address, the packages first)");
  return kDone;
}

}  // namespace qpack
