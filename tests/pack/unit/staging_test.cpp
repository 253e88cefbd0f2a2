// The installer kinds' files on the disk: the collector's rules for links
// and unreadable files, the zip's limits counted before staging, the
// staging folders (what an ended run left, never replacing a folder) and
// the system layer's calls under them. Real files in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "configuration/config_reader.h"
#include "image/embedded.h"
#include "installer/app_image.h"
#include "installer/zip_writer.h"
#include "output/output_files.h"
#include "output/staging_folder.h"
#include "system/file_system.h"
#include "system/process.h"
#include "system/reparse_data.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace qpack {
namespace {

// A fresh folder of the test's own, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::u8path(testing::TempDir()) /
            fs::u8path(std::string("qvn-staging-") + test->name() + "-" + std::to_string(fs_os::processId()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / fs::u8path(name).make_preferred(); }
  std::string text(const std::string& name) const { return (*this / name).u8string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A symbolic link, or false when this system makes none that it shows as
// one (wine 8: CreateSymbolicLinkW reports success and makes nothing).
bool makeLink(const std::string& target, const fs::path& link, bool folder) {
#ifdef _WIN32
  std::wstring from = link.wstring(), to = fs::u8path(target).make_preferred().wstring();
  CreateSymbolicLinkW(from.c_str(), to.c_str(),
                      (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
#else
  (void)folder;
  if (symlink(target.c_str(), link.u8string().c_str()) != 0) return false;
#endif
  return fs_os::status(link.u8string(), false).type == fs_os::FileType::Link;
}

// Sources in folder, as the reader gives them.
InstallerPlan planOf(const fs::path& folder, const std::vector<std::string>& sources) {
  InstallerPlan plan;
  plan.line = 3;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    plan.files.push_back(InstallerFile{sources[i], fs::u8path(sources[i]).filename().u8string(),
                                       static_cast<std::uint32_t>(10 + 2 * i),
                                       configurationPath(folder, sources[i]).u8string()});
  }
  return plan;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Inside a folder: a link to a file is copied as that file; a link to a
// folder, a dangling link and a loop are refused with their names, in the
// order of the names; the named source itself is read through its link.
TEST(Collector, LinksFollowOneRule) {
  Scratch d;
  write(d / "docs/a.txt", "a");
  write(d / "outside/b.txt", "bb");
  // wine makes no Windows link (CreateSymbolicLinkW does nothing there);
  // a POSIX system makes it, so there a link not made is a fault.
#ifdef _WIN32
  if (!makeLink("../outside/b.txt", d / "docs/file-link", false)) GTEST_SKIP() << "this system makes no links";
#else
  ASSERT_TRUE(makeLink("../outside/b.txt", d / "docs/file-link", false)) << "a symbolic link is not seen as one";
#endif
  ASSERT_TRUE(makeLink("../outside", d / "docs/folder-link", true));
  ASSERT_TRUE(makeLink("gone", d / "docs/dangling", false));
  ASSERT_TRUE(makeLink("loop-b", d / "docs/loop-a", false));
  ASSERT_TRUE(makeLink("loop-a", d / "docs/loop-b", false));
  ASSERT_TRUE(makeLink("outside", d / "named-link", true));
  std::vector<std::string> errors;
  AppImage image = collectAppImage(planOf(d.path(), {"docs", "named-link"}), d.text("app.toml"), false, &errors);
  const std::string at = d.text("app.toml") + ":10: installer.files[0]: ";
  EXPECT_EQ(joined(errors), at + d.text("docs/dangling") + ": is a dangling link (to gone, which does not exist)\n" +
                                at + d.text("docs/folder-link") + ": is a link to a folder; give the folder itself\n" +
                                at + d.text("docs/loop-a") + ": is a link in a loop of links; give the file itself\n" +
                                at + d.text("docs/loop-b") + ": is a link in a loop of links; give the file itself\n");
  std::vector<std::string> targets;
  for (const ImageFile& file : image.files) targets.push_back(file.target + " " + std::to_string(file.size));
  EXPECT_EQ(targets, (std::vector<std::string>{"docs/a.txt 1", "docs/file-link 2", "named-link/b.txt 2"}));
  EXPECT_EQ(image.files[1].setting, "installer.files[0]");
  EXPECT_EQ(image.files[2].line, 12u);
}

TEST(Collector, ANamedSourceThatIsADanglingLinkSaysSo) {
  Scratch d;
  // wine makes no Windows link (CreateSymbolicLinkW does nothing there);
  // a POSIX system makes it, so there a link not made is a fault.
#ifdef _WIN32
  if (!makeLink("nothing", d / "gone", false)) GTEST_SKIP() << "this system makes no links";
#else
  ASSERT_TRUE(makeLink("nothing", d / "gone", false)) << "a symbolic link is not seen as one";
#endif
  std::vector<std::string> errors;
  collectAppImage(planOf(d.path(), {"gone"}), d.text("app.toml"), false, &errors);
  EXPECT_EQ(
      joined(errors),
      d.text("app.toml") + ":10: installer.files[0]: gone: is a dangling link (to nothing, which does not exist)\n");
}

// target "." puts a folder's contents at the top of the application's
// folder; a name there that a target could not be is refused as one.
TEST(Collector, AFoldersContentsAtTheTop) {
  Scratch d;
  write(d / "dist/lib/a.jar", "a");
  write(d / "dist/README.txt", "r");
  write(d / "clash/APP.EXE", "x");
  write(d / "clash/runtime/x.txt", "x");
  write(d / "jre/bin/javaw.exe", "j");
  write(d / "one.txt", "1");
  InstallerPlan plan = planOf(d.path(), {"dist", "clash", "one.txt"});
  for (InstallerFile& file : plan.files) file.target = "";
  plan.executable = "app.exe";
  std::vector<std::string> errors;
  AppImage image = collectAppImage(plan, d.text("app.toml"), false, &errors);
  const std::string at = d.text("app.toml") + ":";
  const std::string launcherClash = at + "12: installer.files[1]: " + d.text("clash/APP.EXE") +
                                    ": is the launcher's own name (installer.executable), at the top by target \".\"\n";
  EXPECT_EQ(joined(errors), launcherClash + at +
                                "14: installer.files[2]: one.txt: is a file; target \".\" puts a folder's "
                                "contents at the top, a file needs its own name there (leave target out for the "
                                "file's)\n")
      << "clash/runtime is a folder of its own without a runtime";
  plan.runtime = InstallerFile{"jre", "runtime", 9, (d / "jre").u8string()};
  plan.files.pop_back();
  errors.clear();
  collectAppImage(plan, d.text("app.toml"), false, &errors);
  EXPECT_EQ(joined(errors), launcherClash + at + "12: installer.files[1]: " + d.text("clash/runtime") +
                                ": lies in runtime/, which holds installer.runtime, at the top by target \".\"\n");
  plan.files.pop_back();
  errors.clear();
  image = collectAppImage(plan, d.text("app.toml"), false, &errors);
  EXPECT_EQ(joined(errors), "");
  std::vector<std::string> targets;
  for (const ImageFile& file : image.files) targets.push_back(file.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"README.txt", "lib/a.jar", "runtime/bin/javaw.exe"}));
  EXPECT_EQ(image.folders, (std::vector<std::string>{"lib", "runtime", "runtime/bin"}));
}

// A file the tool cannot open is a fault of the collection (so --check
// finds it), not of the copy.
TEST(Collector, AFileItCannotOpenIsAFault) {
  Scratch d;
  write(d / "docs/locked.txt", "x");
#ifdef _WIN32
  // Held open without sharing: no other opener gets it.
  HANDLE held = CreateFileW((d / "docs/locked.txt").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  if (geteuid() == 0) GTEST_SKIP() << "root opens every file (check_files.py runs the tool as nobody for this)";
  fs::permissions(d / "docs/locked.txt", fs::perms::none);
#endif
  std::vector<std::string> errors;
  AppImage image = collectAppImage(planOf(d.path(), {"docs"}), d.text("app.toml"), false, &errors);
#ifdef _WIN32
  CloseHandle(held);
#endif
  ASSERT_EQ(errors.size(), 1u) << joined(errors);
  EXPECT_NE(errors[0].find(":10: installer.files[0]: " + d.text("docs/locked.txt") + ": cannot be read: "),
            std::string::npos)
      << errors[0];
  EXPECT_TRUE(image.files.empty());
}

// Each other launcher claims its name beside the files; the runtime must
// hold the program every launcher starts (java.exe for a console one), and
// in an x64 package be an x86-64 one.
TEST(Collector, TheRuntimeServesEveryLauncher) {
  const std::string i386(reinterpret_cast<const char*>(embedded::kLauncher), embedded::kLauncherSize);
  const std::string amd64(reinterpret_cast<const char*>(embedded::kLauncher64), embedded::kLauncher64Size);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // below the scratch folder
    bool console, x64;
    std::string fault;  // "" when none
  };
  const std::vector<Case> cases = {
      {"a console launcher beside a GUI one",
       {{"jre/bin/javaw.exe", i386}},
       true,
       false,
       ":3: installer.runtime: jre: is no Windows Java runtime: it has no bin/java.exe"},
      {"both programs", {{"jre/bin/javaw.exe", i386}, {"jre/bin/java.exe", i386}}, true, false, ""},
      {"x64 with a 32-bit runtime",
       {{"jre/bin/javaw.exe", i386}},
       false,
       true,
       ":3: installer.runtime: jre: its bin/javaw.exe is an i386 (32-bit) program; installer.architecture = \"x64\" "
       "wants an x86-64 runtime"},
      {"x64 with a runtime of text",
       {{"jre/bin/javaw.exe", "MZ not a program"}},
       false,
       true,
       "its bin/javaw.exe is no Windows program ("},
      {"x64 with an x86-64 runtime", {{"jre/bin/javaw.exe", amd64}}, false, true, ""},
      {"x64: the console launcher's program checked too",
       {{"jre/bin/javaw.exe", amd64}, {"jre/bin/java.exe", i386}},
       true,
       true,
       "its bin/java.exe is an i386"},
      {"a file where a launcher goes",
       {{"jre/bin/javaw.exe", amd64}, {"TOOL.exe", "x"}},
       false,
       false,
       ":10: installer.files[0]: 'TOOL.exe' would be written twice"},
  };
  for (const Case& c : cases) {
    Scratch d;
    for (const auto& [name, bytes] : c.files) write(d / name, bytes);
    InstallerPlan plan = planOf(d.path(), c.files.back().first == "TOOL.exe" ? std::vector<std::string>{"TOOL.exe"}
                                                                             : std::vector<std::string>{});
    plan.runtime = InstallerFile{"jre", "runtime", 3, (d / "jre").u8string()};
    plan.x64 = c.x64;
    plan.launchers.push_back(InstallerLauncher{"Tool", "Tool.exe", std::nullopt, c.console, true, false, 20});
    std::vector<std::string> errors;
    AppImage image = collectAppImage(plan, d.text("app.toml"), false, &errors);
    if (c.fault.empty()) {
      EXPECT_EQ(joined(errors), "") << c.what;
      EXPECT_EQ(image.launchers, std::vector<std::string>{"Tool.exe"}) << c.what;
    } else {
      ASSERT_EQ(errors.size(), 1u) << c.what << ": " << joined(errors);
      EXPECT_NE(errors[0].find(c.fault), std::string::npos) << c.what << ": " << errors[0];
    }
  }
}

// The limits are those of the zip writeZip lays out: a real zip's size,
// then an image whose one file makes it exactly 4 GB, and a byte more.
TEST(ZipLimits, CountedAndSummedAsTheZipIsWritten) {
  Scratch d;
  AppImage image;
  image.name = "App";
  image.executable = "App.exe";
  image.folders = {"lib"};
  write(d / "lib.jar", "jar bytes");
  image.files = {ImageFile{"lib/a.jar", d.text("lib.jar"), 9}};
  const std::string launcher = "MZ launcher";
  writeAppImage(
      image, d.text("stage"), [&](const std::string& path, std::size_t) { write(fs::u8path(path), launcher); },
      315532800);
  InputFiles none;
  OutputSet outputs(none, false);
  std::size_t zip = outputs.add(d.text("app.zip"), false);
  outputs.begin();
  const std::uint64_t written = writeZip(outputs, zip, image, d.text("stage"), 315532800);
  outputs.commit();
  constexpr std::uint64_t kEndRecord = 22;
  ASSERT_EQ(written, fs::file_size(d / "app.zip"));
  EXPECT_EQ(zipLimitFault(image, launcher.size()), "");
  image.files[0].size += kMostZipBytes - (written - kEndRecord);
  EXPECT_EQ(zipLimitFault(image, launcher.size()), "") << "exactly 4 GB before the end record";
  image.files[0].size += 1;
  EXPECT_EQ(zipLimitFault(image, launcher.size()),
            "the application's folder makes a zip of 4294967296 bytes; a zip without zip64 holds at most 4294967295 "
            "(4 GB; the tool writes no zip64: --kind image writes the folder)");
  // The top folder, the launcher, the folders and the files: 65534 entries.
  image.files.assign(kMostZipEntries - 3, ImageFile{"x", "", 0});
  EXPECT_EQ(zipLimitFault(image, 0), "");
  image.files.push_back(ImageFile{"y", "", 0});
  EXPECT_EQ(zipLimitFault(image, 0),
            "the application's folder holds 65535 files and folders; a zip without zip64 holds "
            "at most 65534 (the tool writes no zip64: --kind image writes the folder)");
}

// The folder's file list takes its name at the top only (Windows' names
// ignore case): a file or a folder there of that name is refused by the
// setting that names it, an empty folder by installer.files; below the top
// the name is the user's. The list names the image in writeZip's order.
TEST(FileList, TakesItsNameAtTheTopOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;
    std::string file;  // a target installer.files[2] names, on line 14
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"a file of another case",
       {},
       "Quorvane-Files.TXT",
       "app.toml:14: installer.files[2]: 'Quorvane-Files.TXT' is the name of the folder's list of its own files, "
       "which [update] puts at its top"},
      {"a folder with a file",
       {"quorvane-files.txt"},
       "quorvane-files.txt/a.txt",
       "app.toml:14: installer.files[2]: 'quorvane-files.txt' is the name"},
      {"an empty folder",
       {"QUORVANE-FILES.txt"},
       "",
       "app.toml: installer.files: the empty folder 'QUORVANE-FILES.txt'"},
      {"below the top", {"docs"}, "docs/quorvane-files.txt", ""},
  };
  for (const Case& c : cases) {
    AppImage image;
    image.executable = "App.exe";
    image.folders = c.folders;
    if (!c.file.empty()) image.files.push_back(ImageFile{c.file, "a.txt", 1, "installer.files[2]", 14});
    std::vector<std::string> errors;
    addFileList(image, "app.toml", &errors);
    if (!c.fault.empty()) {
      ASSERT_EQ(errors.size(), 1u) << c.what << ": " << joined(errors);
      EXPECT_NE(errors[0].find(c.fault), std::string::npos) << c.what << ": " << errors[0];
      continue;
    }
    ASSERT_EQ(joined(errors), "") << c.what;
    ASSERT_EQ(image.files.size(), 2u) << c.what;
    EXPECT_EQ(image.files[1].target, "quorvane-files.txt") << c.what;
    EXPECT_EQ(image.files[1].contents, "App.exe\ndocs/\ndocs/quorvane-files.txt\nquorvane-files.txt\n") << c.what;
    EXPECT_EQ(image.files[1].size, image.files[1].contents.size()) << c.what;
  }
}

// A stage that a run which has ended left beside the same target is
// removed; a file, a link, another machine's, a temporary file's name and
// another target's are not.
TEST(StagingFolder, RemovesWhatAnEndedRunLeftAndNothingElse) {
  Scratch d;
  const std::string host = fs_os::hostName();
  const std::string dead = "999999999";  // above every system's largest process number
  ASSERT_FALSE(fs_os::processExists(999999999));
  write(d / ("out.zip.qvn-partial-" + dead + "-" + host) / "files/a.txt", "left");
  write(d / ("out.zip.qvn-partial-" + dead + "-other-machine") / "a.txt", "another machine's");
  write(d / ("out.zip.qvn-partial-" + dead + "-" + host + "-abcdef"), "a temporary's name");
  write(d / ("other.zip.qvn-partial-" + dead + "-" + host) / "a.txt", "another target's");
  std::vector<std::string> notes;
  std::string path;
  {
    StagingFolder stage(d.text("out.zip"));
    path = stage.path();
    notes = stage.notes();
    EXPECT_EQ(fs::u8path(path).filename().u8string(),
              "out.zip.qvn-partial-" + std::to_string(fs_os::processId()) + "-" + host);
    EXPECT_TRUE(fs::is_directory(fs::u8path(path)));
    write(fs::u8path(path) / "files/deep/b.txt", "staged");
  }
  EXPECT_FALSE(fs::exists(fs::u8path(path))) << "removed with what it held when not kept";
  EXPECT_EQ(joined(notes),
            "removed " + d.text("out.zip.qvn-partial-" + dead + "-" + host) + ", left by an interrupted run\n");
  EXPECT_FALSE(fs::exists(d / ("out.zip.qvn-partial-" + dead + "-" + host)));
  EXPECT_TRUE(fs::exists(d / ("out.zip.qvn-partial-" + dead + "-other-machine/a.txt")));
  EXPECT_TRUE(fs::exists(d / ("out.zip.qvn-partial-" + dead + "-" + host + "-abcdef")));
  EXPECT_TRUE(fs::exists(d / ("other.zip.qvn-partial-" + dead + "-" + host + "/a.txt")));
}

TEST(StagingFolder, IsMovedIntoPlaceButNeverOverAFolder) {
  Scratch d;
  fs::create_directory(d / "taken");  // empty: rename() alone would replace it
  {
    StagingFolder stage(d.text("taken"));
    write(fs::u8path(stage.path()) / "a.txt", "a");
    EXPECT_THROW(stage.moveTo(d.text("taken")), std::runtime_error);
    stage.moveTo(d.text("App"));
    stage.keep();
  }
  EXPECT_TRUE(fs::is_empty(d / "taken"));
  EXPECT_TRUE(fs::exists(d / "App/a.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 2) << "no stage left";
}

TEST(StagingFolder, ANewFolderIsRefusedWhereAnythingIsInTheWay) {
  Scratch d;
  write(d / "file", "x");
  fs::create_directory(d / "folder");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {d.text("file"),
       ": exists, and is no folder (a file or a link); the application's folder replaces only a "
       "folder"},
      {d.text("folder"), ": exists; give --force to replace the folder with everything in it"},
      {d.text("missing/App"), ": cannot be written: the directory " + d.text("missing") + " does not exist"},
#ifdef _WIN32
      {"COM1", ": is not a regular file (a device, a pipe or a socket)"},
#else
      {"/dev/null", ": is not a regular file (a device, a pipe or a socket)"},
#endif
  };
  for (const auto& [path, message] : cases) {
    try {
      requireNewFolder(path);
      ADD_FAILURE() << path << " was not refused";
    } catch (const OutputRefused& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + message, 0), 0u) << e.what();
    }
  }
  EXPECT_NO_THROW(requireNewFolder(d.text("new")));
}

