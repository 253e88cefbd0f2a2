// The update feed: its reader against well-formed and hostile texts, the
// statement its signature covers, versions compared as versions, the
// package names it may give, and base64 at its edges.
#include "update/update_feed.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds texts to the update feed's reader and compares the fields or the fault that comes back.
// feedText() writes a feed that is well formed unless an argument spoils it, and parse() passes it
// on with its length. The statement test carries a parsed feed one step further, into the text
// built from its fields, while versions, file names, base64 and the public key are put to their
// functions directly. The tests share constants and these two helpers but no changing state, so
// their order does not matter.
const char kDigest[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// 64 bytes of 0x01 .. 0x40 in base64.
const char kSignature[] = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4/QA==";

// The arguments go into the JSON as they are, unescaped, so a caller can plant a tab or a
// backslash. Text in extra lands between the packages and the signature and must bring its own
// trailing comma.
std::string feedText(const std::string& application = "Show Args", const std::string& version = "1.1.0",
                     const std::string& packages = "", const std::string& extra = "") {
  // Empty packages mean one default folder package, not an empty list, which is why the case with
  // no packages at all writes its feed by hand.
  std::string list = packages.empty() ? std::string(
                                            "{\"kind\": \"folder\", \"file\": \"Show-Args-1.1.0.zip\", "
                                            "\"size\": 1234, \"sha256\": \"") +
                                            kDigest + "\"}"
                                      : packages;
  return "{\n  \"format\": 1,\n  \"application\": \"" + application + "\",\n  \"version\": \"" + version +
         "\",\n  \"packages\": [" + list + "],\n" + extra + "  \"signature\": \"" + kSignature + "\"\n}\n";
}

FeedFault parse(const std::string& text, UpdateFeed* feed) { return parseUpdateFeed(text.data(), text.size(), feed); }

TEST(UpdateFeed, AWholeFeedIsReadWithEveryField) {
  UpdateFeed feed;
  // The second package has its keys in another order and an unknown one, note, with nested values:
  // order must not matter and unknown members are skipped. The sizes are the two ends of the
  // accepted range, 0 and 2^63 - 1.
  const std::string two = std::string("{\"kind\": \"folder\", \"file\": \"A-2.zip\", \"size\": 0, \"sha256\": \"") +
                          kDigest + "\"}, {\"sha256\": \"" + kDigest +
                          "\", \"size\": 9223372036854775807, \"file\": \"A-2.msi\", \"kind\": \"msi\", \"note\": "
                          "[1, {\"x\": null}]}";
  ASSERT_EQ(parse(feedText("Ä App", "2", two, "  \"comment\": {\"a\": [true, false]},\n"), &feed), FEED_OK);
  EXPECT_STREQ(feed.application, "Ä App");
  EXPECT_STREQ(feed.version, "2");
  ASSERT_EQ(feed.packageCount, 2u);
  EXPECT_STREQ(feed.packages[0].kind, "folder");
  EXPECT_STREQ(feed.packages[1].file, "A-2.msi");
  EXPECT_EQ(feed.packages[0].size, 0u);
  EXPECT_EQ(feed.packages[1].size, 9223372036854775807ULL);
  // The digest arrives as 64 hex digits and is kept as 32 bytes: the first pair, 00, is byte 0 and
  // the last, ff, is byte 31.
  EXPECT_EQ(feed.packages[0].sha256[0], 0x00);
  EXPECT_EQ(feed.packages[0].sha256[31], 0xff);
  EXPECT_EQ(feed.signature[0], 1);
  EXPECT_EQ(feed.signature[63], 64);
}

TEST(UpdateFeed, BrokenOrHostileFeedsAreRefusedWithTheirFault) {
  const std::string digest = kDigest;
  auto one = [&](const std::string& fields) { return "{" + fields + "}"; };
  const std::string good = "\"kind\": \"msi\", \"file\": \"a.msi\", \"size\": 1, \"sha256\": \"" + digest + "\"";
  // Each row pins which fault wins as well as the refusal. A backslash in a file name is a syntax
  // fault, since escapes end the reading before the name is judged, while ../x.msi reads well and
  // fails as a package. A feed without format reports the format, not a missing field, and a
  // signature that decodes to 3 or 61 bytes instead of 64 is reported although other fields are
  // missing too.
  struct Case {
    std::string text;
    FeedFault fault;
  } cases[] = {
      {"", FEED_SYNTAX},
      {"[]", FEED_SYNTAX},
      {feedText().substr(0, feedText().size() - 3), FEED_SYNTAX},  // cut before its end
      {feedText() + "x", FEED_SYNTAX},
      {feedText("A\\\"B"), FEED_SYNTAX},  // escapes are never written
      {feedText("A\tB"), FEED_SYNTAX},
      {feedText(std::string(kFeedNameSize, 'a')), FEED_FIELD_TOO_LONG},
      {feedText("A", "1.01"), FEED_BAD_VERSION},
      {feedText("A", "1.2.3.4.5"), FEED_BAD_VERSION},
      {feedText("A", "65536"), FEED_BAD_VERSION},
      {feedText("A", "1."), FEED_BAD_VERSION},
      {feedText("A", "-1"), FEED_BAD_VERSION},
      {feedText("A", "1",
                one("\"kind\": \"msi\", \"file\": \"../x.msi\", \"size\": 1, \"sha256\": \"" + digest + "\"")),
       FEED_BAD_PACKAGE},
      {feedText("A", "1",
                one("\"kind\": \"msi\", \"file\": \"a\\\\b.msi\", \"size\": 1, \"sha256\": \"" + digest + "\"")),
       FEED_SYNTAX},
      {feedText("A", "1", one("\"kind\": \"msi\", \"file\": \"a.msi\", \"size\": -1, \"sha256\": \"" + digest + "\"")),
       FEED_BAD_PACKAGE},
      {feedText("A", "1", one("\"kind\": \"msi\", \"file\": \"a.msi\", \"size\": 1.5, \"sha256\": \"" + digest + "\"")),
       FEED_BAD_PACKAGE},
      {feedText("A", "1",
                one("\"kind\": \"msi\", \"file\": \"a.msi\", \"size\": 9223372036854775808, \"sha256\": \"" + digest +
                    "\"")),
       FEED_BAD_PACKAGE},
      {feedText("A", "1",
                one("\"kind\": \"msi\", \"file\": \"a.msi\", \"size\": 1, \"sha256\": \"" + digest.substr(1) + "\"")),
       FEED_BAD_PACKAGE},
      {feedText(
           "A", "1",
           one("\"kind\": \"msi\", \"file\": \"a.msi\", \"size\": 1, \"sha256\": \"" + std::string(64, 'A') + "\"")),
       FEED_BAD_PACKAGE},  // upper case is not what the tool writes
      {feedText("A", "1", one("\"kind\": \"msi\", \"size\": 1, \"sha256\": \"" + digest + "\"")), FEED_BAD_PACKAGE},
      {feedText("A", "1", one(good) + "," + one(good) + "," + one(good) + "," + one(good) + "," + one(good)),
       FEED_TOO_MANY_PACKAGES},
      {"{\"format\": 1, \"application\": \"A\", \"version\": \"1\", \"packages\": [], \"signature\": \"" +
           std::string(kSignature) + "\"}",
       FEED_BAD_PACKAGE},
      {"{\"format\": 2, \"application\": \"A\"}", FEED_FORMAT},
      {"{\"application\": \"A\"}", FEED_FORMAT},
      {"{\"format\": 1, \"application\": \"A\", \"version\": \"1\", \"packages\": [" + one(good) + "]}",
       FEED_MISSING_FIELD},
      {feedText("A", "1", "", "  \"version\": \"9.9\",\n"), FEED_SYNTAX},  // a key twice
      {feedText("A", "1", "", "  \"deep\": [[[[[[[[[[[[1]]]]]]]]]]]],\n"), FEED_SYNTAX},
      {"{\"format\": 1, \"signature\": \"AAAA\"}", FEED_BAD_SIGNATURE_TEXT},
      {"{\"format\": 1, \"signature\": \"" + std::string(kSignature).substr(4) + "\"}", FEED_BAD_SIGNATURE_TEXT},
      {std::string(kFeedMostBytes + 1, ' '), FEED_TOO_LONG},
  };
  for (const Case& c : cases) {
    UpdateFeed feed;
    EXPECT_EQ(parse(c.text, &feed), c.fault) << c.text;
  }
}

TEST(UpdateFeed, TheStatementNamesEveryPartInTheFeedsOrder) {
  UpdateFeed feed;
  // The msi comes before the folder here, so a statement that sorted its packages by kind or
  // listed them in a fixed order would fail.
  const std::string two = std::string("{\"kind\": \"msi\", \"file\": \"A-2.msi\", \"size\": 77, \"sha256\": \"") +
                          kDigest + "\"}, {\"kind\": \"folder\", \"file\": \"A-2.zip\", \"size\": 5, \"sha256\": \"" +
                          kDigest + "\"}";
  ASSERT_EQ(parse(feedText("My App", "2.0", two), &feed), FEED_OK);
  char statement[kFeedStatementSize];
  size_t n = feedStatement(&feed, statement, sizeof statement);
  // The text is compared byte for byte: one line for each part, each ended by a line feed, sizes
  // in decimal and digests in lower-case hex. The returned length leaves out any terminator.
  EXPECT_EQ(std::string(statement, n), std::string("quorvane update feed 1\napplication My App\nversion 2.0\n") +
                                           "package msi A-2.msi 77 " + kDigest + "\npackage folder A-2.zip 5 " +
                                           kDigest + "\n");
  // The first two lines alone take 23 + 19 = 42 characters, so 40 bytes cannot hold them. The
  // answer must be 0, not the length of a shortened statement.
  char tooSmall[40];
  EXPECT_EQ(feedStatement(&feed, tooSmall, sizeof tooSmall), 0u);
  // The largest feed's statement fits its buffer.
  UpdateFeed largest{};
  // Each text is one shorter than its array because copy() writes no terminator; the zero left by
  // the empty initializer ends it.
  std::string name(kFeedNameSize - 1, 'n'), file(kFeedFileSize - 1, 'f');
  name.copy(largest.application, name.size());
  // Four parts of five digits and three dots make 23 characters, the longest version that the
  // parts' limit of 65535 allows.
  std::string("65535.65535.65535.65535").copy(largest.version, kFeedVersionSize - 1);
  largest.packageCount = kFeedMostPackages;
  for (FeedPackage& p : largest.packages) {
    std::string("folder").copy(p.kind, kFeedKindSize - 1);
    file.copy(p.file, file.size());
    p.size = 9223372036854775807ULL;
  }
  EXPECT_GT(feedStatement(&largest, statement, sizeof statement), 0u);
}

TEST(UpdateFeed, VersionsCompareAsNumbers) {
  // The order is compared exactly, so the function must return -1, 0 or 1 and not just a sign.
  // Parts compare as numbers, 1.10 above 1.9, and missing ones count as 0, which makes 1.1 equal
  // to 1.1.0.0.
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.1.0", "1.0.0", 1}, {"1.10", "1.9", 1},   {"1.1", "1.1.0", 0},     {"1.1.0.0", "1.1", 0},
      {"2", "10", -1},       {"0", "0.0.0.1", -1}, {"65535", "65534.9", 1}, {"1.0.0", "1.0.0", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " against " << c.b;
    // Swapping the arguments must flip the sign, which catches a comparison that looks for missing
    // parts on one side only.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " against " << c.a;
  }
  for (const char* bad : {"", ".", "1..2", "01", "1.2.", "a", "1.2.3.4.5", "1 ", "+1", "70000"}) {
    EXPECT_FALSE(validVersion(bad)) << bad;
  }
}

TEST(UpdateFeed, PackageFilesCanNeitherClimbNorNeedEscaping) {
  // Two dots inside a name, as in a..b, do no harm; it is a leading dot that is refused below, and
  // with it both . and .. as whole names.
  for (const char* good : {"App-1.1.0.zip", "a", "a..b", "A_b-1.msi"}) EXPECT_TRUE(validPackageFile(good)) << good;
  // With kFeedFileSize characters the name would leave no room for its terminator, so this is the
  // shortest length refused.
  std::string tooLong(kFeedFileSize, 'a');
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "a b", "a%20b", "C:x", "a?b", tooLong.c_str()}) {
    EXPECT_FALSE(validPackageFile(bad)) << bad;
  }
}

