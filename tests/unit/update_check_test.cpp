// The update check's sequence on a fake server and state folder: what is
// marked ready, what is refused for good, what is only tried again, and
// what the log says. The fake's "signature" is a keyed checksum: the real
// ECDSA is the system's (CNG), exercised under wine.
#include "update/update_check.h"

#include "update/update_apply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Holds all that the fakes read and change, so a test sets up the server before a check and
// inspects files, log and requests after it.
struct FakeUpdateWorld {
  std::map<std::string, std::string> server;  // url -> body
  std::map<std::string, size_t> cutAt;        // url -> bytes sent before the connection drops
  std::map<std::string, std::string> files;   // path -> content
  std::vector<std::string> log;
  std::vector<std::string> downloads;
};
// The fakes are plain functions without a context argument and reach the current test's world
// through this pointer. Assigning a fresh world to the fixture's member keeps its address, so the
// pointer stays valid between cases.
FakeUpdateWorld* gWorld = nullptr;

// The fake's signature of message with the key whose point begins with k:
// 64 bytes of a running sum, so that any change of message or key changes it.
void fakeSign(unsigned char k, const std::string& message, unsigned char (&out)[kSignatureSize]) {
  unsigned sum = k;
  for (unsigned i = 0; i < kSignatureSize; ++i) {
    // Byte i takes in the message bytes i, i + 64, i + 128 and so on. The sum is not reset between
    // output bytes, so each one also depends on the key and on all bytes mixed in before it.
    for (size_t j = i; j < message.size(); j += kSignatureSize) sum = sum * 31 + static_cast<unsigned char>(message[j]);
    out[i] = static_cast<unsigned char>(sum >> 8);
  }
}

DownloadResult fakeDownload(const char* url, const char* path, unsigned long long limit, unsigned long long* size) {
  // Recorded before the lookup, so failed requests count too. Tests compare this list to show that
  // no package was even asked for.
  gWorld->downloads.push_back(url);
  auto found = gWorld->server.find(url);
  if (found == gWorld->server.end()) return DOWNLOAD_FAILED;
  std::string body = found->second;
  auto cut = gWorld->cutAt.find(url);
  if (cut != gWorld->cutAt.end()) {
    // The partial content is written and erased at once, so a file already at that path is lost as
    // well. The number of bytes in cutAt does not change the result.
    gWorld->files[path] = body.substr(0, cut->second);
    gWorld->files.erase(path);  // a failed download leaves no file
    return DOWNLOAD_FAILED;
  }
  // A body of exactly the limit passes. A longer one is turned down before anything is stored, and
  // size is left unset.
  if (body.size() > limit) return DOWNLOAD_TOO_LARGE;
  gWorld->files[path] = body;
  *size = body.size();
  return DOWNLOAD_OK;
}
bool fakeRead(const char* path, char* buffer, size_t capacity, size_t* length) {
  auto found = gWorld->files.find(path);
  // One byte is kept for the terminator, so a file of exactly capacity bytes is refused instead of
  // being cut.
  if (found == gWorld->files.end() || found->second.size() >= capacity) return false;
  std::memcpy(buffer, found->second.data(), found->second.size());
  buffer[found->second.size()] = '\0';
  *length = found->second.size();
  return true;
}
// The fake's digest: the first 32 bytes of the content, padded.
void fakeDigest(const std::string& content, unsigned char (&digest)[kSha256Size]) {
  // Content past the 32nd byte does not count. Test packages whose difference must be noticed have
  // to differ within the first 32 bytes; the default ones are 23 and 24 bytes long.
  for (unsigned i = 0; i < kSha256Size; ++i) digest[i] = i < content.size() ? content[i] : 0;
}
bool fakeSha(const char* path, unsigned char (&digest)[kSha256Size]) {
  auto found = gWorld->files.find(path);
  if (found == gWorld->files.end()) return false;
  fakeDigest(found->second, digest);
  return true;
}
bool fakeVerify(const unsigned char (&point)[kPublicPointSize], const char* message, size_t length,
                const unsigned char (&signature)[kSignatureSize]) {
  unsigned char expected[kSignatureSize];
  // Index 1 is where publicKeyText puts the key's number; index 0 holds the same 0x04 for each
  // key, so it could not tell two keys apart.
  fakeSign(point[1], std::string(message, length), expected);
  return std::memcmp(expected, signature, kSignatureSize) == 0;
}
bool fakeWrite(const char* path, const char* content) {
  gWorld->files[path] = content;
  return true;
}
// An existing target is replaced, and a missing source fails without touching the target.
bool fakeRename(const char* from, const char* to) {
  auto found = gWorld->files.find(from);
  if (found == gWorld->files.end()) return false;
  gWorld->files[to] = found->second;
  gWorld->files.erase(from);
  return true;
}
void fakeRemove(const char* path) { gWorld->files.erase(path); }
void fakeLog(const char* line) { gWorld->log.push_back(line); }