// With --force a folder is replaced: the old one renamed aside, the new
// one put in its place, the old one removed once the new one is kept, or
// put back when it is not; never a folder that holds an input.
TEST(StagingFolder, ReplacesAFolderOnlyWhenItHoldsNoInput) {
  Scratch d;
  write(d / "App/old.txt", "old");
  write(d / "App/lib/app.toml", "[application]");
  InputFiles inputs;
  EXPECT_FALSE(checkFolderOutput(d.text("New"), true, inputs)) << "nothing to replace";
  EXPECT_TRUE(checkFolderOutput(d.text("App"), true, inputs));
  EXPECT_THROW(checkFolderOutput(d.text("App"), false, inputs), OutputRefused);
  inputs.add(d.text("App/lib/app.toml"), "the configuration file");
  try {
    checkFolderOutput(d.text("App"), true, inputs);
    ADD_FAILURE() << "a folder that holds an input was not refused";
  } catch (const OutputRefused& e) {
    EXPECT_EQ(std::string(e.what()), d.text("App") + ": holds " + d.text("App/lib/app.toml") +
                                         ", the configuration file, which this command reads; --force never "
                                         "replaces an input: write the folder elsewhere");
  }
  {
    StagingFolder stage(d.text("App"));
    write(fs::u8path(stage.path()) / "new.txt", "new");
    stage.moveTo(d.text("App"), true);
    EXPECT_TRUE(fs::exists(d / "App/new.txt"));
    EXPECT_FALSE(fs::exists(d / "App/old.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 2) << "the old one aside";
  }
  EXPECT_TRUE(fs::exists(d / "App/old.txt")) << "not kept: the old folder is back";
  EXPECT_FALSE(fs::exists(d / "App/new.txt"));
  {
    StagingFolder stage(d.text("App"));
    write(fs::u8path(stage.path()) / "new.txt", "new");
    stage.moveTo(d.text("App"), true);
    stage.keep();
  }
  EXPECT_TRUE(fs::exists(d / "App/new.txt"));
  EXPECT_FALSE(fs::exists(d / "App/old.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 1) << "nothing left aside";
}

// What a signal does to a stage: everything in it goes, read-only files
// too; a link in it goes, what it leads to stays.
TEST(RemoveTree, RemovesEverythingAndFollowsNoLink) {
  Scratch d;
  write(d / "outside/kept.txt", "kept");
  write(d / "stage/a/b/c.txt", "c");
  write(d / "stage/read-only.txt", "r");
  fs::permissions(d / "stage/read-only.txt", fs::perms::owner_read);
  const bool links = makeLink(d.text("outside"), d / "stage/a/link", true);
  EXPECT_TRUE(fs_os::removeTree(d.text("stage")));
  EXPECT_FALSE(fs::exists(d / "stage"));
  EXPECT_TRUE(fs::exists(d / "outside/kept.txt")) << (links ? "the link was followed" : "");
  EXPECT_TRUE(fs_os::removeTree(d.text("stage"))) << "nothing there: nothing left";
}

TEST(FileCopy, CopiesIntoANewFileOnly) {
  Scratch d;
  std::string bytes(3 << 20, 'q');  // more than one chunk
  bytes[12345] = 'z';
  write(d / "from.bin", bytes);
  EXPECT_EQ(fs_os::copyFile(d.text("from.bin"), d.text("to.bin")), bytes.size());
  std::ifstream copied(d / "to.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), bytes);
  try {
    fs_os::copyFile(d.text("from.bin"), d.text("to.bin"));
    ADD_FAILURE() << "an existing file was written over";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(d.text("to.bin") + ": cannot be made: ", 0), 0u) << e.what();
  }
  try {
    fs_os::copyFile(d.text("missing.bin"), d.text("other.bin"));
    ADD_FAILURE() << "a missing file was copied";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(d.text("missing.bin") + ": cannot be read: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(fs::exists(d / "other.bin"));
}

// The reparse data of a symbolic link and of a junction, as
// FSCTL_GET_REPARSE_POINT returns them: the target the user gave.
Bytes reparseData(std::uint32_t tag, const std::u16string& substitute, const std::u16string& print,
                  std::uint32_t flags) {
  Bytes names;
  for (char16_t c : substitute) put16(names, c);
  for (char16_t c : print) put16(names, c);
  Bytes out;
  put32(out, tag);
  put16(out, static_cast<std::uint16_t>(names.size() + 8 + (tag == fs_os::kReparseSymbolicLink ? 4 : 0)));
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(substitute.size() * 2));
  put16(out, static_cast<std::uint16_t>(substitute.size() * 2));
  put16(out, static_cast<std::uint16_t>(print.size() * 2));
  if (tag == fs_os::kReparseSymbolicLink) put32(out, flags);
  putBytes(out, names);
  return out;
}

TEST(ReparseData, TheTargetOfALinkOrAJunction) {
  auto target = [](const Bytes& data) { return fs_os::reparseTarget(data.data(), data.size()); };
  EXPECT_EQ(target(reparseData(fs_os::kReparseSymbolicLink, u"..\\lib", u"..\\lib", 1)), u"..\\lib");
  EXPECT_EQ(target(reparseData(fs_os::kReparseSymbolicLink, u"\\??\\C:\\jre", u"", 0)), u"C:\\jre") << "no print name";
  EXPECT_EQ(target(reparseData(fs_os::kReparseMountPoint, u"\\??\\D:\\data", u"D:\\data", 0)), u"D:\\data");
  EXPECT_EQ(target(reparseData(fs_os::kReparseMountPoint, u"\\??\\D:\\data", u"", 0)), u"D:\\data");
  EXPECT_EQ(target(reparseData(0x9000001A, u"x", u"x", 0)), u"") << "another tag (a cloud file)";
  Bytes cut = reparseData(fs_os::kReparseMountPoint, u"\\??\\D:\\data", u"D:\\data", 0);
  cut.resize(cut.size() - 2);
  EXPECT_EQ(target(cut), u"") << "names past the data's end";
}

}  // namespace
}  // namespace qpack