TEST(UpdateFeed, Base64RoundTripsAndRefusesWhatIsNotIt) {
  // The first bytes are picked to produce + and /, the two characters in which base64 alphabets
  // differ. Taking 0 to 5 of them covers both lengths of padding and none.
  unsigned char data[5] = {0xfb, 0xff, 0x00, 0x10, 0x80};
  const char* expected[] = {"", "+w==", "+/8=", "+/8A", "+/8AEA==", "+/8AEIA="};
  for (size_t size = 0; size <= 5; ++size) {
    char out[16];
    // For no input the encoder returns 0, the same as for a buffer that is too small, so the text
    // itself is compared as well.
    EXPECT_EQ(encodeBase64(data, size, out, sizeof out), std::string(expected[size]).size());
    EXPECT_STREQ(out, expected[size]);
    unsigned char back[8];
    EXPECT_EQ(decodeBase64(out, std::string(out).size(), back, sizeof back), static_cast<long>(size));
    EXPECT_EQ(std::string(back, back + size), std::string(data, data + size));
  }
  char small[8];
  EXPECT_EQ(encodeBase64(data, 5, small, sizeof small), 0u);  // 8 characters and the NUL
  unsigned char out[8];
  // Two of these fail only on leftover bits: +w== and +/8= are the proper texts, while +x== and
  // +/9= set bits that the padding drops. Refusing them leaves one text for each run of bytes.
  for (const char* bad : {"A", "AB=C", "A===", "+x==", "+/9=", "AAAA=AAA", "AA A", "AA\nA"}) {
    EXPECT_EQ(decodeBase64(bad, std::string(bad).size(), out, sizeof out), -1) << bad;
  }
  EXPECT_EQ(decodeBase64("AAAAAAAAAAAA", 12, out, sizeof out), -1);  // 9 bytes into 8
}

TEST(UpdateFeed, APublicKeyIsTheUncompressedPoint) {
  unsigned char point[kPublicPointSize];
  unsigned char bytes[kPublicPointSize] = {0x04};
  // Base64 takes four characters for every three bytes, so twice the size leaves room for padding
  // and terminator.
  char text[2 * kPublicPointSize];
  encodeBase64(bytes, sizeof bytes, text, sizeof text);
  EXPECT_TRUE(decodePublicPoint(text, point));
  bytes[0] = 0x02;  // a compressed form is not taken
  encodeBase64(bytes, sizeof bytes, text, sizeof text);
  EXPECT_FALSE(decodePublicPoint(text, point));
  encodeBase64(bytes, 33, text, sizeof text);
  EXPECT_FALSE(decodePublicPoint(text, point));
  EXPECT_FALSE(decodePublicPoint("", point));
}

}  // namespace