// Filled by position: the entries must stay in the order of the members of UpdateSystem.
const UpdateSystem kFakeSystem = {fakeDownload, fakeRead,   fakeSha,    fakeVerify,
                                  fakeWrite,    fakeRename, fakeRemove, fakeLog};

const char kFeed[] = "https://example.com/app/feed.json";
// Serves only as the prefix of keys in the files map; no folder on disk is touched.
const char kFolder[] = "C:\\Users\\u\\AppData\\Local\\Quorvane\\updates\\App";

std::string publicKeyText(unsigned char k) {
  // 0x04 marks an uncompressed elliptic-curve point. The remaining bytes stay zero, which is no
  // real key but enough for fakeVerify. Base64 takes four characters for three bytes, so a buffer
  // of twice the size also has room for padding and terminator.
  unsigned char point[kPublicPointSize] = {0x04, k};
  char text[2 * kPublicPointSize];
  encodeBase64(point, sizeof point, text, sizeof text);
  return text;
}

std::string hexOf(const std::string& content) {
  unsigned char digest[kSha256Size];
  // Uses the same digest as fakeSha, so an unchanged package matches its feed. The high half of
  // each byte comes first, in lower case.
  fakeDigest(content, digest);
  std::string hex;
  for (unsigned char b : digest) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

// A feed signed by key k for application and version, offering packages of
// the given kinds with contents.
struct Offer {
  // The defaults make an offer the check accepts: the application and key that the fixture
  // configures, and a version above its 1.0.0. A test changes only the field it is about.
  std::string application = "App";
  std::string version = "1.1.0";
  unsigned char key = 7;
  std::string zip = "zip-bytes-of-the-folder";
  std::string msi = "msi-bytes-of-the-package";
  std::string zipAsServed;  // what the server sends instead, when not empty
};

// 64 zero bytes in base64: the signature's place before it is signed.
const std::string kUnsigned = std::string(86, 'A') + "==";

// Builds the feed with a placeholder signature, parses it, signs the statement made from the
// parsed feed and then puts the signature in. Sizes and digests describe zip and msi, never
// zipAsServed, which is how a served package can contradict its signed feed.
std::string feedOf(const Offer& o) {
  std::string packages =
      "{\"kind\": \"folder\", \"file\": \"App-" + o.version + ".zip\", \"size\": " + std::to_string(o.zip.size()) +
      ", \"sha256\": \"" + hexOf(o.zip) + "\"}, {\"kind\": \"msi\", \"file\": \"App-" + o.version +
      ".msi\", \"size\": " + std::to_string(o.msi.size()) + ", \"sha256\": \"" + hexOf(o.msi) + "\"}";
  std::string unsigned_ = "{\"format\": 1, \"application\": \"" + o.application + "\", \"version\": \"" + o.version +
                          "\", \"packages\": [" + packages + "], \"signature\": \"" + kUnsigned + "\"}";
  UpdateFeed feed;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_EQ(parseUpdateFeed(unsigned_.data(), unsigned_.size(), &feed), FEED_OK) << unsigned_;
  char statement[kFeedStatementSize];
  // The signature covers this statement and not the JSON text, so swapping the placeholder for the
  // real signature afterwards does not invalidate it.
  size_t n = feedStatement(&feed, statement, sizeof statement);
  unsigned char signature[kSignatureSize];
  fakeSign(o.key, std::string(statement, n), signature);
  char encoded[2 * kSignatureSize];
  encodeBase64(signature, sizeof signature, encoded, sizeof encoded);
  return unsigned_.replace(unsigned_.find(kUnsigned), kUnsigned.size(), encoded);
}

class UpdateCheck : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so the world starts empty and the pointer has to
  // be set again.
  void SetUp() override { gWorld = &world; }
  void TearDown() override { gWorld = nullptr; }

  // Publishes the feed and both packages beside it. A second call replaces the feed but leaves
  // packages of other versions on the server.
  void serve(const Offer& o) {
    world.server[kFeed] = feedOf(o);
    world.server[std::string("https://example.com/app/App-") + o.version + ".zip"] =
        o.zipAsServed.empty() ? o.zip : o.zipAsServed;
    world.server[std::string("https://example.com/app/App-") + o.version + ".msi"] = o.msi;
  }

  CheckOutcome check(const char* install = "folder", const char* version = "1.0.0") {
    // The zeroed settings matter to the text helper below, which relies on the last byte of each
    // field being zero already.
    UpdateSettings s{};
    text(s.feed, kFeed);
    text(s.publicKey, publicKeyText(7).c_str());
    text(s.install, install);
    text(s.application, "App");
    text(s.version, version);
    return checkForUpdate(s, kFolder, kFakeSystem);
  }
  template <size_t N>
  static void text(char (&field)[N], const char* value) {
    // strncpy writes no terminator when it cuts the value; stopping at N - 1 leaves the field's
    // own final zero in place.
    std::strncpy(field, value, N - 1);
  }
  std::string file(const char* name) {
    auto found = world.files.find(std::string(kFolder) + "\\" + name);
    // A missing file gives a marker instead of an empty string, so it can be told from a file that
    // exists but is empty.
    return found == world.files.end() ? "(none)" : found->second;
  }
  std::string lastLog() { return world.log.empty() ? "" : world.log.back(); }

  FakeUpdateWorld world;
};

