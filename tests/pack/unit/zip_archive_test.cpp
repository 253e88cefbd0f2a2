#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "archive/zip_archive.h"
#include "test_support.h"

namespace qpack {
namespace {

// Turns the outcome into text: empty when the archive is accepted, otherwise the message. An
// exception that is not a FormatError passes through and fails the test.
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
      {"a jar with a comment",
       [&] {
         Bytes b = jar;
         set16(b, end + 20, 3);
         b.insert(b.end(), {'a', 'b', 'c'});
         return b;
       },
       ""},
      {"nothing", [] { return Bytes(); }, "not a zip or jar archive (too short)"},
      {"text", [] { return Bytes(100, 'x'); }, "no end-of-central-directory record"},
      {"a jar cut short", [&] { return Bytes(jar.begin(), jar.end() - 1); }, "no end-of-central-directory record"},
      {"bytes after the jar",
       [&] {
         Bytes b = jar;
         b.push_back(0);
         return b;
       },
       "no end-of-central-directory record"},
      {"a split archive",
       [&] {
         Bytes b = jar;
         set16(b, end + 4, 1);
         return b;
       },
       "a split archive"},
      {"no entries",
       [&] {
         Bytes b(jar.begin() + static_cast<std::ptrdiff_t>(end), jar.end());
         set16(b, 8, 0);
         set16(b, 10, 0);
         set32(b, 12, 0);
         set32(b, 16, 0);
         return b;
       },
       "holds no files"},
      {"a directory larger than the file",
       [&] {
         Bytes b = jar;
         set32(b, end + 12, 100000);
         return b;
       },
       "would begin before the file"},
      {"a directory offset past its place",
       [&] {
         Bytes b = jar;
         set32(b, end + 16, 5000);
         return b;
       },
       "lies outside the file"},
      {"a damaged first entry",
       [&] {
         Bytes b = jar;
         b[end - 50] ^= 0xFF;  // inside the central directory's one entry: its signature
         return b;
       },
       "no central directory where its end record says"},
      {"a local header that is not there",
       [&] {
         Bytes b = jar;
         b[0] = 'X';
         return b;
       },
       "its first entry is not where the central directory says"},
  };
  const Bytes zip64 = test::tinyJar(0, true);
  const std::size_t locator = zip64.size() - 22 - 20;
  const Case zip64Cases[] = {
      {"a zip64 jar", [&] { return zip64; }, ""},
      {"a zip64 jar after a stub", [] { return test::tinyJar(1000, true); }, ""},
      {"a zip64 jar with an extensible data sector", [] { return test::tinyJar(0, true, 300); }, ""},
      {"a zip64 record that does not reach its locator",
       [&] {
         Bytes b = zip64;
         set32(b, locator - 56 + 4, 40);
         return b;
       },
       "its zip64 end record is not right before its locator"},
      {"a damaged zip64 record",
       [&] {
         Bytes b = zip64;
         b[locator - 56] = 'X';
         return b;
       },
       "its zip64 end record is not right before its locator"},
      {"a split zip64 archive",
       [&] {
         Bytes b = zip64;
         set32(b, locator + 16, 2);
         return b;
       },
       "a split zip64 archive"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(zip64Cases), std::end(zip64Cases));
  for (const Case& c : all) {
    std::string got = refusal(c.make());
    if (*c.refusal == 0) {
      EXPECT_EQ(got, "") << c.name;
    } else {
      EXPECT_NE(got.find(c.refusal), std::string::npos) << c.name << ": " << got;
      EXPECT_EQ(got.rfind("data: ", 0), 0u) << c.name << ": names the archive: " << got;
    }
  }
}

// Bytes after the end record are counted where the runtime's zip reader
// would still find the archive: its central directory and first entry where
// the record says.
TEST(ZipArchive, BytesAfterTheEndRecordAreCountedOnlyWhereTheArchiveIsStillFound) {
  const Bytes jar = test::tinyJar();
  // Takes its archive by value, so jar itself stays unpadded for the other cases.
  auto padded = [](Bytes b, std::size_t n) {
    b.insert(b.end(), n, 0x4A);
    return b;
  };
  Bytes damaged = padded(jar, 5);
  // The five bytes after the end record are still there, but the expected count is 0 because the
  // first entry can no longer be found.
  damaged[0] = 'X';  // the first local header
  struct Case {
    const char* what;
    Bytes archive;
    std::uint64_t after;
  } cases[] = {{"a jar as it is", jar, 0},
               {"one byte after it", padded(jar, 1), 1},
               {"a hundred bytes after it", padded(jar, 100), 100},
               {"after a stub", padded(test::tinyJar(300), 7), 7},
               {"its first entry damaged", damaged, 0},
               {"text", Bytes(200, 'x'), 0},
               {"zip64 (the runtime does not read it so)", padded(test::tinyJar(0, true), 3), 0}};
  for (const Case& c : cases) EXPECT_EQ(bytesAfterZipEnd(ByteSource(c.archive)), c.after) << c.what;
}

// The runtime seeks to the offset in a zip64 locator as it stands, from the
// start of the file: an archive placed anywhere must carry its record's
// offset in that file, and gives back the archive as it was at 0.
TEST(ZipArchive, AZip64LocatorCountsFromTheStartOfTheFileThatHoldsIt) {
  struct Case {
    const char* what;
    Bytes jar;
  } cases[] = {{"zip64", test::tinyJar(0, true)},
               {"zip64 after a stub", test::tinyJar(5, true)},
               {"zip64 with an extensible data sector", test::tinyJar(0, true, 77)}};
  for (const Case& c : cases) {
    // The last start does not fit in 32 bits, so the upper half of the locator's offset has to be
    // written too.
    for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{4096}, std::uint64_t{0x123456789}}) {
      Bytes placed = archiveAt(ByteSource(c.jar), start).readAll(1 << 20);
      // Stops here on a wrong size, because the positions below are counted back from the end.
      ASSERT_EQ(placed.size(), c.jar.size()) << c.what;
      std::size_t locator = placed.size() - 22 - 20;
      ASSERT_EQ(ByteView(placed, "placed").u32(locator), 0x07064B50u) << c.what;
      // The 64-bit offset is joined from two little-endian halves. For the plain zip64 jar the
      // record lies at 87, so a start of 4096 must give 4183.
      std::uint64_t offset = ByteView(placed, "placed").u32(locator + 8) |
                             (std::uint64_t{ByteView(placed, "placed").u32(locator + 12)} << 32);
      // Both values are unsigned, so a smaller offset would wrap round in the subtraction below.
      ASSERT_GE(offset, start) << c.what << " at " << start;
      // placed holds the archive alone, without the bytes before start, so start is taken off to
      // get an index into it.
      EXPECT_EQ(ByteView(placed, "placed").u32(static_cast<std::size_t>(offset - start)), 0x06064B50u)
          << c.what << " at " << start << ": the locator does not point at the record";
      // Adding the new start to the stored offset would not pass: at 0 it would leave 4183, where
      // the original holds 87.
      EXPECT_EQ(archiveAt(ByteSource(placed), 0).readAll(1 << 20), c.jar) << c.what << " at " << start;
    }
  }
  // A plain archive keeps its bytes wherever it lies.
  EXPECT_EQ(archiveAt(ByteSource(test::tinyJar()), 4096).readAll(1 << 20), test::tinyJar());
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
    for (std::size_t at = cut; at < file.size(); at += 7)
      pieces.add(file.data() + at, std::min<std::size_t>(7, file.size() - at));
    EXPECT_EQ(pieces.value(), whole.value()) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace qpack
