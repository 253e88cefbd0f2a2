/*
 * Tests archive.signature_space, which makes the packed archive's end record count, as comment,
 * the padding and certificate table that signing will add, so that the comment ends exactly where
 * the signed file ends. A small archive goes through readWith to a plan, through packExecutable to
 * an executable and through signedCopy to a signed one, where commentEnd measures the result. The
 * inspector goes the other way, and its settings and files must pack to the same bytes again. The
 * last test covers ByteSource ranges with replaced fields on their own.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "archive/signature.h"
#include "configuration/config_reader.h"
#include "output/executable_notes.h"
#include "output/inspector.h"
#include "output/packer.h"
#include "test_support.h"

namespace qpack {
namespace {

// tinyJar with a comment of these bytes in its end record.
Bytes jarWithComment(std::size_t stub, const std::string& comment) {
  // The length field is located from the end of the jar, so it must be set before the comment is
  // appended, and tinyJar's archive must end with its end record. The field has 16 bits: a comment
  // beyond 65535 bytes would get a wrapped length.
  Bytes jar = test::tinyJar(stub);
  set16(jar, jar.size() - kZipEndSize + kZipCommentLengthField, static_cast<std::uint16_t>(comment.size()));
  jar.insert(jar.end(), comment.begin(), comment.end());
  return jar;
}

ReadResult readWith(const std::string& archiveTable, const Bytes& jar) {
  auto load = [jar](const std::string&) -> LoadedFile { return {ByteSource(jar), ""}; };
  return readConfiguration("[application]\nmain_class = \"M\"\n[archive]\n" + archiveTable, "app.toml", load,
                           test::defaultIcon());
}

// What a signing tool does (osslsigncode measured): zeros up to 8-byte
// alignment, a certificate table of the given size, its directory entry and
// the checksum set.
Bytes signedCopy(const Bytes& packed, std::size_t tableSize) {
  PeImage image = parsePeImage(packed, "app.exe");
  Bytes out = packed;
  // The padding comes first because the directory entry holds the aligned offset of the table, and
  // out.size() is that offset only until the table is appended. A packed file of 1003 bytes gets 5
  // zeros and an entry of 1008.
  padTo(out, kCertificateAlignment);
  set32(out, certificateEntryOffset(image), static_cast<std::uint32_t>(out.size()));
  set32(out, certificateEntryOffset(image) + 4, static_cast<std::uint32_t>(tableSize));
  Bytes table;
  put32(table, static_cast<std::uint32_t>(tableSize));
  put16(table, 0x0200);
  put16(table, 2);
  // The header above takes 8 bytes, so a smaller tableSize would cut it. The rest is filler: these
  // tests depend on the table's size, not on a signer.
  table.resize(tableSize, 0x5A);
  putBytes(out, table);
  // The checksum covers the padding, the table and the directory entry, so it has to be computed
  // last.
  set32(out, image.checksumOffset(), peChecksum(out, image.checksumOffset(), ByteSource()));
  return out;
}

// Where the last end record's comment ends in file, and its stored length.
std::pair<std::size_t, std::uint16_t> commentEnd(const Bytes& file) {
  // Searches backwards from the last offset where a whole end record fits, as at-- lowers the
  // start value before its first use. The returned end comes from the stored length and is not
  // checked against the file, so it can fall short of the file's end or lie beyond it.
  for (std::size_t at = file.size() - kZipEndSize + 1; at-- > 0;) {
    ByteView view(file, "file");
    if (view.u32(at) == kZipEndSignature) {
      std::uint16_t length = view.u16(at + kZipCommentLengthField);
      return {at + kZipEndSize + length, length};
    }
  }
  return {0, 0};
}

LoadedFile fileOf(const Inspection& inspection, const std::string& file) {
  for (const auto& [name, data] : inspection.files) {
    if (name == file) return {data, ""};
  }
  return {std::nullopt, "no such file"};
}

struct Archive {
  const char* what;
  Bytes jar;
};
// Eight stub lengths with four kinds of archive each make 32 archives, built once on first use and
// shared by reference.
const std::vector<Archive>& archives() {
  // Stubs of every length to 8 give every amount of padding before the table.
  static const std::vector<Archive> all = [] {
    std::vector<Archive> list;
    for (std::size_t stub = 0; stub < kCertificateAlignment; ++stub) {
      list.push_back({"no comment", test::tinyJar(stub)});
      list.push_back({"a comment", jarWithComment(stub, "built by hand")});
      list.push_back({"zip64", test::tinyJar(stub, true)});
      list.push_back({"zip64 with an extensible data sector", test::tinyJar(stub, true, 13)});
    }
    return list;
  }();
  return all;
}

TEST(SignatureSpace, TheCommentReachesTheEndOfTheFileSignedWithATableOfThatSize) {
  for (const Archive& a : archives()) {
    for (std::uint32_t space : {256u, 1512u, 20000u}) {
      std::string name =
          std::string(a.what) + ", " + std::to_string(a.jar.size()) + " bytes, space " + std::to_string(space);
      ReadResult read = readWith("file = \"app.jar\"\nsignature_space = " + std::to_string(space) + "\n", a.jar);
      // The streamed message is evaluated only when the assertion fails, so front() is not called
      // on the empty error list of a good read.
      ASSERT_TRUE(read.plan) << name << ": " << read.errors.front();
      Bytes packed = packExecutable(test::builtInLauncher(), *read.plan);
      PeImage exe = parsePeImage(packed, "app.exe");
      EXPECT_EQ(exe.checkSum, peChecksum(exe.bytes, exe.checksumOffset(), exe.appended)) << name;

      // Only the comment length differs from the archive as given (and a
      // zip64 locator, which counts from the start of the executable).
      Bytes appended = exe.appended.readAll(1 << 20);
      // Packing adds no bytes for the space. It only raises the stored length, so until the file
      // is signed the comment claims more than the file holds.
      ASSERT_EQ(appended.size(), a.jar.size()) << name;
      // Undoes commentEnd's sum to get back to the record's start, then steps to its length field.
      // The offset holds in the appended bytes too, since the record has not moved.
      std::size_t field = commentEnd(a.jar).first - commentEnd(a.jar).second - kZipEndSize + kZipCommentLengthField;
      Bytes given = appended;
      set16(given, field, commentEnd(a.jar).second);
      EXPECT_EQ(archiveAt(ByteSource(given), 0).readAll(1 << 20), a.jar) << name;

      // The stored length must be the archive's own comment plus padding plus space: 13 bytes of
      // "built by hand", 3 of padding and a space of 256 make 272.
      Bytes signedFile = signedCopy(packed, space);
      EXPECT_EQ(commentEnd(signedFile).first, signedFile.size()) << name;
      // The padding lies before the table and does not depend on its size, so a table 8 bytes
      // larger leaves the comment exactly 8 bytes short.
      Bytes otherSize = signedCopy(packed, space + 8);
      EXPECT_EQ(commentEnd(otherSize).first, otherSize.size() - 8) << name;
    }
  }
}

TEST(SignatureSpace, InspectingGivesTheSpaceAndTheArchiveAsGivenAndPacksToTheSameBytes) {
  for (const Archive& a : archives()) {
    std::uint32_t space = 1512;
    ReadResult read = readWith("file = \"app.jar\"\nsignature_space = 1512\n", a.jar);
    ASSERT_TRUE(read.plan);
    Bytes packed = packExecutable(test::builtInLauncher(), *read.plan);
    // The tables that are 16 bytes off give the sizes the notes must recommend: 1512 + 16 = 1528
    // and 1512 - 16 = 1496. The advice therefore follows the table found, while the settings keep
    // the 1512 the file was packed with.
    struct Case {
      std::string what;
      Bytes file;
      const char* note;  // in the second note of a signed file, the first of an unsigned one
    } cases[] = {
        {"unsigned", packed, "is packed with signature_space = 1512: its archive's end record counts the padding"},
        {"signed with the space's size", signedCopy(packed, space),
         "the archive's end record reaches the end of the signed file (packed with signature_space = 1512): java -jar "
         "can read it"},
        {"signed with a larger table", signedCopy(packed, space + 16),
         "does not reach the end of the signed file (packed with signature_space = 1512), so java -jar cannot read it "
         "(java -cp and a launcher with application.main_class can); pack with [archive] signature_space = 1528 and "
         "sign again"},
        {"signed with a smaller table", signedCopy(packed, space - 16),
         "runs past the end of the signed file (packed with signature_space = 1512), so java reads the archive "
         "neither with -jar nor with -cp (nor does the launcher); pack with [archive] signature_space = 1496"},
    };
    for (const Case& c : cases) {
      std::string name = std::string(a.what) + ", " + std::to_string(a.jar.size()) + " bytes, " + c.what;
      PeImage exe = parsePeImage(c.file, "app.exe");
      EXPECT_EQ(exe.appended.size(), a.jar.size()) << name << ": the padding is not the archive's";
      Inspection inspection = inspectExecutable(exe, "app", test::defaultIcon());
      EXPECT_TRUE(inspection.warnings.empty()) << name << ": " << inspection.warnings.front();
      EXPECT_NE(inspection.toml.find("[archive]\nfile = \"app.jar\"\nsignature_space = 1512\n"), std::string::npos)
          << name << ":\n"
          << inspection.toml;
      ASSERT_TRUE(inspection.archiveFile) << name;
      EXPECT_EQ(inspection.files[*inspection.archiveFile].second.readAll(1 << 20), a.jar) << name;
      // An unsigned file has just the note on the space. A signed one has another note before it,
      // hence back() below.
      ASSERT_EQ(inspection.notes.size(), exe.signature.empty() ? 1u : 2u) << name;
      EXPECT_NE(inspection.notes.back().find(c.note), std::string::npos) << name << ": " << inspection.notes.back();

      // The inspected settings and files, even those of a signed file, must pack to the unsigned
      // bytes again, with the raised comment length and the checksum included.
      ReadResult again = readConfiguration(
          inspection.toml, "back.toml", [&](const std::string& f) { return fileOf(inspection, f); },
          test::defaultIcon());
      ASSERT_TRUE(again.plan) << name << ": " << again.errors.front();
      EXPECT_EQ(packExecutable(test::builtInLauncher(), *again.plan), packed) << name;
    }
  }
}

TEST(SignatureSpace, ASignedLauncherWithoutItNamesTheSpaceThatMakesItReadable) {
  ReadResult read = readWith("file = \"app.jar\"\n", test::tinyJar(3));
  ASSERT_TRUE(read.plan);
  Bytes packed = packExecutable(test::builtInLauncher(), *read.plan);
  EXPECT_EQ(javaJarNote(parsePeImage(packed, "app.exe")), std::nullopt) << "unsigned, as given: nothing to say";
  PeImage exe = parsePeImage(signedCopy(packed, 1544), "app.exe");
  std::optional<std::string> note = javaJarNote(exe);
  ASSERT_TRUE(note);
  EXPECT_EQ(*note,
            "the archive's end record does not reach the end of the signed file, so java -jar cannot read it (java -cp "
            "and a launcher with application.main_class can); pack with [archive] signature_space = 1544 and sign "
            "again with the same certificate and options to make it readable");

  // Packing with that space and signing with a table of that size: readable.
  ReadResult prepared = readWith("file = \"app.jar\"\nsignature_space = 1544\n", test::tinyJar(3));
  ASSERT_TRUE(prepared.plan);
  Bytes signedAgain = signedCopy(packExecutable(test::builtInLauncher(), *prepared.plan), 1544);
  EXPECT_EQ(commentEnd(signedAgain).first, signedAgain.size());

  // Without a zip archive appended there is no end record to speak of.
  Bytes noArchive = packExecutable(test::builtInLauncher(), *readWith("", {}).plan);
  EXPECT_EQ(javaJarNote(parsePeImage(signedCopy(noArchive, 1544), "app.exe")), std::nullopt);
}

TEST(SignatureSpace, IsRefusedWhereItCannotApply) {
  // 65535 - 999 gives a comment of 64536 bytes. The padding counts with its maximum of 7, so a
  // space of 992 makes exactly 65535 and is accepted, while 1000 makes 65543 and is refused.
  const std::string nearlyFull(kMaxZipComment - 999, 'c');
  // Without a comment the archive ends in its two length bytes, low byte first. A space of 248
  // plus at most 7 of padding stays below 256, so the high byte is zero and looks like signing
  // padding; from 256 on it is at least 1. With a comment, that comment's last byte ends the
  // archive instead, which is why a space of 8 is enough after "x" and a final NUL is refused.
  struct Case {
    const char* what;
    std::string table;
    Bytes jar;
    std::string error;  // "" for accepted
  } cases[] = {
      {"no archive appended", "signature_space = 1512\n", test::tinyJar(),
       "app.toml:4: archive.signature_space: is given, but there is no archive.file: the space is made in the end "
       "record of the archive the tool appends; give archive.file or leave signature_space out"},
      {"an archive the user appends", "appended = true\nsignature_space = 1512\n", test::tinyJar(),
       "app.toml:5: archive.signature_space: is given, but there is no archive.file"},
      {"a zip64 archive", "file = \"app.jar\"\nsignature_space = 1512\n", test::tinyJar(0, true), ""},
      {"the comment would overflow", "file = \"app.jar\"\nsignature_space = 1000\n", jarWithComment(0, nearlyFull),
       "app.toml:5: archive.signature_space: 1000 bytes, with the archive's own comment of 64536 bytes and up to 7 "
       "bytes of padding, exceed the 65535 bytes a zip comment length can count"},
      {"the comment fills it exactly", "file = \"app.jar\"\nsignature_space = 992\n", jarWithComment(0, nearlyFull),
       ""},
      {"a comment that ends in a zero byte", "file = \"app.jar\"\nsignature_space = 1512\n",
       jarWithComment(0, std::string("ends in NUL\0", 12)),
       "app.toml:5: archive.signature_space: the archive's comment ends in a zero byte, which a signed launcher cannot "
       "tell from the signing tool's padding"},
      {"no comment and a small space", "file = \"app.jar\"\nsignature_space = 248\n", test::tinyJar(),
       "app.toml:5: archive.signature_space: 248 bytes with an archive without a comment end the archive in a zero "
       "byte"},
      {"no comment and space enough", "file = \"app.jar\"\nsignature_space = 256\n", test::tinyJar(), ""},
      {"a comment and a small space", "file = \"app.jar\"\nsignature_space = 8\n", jarWithComment(0, "x"), ""},
      {"zero", "file = \"app.jar\"\nsignature_space = 0\n", test::tinyJar(),
       "app.toml:5: archive.signature_space: 0 is outside 8 to 65528"},
      {"not a multiple of 8", "file = \"app.jar\"\nsignature_space = 1500\n", test::tinyJar(),
       "app.toml:5: archive.signature_space: 1500 is not a multiple of 8: a certificate table's size always is"},
      {"too large", "file = \"app.jar\"\nsignature_space = 65529\n", test::tinyJar(),
       "app.toml:5: archive.signature_space: 65529 is outside 8 to 65528"},
      {"a string", "file = \"app.jar\"\nsignature_space = \"1512\"\n", test::tinyJar(),
       "app.toml:5: archive.signature_space: expected an integer, found a string"},
  };
  for (const Case& c : cases) {
    ReadResult read = readWith(c.table, c.jar);
    if (c.error.empty()) {
      EXPECT_TRUE(read.plan) << c.what << ": " << (read.errors.empty() ? "" : read.errors.front());
      continue;
    }
    ASSERT_EQ(read.errors.size(), 1u) << c.what;
    // Only the start is compared, so an expected text may stop before the message does.
    EXPECT_EQ(read.errors[0].substr(0, c.error.size()), c.error) << c.what;
  }
}

// A file's range with a field replaced reads replaced whichever way it is
// read, keeps it in its slices, and is the file's range again once the field
// is given its own bytes back.
TEST(ByteSource, ReplacedBytesOfAFileRange) {
  std::string path = testing::TempDir() + "qvn-byte-source-replaced";
  Bytes file(3 * ByteSource::kChunkSize / 2);
  // Neighbouring bytes differ by 31 modulo 256, but 0xAA and 0xBB by 17, and 1 and 2 by 1. Each
  // replacement therefore really changes the file, and the sameAs checks can tell.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 31);
  // The stream is a temporary that closes at the end of this statement, so the bytes are written
  // out before the range is read.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ByteSource whole = ByteSource::fileRange(path, 0, file.size(), "file");
  // Replacements at the start, across the chunks' border and at the end.
  for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{ByteSource::kChunkSize - 1}, file.size() - 2}) {
    Bytes expected = file;
    expected[at] = 0xAA;
    expected[at + 1] = 0xBB;
    ByteSource replaced = whole.withBytesAt(at, {0xAA, 0xBB});
    Bytes streamed;
    replaced.forEachChunk([&](const std::uint8_t* d, std::size_t n) { streamed.insert(streamed.end(), d, d + n); });
    EXPECT_EQ(streamed, expected) << at;
    EXPECT_EQ(replaced.read(at, 2), (Bytes{0xAA, 0xBB})) << at;
    // This slice begins inside the replaced field and must show only the field's second byte, at
    // its own offset 0.
    EXPECT_EQ(replaced.slice(at + 1, 1, "part").read(0, 1), Bytes{0xBB}) << at;
    EXPECT_TRUE(replaced.sameAs(ByteSource(expected))) << at;
    EXPECT_FALSE(replaced.sameAs(whole)) << at;
    EXPECT_TRUE(replaced.withBytesAt(at, {file[at], file[at + 1]}).sameAs(whole)) << at;
    // A second field elsewhere holds beside the first, and undoing one
    // leaves the other.
    std::uint64_t other = at == 0 ? 4 : 0;
    // other is 4 when the first field sits at 0, which keeps the two fields from overlapping.
    ByteSource both = replaced.withBytesAt(other, {1, 2});
    Bytes expectedBoth = expected;
    expectedBoth[other] = 1;
    expectedBoth[other + 1] = 2;
    Bytes streamedBoth;
    both.forEachChunk([&](const std::uint8_t* d, std::size_t n) { streamedBoth.insert(streamedBoth.end(), d, d + n); });
    EXPECT_EQ(streamedBoth, expectedBoth) << at;
    EXPECT_TRUE(both.withBytesAt(other, {file[other], file[other + 1]}).sameAs(replaced)) << at;
  }
  // Two bytes at the last offset would reach one past the end: a replacement cannot lengthen the
  // range.
  EXPECT_THROW(whole.withBytesAt(file.size() - 1, {1, 2}), FormatError);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace qpack