TEST_F(UpdateCheck, ANewerSignedVersionIsDownloadedVerifiedAndMarkedReady) {
  Offer o;
  serve(o);
  EXPECT_EQ(check("folder"), CHECK_READY);
  EXPECT_EQ(file("App-1.1.0.zip"), o.zip);
  EXPECT_EQ(file("ready.txt"), "1.1.0\nfolder\nApp-1.1.0.zip\n");
  EXPECT_EQ(file("App-1.1.0.zip.partial"), "(none)");
  EXPECT_EQ(file("feed.json"), "(none)");
  EXPECT_EQ(lastLog(), "Update ready: version 1.1.0 verified");
  // An MSI installation takes the MSI.
  FakeUpdateWorld fresh;
  // Without a fresh world the zip and the record of the first check would still be there, and the
  // last expectation of this test would fail.
  world = fresh;
  serve(o);
  EXPECT_EQ(check("msi"), CHECK_READY);
  EXPECT_EQ(file("ready.txt"), "1.1.0\nmsi\nApp-1.1.0.msi\n");
  // The feed is kept byte for byte beside the record, since the apply step verifies its signature
  // again.
  EXPECT_EQ(file("ready-feed.json"), world.server[kFeed]);
  EXPECT_EQ(file("App-1.1.0.zip"), "(none)");
}

TEST_F(UpdateCheck, RefusalsLeaveNothingReadyAndSayWhy) {
  struct Case {
    const char* what;
    Offer offer;
    const char* installed;
    CheckOutcome outcome;
    const char* log;
    bool refusedForGood;
  };
  Offer changedByte, otherKey, otherApp, older, same, larger, truncated;
  // One letter differs and the length stays 23, so the size cannot give it away and only the
  // digest does.
  changedByte.zipAsServed = "zip-bytes-of-the-folDer";
  otherKey.key = 8;
  otherApp.application = "Other App";
  older.version = "0.9.9";
  same.version = "1.0.0";
  // 24 bytes are served where the signed feed says 23, so the download itself reports the excess
  // and no partial file is left.
  larger.zipAsServed = changedByte.zip + "!";
  // Nine bytes of 23 count as an interrupted download: the outcome is a failure to be tried again,
  // and the version is not put on the refused list.
  truncated.zipAsServed = "zip-bytes";
  const Case cases[] = {
      {"one byte changed", changedByte, "1.0.0", CHECK_REFUSED,
       "Update refused: the package's SHA-256 is not the signed one: App-1.1.0.zip", true},
      {"another key", otherKey, "1.0.0", CHECK_REFUSED,
       "Update feed refused: its signature is not one of the configured key", false},
      {"another application", otherApp, "1.0.0", CHECK_REFUSED,
       "Update feed refused: it is the feed of another application: Other App", false},
      {"an older version", older, "1.0.0", CHECK_UP_TO_DATE, "Update check: no newer version than 1.0.0", false},
      {"the same version", same, "1.0.0", CHECK_UP_TO_DATE, "Update check: no newer version than 1.0.0", false},
      {"a larger package", larger, "1.0.0", CHECK_REFUSED,
       "Update refused: the package is larger than its feed says: App-1.1.0.zip", true},
      {"a truncated package", truncated, "1.0.0", CHECK_FAILED,
       "Update not downloaded (the next check tries again): https://example.com/app/App-1.1.0.zip", false},
  };
  // Each case needs its own world: a refused.txt left by one case would keep 1.1.0 from being
  // offered in the next.
  for (const Case& c : cases) {
    FakeUpdateWorld fresh;
    world = fresh;
    serve(c.offer);
    EXPECT_EQ(check("folder", c.installed), c.outcome) << c.what;
    EXPECT_EQ(lastLog(), c.log) << c.what;
    EXPECT_EQ(file("ready.txt"), "(none)") << c.what;
    EXPECT_EQ(file("App-1.1.0.zip"), "(none)") << c.what;
    EXPECT_EQ(file("App-1.1.0.zip.partial"), "(none)") << c.what;
    EXPECT_EQ(file("refused.txt"), c.refusedForGood ? "1.1.0\n" : "(none)") << c.what;
  }
}

