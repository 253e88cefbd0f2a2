// The update package's reader on a simulated folder: zips written here as
// quorvane-pack --kind zip writes them, then spoiled one way each; what is
// unpacked, what is listed, and which refusal each fault gives.
#include "update/package_unzip.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/fake_folder_system.h"
#include "package_zip.h"
#include "state/buffer_sizes.h"

namespace {

using packagezip::put16;
using packagezip::put32;
using packagezip::ZipEntry;
using packagezip::zipOf;

// Writes zips made by zipOf into a simulated folder, mostly with one fault each, and checks the
// result, the unpacked files and the list that unpackPackage leaves. Many faults are made by
// patching header fields at fixed offsets, in headers that centralAt and localAt find by starting
// from the end of the finished zip. The fixture gives each of its tests a fresh folder and checks
// afterwards that no file stayed open and no problem was recorded. The name rules are tested
// apart, straight on validInstalledName.
const char kZip[] = "C:\\state\\app-1.1.zip";
const char kInto[] = "C:\\app.new";
const char kList[] = "C:\\state\\files.txt";

// Overwrites in place, low byte first as zip stores its numbers, whereas put16 appends; the length
// of the zip and the offsets in it stay as they are.
void set16(std::string& zip, size_t at, unsigned v) {
  zip[at] = static_cast<char>(v & 0xFF);
  zip[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void set32(std::string& zip, size_t at, unsigned v) {
  set16(zip, at, v & 0xFFFF);
  set16(zip, at + 2, v >> 16);
}
unsigned get32(const std::string& zip, size_t at) {
  unsigned v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(zip[at + i]);
  return v;
}

// Where entry i's central and local headers begin.
size_t centralAt(const std::string& zip, size_t i) {
  // The end record closes with the directory's offset in 4 bytes and a comment length in 2, so the
  // offset sits 6 bytes before the end as long as there is no comment.
  size_t at = get32(zip, zip.size() - 6);
  // A central header is 46 bytes plus its name, whose length is at 28; extra field and comment are
  // left out of the step because zipOf writes none.
  for (; i > 0; --i)
    at += 46 + (static_cast<unsigned char>(zip[at + 28]) | static_cast<unsigned char>(zip[at + 29]) << 8);
  return at;
}
size_t localAt(const std::string& zip, size_t i) { return get32(zip, centralAt(zip, i) + 42); }

std::string bytes(size_t n) {
  std::string s;
  // The product alone repeats every 256 bytes; i / 251 shifts the pattern as it goes, so that a
  // block copied twice or to the wrong place can show up.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return s;
}

// A package as the tool writes one: nested folders, an empty file, a file
// larger than the reader's buffer, a UTF-8 name.
const std::vector<ZipEntry> kGood = {
    {"app/", ""},
    {"app/app.exe", "MZ launcher"},
    {"app/lib/", ""},
    {"app/lib/a.jar", bytes(150000)},
    {"app/lib/empty.txt", ""},
    {"app/lib/native/", ""},
    {"app/lib/native/x.dll", "dll"},
    {"app/quorvane-files.txt", "app.exe\n"},
    {"app/r\xC3\xA9sum\xC3\xA9.txt", "utf-8"},
};

class PackageUnzip : public ::testing::Test {
 protected:
  void SetUp() override {
    fakefolder::reset();
    fakefolder::addFolder("C:\\state");
    fakefolder::addFolder(kInto);
  }
  void TearDown() override {
    // Holds after refusals and failed writes too: whatever the result, unpacking must have closed
    // the files it opened.
    EXPECT_TRUE(fakefolder::openFiles().empty());
    EXPECT_TRUE(fakefolder::problems().empty());
  }
  UnpackResult unpack(const std::string& zip) {
    fakefolder::addFile(kZip, zip);
    return unpackPackage(fakefolder::system(), kZip, kInto, kList);
  }
  std::string file(const std::string& path) {
    auto found = fakefolder::nodes().find(path);
    // A missing file gives a mark of its own, so it cannot pass for an empty one, whose text is
    // "".
    return found == fakefolder::nodes().end() || found->second.folder ? "<none>" : found->second.data;
  }
};

TEST_F(PackageUnzip, UnpacksEveryEntryBelowTheFolderAndListsThem) {
  ASSERT_EQ(unpack(zipOf(kGood)), UNPACK_OK);
  std::vector<std::string> below;
  for (const auto& [path, node] : fakefolder::nodes()) {
    // rfind from position 0 is a test for the prefix. Its backslash leaves out C:\app.new itself,
    // and folders get one at their end to tell them from files.
    if (path.rfind(std::string(kInto) + "\\", 0) == 0) below.push_back(path + (node.folder ? "\\" : ""));
  }
  EXPECT_EQ(below, (std::vector<std::string>{
                       "C:\\app.new\\app.exe",
                       "C:\\app.new\\lib\\",
                       "C:\\app.new\\lib\\a.jar",
                       "C:\\app.new\\lib\\empty.txt",
                       "C:\\app.new\\lib\\native\\",
                       "C:\\app.new\\lib\\native\\x.dll",
                       "C:\\app.new\\quorvane-files.txt",
                       "C:\\app.new\\r\xC3\xA9sum\xC3\xA9.txt",
                   }));
  EXPECT_EQ(file("C:\\app.new\\lib\\a.jar"), bytes(150000));
  EXPECT_EQ(file("C:\\app.new\\lib\\empty.txt"), "");
  EXPECT_EQ(file("C:\\app.new\\lib\\native\\x.dll"), "dll");
  EXPECT_EQ(file(kList),
            "app.exe\nlib/\nlib/a.jar\nlib/empty.txt\nlib/native/\nlib/native/x.dll\nquorvane-files.txt\n"
            "r\xC3\xA9sum\xC3\xA9.txt\n");
}

TEST_F(PackageUnzip, APackageOfTheTopFolderAloneListsNothing) {
  ASSERT_EQ(unpack(zipOf({{"app/", ""}})), UNPACK_OK);
  EXPECT_EQ(file(kList), "");
}

struct RefusedCase {
  const char* what;
  std::function<std::string()> zip;
  UnpackResult expected;
};

TEST_F(PackageUnzip, RefusesWhatTheToolDoesNotWrite) {
  const std::string good = zipOf(kGood);
  const std::string longName = "app/" + std::string(kPathSize, 'n');
  const RefusedCase cases[] = {
      {"deflated (method 8) in both headers",
       [&] {
         std::string z = good;
         // Changed in both headers alike, at 10 in the central and 8 in the local one, so that the
         // method is the only fault and not a difference between the two.
         set16(z, centralAt(z, 1) + 10, 8);
         set16(z, localAt(z, 1) + 8, 8);
         return z;
       },
       UNPACK_NOT_A_PACKAGE},
      {"a data byte that the CRC does not cover",
       [&] {
         std::string z = good;
         // Past the 30 byte header and the 13 letters of "app/lib/a.jar", byte 70000 of 150000 has
         // one bit turned while the headers keep the old CRC.
         z[localAt(z, 3) + 30 + 13 + 70000] ^= 1;
         return z;
       },
       UNPACK_NOT_A_PACKAGE},
      {"the local header's name differs",
       [&] {
         std::string z = good;
         z[localAt(z, 1) + 30 + 4] = 'b';
         return z;
       },
       UNPACK_NOT_A_PACKAGE},
      {"the local header's size differs",
       [&] {
         std::string z = good;
         set32(z, localAt(z, 6) + 22, 2);
         return z;
       },
       UNPACK_NOT_A_PACKAGE},
      {"a data descriptor flag in both headers",
       [&] {
         std::string z = good;
         // 0x0800 marks UTF-8 names, as the tool sets it; the added 0x0008 says that sizes and CRC
         // follow the data.
         set16(z, centralAt(z, 1) + 8, 0x0808);
         set16(z, localAt(z, 1) + 6, 0x0808);
         return z;
       },
       UNPACK_NOT_A_PACKAGE},
      {"names out of order",
       [] {
         return zipOf({{"app/", ""}, {"app/b", "b"}, {"app/a", "a"}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a name twice",
       [] {
         return zipOf({{"app/", ""}, {"app/a", "a"}, {"app/a", "a"}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a name twice in two cases",
       [] {
         // 'A' sorts before 'a', so the order of the names is fine; the two would be one file on
         // Windows, where names ignore case.
         return zipOf({{"app/", ""}, {"app/A.txt", "a"}, {"app/a.txt", "a"}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a second top folder",
       [] {
         return zipOf({{"app/", ""}, {"app/a", "a"}, {"other/", ""}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a file at the top",
       [] {
         return zipOf({{"app", "x"}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a top folder of two parts",
       [] {
         return zipOf({{"app/sub/", ""}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"the top folder not first",
       [] {
         return zipOf({{"app/a", "a"}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"..",
       [] {
         return zipOf({{"app/", ""}, {"app/../", ""}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a device name",
       [] {
         return zipOf({{"app/", ""}, {"app/nul.txt", "x"}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a backslash",
       [] {
         return zipOf({{"app/", ""}, {"app/a\\..\\..\\x", "x"}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a name longer than a path",
       [&] {
         return zipOf({{"app/", ""}, {longName, "x"}});
       },
       UNPACK_TOO_LONG},
      {"a name whose path below the folder does not fit",
       [] {
         // The name of kPathSize - 4 characters would fit by itself, but the target folder and its
         // separator take 11 in place of the 4 of "app/": 11 + kPathSize - 8 is 3 over.
         return zipOf({{"app/", ""}, {"app/" + std::string(kPathSize - 8, 'n'), "x"}});
       },
       UNPACK_TOO_LONG},
      {"a file whose folder is not an entry",
       [] {
         return zipOf({{"app/", ""}, {"app/lib/a.jar", "a"}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a folder whose folder is not an entry",
       [] {
         return zipOf({{"app/", ""}, {"app/lib/native/", ""}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"a folder entry with data",
       [] {
         return zipOf({{"app/", ""}, {"app/lib/", "x"}});
       },
       UNPACK_NOT_A_PACKAGE},
      {"cut short", [&] { return good.substr(0, good.size() - 1); }, UNPACK_NOT_A_PACKAGE},
      {"cut in the middle", [&] { return good.substr(0, good.size() / 2); }, UNPACK_NOT_A_PACKAGE},
      {"empty", [] { return std::string(); }, UNPACK_NOT_A_PACKAGE},
      {"bytes after the end record", [&] { return good + "x"; }, UNPACK_NOT_A_PACKAGE},
      {"no entries", [] { return zipOf({}); }, UNPACK_NOT_A_PACKAGE},
      {"a file's data running into the central directory",
       [] {
         std::string z = zipOf({{"app/", ""}, {"app/a", "a"}});
         // The size of 40 goes past app/a's single byte into the 101 bytes of the directory, still
         // inside the zip, so a check against the zip's end alone would not notice.
         set32(z, centralAt(z, 1) + 20, 40), set32(z, centralAt(z, 1) + 24, 40);
         set32(z, localAt(z, 1) + 18, 40), set32(z, localAt(z, 1) + 22, 40);
         return z;
       },
       UNPACK_NOT_A_PACKAGE},
      {"bytes between two entries",
       [] {
         std::string z = zipOf({{"app/", ""}, {"app/a", "a"}});
         size_t local = localAt(z, 1), central = centralAt(z, 1);
         z.insert(local, "x");
         // The offsets past it moved, as a zip tool would move them.
         set32(z, central + 1 + 42, static_cast<unsigned>(local + 1));
         set32(z, z.size() - 6, get32(z, z.size() - 6) + 1);
         return z;
       },
       UNPACK_NOT_A_PACKAGE},
      {"an entry inside another's data",
       [] {
         // app/a's data is app/b's local header and data: the central
         // directory points there, the real ones after it are left over.
         const ZipEntry b = {"app/b", "b"};
         std::string z = zipOf({{"app/", ""}, {"app/a", header(b, 0, false) + b.data}, b});
         // The first 30 + 5 bytes of app/a's entry are its header and name, so the new offset is
         // the start of its data, where a whole entry for app/b lies.
         set32(z, centralAt(z, 2) + 42, static_cast<unsigned>(localAt(z, 1) + 30 + 5));
         return z;
       },
       UNPACK_NOT_A_PACKAGE},
      {"an extra field in both headers",
       [] {
         std::string z = zipOf({{"app/", ""}});
         // Only the lengths say that there is an extra field, at 28 in the local header, which
         // begins the zip, and at 30 in the central one; no byte is added.
         set16(z, 28, 1), set16(z, centralAt(z, 0) + 30, 1);
         return z;
       },
       UNPACK_NOT_A_PACKAGE},
      {"invalid UTF-8",
       [] {
         return zipOf({{"app/", ""}, {"app/\xC0\xAF", "x"}});
       },
       UNPACK_NOT_A_PACKAGE},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture ran SetUp once; running it again here keeps one case's files from reaching the
    // next.
    SetUp();
    EXPECT_EQ(unpack(c.zip()), c.expected);
    EXPECT_TRUE(fakefolder::openFiles().empty());
    EXPECT_TRUE(fakefolder::problems().empty());
    for (const std::string& made : fakefolder::made()) {
      // Whatever a refused zip names, only the list and paths below the target folder may have
      // been made.
      EXPECT_TRUE(made == kList || made.rfind(std::string(kInto) + "\\", 0) == 0) << made;
    }
  }
}

TEST_F(PackageUnzip, APackageThatCannotBeReadIsNotOne) {
  EXPECT_EQ(unpackPackage(fakefolder::system(), "C:\\state\\gone.zip", kInto, kList), UNPACK_NOT_A_PACKAGE);
  EXPECT_EQ(file(kList), "");
}

TEST_F(PackageUnzip, AFullDiskMidFileIsAWriteFailure) {
  // The limit counts the bytes of all files together, so a.jar with its 150000 gets what the list
  // and app.exe left.
  fakefolder::failWritesAfter(100000);
  EXPECT_EQ(unpack(zipOf(kGood)), UNPACK_WRITE_FAILED);
  // The list's lines and app.exe were written before a.jar.
  EXPECT_EQ(file("C:\\app.new\\lib\\a.jar").size(), 100000 - file("C:\\app.new\\app.exe").size() - file(kList).size());
}

TEST_F(PackageUnzip, AListThatCannotBeWrittenIsAWriteFailure) {
  fakefolder::addFile(kList, "");
  EXPECT_EQ(unpack(zipOf(kGood)), UNPACK_WRITE_FAILED);
  // The list has to fail before any file is unpacked.
  EXPECT_EQ(file("C:\\app.new\\app.exe"), "<none>");
}

// Device names are refused in any case and before any extension, but only whole: "nul .txt" fails
// while "nul_", "COM10" and "CONFIG" pass. The UTF-8 rows cover cut sequences, overlong forms, a
// surrogate and a value above U+10FFFF.
TEST(ValidInstalledName, AcceptsNamesBelowTheTopAndRefusesTheRest) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"a", true},
      {"a/", true},
      {"lib/a.jar", true},
      {"lib/native/", true},
      {"a b/c.d", true},
      {".hidden", true},
      {"a..b", true},
      {"r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"CONFIG", true},
      {"COM10", true},
      {"LPT", true},
      {"nul_", true},
      {"aux-x.txt", true},
      {std::string(kPathSize - 1, 'n'), true},
      {std::string(kPathSize, 'n'), false},
      {"", false},
      {"/a", false},
      {"a//b", false},
      {"a/b//", false},
      {".", false},
      {"..", false},
      {"a/./b", false},
      {"a/../b", false},
      {"../", false},
      {"a\\b", false},
      {"c:x", false},
      {"a:stream", false},
      {"a\x01", false},
      {"a\x1F", false},
      {std::string("a\0b", 3), false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"a./b", false},
      {"a /b", false},
      {"a.", false},
      {"a ", false},
      {"CON", false},
      {"con", false},
      {"Con.txt", false},
      {"lib/aux/", false},
      {"nul .txt", false},
      {"prn.tar.gz", false},
      {"COM1", false},
      {"lpt9.log", false},
      {"com0", false},
      {"COM\xC2\xB9", false},
      {"lpt\xC2\xB3.txt", false},
      {"CONIN$", false},
      {"conout$.x", false},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xFF", false},
      {"a\x80", false},
  };
  for (const auto& c : cases) {
    // The length goes in beside the pointer, so the null inside "a\0b" counts as a character and
    // does not end the name.
    EXPECT_EQ(validInstalledName(c.name.data(), c.name.size()), c.valid) << c.name;
  }
}

}  // namespace
