// What the tool reads in a jar (its manifest, its classes' versions, one
// entry's data within a limit), what the reader makes of it, and a jar read
// as a configuration of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "archive/jar_contents.h"
#include "configuration/config_reader.h"
#include "configuration/starter_configuration.h"
#include "test_support.h"

namespace qpack {
namespace {

using test::classFile;
using test::jarOf;
using test::text;

TEST(JarContents, TheManifestsMainSectionIsReadInEveryLineEnding) {
  struct Case {
    const char* manifest;
    // The whole map is compared, so an attribute read in excess fails as well as a missing one.
    // The keys expected are in lower case, the values unchanged.
    std::map<std::string, std::string> attributes;
  };
  // In the continuation case only the first blank of a line is dropped: the second one of "
  // lib/b.ja" stays and parts the two jars, and " r" joins on without a blank to complete
  // "lib/b.jar". A last line without a line ending still counts, and a line without a colon is
  // passed over.
  const Case cases[] = {
      {"Manifest-Version: 1.0\r\nMain-Class: a.B\r\n\r\n", {{"manifest-version", "1.0"}, {"main-class", "a.B"}}},
      {"Main-Class: a.B\nClass-Path: lib/x.jar\n", {{"main-class", "a.B"}, {"class-path", "lib/x.jar"}}},
      {"Main-Class: a.B\rX: y", {{"main-class", "a.B"}, {"x", "y"}}},
      // A continuation line begins with one blank, which is dropped.
      {"Class-Path: lib/a.jar\r\n  lib/b.ja\r\n r\r\n", {{"class-path", "lib/a.jar lib/b.jar"}}},
      // The main section ends at the first blank line; names are case-insensitive.
      {"MAIN-CLASS: a.B\n\nName: x/\nMain-Class: other.C\n", {{"main-class", "a.B"}}},
      {"garbage line\nMain-Class: a.B\n", {{"main-class", "a.B"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(manifestMainSection(c.manifest), c.attributes) << c.manifest;
}

TEST(JarContents, ClassFileVersionsAreTheLaunchersVersions) {
  // From 45 to 52 the version is "1." and the major less 44, so 52 gives "1.8"; from 53 on it is
  // the difference alone, so 61 gives "17". 44 has no version and gives an empty string.
  const std::pair<int, const char*> cases[] = {{44, ""},    {45, "1.1"}, {46, "1.2"}, {50, "1.6"},
                                               {52, "1.8"}, {53, "9"},   {61, "17"},  {65, "21"}};
  for (const auto& [major, version] : cases) EXPECT_EQ(javaVersionOfClassMajor(major), version) << major;
}

TEST(JarContents, TheNewestClassEveryRuntimeLoadsDecides) {
  // Each class's version is in its data, so it must be found both in stored and in deflated
  // entries.
  for (bool deflated : {false, true}) {
    // Three entries count, with majors 55, 61 and 52, so 61 decides. data.bin has a class file's
    // bytes with the higher major 99 but no class file's name, and so shows that the name is
    // needed as well as the content.
    Bytes jar = jarOf({{"META-INF/MANIFEST.MF", text("Main-Class: app.Main\r\nClass-Path: a.jar  b.jar\r\n\r\n")},
                       {"app/Main.class", classFile(55)},
                       {"app/Util.class", classFile(61)},
                       {"app/Old.class", classFile(52)},
                       // Loaded on Java 21 only, and as a module only: not counted.
                       {"META-INF/versions/21/app/Util.class", classFile(65)},
                       {"module-info.class", classFile(65)},
                       // No class file, whatever its name says.
                       {"app/Fake.class", text("not a class")},
                       {"app/data.bin", classFile(99)}},
                      deflated);
    JarContents contents = readJarContents(ByteSource(jar));
    EXPECT_EQ(contents.highestClassMajor, 61) << deflated;
    EXPECT_EQ(contents.highestClassEntry, "app/Util.class");
    EXPECT_EQ(contents.classFiles, 3u);
    EXPECT_EQ(contents.attribute("main-class"), "app.Main");
    // The two blanks between the jars in the manifest must not give an empty element.
    EXPECT_EQ(contents.classPath(), (std::vector<std::string>{"a.jar", "b.jar"}));
    // A class is asked for by its dotted name, while the jar holds it as app/Main.class.
    EXPECT_TRUE(contents.holdsClass("app.Main"));
    EXPECT_FALSE(contents.holdsClass("app.Missing"));
  }
}

TEST(JarContents, AnEntryIsReadWithinItsLimitAndABrokenDirectoryIsRefused) {
  Bytes big(100000, 'a');
  Bytes jar = jarOf({{"big.txt", big}}, true);
  const ByteSource source(jar);
  std::vector<ZipEntry> entries = zipEntries(source);
  ASSERT_EQ(entries.size(), 1u);
  // Without a limit given, the default one lets all 100000 bytes through; the next call allows
  // 1000 and must throw rather than return a shortened entry.
  EXPECT_EQ(zipEntryData(source, entries[0]), big);
  EXPECT_THROW(zipEntryData(source, entries[0], 1000), FormatError) << "inflates beyond the limit";

  // The end record counts one entry more than the directory holds.
  Bytes more = jar;
  // The end record is 22 bytes long when no comment follows it, as here, so it starts that far
  // from the jar's end.
  const std::size_t end = more.size() - 22;
  // The record holds the count twice, for this disk at 8 and in total at 10. Both are changed, so
  // that they agree and only the directory itself contradicts them.
  set16(more, end + 8, 2);
  set16(more, end + 10, 2);
  // The message is checked too, which EXPECT_THROW cannot do: it must name the entry at which the
  // directory ran out.
  try {
    zipEntries(ByteSource(more));
    ADD_FAILURE() << "a directory short of its entries is read";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("ends before its entry 2 of 2"), std::string::npos) << e.what();
  }
  // A local header that is not where the directory says.
  Bytes moved = jar;
  // The first byte belongs to the signature of the first entry's local header. The central
  // directory stays as it was and still points there, so the mismatch shows when the entry's data
  // is read.
  moved[0] = 'X';
  EXPECT_THROW(zipEntryData(ByteSource(moved), zipEntries(ByteSource(moved))[0]), FormatError);
}

TEST(JarContents, AZipIsToldByItsContent) {
  EXPECT_TRUE(looksLikeZip(ByteSource(test::runnableJar())));
  Bytes stub(100, 0);
  // With 100 zero bytes in front, the first bytes say nothing of a zip; this is how an archive
  // appended to a program looks.
  Bytes appended = stub;
  putBytes(appended, test::tinyJar());
  EXPECT_TRUE(looksLikeZip(ByteSource(appended))) << "found by its end record";
  // The letters PK somewhere in a text are not enough.
  EXPECT_FALSE(looksLikeZip(ByteSource(text("[application]\nmain_class = \"PK\"\n"))));
  EXPECT_FALSE(looksLikeZip(ByteSource(Bytes())));
}

// The reader against what the appended archive holds.
ReadResult readWith(const std::string& config, const Bytes& jar) {
  // The loader knows app.jar alone and answers other names with a reason instead of data. It
  // captures the jar by value and so holds its own copy.
  FileLoader load = [jar](const std::string& name) -> LoadedFile {
    if (name == "app.jar") return {ByteSource(jar), ""};
    return {std::nullopt, "no such file"};
  };
  return readConfiguration(config, "app.toml", load, test::defaultIcon());
}

// The default manifest names the one class the jar holds, so a case that changes only the major
// brings no fault about Main-Class.
Bytes jarOfJava(int major, const char* manifest = "Main-Class: M\r\n") {
  return jarOf({{"META-INF/MANIFEST.MF", text(manifest)}, {"M.class", classFile(major)}});
}

TEST(JarContents, TheReaderTakesTheMinimumFromTheClassesAndNamesWhatDoesNotFit) {
  const std::string archive = "[archive]\nfile = \"app.jar\"\n";
  struct Case {
    std::string config;
    Bytes jar;
    const char* minVersion;  // stored, nullptr for none
    const char* paths;       // stored, nullptr for none
    std::string fault;       // the first error or warning, "" for none
  };
  // Major 61 gives the minimum "17" when none is set. A set minimum is kept, be it higher ("21")
  // or lower ("11"), though the lower one brings a warning. A maximum of "11" leaves no runtime
  // that could load the class, so the configuration is refused.
  const Case cases[] = {
      {archive, jarOfJava(61), "17", "%JAVA_HOME%;%PATH%", ""},
      {archive, jarOfJava(52), "1.8", "%JAVA_HOME%;%PATH%", ""},
      {archive + "[runtime]\nmin_version = \"21\"\npaths = [\"jre\"]\n", jarOfJava(61), "21", "jre", ""},
      {archive + "[runtime]\npaths = []\n", jarOfJava(61), "17", nullptr, ""},
      // No class file: no minimum, and so no registry.
      {archive, jarOf({{"META-INF/MANIFEST.MF", text("Main-Class: M\r\n")}, {"M.class", text("x")}}), nullptr,
       "%JAVA_HOME%;%PATH%", ""},
      {archive, jarOfJava(52, "Main-Class: N\r\n"), "1.8", "%JAVA_HOME%;%PATH%",
       "app.toml:2: archive.file: app.jar: its manifest's Main-Class N is not in it (no N.class), and its manifest "
       "names no Class-Path"},
      {archive + "[runtime]\nmin_version = \"11\"\n", jarOfJava(61), "11", "%JAVA_HOME%;%PATH%",
       "app.toml:4: runtime.min_version: \"11\" lets older runtimes start the application than its classes need: "
       "app.jar's M.class (class-file version 61) is a class of Java 17, which older runtimes refuse to load; give "
       "\"17\""},
      {archive + "[runtime]\nmax_version = \"11\"\n", jarOfJava(61), nullptr, nullptr,
       "app.toml:4: runtime.max_version: \"11\" is below the Java the archive needs: app.jar's M.class (class-file "
       "version 61) is a class of Java 17"},
      {archive, jarOfJava(52, "Manifest-Version: 1.0\r\n"), nullptr, nullptr,
       "app.toml:2: archive.file: app.jar: its manifest names no Main-Class, which java -jar needs"},
      {"[application]\nmain_class = \"other.Main\"\n" + archive, jarOfJava(52), "1.8", "%JAVA_HOME%;%PATH%",
       "app.toml:2: application.main_class: app.jar holds no other/Main.class, and there is no class path"},
      {"[application]\nmain_class = \"other.Main\"\nclass_path = '%EXEDIR%\\lib.jar'\n" + archive, jarOfJava(52), "1.8",
       "%JAVA_HOME%;%PATH%",
       "app.toml:2: application.main_class: app.jar holds no other/Main.class: the class must be in a jar of the "
       "class path"},
  };
  for (const Case& c : cases) {
    ReadResult read = readWith(c.config, c.jar);
    // Errors come before warnings, so the front is a warning only when there is no error.
    std::vector<std::string> faults = read.errors;
    faults.insert(faults.end(), read.warnings.begin(), read.warnings.end());
    if (c.fault.empty()) {
      // The streamed operands are evaluated only on failure, so front() is not called on an empty
      // vector.
      EXPECT_TRUE(faults.empty()) << c.config << faults.front();
    } else {
      ASSERT_FALSE(faults.empty()) << c.config;
      // Only the start of the message is compared; what follows the expected text is left open.
      EXPECT_EQ(faults.front().substr(0, c.fault.size()), c.fault) << c.config;
    }
    // A case with neither value expects a refusal and ends here. If a plan came back all the same,
    // the comparisons below still demand that it stores neither. The case without a class file has
    // paths and so needs a plan.
    if (!c.minVersion && !c.paths && !read.plan) continue;  // refused
    ASSERT_TRUE(read.plan) << c.config << read.errors.front();
    const std::map<int, std::string>& config = read.plan->config;
    EXPECT_EQ(config.count(CFG_MIN_RUNTIME_VERSION) ? config.at(CFG_MIN_RUNTIME_VERSION) : "<none>",
              c.minVersion ? c.minVersion : "<none>")
        << c.config;
    EXPECT_EQ(config.count(CFG_RUNTIME_PATHS) ? config.at(CFG_RUNTIME_PATHS) : "<none>", c.paths ? c.paths : "<none>")
        << c.config;
  }
}

// Gives each test a folder of its own, named after the test, for those cases that read real files
// through readConfigurationFile.
class JarFile : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::u8path(testing::TempDir()) /
              ("qvn-jar-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Files left by a run that broke off must not reach this one.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string write(const std::string& name, const Bytes& data) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // its path is returned. Binary mode keeps line ends as they are, and a file of the same name
    // is replaced.
    std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    return (folder_ / name).u8string();
  }
  std::filesystem::path folder_;
};

// One path decides: a jar given as the configuration reads as the text
// init writes for it, whatever the jar's file is called.
TEST_F(JarFile, AJarReadsAsTheConfigurationInitWritesForIt) {
  const Bytes jar = jarOf({{"META-INF/MANIFEST.MF", text("Main-Class: app.Main\r\nClass-Path: lib/a.jar\r\n")},
                           {"app/Main.class", classFile(61)}});
  // The second name ends in .toml though the content is a jar, so only the content can decide.
  // Both names give the title "editor".
  for (const char* name : {"editor-2.1.jar", "editor.toml"}) {
    const std::string path = write(name, jar);
    ReadResult fromJar = readConfigurationFile(path, test::defaultIcon());
    ASSERT_TRUE(fromJar.plan) << name << fromJar.errors.front();
    EXPECT_TRUE(fromJar.warnings.empty()) << fromJar.warnings.front();
    const std::string starter = starterConfiguration(ByteSource(jar), name, "5B0E7D52-3F8A-4C61-9A2E-7D14C0B6E935");
    // The starter was given the jar's bare name and not its path, so its text is written into the
    // folder that holds the jar.
    const std::string config = write("init.toml", text(starter));
    ReadResult fromInit = readConfigurationFile(config, test::defaultIcon());
    ASSERT_TRUE(fromInit.plan) << starter << fromInit.errors.front();
    EXPECT_EQ(fromJar.plan->config, fromInit.plan->config) << name;
    EXPECT_EQ(fromJar.plan->version->strings, fromInit.plan->version->strings);
    EXPECT_FALSE(fromInit.plan->installer) << "the [installer] table is commented out";
    const std::map<int, std::string>& c = fromJar.plan->config;
    EXPECT_EQ(c.count(CFG_MAIN_CLASS), 0u) << "java -jar reads the manifest's Main-Class";
    EXPECT_EQ(c.at(CFG_SELF_ARCHIVE), "true");
    EXPECT_EQ(c.at(CFG_MIN_RUNTIME_VERSION), "17");
    EXPECT_EQ(c.at(CFG_RUNTIME_PATHS), "%JAVA_HOME%;%PATH%");
    EXPECT_EQ(c.at(CFG_ERROR_TITLE), "editor");
    EXPECT_NE(starter.find("upgrade_code = \"5B0E7D52-3F8A-4C61-9A2E-7D14C0B6E935\""), std::string::npos);
  }
}

// --set applies over a jar as over a file: a setting it adds or replaces,
// and a fault it holds, named by its argument.
TEST_F(JarFile, SetAppliesOverAJar) {
  const std::string path =
      write("app-1.0.jar",
            jarOf({{"META-INF/MANIFEST.MF", text("Main-Class: app.Main\r\n")}, {"app/Main.class", classFile(55)}}));
  // Each argument's value is written as in the file, so strings bring their own quotes; the single
  // ones leave the backslashes of the class path as they stand.
  ReadResult read =
      readConfigurationFile(path, test::defaultIcon(), nullptr,
                            {"application.console=true", "application.main_class=\"app.Main\"",
                             "application.class_path=['%EXEDIR%\\lib\\a.jar']", "version.file_version=\"1.4.2\""});
  ASSERT_TRUE(read.plan) << read.errors.front();
  EXPECT_TRUE(read.plan->console);
  // Stored here because the argument sets it; a jar read alone leaves the main class to its
  // manifest.
  EXPECT_EQ(read.plan->config.at(CFG_MAIN_CLASS), "app.Main");
  // Still taken from the classes, as no argument sets it: major 55 less 44 is 11.
  EXPECT_EQ(read.plan->config.at(CFG_MIN_RUNTIME_VERSION), "11");
  EXPECT_EQ(read.plan->config.at(CFG_CLASS_PATH), "%EXEDIR%\\lib\\a.jar");
  ASSERT_TRUE(read.plan->version);
  const auto& strings = read.plan->version->strings;
  EXPECT_NE(std::find(strings.begin(), strings.end(), std::make_pair(std::string("FileVersion"), std::string("1.4.2"))),
            strings.end());
  ReadResult refused = readConfigurationFile(path, test::defaultIcon(), nullptr, {"jvm.max_heap=1"});
  ASSERT_EQ(refused.errors.size(), 1u);
  // rfind from position 0 finds the text only at the very start, so this checks a prefix.
  EXPECT_EQ(refused.errors[0].rfind("--set jvm.max_heap=1: jvm.max_heap: unknown setting", 0), 0u) << refused.errors[0];
}

TEST_F(JarFile, AJarThatDoesNotSayWhatToRunIsRefused) {
  // The jar has no manifest at all, which is reported like a manifest without Main-Class.
  const std::string path = write("lib.jar", jarOf({{"M.class", classFile(52)}}));
  ReadResult read = readConfigurationFile(path, test::defaultIcon());
  ASSERT_EQ(read.errors.size(), 1u);
  EXPECT_EQ(read.errors[0], path +
                                ": its manifest names no Main-Class, so the tool cannot tell which class to run; write "
                                "a configuration that names archive.file and application.main_class (docs/pack.md)");
}

// What the jar says stands in comments and messages: a line break there
// must not end the comment and make a setting of the rest.
TEST_F(JarFile, WhatTheJarSaysCannotBecomeASetting) {
  // Copied as it stands into a comment, the leading line break would end that comment and the next
  // two lines would be read as a table and its setting.
  const std::string forged = "\n[application]\nmain_class = \"Evil\"\n";
  // The entry with the forged name has the highest major, 61, so it is the one the starter names
  // as deciding the minimum. The control character in Main-Class is in the entry's name as well,
  // so the class is found.
  const Bytes jar = jarOf({{"META-INF/MANIFEST.MF", text("Main-Class: M\x0b\r\nClass-Path: a\x1b[2J.jar\r\n")},
                           {"M\x0b.class", classFile(52)},
                           {"x" + forged + ".class", classFile(61)}});
  const std::string starter = starterConfiguration(ByteSource(jar), "app.jar", "");
  EXPECT_EQ(starter.find("\nmain_class"), std::string::npos) << starter;
  // The line breaks are written out as \x0A, which keeps the whole name on one comment line.
  EXPECT_NE(starter.find("# x\\x0A[application]\\x0Amain_class"), std::string::npos) << starter;
  ReadResult read = readConfigurationFile(write("app.jar", jar), test::defaultIcon());
  ASSERT_TRUE(read.plan) << read.errors.front();
  EXPECT_EQ(read.plan->config.count(CFG_MAIN_CLASS), 0u);
  // The oddly named class still counts: 61 gives "17", where M's 52 would give "1.8".
  EXPECT_EQ(read.plan->config.at(CFG_MIN_RUNTIME_VERSION), "17");
}

TEST(JarContents, TheProductNameIsTheJarsNameWithoutItsVersion) {
  // The name is cut at the first hyphen with a digit after it, so "-2.0-all" goes as a whole while
  // "app-x1" stays. Where the cut would leave nothing, as with "-1.jar", the name is kept.
  const std::pair<const char*, const char*> cases[] = {{"editor.jar", "editor"},         {"editor-2.1.0.jar", "editor"},
                                                       {"my-app-2.0-all.jar", "my-app"}, {"x-1-2.jar", "x"},
                                                       {"my-app.jar", "my-app"},         {"-1.jar", "-1"},
                                                       {"app-x1.jar", "app-x1"},         {".jar", ".jar"}};
  for (const auto& [file, name] : cases) EXPECT_EQ(productNameOf(file), name) << file;
}

}  // namespace
}  // namespace qpack