TEST_F(UpdateCheck, ARefusedVersionIsNotDownloadedAgainButANewerOneIs) {
  Offer bad;
  bad.zipAsServed = "zip-bytes-of-the-folDer";
  serve(bad);
  EXPECT_EQ(check(), CHECK_REFUSED);
  // Cleared so that the later comparison covers the second check alone, which reads the feed and
  // stops before the package.
  world.downloads.clear();
  EXPECT_EQ(check(), CHECK_UP_TO_DATE);
  EXPECT_EQ(lastLog(), "Update check: version 1.1.0 was refused before; not offered again");
  EXPECT_EQ(world.downloads, std::vector<std::string>{kFeed});
  Offer next;
  next.version = "1.2.0";
  serve(next);
  // The refusal holds for the exact version listed. 1.2.0 is not in refused.txt and becomes ready
  // while 1.1.0 stays refused.
  EXPECT_EQ(check(), CHECK_READY);
  EXPECT_EQ(file("ready.txt"), "1.2.0\nfolder\nApp-1.2.0.zip\n");
}

TEST_F(UpdateCheck, TheFeedsOwnFailures) {
  // Unreachable: nothing but a line, and the next check tries again.
  EXPECT_EQ(check(), CHECK_FAILED);
  EXPECT_EQ(lastLog(), std::string("Update feed not read: ") + kFeed);
  // One byte over the limit makes the download too large, which is a refusal; an unreachable or
  // interrupted feed is a failure.
  world.server[kFeed] = std::string(kFeedMostBytes + 1, ' ');
  EXPECT_EQ(check(), CHECK_REFUSED);
  EXPECT_EQ(lastLog(), std::string("Update feed refused: longer than a feed can be: ") + kFeed);
  world.server[kFeed] = "{\"format\": 1";
  EXPECT_EQ(check(), CHECK_REFUSED);
  EXPECT_EQ(lastLog(), "Update feed refused: the feed is not the JSON object of an update feed");
  // The cut takes effect before the body is looked at, so the broken JSON still on the server
  // plays no part in this step.
  world.cutAt[kFeed] = 3;
  EXPECT_EQ(check(), CHECK_FAILED);
  EXPECT_EQ(file("feed.json"), "(none)");
}

TEST_F(UpdateCheck, APerMachineInstallationOnlyLogsTheNewerVersion) {
  serve(Offer());
  EXPECT_EQ(check("machine"), CHECK_NEWER_PER_MACHINE);
  EXPECT_EQ(lastLog(),
            "Update check: version 1.1.0 exists; this installation is per machine and is updated by its administrator");
  // The feed is the sole request: the newer version is known from it, and the package is left
  // alone.
  EXPECT_EQ(world.downloads, std::vector<std::string>{kFeed});
}

struct FakeMsi {
  std::vector<std::string> runs;
  // Stands for the exit code of msiexec. The cases below treat 0 and 3010 as success, and -1 means
  // that it did not start.
  int status = 0;
};
FakeMsi* gMsi = nullptr;
bool fakeSize(const char* path, unsigned long long* size) {
  auto found = gWorld->files.find(path);
  if (found == gWorld->files.end()) return false;
  *size = found->second.size();
  return true;
}
int fakeRunMsi(const char* package) {
  // Recorded before the status is returned, so even the case that does not start counts as one
  // run.
  gMsi->runs.push_back(package);
  return gMsi->status;
}
const ApplySystem kFakeApply = {fakeSize, fakeRunMsi};

