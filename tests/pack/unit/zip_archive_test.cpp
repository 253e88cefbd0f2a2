#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"
#include "zip_archive.h"

namespace qpack {
namespace {

std::string refusal(const Bytes& archive) {
  try {
    checkZipArchive(ByteSource(archive));
    return "";
  } catch (const FormatError& e) {
    return e.what();
  }
}

TEST(ZipArchive, JarsAreAcceptedAndEverythingElseRefusedWithTheReason) {
  const Bytes jar = test::tinyJar();
  const std::size_t end = jar.size() - 22;  // the end record
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* refusal;  // "" for accepted
  };
  const Case cases[] = {
      {"a jar", [&] { return jar; }, ""},
      {"a jar after a stub", [] { return test::tinyJar(1000); }, ""},
      {"a jar with a comment", [&] {
         Bytes b = jar;
         set16(b, end + 20, 3);
         b.insert(b.end(), {'a', 'b', 'c'});
         return b;
       }, ""},
      {"nothing", [] { return Bytes(); }, "not a zip or jar archive (too short)"},
      {"text", [] { return Bytes(100, 'x'); }, "no end-of-central-directory record"},
      {"a jar cut short", [&] { return Bytes(jar.begin(), jar.end() - 1); }, "no end-of-central-directory record"},
      {"bytes after the jar", [&] {
         Bytes b = jar;
         b.push_back(0);
         return b;
       }, "no end-of-central-directory record"},
      {"a split archive", [&] {
         Bytes b = jar;
         set16(b, end + 4, 1);
         return b;
       }, "a split archive"},
      {"no entries", [&] {
         Bytes b(jar.begin() + static_cast<std::ptrdiff_t>(end), jar.end());
         set16(b, 8, 0);
         set16(b, 10, 0);
         set32(b, 12, 0);
         set32(b, 16, 0);
         return b;
       }, "holds no files"},
      {"a directory larger than the file", [&] {
         Bytes b = jar;
         set32(b, end + 12, 100000);
         return b;
       }, "would begin before the file"},
      {"a directory offset past its place", [&] {
         Bytes b = jar;
         set32(b, end + 16, 5000);
         return b;
       }, "lies outside the file"},
      {"a damaged first entry", [&] {
         Bytes b = jar;
         b[end - 50] ^= 0xFF;  // inside the central directory's one entry: its signature
         return b;
       }, "no central directory where its end record says"},
      {"a local header that is not there", [&] {
         Bytes b = jar;
         b[0] = 'X';
         return b;
       }, "its first entry is not where the central directory says"},
  };
  for (const Case& c : cases) {
    std::string got = refusal(c.make());
    if (*c.refusal == 0) {
      EXPECT_EQ(got, "") << c.name;
    } else {
      EXPECT_NE(got.find(c.refusal), std::string::npos) << c.name << ": " << got;
      EXPECT_EQ(got.rfind("data: ", 0), 0u) << c.name << ": names the archive: " << got;
    }
  }
}

TEST(PeChecksum, AnySplitOfTheFileGivesTheSameSum) {
  PeImage launcher = test::builtInLauncher();
  Bytes file = launcher.bytes;
  Bytes jar = test::tinyJar();
  file.insert(file.end(), jar.begin(), jar.end());
  PeChecksum whole(launcher.checksumOffset());
  whole.add(file);
  EXPECT_EQ(whole.value(), peChecksum(launcher.bytes, launcher.checksumOffset(), ByteSource(jar)));
  // Pieces that start and end at odd places, and inside the checksum field.
  for (std::size_t cut : {std::size_t{1}, launcher.checksumOffset() - 1, launcher.checksumOffset() + 1,
                          launcher.checksumOffset() + 3, file.size() - 1}) {
    PeChecksum pieces(launcher.checksumOffset());
    pieces.add(file.data(), cut);
    for (std::size_t at = cut; at < file.size(); at += 7) pieces.add(file.data() + at, std::min<std::size_t>(7, file.size() - at));
    EXPECT_EQ(pieces.value(), whole.value()) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace qpack
