// Updates on the developer's side: the key file, signatures by the system's
// library (OpenSSL here, CNG in the Windows build), the feed the tool writes
// as the launcher's reader reads it, and the [update] settings' refusals.
#include <gtest/gtest.h>

#include <map>

#include "commands/update_packages.h"
#include "configuration/config_reader.h"
#include "signing/update_signing.h"
#include "test_support.h"
#include "update/update_feed.h"

namespace qpack {
namespace {

std::string message(const char* text) { return text; }

TEST(UpdateSigning, AKeyFileReadsBackAndSignsWhatItsPointVerifies) {
  UpdateKey key = newUpdateKey();
  ASSERT_EQ(key.scalar.size(), kPrivateScalarSize);
  ASSERT_EQ(key.publicPoint.size(), kPublicPointSize);
  const std::string file = updateKeyFileText(key);
  EXPECT_EQ(file.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  UpdateKey back = readUpdateKeyFile(file, "k.pem");
  EXPECT_EQ(back.scalar, key.scalar);
  EXPECT_EQ(back.publicPoint, key.publicPoint);
  // CRLF line ends (a file that went through Windows) read alike.
  std::string crlf;
  for (char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(readUpdateKeyFile(crlf, "k.pem").scalar, key.scalar);

  Bytes signature = signMessage(key, "statement");
  ASSERT_EQ(signature.size(), kSignatureSize);
  EXPECT_TRUE(verifyMessage(key.publicPoint, "statement", signature));
  EXPECT_FALSE(verifyMessage(key.publicPoint, "statemenT", signature));
  EXPECT_FALSE(verifyMessage(newUpdateKey().publicPoint, "statement", signature));
}

TEST(UpdateSigning, MalformedSignaturesAndPointsAreRefused) {
  UpdateKey key = newUpdateKey();
  Bytes good = signMessage(key, message("m"));
  Bytes flipped = good;
  flipped[10] ^= 1;
  Bytes zero(kSignatureSize, 0);
  Bytes allOnes(kSignatureSize, 0xff);  // r and s above the group's order
  Bytes swapped(good.begin() + 32, good.end());
  swapped.insert(swapped.end(), good.begin(), good.begin() + 32);
  Bytes shorter(good.begin(), good.end() - 1);
  Bytes longer = good;
  longer.push_back(0);
  for (const Bytes& bad : {flipped, zero, allOnes, swapped, shorter, longer, Bytes()}) {
    EXPECT_FALSE(verifyMessage(key.publicPoint, "m", bad));
  }
  Bytes offCurve = key.publicPoint;
  offCurve[64] ^= 1;
  Bytes compressed(key.publicPoint.begin(), key.publicPoint.begin() + 33);
  compressed[0] = 0x02 | (key.publicPoint[64] & 1);
  Bytes wrongForm = key.publicPoint;
  wrongForm[0] = 0x05;
  Bytes origin(kPublicPointSize, 0);
  origin[0] = 0x04;
  EXPECT_TRUE(validPublicPoint(key.publicPoint));
  for (const Bytes& bad : {offCurve, compressed, wrongForm, origin, Bytes()}) {
#ifdef _WIN32
    // CNG's import checks the form; whether the point lies on the curve
    // (wine's does not look) shows when a signature is verified with it.
    if (bad.size() == kPublicPointSize && bad[0] == 0x04) {
      EXPECT_FALSE(verifyMessage(bad, "m", good));
      continue;
    }
#endif
    EXPECT_FALSE(validPublicPoint(bad));
    EXPECT_FALSE(verifyMessage(bad, "m", good));
  }
}

TEST(UpdateSigning, KeyFilesInOtherFormsAreRefusedWithTheReason) {
  UpdateKey key = newUpdateKey();
  const std::string file = updateKeyFileText(key);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = file;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  UpdateKey offCurve = key;
  offCurve.publicPoint[64] ^= 1;
  UpdateKey otherLayout = key;  // a scalar of 31 bytes shifts everything
  otherLayout.scalar.pop_back();
  struct Case {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "no \"-----BEGIN PRIVATE KEY-----\" block"},
      {replaced("BEGIN PRIVATE KEY", "BEGIN EC PRIVATE KEY"), "no \"-----BEGIN PRIVATE KEY-----\" block"},
      {replaced("MIGHAgEAMBMG", "MIGHAgEAMBM*"), "the block is not base64"},
      {replaced("MIGHAgEAMBMG", "MIGHAgEBMBMG"), "not a P-256 key with its public point"},  // version 1
      {updateKeyFileText(otherLayout), "not a P-256 key with its public point"},
#ifndef _WIN32
      {updateKeyFileText(offCurve), "its public point is not a point of P-256"},
#endif
  };
  for (const Case& c : cases) {
    try {
      readUpdateKeyFile(c.text, "k.pem");
      ADD_FAILURE() << "read: " << c.text;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("k.pem: ") + c.reason), std::string::npos) << e.what();
    }
  }
  // A scalar that is not the point's, or a point off the curve: refused
  // when it signs, on every system.
  UpdateKey mixed = key;
  mixed.publicPoint = newUpdateKey().publicPoint;
  EXPECT_THROW(signMessage(mixed, "m"), std::runtime_error);
  EXPECT_THROW(signMessage(offCurve, "m"), std::runtime_error);
}

TEST(UpdateSigning, Sha256OfKnownTexts) {
  auto hex = [](const Sha256Digest& d) {
    std::string text;
    for (std::uint8_t b : d) {
      text += "0123456789abcdef"[b >> 4];
      text += "0123456789abcdef"[b & 15];
    }
    return text;
  };
  EXPECT_EQ(hex(sha256Of(ByteSource())), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256Of(ByteSource(test::text("abc")))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The tool's feed, read by the launcher's reader: the same statement on both
// sides, and its signature verifies over the launcher's.
TEST(UpdateFeedWritten, TheLaunchersReaderReadsWhatTheToolWritesAndSignsTheSameStatement) {
  UpdateKey key = newUpdateKey();
  std::vector<FeedEntry> entries = {
      {"folder", "Show-Args-1.1.0.zip", 66899, std::string(64, 'a')},
      {"msi", "Show-Args-1.1.0.msi", 9223372036854775807ULL, std::string(63, '0') + "f"},
  };
  const std::string statement = feedStatementOf("Shöw Args", "1.1.0", entries);
  Bytes signature = signMessage(key, statement);
  char encoded[2 * kSignatureSize];
  encodeBase64(signature.data(), signature.size(), encoded, sizeof encoded);
  const std::string json = feedJson("Shöw Args", "1.1.0", entries, encoded);
  UpdateFeed feed;
  ASSERT_EQ(parseUpdateFeed(json.data(), json.size(), &feed), FEED_OK) << json;
  char read[kFeedStatementSize];
  size_t n = feedStatement(&feed, read, sizeof read);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(read, n), statement);
  EXPECT_TRUE(verifyMessage(key.publicPoint, std::string(read, n), Bytes(feed.signature, feed.signature + 64)));
}

// update: the [update] table's keys; none (nullptr) for a file without it.
ReadResult readUpdate(const char* update, const std::string& installer = "name = \"App\"\nversion = \"1.1.0\"\n") {
  std::map<std::string, Bytes> files = {{"app.jar", test::runnableJar()}};
  FileLoader load = [files](const std::string& name) -> LoadedFile {
    auto found = files.find(name);
    if (found == files.end()) return {std::nullopt, "no such file"};
    return {found->second, ""};
  };
  std::string text = "[archive]\nfile = \"app.jar\"\n[installer]\n" + installer +
                     (update ? std::string("[update]\n") + update : std::string());
  return readConfiguration(text, "app.toml", load, test::defaultIcon(), {});
}

TEST(UpdateSettings, AGoodTableStoresWhatTheLauncherNeeds) {
  const std::string key = publicKeyText(newUpdateKey().publicPoint);
  ReadResult result =
      readUpdate(("feed = \"https://example.com/app/feed.json\"\npublic_key = \"" + key + "\"\n").c_str());
  ASSERT_TRUE(result.plan) << (result.errors.empty() ? "" : result.errors[0]);
  const std::map<int, std::string>& config = result.plan->config;
  EXPECT_EQ(config.at(CFG_UPDATE_FEED), "https://example.com/app/feed.json");
  EXPECT_EQ(config.at(CFG_UPDATE_PUBLIC_KEY), key);
  EXPECT_EQ(config.at(CFG_UPDATE_CHECK), "daily");
  EXPECT_EQ(config.at(CFG_UPDATE_INSTALL), "folder");
  EXPECT_EQ(config.at(CFG_UPDATE_APPLICATION), "App");
  EXPECT_EQ(config.at(CFG_UPDATE_VERSION), "1.1.0");
  // Without [update], none of it; an empty [update] is refused.
  ReadResult plain = readUpdate(nullptr);
  ASSERT_TRUE(plain.plan);
  for (int id : {CFG_UPDATE_FEED, CFG_UPDATE_CHECK, CFG_UPDATE_INSTALL, CFG_UPDATE_APPLICATION, CFG_UPDATE_VERSION}) {
    EXPECT_EQ(plain.plan->config.count(id), 0u) << id;
  }
  EXPECT_FALSE(readUpdate("").plan);
}

TEST(UpdateSettings, EachRefusalNamesItsLineAndSetting) {
  const std::string key = "public_key = \"" + publicKeyText(newUpdateKey().publicPoint) + "\"\n";
  const std::string feed = "feed = \"https://example.com/feed.json\"\n";
  struct Case {
    std::string update;
    std::string installer;
    std::string error;
  } cases[] = {
      {"feed = \"http://example.com/feed.json\"\n" + key, "",
       "app.toml:7: update.feed: \"http://example.com/feed.json\" is an http:// address to another machine"},
      {"feed = \"http://127.0.0.2.example.com/feed.json\"\n" + key, "", "is an http:// address to another machine"},
      {"feed = \"ftp://example.com/feed.json\"\n" + key, "", "is not an https:// address"},
      {"feed = \"https://example.com\"\n" + key, "", "names no file on the server"},
      {"feed = \"https://example.com/app/\"\n" + key, "", "ends with '/'"},
      {"feed = \"https://user:pw@example.com/feed.json\"\n" + key, "", "carries a user name or password"},
      {"feed = \"https://example.com:0/feed.json\"\n" + key, "", "has a port that is not a number from 1 to 65535"},
      {"feed = \"https://example.com:65536/feed.json\"\n" + key, "", "has a port"},
      {"feed = \"https://exa_mple.com/feed.json\"\n" + key, "", "has a host that is no name or IPv4 address"},
      {"feed = \"https://example.com/feed.json?v=1\"\n" + key, "", "has a query or fragment"},
      {"feed = \"https://example.com/my feed.json\"\n" + key, "", "contains a character an address must escape"},
      {"feed = \"https://example.com/\\\"x.json\"\n" + key, "", "contains a character an address must escape"},
      {"feed = 5\n" + key, "", "app.toml:7: update.feed: expected an https:// address, found an integer"},
      {feed + "public_key = \"AAAA\"\n", "", "app.toml:8: update.public_key: is not a P-256 public key"},
      {feed + "public_key = \"" + std::string(88, 'A') + "\"\n", "", "update.public_key: is not a P-256 public key"},
      {feed + key + "check = \"weekly\"\n", "",
       "app.toml:9: update.check: \"weekly\" is not one of \"daily\", \"every_start\""},
      {feed, "", "app.toml:6: update.public_key: is needed with [update]"},
      {key, "", "app.toml:6: update.feed: is needed with [update]"},
      {feed + key, "name = \"App\"\n", "app.toml:5: update: needs [installer] with its name and version"},
      {feed + key, "name = \"" + std::string(kFeedNameSize, 'n') + "\"\nversion = \"1.0.0\"\n",
       "app.toml:6: update: writes installer.name into the feed as it is"},
  };
  for (const Case& c : cases) {
    ReadResult result =
        readUpdate(c.update.c_str(), c.installer.empty() ? "name = \"App\"\nversion = \"1.1.0\"\n" : c.installer);
    std::string errors;
    for (const std::string& e : result.errors) errors += e + "\n";
    EXPECT_NE(errors.find(c.error), std::string::npos) << c.update << "gave:\n" << errors;
    EXPECT_FALSE(result.plan);
  }
  // http:// to the loopback, for tests, and ports.
  for (const char* loopback :
       {"http://127.0.0.1:8765/a/feed.json", "http://localhost/feed.json", "http://[::1]:80/feed.json",
        "http://127.255.0.9/feed.json", "https://updates.example.com:8443/a-b/feed%20x.json"}) {
    ReadResult result = readUpdate((std::string("feed = \"") + loopback + "\"\n" + key).c_str());
    EXPECT_TRUE(result.plan) << loopback << ": " << (result.errors.empty() ? "" : result.errors[0]);
  }
}

}  // namespace
}  // namespace qpack