// A ready MSI update as the check leaves it, changed as each case says, then
// applied: msiexec runs only on what the signed feed beside the record says.
TEST_F(UpdateCheck, TheApplyRunsMsiexecOnlyOnTheSignedPackage) {
  const std::string msiPath = std::string(kFolder) + "\\App-1.1.0.msi";
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the files and the
    // folder are handed in.
    void (*change)(std::map<std::string, std::string>& files, const std::string& folder);
    const char* install;
    int msiStatus;
    ApplyOutcome outcome;
    const char* log;  // the last line, "" for none
    bool refusedForGood;
  };
  const Case cases[] = {
      {"as it was checked", [](std::map<std::string, std::string>&, const std::string&) {}, "msi", 0, APPLY_DONE,
       "Update applied: version 1.1.0", false},
      {"a reboot asked for", [](std::map<std::string, std::string>&, const std::string&) {}, "msi", 3010, APPLY_DONE,
       "Update applied: version 1.1.0", false},
      {"msiexec fails", [](std::map<std::string, std::string>&, const std::string&) {}, "msi", 1603, APPLY_FAILED,
       "Update not applied: msiexec ended with 1603; this version is refused for good", true},
      {"msiexec does not start", [](std::map<std::string, std::string>&, const std::string&) {}, "msi", -1,
       APPLY_FAILED, "Update not applied: msiexec ended with no start; this version is refused for good", true},
      {"the package changed after the check",
       [](std::map<std::string, std::string>& f, const std::string& d) { f[d + "\\App-1.1.0.msi"][3] ^= 1; }, "msi", 0,
       APPLY_REFUSED, "Update not applied: the package is not the signed one: App-1.1.0.msi", false},
      {"the package grew",
       [](std::map<std::string, std::string>& f, const std::string& d) { f[d + "\\App-1.1.0.msi"] += "!"; }, "msi", 0,
       APPLY_REFUSED, "Update not applied: the package is not the signed one: App-1.1.0.msi", false},
      {"the record names a newer version",
       [](std::map<std::string, std::string>& f, const std::string& d) {
         // Only the version differs from the signed feed's 1.1.0. The package named is still the
         // right one, so it is removed along with the record.
         f[d + "\\ready.txt"] = "1.2.0\nmsi\nApp-1.1.0.msi\n";
       },
       "msi", 0, APPLY_REFUSED, "Update not applied: the ready record is not the signed feed's newer version: 1.2.0",
       false},
      {"the record names another file",
       [](std::map<std::string, std::string>& f, const std::string& d) {
         f[d + "\\ready.txt"] = "1.1.0\nmsi\nOther.msi\n";
         // The named file exists, so the refusal comes from the mismatch with the signed feed and
         // not from a missing package.
         f[d + "\\Other.msi"] = "anything";
       },
       "msi", 0, APPLY_REFUSED, "Update not applied: the ready record is not the signed feed's newer version: 1.1.0",
       false},
      {"the record is not the check's",
       [](std::map<std::string, std::string>& f, const std::string& d) {
         f[d + "\\ready.txt"] = "1.1.0\nmsi\n..\\x.msi\n";
       },
       "msi", 0, APPLY_REFUSED, "Update not applied: the ready record is not one the check writes", false},
      {"a record larger than the check writes",
       [](std::map<std::string, std::string>& f, const std::string& d) {
         f[d + "\\ready.txt"] += std::string(300, 'x');
       },
       "msi", 0, APPLY_REFUSED, "Update not applied: the ready record is not one the check writes", false},
      {"no signed feed beside the record",
       [](std::map<std::string, std::string>& f, const std::string& d) { f.erase(d + "\\ready-feed.json"); }, "msi", 0,
       APPLY_REFUSED, "Update not applied: the signed feed beside the ready record is missing", false},
      {"the feed beside the record changed",
       [](std::map<std::string, std::string>& f, const std::string& d) {
         std::string& feed = f[d + "\\ready-feed.json"];
         // Nine characters are the key, colon, blank and first digit, so the first size goes from
         // 23 to 13. That is the folder package, which an MSI installation does not use, and the
         // signature fails all the same.
         feed.replace(feed.find("\"size\": "), 9, "\"size\": 1");
       },
       "msi", 0, APPLY_REFUSED, "Update feed refused: its signature is not one of the configured key", false},
      {"no record", [](std::map<std::string, std::string>& f, const std::string& d) { f.erase(d + "\\ready.txt"); },
       "msi", 0, APPLY_NOTHING_READY, "Update ready: version 1.1.0 verified", false},
      {"a folder installation", [](std::map<std::string, std::string>&, const std::string&) {}, "folder", 0,
       APPLY_NOTHING_READY, "Update ready: version 1.1.0 verified", false},
  };
  for (const Case& c : cases) {
    FakeUpdateWorld fresh;
    world = fresh;
    FakeMsi msi;
    msi.status = c.msiStatus;
    // Points at a local of this pass, so it is cleared at the end of the loop body.
    gMsi = &msi;
    Offer o;
    serve(o);
    // Fatal on purpose: without a ready update, the change and the apply below would test nothing.
    ASSERT_EQ(check("msi"), CHECK_READY) << c.what;
    c.change(world.files, kFolder);
    // The package a record names is removed with it (the check's package
    // stays when a changed record names another or none, until the next
    // check replaces it).
    const std::string changed = file("ready.txt");
    // With its line breaks the tail matches only a whole last line. The changed 1.2.0 record still
    // ends with it and counts as naming the package; the one naming Other.msi does not.
    const std::string tail = "\nApp-1.1.0.msi\n";
    // The length is tested before the subtraction, which would otherwise wrap below zero and make
    // compare throw. An untouched record has 24 characters, so the limit of 64 singles out the one
    // with 300 more.
    const bool recordChanged =
        changed != "(none)" && (changed.size() > 64 || changed.size() < tail.size() ||
                                changed.compare(changed.size() - tail.size(), tail.size(), tail));
    UpdateSettings s{};
    text(s.feed, kFeed);
    text(s.publicKey, publicKeyText(7).c_str());
    // The check always ran as msi. In the last case the apply runs as a folder installation and
    // must leave the MSI record alone.
    text(s.install, c.install);
    text(s.application, "App");
    text(s.version, "1.0.0");
    EXPECT_EQ(applyReadyUpdate(s, kFolder, kFakeSystem, kFakeApply), c.outcome) << c.what;
    // Where nothing is ready, the last line is still the one the check wrote, which shows that the
    // apply added none.
    EXPECT_EQ(lastLog(), c.log) << c.what;
    const bool ran = c.outcome == APPLY_DONE || c.outcome == APPLY_FAILED;
    EXPECT_EQ(msi.runs, ran ? std::vector<std::string>{msiPath} : std::vector<std::string>{}) << c.what;
    // Success, failure and refusal all use up the ready state, so a later start cannot apply the
    // same record again. With nothing ready, no cleanup is expected.
    if (c.outcome != APPLY_NOTHING_READY) {
      EXPECT_EQ(file("ready.txt"), "(none)") << c.what;
      EXPECT_EQ(file("ready-feed.json"), "(none)") << c.what;
      EXPECT_EQ(file("App-1.1.0.msi") == "(none)", !recordChanged) << c.what;
      EXPECT_EQ(file("Other.msi"), "(none)") << c.what;
    }
    // Only a failed msiexec run puts the version on the refused list. A record, feed or package
    // that does not match leaves it open for the next check.
    EXPECT_EQ(file("refused.txt"), c.refusedForGood ? "1.1.0\n" : "(none)") << c.what;
    gMsi = nullptr;
  }
}

