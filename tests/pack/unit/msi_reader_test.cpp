// The MSI reader (compound file, string pool, tables, Property table), the
// summary's package code, and --inspect's text for an MSI: on an MSI the
// tool's WiX source gave, and on databases made from bytes, whole and broken.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "installer/compound_file.h"
#include "installer/msi_inspector.h"
#include "installer/msi_reader.h"
#include "installer/msi_summary.h"
#include "msi_builder.h"

namespace qpack {
namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

// Keeps the rows in the order the reader gives them, so comparing two Properties checks the order
// as well as the values.
Properties propertiesOf(const Bytes& msi) {
  Properties out;
  for (const MsiProperty& p : readMsiProperties(ByteSource(msi))) out.emplace_back(p.name, p.value);
  return out;
}

// Gives the message of the FormatError that read throws, or an empty text when it returns
// normally. No expected message is found in an empty text, so a file that is wrongly accepted
// fails its test. An exception of another type is not caught here and fails the test too.
std::string refusal(const std::function<void()>& read) {
  try {
    read();
    return "";
  } catch (const FormatError& e) {
    return e.what();
  }
}

// In the order of the table's rows, since the comparison is of vectors.
const Properties kToolProperties = {
    {"ALLUSERS", "1"},
    {"ARPPRODUCTICON", "ApplicationIcon.exe"},
    {"ARPNOMODIFY", "1"},
    {"ARPHELPLINK", "https://example.com/help"},
    {"Manufacturer", "Quorvane"},
    {"ProductLanguage", "1033"},
    {"ProductCode", "{2846930B-10F1-554F-82D9-6BF15779D3B2}"},
    {"ProductName", "Fuzz Seed"},
    {"ProductVersion", "1.2.3"},
    {"UpgradeCode", "{6F0B7E1C-2C4D-4E8A-9B1F-3A5C7D9E0F12}"},
    {"SecureCustomProperties", "WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED"},
};

// The MSI that wixl built from the tool's WiX source (with the fuzz build's
// 1 KB stand-in launcher): the fuzz target's seed. msiinfo export gives the
// same rows.
TEST(MsiReader, ReadsThePropertiesOfAnMsiWixlBuilt) {
  const std::string path = QVN_PACK_SOURCE_DIR "/tests/fuzz/corpus/fuzz_pack_msi/tool-built.msi";
  // The source covers the whole file, from offset 0 for its full size; the path is given a second
  // time as the name of the source.
  ByteSource msi = ByteSource::fileRange(path, 0, std::filesystem::file_size(path), path);
  Properties got;
  for (const MsiProperty& p : readMsiProperties(msi)) got.emplace_back(p.name, p.value);
  EXPECT_EQ(got, kToolProperties);
  EXPECT_EQ(msiPackageCode(msi), "{DFA1DAC1-A79D-43FD-B964-F83838AA6AEB}");
}

TEST(MsiReader, EachValueIsOneValueWhateverItHolds) {
  struct Case {
    const char* name;
    test::MsiContents contents;
    Properties expected;
  };
  // 70000 is over the 65535 that a pool entry's 16-bit length can hold, so msiDatabase writes an
  // entry of length 0 and then the size in 32 bits. AFTER shows that the strings behind it keep
  // their right indexes and offsets.
  const std::string big(70000, 'x');     // a long string: two entries of the pool
  const std::string manyRows(300, 'r');  // with the rows below, a table past the mini stream
  Properties rows;
  // Two columns of 2-byte indexes make 1200 * 4 = 4800 bytes, over the 4096 at which compoundFile
  // moves a stream from the mini stream to sectors of its own. The value "v" is one string of the
  // pool that the rows share.
  for (int i = 0; i < 1200; ++i) rows.emplace_back("P" + std::to_string(i), "v");
  // Where a case gives no code page it is 1252, with two-byte string indexes. In the Windows-1252
  // case byte EB becomes U+00EB and byte 80 the euro sign U+20AC, three bytes in UTF-8. Code page
  // 932 passes here because its text is ASCII; the same code page with a byte above 7F is among
  // the refusals of the next test.
  const Case cases[] = {
      {"line breaks and tabs stay in their value",
       {{{"ProductName", "line1\nALLUSERS\t1\r\n"}, {"Manufacturer", "V"}}},
       {{"ProductName", "line1\nALLUSERS\t1\r\n"}, {"Manufacturer", "V"}}},
      {"Windows-1252 bytes become UTF-8",
       {{{"Manufacturer", "Zo\xEB \x80"}}},
       {{"Manufacturer", "Zo\xC3\xAB \xE2\x82\xAC"}}},
      {"the neutral code page reads as Windows-1252", {{{"A", "\xEB"}}, 0}, {{"A", "\xC3\xAB"}}},
      {"UTF-8", {{{"A", "\xC3\xAB"}}, 65001}, {{"A", "\xC3\xAB"}}},
      {"another code page, ASCII only", {{{"A", "plain"}}, 932}, {{"A", "plain"}}},
      {"a string of 64 KB and more, and the ones after it",
       {{{"BIG", big}, {"AFTER", "after"}}},
       {{"BIG", big}, {"AFTER", "after"}}},
      {"three-byte string indexes", {{{"A", "1"}, {"B", "2"}}, 1252, true}, {{"A", "1"}, {"B", "2"}}},
      {"a Property table in sectors of its own", {rows}, rows},
      {"an empty value", {{{"A", ""}}}, {{"A", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(propertiesOf(test::msiDatabase(c.contents).layout.file), c.expected) << c.name;
  }
}

// Each fault is a FormatError that names it; none is read past, none loops.
TEST(MsiReader, BrokenFilesAreRefusedWithTheirFault) {
  using test::BuiltMsi;
  // Its strings more than one mini sector long.
  const test::MsiContents contents{
      {{"ProductName", "App"}, {"ALLUSERS", "1"}, {"ARPHELPLINK", "https://example.com/" + std::string(80, 'h')}}};
  // Its streams are all under 4096 bytes and so share one mini stream. Eight strings give a pool
  // of 4 + 8 * 4 = 36 bytes and 147 bytes of string data; with each stream padded to 64 bytes the
  // mini stream is 576 bytes long.
  const test::CompoundLayout good = test::msiDatabase(contents).layout;
  Properties rows;
  for (int i = 0; i < 1200; ++i) rows.emplace_back("P" + std::to_string(i), "v");
  const test::CompoundLayout big = test::msiDatabase({rows}).layout;  // its Property table in regular sectors
  // The offsets added to an entry's place are those of a directory entry's fields: 0x48 the right
  // sibling, 0x74 the first sector, 0x78 the size.
  auto entry = [](const test::CompoundLayout& l, std::size_t stream) { return l.entryAt[stream]; };
  // Takes the layout by value and breaks that copy, so good and big stay whole for the cases after
  // it. The change gets the layout as well, to find the place it breaks.
  auto changed = [](test::CompoundLayout l, const std::function<void(Bytes&, const test::CompoundLayout&)>& change) {
    change(l.file, l);
    return l.file;
  };
  // The member refusal is a part of the message expected, to be found in what the function refusal
  // returns.
  struct Case {
    const char* name;
    Bytes file;
    const char* refusal;
  };
  // The changes at fixed offsets break the header: 0x1E and 0x20 hold the sector sizes as powers
  // of two, 0x30 the directory's first sector and 0x4C the first FAT sector. The others break a
  // directory entry, a chain or a stream's content. A size of 4000 is still under 4096, so it is
  // checked against the mini stream's 576 bytes. The cut at 2048 bytes keeps the header and
  // sectors 0 to 2, while the directory starts in sector 3 and the FAT lies in sector 5.
  const Case cases[] = {
      {"no compound file", Bytes(600, 'x'), "is no compound file (no MSI)"},
      {"shorter than a header", Bytes(100, 0), "shorter than the header"},
      {"a sector size of 2^16", changed(good, [](Bytes& f, auto&) { set16(f, 0x1E, 16); }), "unknown sector size"},
      {"a mini sector size of 2^40", changed(good, [](Bytes& f, auto&) { set16(f, 0x20, 40); }), "mini sector size"},
      {"a stream of 4 GB",
       changed(good, [&](Bytes& f, auto& l) { set32(f, entry(l, BuiltMsi::kProperty) + 0x78, 0xFFFFFFF0u); }),
       "its Property table claims 4294967280 bytes, more than the file holds"},
      {"a small stream larger than the mini stream",
       changed(good, [&](Bytes& f, auto& l) { set32(f, entry(l, BuiltMsi::kProperty) + 0x78, 4000); }),
       "more than the mini stream holds"},
      {"a stream that starts past the end",
       changed(big, [&](Bytes& f, auto& l) { set32(f, entry(l, BuiltMsi::kProperty) + 0x74, 0x00FFFFFFu); }),
       "its Property table runs to sector 16777215, past the end of the file"},
      {"a chain of sectors in a loop",
       changed(big,
               [&](Bytes& f, auto& l) {
                 // The table starts in sector 20, after ten sectors each for the pool and the
                 // string data. FAT entry 21 is set back to 20, so the chain runs 20, 21, 20 and
                 // never reaches its end mark.
                 std::uint32_t first = l.start[BuiltMsi::kProperty];
                 set32(f, l.fatAt + 4 * (first + 1), first);
               }),
       "its Property table: its chain of sectors runs in a loop"},
      {"a chain of mini sectors in a loop",
       changed(good,
               [&](Bytes& f, auto& l) {
                 // The pool takes mini sector 0 and the 147 bytes of string data mini sectors 1 to
                 // 3. Entry 1 now names itself instead of 2.
                 std::uint32_t first = l.start[BuiltMsi::kData];
                 set32(f, l.miniFatAt + 4 * first, first);
               }),
       "its chain of mini sectors runs in a loop"},
      {"a directory in a loop", changed(good, [&](Bytes& f, auto& l) { set32(f, entry(l, 2) + 0x48, 2); }),
       "its directory runs in a loop"},
      {"a directory that links past its end",
       changed(good, [&](Bytes& f, auto& l) { set32(f, entry(l, 2) + 0x48, 1000); }),
       "links to entry 1000, past its end"},
      {"a directory that starts past the end", changed(good, [](Bytes& f, auto&) { set32(f, 0x30, 0x7FFFFFFFu); }),
       "its directory runs to sector 2147483647, past the end of the file"},
      {"a FAT past the end", changed(good, [](Bytes& f, auto&) { set32(f, 0x4C, 0x10000u); }),
       "its FAT lies in sector 65536, past the end of the file"},
      {"two streams of one name",
       changed(good,
               [&](Bytes& f, auto& l) {
                 // 0x42 bytes are the 64 of the name and the 2 of its length. The type, the
                 // sibling links and the start of the _Columns entry stay, so the directory can
                 // still be walked and the name is its one fault.
                 std::copy_n(f.begin() + static_cast<std::ptrdiff_t>(entry(l, BuiltMsi::kTables)), 0x42,
                             f.begin() + static_cast<std::ptrdiff_t>(entry(l, BuiltMsi::kColumns)));
               }),
       "holds two streams named _Tables"},
      {"no string pool", changed(good, [&](Bytes& f, auto& l) { f[entry(l, BuiltMsi::kPool) + 2] ^= 1; }),
       "has no string pool"},
      {"a cut file", Bytes(good.file.begin(), good.file.begin() + 2048), "past the end of the file"},
      {"a property named twice", test::msiDatabase({{{"ALLUSERS", "1"}, {"ALLUSERS", ""}}}).layout.file,
       "its Property table holds ALLUSERS twice"},
      {"no Property table", test::msiDatabase({{{"A", "1"}}, 1252, false, {"Other"}}).layout.file,
       "has no Property table"},
      {"a text in another code page", test::msiDatabase({{{"A", "\xEB"}}, 932}).layout.file,
       "its texts are in code page 932, which this tool does not read"},
      {"no UTF-8 in a UTF-8 database", test::msiDatabase({{{"A", "\xEB"}}, 65001}).layout.file, "is no UTF-8"},
      {"a Property table cut within a row",
       changed(good, [&](Bytes& f, auto& l) { set32(f, entry(l, BuiltMsi::kProperty) + 0x78, 7); }),
       "its Property table's size is no multiple of its rows' size"},
      {"a string index past the pool",
       changed(good, [&](Bytes& f, auto& l) { set16(f, l.dataAt[BuiltMsi::kProperty], 999); }),
       "a table names string 999, and its pool holds"},
      {"a pool of more bytes than its strings",
       changed(good, [&](Bytes& f, auto& l) { set16(f, l.dataAt[BuiltMsi::kPool] + 4, 0xFFFF); }),
       "its string pool names more bytes than its strings (_StringData) hold"},
      {"a long string's entry cut off",
       changed(good,
               [&](Bytes& f, auto& l) {
                 // The pool's size comes from its directory entry, as the layout holds only where
                 // the stream starts. Here it is 36, which puts the last entry at byte 32.
                 std::size_t poolSize = ByteView(f, "pool").u32(entry(l, BuiltMsi::kPool) + 0x78);
                 std::size_t last = l.dataAt[BuiltMsi::kPool] + poolSize - 4;  // the pool's last entry
                 // A length of 0 with a reference count that is not 0 marks a long string, whose
                 // size is in the next four bytes. This is the pool's last entry, so those bytes
                 // would lie past its end.
                 set16(f, last, 0);
                 set16(f, last + 2, 1);
               }),
       "ends within a long string's entry"},
  };
  for (const Case& c : cases) {
    // The source is made inside the lambda, so a fault found while opening the file would be
    // caught as well.
    std::string why = refusal([&] { readMsiProperties(ByteSource(c.file)); });
    EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
  }
}

// The summary's package code: read, stamped in place (in the file's own
// bytes, wherever the stream's sectors lie), and refused when its stream is
// no summary or larger than one can be, without reading that stream.
TEST(MsiSummary, PackageCodeIsReadAndStampedInItsStream) {
  using test::BuiltMsi;
  // Enough rows to put the Property table in regular sectors while the small summary stays in the
  // mini stream, so the stamp has to find its place through the mini stream's sectors.
  Properties rows;
  for (int i = 0; i < 1200; ++i) rows.emplace_back("P" + std::to_string(i), "v");
  const test::CompoundLayout msi = test::msiDatabase({rows}).layout;
  EXPECT_EQ(msiPackageCode(ByteSource(msi.file)), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  ByteSource stamped = stampedMsi(ByteSource(msi.file), "6F0B7E1C-2C4D-4E8A-9B1F-3A5C7D9E0F12", 0);
  std::string code = msiPackageCode(stamped);
  // 32 hexadecimal digits, 4 hyphens and 2 braces: as long as the code it replaces, which is what
  // lets it be written in place.
  EXPECT_EQ(code.size(), 38u);
  EXPECT_NE(code, "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // The tables read as before, so the stamp has changed nothing that they depend on.
  EXPECT_EQ(propertiesOf(stamped.readAll(stamped.size())), rows);

  // Points the summary's directory entry at another start and size in a copy of the file. The name
  // stays, so the reader still finds the stream and meets the fault when it checks the size or the
  // content.
  auto withSummaryEntry = [&](std::uint32_t start, std::uint32_t size) {
    Bytes file = msi.file;
    set32(file, msi.entryAt[BuiltMsi::kSummary] + 0x74, start);
    set32(file, msi.entryAt[BuiltMsi::kSummary] + 0x78, size);
    return file;
  };
  // The Property table is a stream that really exists, 4800 bytes in regular sectors. Its place
  // lets a case fail because the content is no summary, and not because a sector is out of range.
  const std::size_t propertyEntry = msi.entryAt[BuiltMsi::kProperty];
  const ByteView view(msi.file, "msi");
  struct Case {
    const char* name;
    Bytes file;
    const char* refusal;
  };
  // The 70000 bytes are really in their file, so that case passes the check against the file's
  // size and is refused by the limit of 65536 alone. The claim of 4 GB is refused by the file's
  // size.
  const Case cases[] = {
      {"the summary's entry on another stream",
       withSummaryEntry(view.u32(propertyEntry + 0x74), view.u32(propertyEntry + 0x78)), "its summary"},
      {"a summary of 4 GB", withSummaryEntry(view.u32(propertyEntry + 0x74), 0xFFFFFFF0u),
       "its summary stream claims 4294967280 bytes, more than the file holds"},
      {"a summary larger than one can be", test::compoundFile({{u"\x05SummaryInformation", Bytes(70000, 0)}}).file,
       "its summary stream is 70000 bytes, more than 65536 such a stream may hold"},
      {"no summary", test::compoundFile({{u"\x05Other", Bytes(100, 0)}}).file, "has no summary stream"},
  };
  for (const Case& c : cases) {
    std::string why = refusal([&] { msiPackageCode(ByteSource(c.file)); });
    EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
  }
}

// The platform the summary's template names: an x64 package's is "x64",
// a 32-bit one's "Intel"; a template longer than its stream is refused.
TEST(MsiSummary, ThePlatformIsTheTemplatesFirstPart) {
  const std::string code = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  // Reads the package code as well, since the template is stored behind it in the same section:
  // adding a template must not disturb the code. A size of 0 makes summaryStream store the true
  // length, the text and its NUL.
  auto platformOf = [&](const std::string& text, std::uint32_t size) {
    Bytes file = test::compoundFile({{u"\x05SummaryInformation", test::summaryStream(code, text, size)}}).file;
    EXPECT_EQ(msiPackageCode(ByteSource(file)), code) << text;
    return msiPlatform(ByteSource(file));
  };
  EXPECT_EQ(platformOf("x64;1033", 0), "x64");
  EXPECT_EQ(platformOf("Intel;1033", 0), "Intel");
  EXPECT_EQ(platformOf("x64", 0), "x64") << "no languages";
  EXPECT_EQ(platformOf("", 0), "") << "no template";
  // The template claims nearly 2 GB in a stream of a few hundred bytes at most. Either of the two
  // reads in platformOf may throw; the message has to name the summary.
  std::string why = refusal([&] { platformOf("x64;1033", 0x7FFFFFF0u); });
  EXPECT_NE(why.find("its summary"), std::string::npos) << why;
}

// What --inspect prints: the [installer] settings the properties give, and
// a note for each value the configuration cannot hold as it is.
TEST(MsiInspector, WritesTheInstallerTableAndNotesWhatItCannotHold) {
  const std::string path = QVN_PACK_SOURCE_DIR "/tests/fuzz/corpus/fuzz_pack_msi/tool-built.msi";
  // The second argument is the name to show: it is what the first line of the TOML and the notes
  // call the file.
  MsiInspection tool = inspectMsi(ByteSource::fileRange(path, 0, std::filesystem::file_size(path), path), "tool.msi");
  // ALLUSERS = 1 gives the scope "machine", and the upgrade code loses its braces. Properties
  // without a setting here, such as ARPNOMODIFY, leave no line.
  EXPECT_EQ(tool.toml,
            "# tool.msi: a Windows Installer package\n[installer]\nname = \"Fuzz Seed\"\nvendor = \"Quorvane\"\n"
            "version = \"1.2.3\"\nupgrade_code = \"6F0B7E1C-2C4D-4E8A-9B1F-3A5C7D9E0F12\"\nscope = \"machine\"\n"
            "help_link = \"https://example.com/help\"\n");
  EXPECT_EQ(tool.notes, std::vector<std::string>{
                            "note: product code {2846930B-10F1-554F-82D9-6BF15779D3B2}, package code "
                            "{DFA1DAC1-A79D-43FD-B964-F83838AA6AEB}; the files it installs and their sources are not "
                            "written back (the WiX source of --kind wxs holds them)"});

  // The product name holds what would be an ALLUSERS row in a tab-separated listing of the table.
  // No such property exists, so the scope below must be "user"; "machine" would mean that the
  // value had been split into rows.
  const Properties crafted = {{"ProductName", "App\nALLUSERS\t1"},
                              {"Manufacturer", "V\x01"},
                              {"UpgradeCode", "6F0B7E1C-2C4D-4E8A-9B1F-3A5C7D9E0F12"},
                              {"ProductCode", "{X}\nforged"}};
  // The file's name holds a line break too. Written raw, it would end the TOML comment, and the
  // rest of the name would be read as a setting.
  MsiInspection inspected = inspectMsi(ByteSource(test::msiDatabase({crafted}).layout.file), "bad\n.msi");
  EXPECT_EQ(inspected.toml,
            "# bad\\x0A.msi: a Windows Installer package\n[installer]\nname = \"App\\nALLUSERS\\t1\"\n"
            "vendor = \"V\\u0001\"\nupgrade_code = \"6F0B7E1C-2C4D-4E8A-9B1F-3A5C7D9E0F12\"\nscope = \"user\"\n");
  // Two notes for values that the configuration cannot hold and one for the codes. It is an
  // assertion because the lines below index the notes.
  ASSERT_EQ(inspected.notes.size(), 3u);
  EXPECT_EQ(inspected.notes[0],
            "note: bad\\x0A.msi: its property ProductName holds a line break (U+000A), which "
            "installer.name cannot hold: written as an escape, and the configuration refuses it "
            "until it is taken out");
  EXPECT_NE(inspected.notes[1].find("its property Manufacturer holds a control character (U+0001), which "
                                    "installer.vendor cannot hold"),
            std::string::npos);
  // rfind from position 0 can match only at the start, so this tests how the note begins. The line
  // break in the product code is escaped, which keeps the note on one line.
  EXPECT_EQ(inspected.notes[2].rfind("note: product code {X}\\x0Aforged, package code {01234567-", 0), 0u);
}

}  // namespace
}  // namespace qpack