TEST(UpdatePaths, PackagesLieBesideTheFeedAndVersionsAreWholeLines) {
  char url[64];
  // The file name takes the place of whatever follows the last slash of the feed's address.
  EXPECT_TRUE(packageUrl("https://h/a/b/feed.json", "App-1.zip", url, sizeof url));
  EXPECT_STREQ(url, "https://h/a/b/App-1.zip");
  EXPECT_FALSE(packageUrl("https://h/a/feed.json", "../x.zip", url, sizeof url));
  // The result would need 21 characters and a terminator, so 12 bytes are refused rather than
  // filled with a cut address.
  EXPECT_FALSE(packageUrl("https://h/a/feed.json", "App-1.zip", url, 12));
  EXPECT_FALSE(packageUrl("nofolder", "App-1.zip", url, sizeof url));
  EXPECT_TRUE(listsVersion("1.0.0\n1.1.0\n", "1.1.0"));
  EXPECT_TRUE(listsVersion("1.1.0", "1.1.0"));
  // 1.1.0 is the start of one line and the end of the other; neither counts, because a whole line
  // has to match.
  EXPECT_FALSE(listsVersion("1.1.0.1\n11.1.0\n", "1.1.0"));
  // An empty version is never listed, not even in an empty text.
  EXPECT_FALSE(listsVersion("", ""));
}

}  // namespace
