// A folder installation's update on a simulated disk: the walk to the new
// version and back, cut off after every single step and then finished by
// the next start's apply, which must always leave one whole version and
// every file of the user's.
#include "update/folder_apply.h"
#include "update/update_apply.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake/fake_folder_system.h"
#include "package_zip.h"
#include "platform/text.h"

namespace {

const char kApp[] = "C:\\Users\\u\\Apps\\Demo";
const char kStaged[] = "C:\\Users\\u\\Apps\\Demo.qvn-new";
const char kPrevious[] = "C:\\Users\\u\\Apps\\Demo.qvn-previous";
const char kState[] = "C:\\Users\\u\\AppData\\Local\\Quorvane\\updates\\Demo";

using fakefolder::Node;

std::vector<std::string> gLog;

// The state folder's small files, on the same simulated disk.
bool readState(const char* path, char* buffer, size_t capacity, size_t* length) {
  std::string data;
  if (!fakefolder::readWhole(path, &data) || data.size() >= capacity) return false;
  memcpy(buffer, data.c_str(), data.size() + 1);
  *length = data.size();
  return true;
}

bool writeState(const char* path, const char* content) { return fakefolder::writeWhole(path, content); }
bool renameState(const char* from, const char* to) { return fakefolder::system().moveFile(from, to, true); }
void removeState(const char* path) { fakefolder::removeFile(path); }
void logState(const char* line) { gLog.push_back(line); }

const UpdateSystem kSystem = {nullptr, readState, nullptr, nullptr, writeState, renameState, removeState, logState};

// The installed version's files and the new one's, by name as the lists
// hold them; a file's content names its version.
const std::vector<std::string> kOldNames = {
    "Demo.exe", "lib/",         "lib/old-1.0.jar",       "lib/shared.jar", "quorvane-files.txt", "quorvane-update.exe",
    "runtime/", "runtime/bin/", "runtime/bin/javaw.exe", "runtime/gone/",  "runtime/gone/x.dll"};
const std::vector<std::string> kNewNames = {"Demo.exe", "lib/",          "lib/new-1.1.jar",      "lib/shared.jar",
                                            "plugins/", "plugins/p.jar", "quorvane-files.txt",   "quorvane-update.exe",
                                            "runtime/", "runtime/bin/",  "runtime/bin/javaw.exe"};
// The user's: beside the launcher, inside a folder of the installation, and
// in a folder of the user's own.
const std::vector<std::string> kUserNames = {"Demo.qvn.ini", "lib/mine.txt", "data/", "data/notes.txt"};

std::string listOf(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += n + "\n";
  return list;
}

std::string pathOf(const std::string& base, const std::string& name) {
  std::string path = base + "\\" + name;
  if (path.back() == '/') path.pop_back();
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

void put(const std::string& base, const std::vector<std::string>& names, const std::string& content) {
  for (const std::string& n : names) {
    if (n.back() == '/') {
      fakefolder::addFolder(pathOf(base, n));
    } else {
      fakefolder::addFile(pathOf(base, n), content + ":" + n);
    }
  }
}

std::string statePath(const char* name) { return std::string(kState) + "\\" + name; }

// Everything below base, as name -> content ("/" for a folder).
std::map<std::string, std::string> contentsOf(const std::string& base) {
  std::map<std::string, std::string> found;
  for (const auto& [path, node] : fakefolder::nodes()) {
    if (path.rfind(base + "\\", 0) != 0) continue;
    found[path.substr(base.size() + 1)] = node.folder ? "/" : node.data;
  }
  return found;
}

std::map<std::string, std::string> expected(const std::vector<std::string>& names, const std::string& version) {
  std::map<std::string, std::string> want;
  for (const std::vector<std::string>* group : {&names, &kUserNames}) {
    for (const std::string& n : *group) {
      std::string path = pathOf("", n).substr(1);
      want[path] = n.back() == '/' ? "/" : (group == &kUserNames ? "user" : version) + ":" + n;
    }
  }
  return want;
}

class FolderApply : public ::testing::Test {
 protected:
  void SetUp() override {
    fakefolder::reset();
    gLog.clear();
    for (const char* folder : {"C:", "C:\\Users", "C:\\Users\\u", "C:\\Users\\u\\Apps", kApp, "C:\\Users\\u\\AppData",
                               "C:\\Users\\u\\AppData\\Local", "C:\\Users\\u\\AppData\\Local\\Quorvane",
                               "C:\\Users\\u\\AppData\\Local\\Quorvane\\updates", kState}) {
      fakefolder::addFolder(folder);
    }
    put(kApp, kOldNames, "1.0.0");
    put(kApp, kUserNames, "user");
    ASSERT_TRUE(folderPlaces("C:\\Users\\u\\Apps\\Demo\\Demo.exe", &places));
    text::copy(settings.version, "1.0.0");
  }

  // The state an apply reaches once the package is unpacked and the journal
  // written: the walk forward is about to begin.
  void readyToWalk() {
    fakefolder::addFolder(kStaged);
    fakefolder::addFolder(kPrevious);
    put(kStaged, kNewNames, "1.1.0");
    fakefolder::addFile(statePath("previous-files.txt"), listOf(kOldNames));
    fakefolder::addFile(statePath("new-files.txt"), listOf(kNewNames));
    fakefolder::addFile(statePath("swapping.txt"), "1.1.0\nforward\n");
  }
  static bool has(const std::string& path) { return fakefolder::nodes().count(path) != 0; }
  static std::string dataOf(const std::string& path) {
    auto found = fakefolder::nodes().find(path);
    return found == fakefolder::nodes().end() ? "(missing)" : found->second.data;
  }
  std::string logged() const {
    std::string all;
    for (const std::string& line : gLog) all += line + "\n";
    return all;
  }
  FolderOutcome finish() { return finishFolderWalk(settings, places, kState, fakefolder::system(), kSystem); }

  FolderPlaces places = {};
  UpdateSettings settings = {};
};

TEST_F(FolderApply, ThePlacesAreBesideTheLaunchersFolder) {
  EXPECT_STREQ(places.installed, kApp);
  EXPECT_STREQ(places.staged, kStaged);
  EXPECT_STREQ(places.previous, kPrevious);
  FolderPlaces other = {};
  EXPECT_FALSE(folderPlaces("Demo.exe", &other));
  EXPECT_FALSE(folderPlaces("\\Demo.exe", &other));
}

// Forward: the new version whole, the stale jar and the emptied folder of
// the old one gone, the user's files where they were; the previous version
// kept until the trial is accepted, and then nothing left over.
TEST_F(FolderApply, ForwardThenAcceptLeavesTheNewVersionAndTheUsersFiles) {
  readyToWalk();
  ASSERT_EQ(finish(), FOLDER_ON_TRIAL) << logged();
  EXPECT_EQ(contentsOf(kApp), expected(kNewNames, "1.1.0"));
  EXPECT_EQ(dataOf(statePath("trial.txt")), "1.1.0\n");
  EXPECT_FALSE(has(statePath("swapping.txt")));
  EXPECT_EQ(contentsOf(kPrevious).at("runtime\\bin\\javaw.exe"), "1.0.0:runtime/bin/javaw.exe");
  // Only the launcher of the version on trial accepts it.
  EXPECT_FALSE(acceptTrial(settings, places, kState, fakefolder::system(), kSystem));
  text::copy(settings.version, "1.1.0");
  EXPECT_TRUE(acceptTrial(settings, places, kState, fakefolder::system(), kSystem));
  EXPECT_FALSE(has(kPrevious));
  EXPECT_FALSE(has(kStaged));
  for (const char* name : {"trial.txt", "previous-files.txt", "new-files.txt"}) EXPECT_FALSE(has(statePath(name)));
  EXPECT_EQ(contentsOf(kApp), expected(kNewNames, "1.1.0"));
}

// Back from a trial: the previous version whole again, with a file the user
// made during the trial, the new version refused for good.
TEST_F(FolderApply, BackFromATrialRestoresThePreviousVersion) {
  readyToWalk();
  ASSERT_EQ(finish(), FOLDER_ON_TRIAL);
  fakefolder::addFile(std::string(kApp) + "\\data\\during.txt", "user:data/during.txt");
  // The launcher of another version than the one on trial ends the trial
  // and walks nothing (its failing start is not handed back again).
  const fakefolder::Nodes onTrial = fakefolder::nodes();
  EXPECT_EQ(goBackFromTrial(settings, places, kState, fakefolder::system(), kSystem), FOLDER_NOTHING);
  EXPECT_FALSE(has(statePath("trial.txt")));
  EXPECT_EQ(contentsOf(kApp).at("Demo.exe"), "1.1.0:Demo.exe");
  fakefolder::restore(onTrial);
  text::copy(settings.version, "1.1.0");
  ASSERT_EQ(goBackFromTrial(settings, places, kState, fakefolder::system(), kSystem), FOLDER_WENT_BACK) << logged();
  auto want = expected(kOldNames, "1.0.0");
  want["data\\during.txt"] = "user:data/during.txt";
  EXPECT_EQ(contentsOf(kApp), want);
  EXPECT_EQ(dataOf(statePath("refused.txt")), "1.1.0\n");
  for (const char* name : {"trial.txt", "swapping.txt", "previous-files.txt", "new-files.txt"}) {
    EXPECT_FALSE(has(statePath(name))) << name;
  }
  EXPECT_FALSE(has(kPrevious));
  EXPECT_FALSE(has(kStaged));
}

// Killed after every single step of the walk forward, the next apply
// finishes it: the new version, whole, with the user's files. While the
// journal is there a start hands over instead of running the folder.
TEST_F(FolderApply, AWalkForwardCutOffAnywhereIsFinishedByTheNextApply) {
  readyToWalk();
  const fakefolder::Nodes start = fakefolder::nodes();
  ASSERT_EQ(finish(), FOLDER_ON_TRIAL);
  const long steps = 200;
  bool cutBeforeTheEnd = false;
  int cuts = 0;
  for (long cut = 0; cut < steps; ++cut) {
    fakefolder::restore(start);
    fakefolder::stopAfterSteps(cut);
    FolderOutcome first = finish();
    if (first == FOLDER_ON_TRIAL) break;
    cutBeforeTheEnd = true;
    EXPECT_TRUE(has(statePath("swapping.txt"))) << "cut after " << cut << " steps";
    // What both versions ship is never missing: a start finds a launcher
    // and an updater to finish the walk with.
    for (const char* name : {"Demo.exe", "quorvane-update.exe", "runtime\\bin\\javaw.exe"}) {
      EXPECT_TRUE(has(std::string(kApp) + "\\" + name)) << name << ", cut after " << cut << " steps";
    }
    ++cuts;
    fakefolder::stopAfterSteps(-1);
    ASSERT_EQ(finish(), FOLDER_ON_TRIAL) << "cut after " << cut << " steps: " << logged();
    EXPECT_EQ(contentsOf(kApp), expected(kNewNames, "1.1.0")) << "cut after " << cut << " steps";
  }
  EXPECT_TRUE(cutBeforeTheEnd);
  EXPECT_GT(cuts, 20);  // every step of the walk, not a few
}

// The same for the walk back from a failed trial: the previous version,
// whole, and the new one refused.
TEST_F(FolderApply, AWalkBackCutOffAnywhereIsFinishedByTheNextApply) {
  readyToWalk();
  ASSERT_EQ(finish(), FOLDER_ON_TRIAL);
  text::copy(settings.version, "1.1.0");
  const fakefolder::Nodes onTrial = fakefolder::nodes();
  for (long cut = 0; cut < 200; ++cut) {
    fakefolder::restore(onTrial);
    fakefolder::stopAfterSteps(cut);
    if (goBackFromTrial(settings, places, kState, fakefolder::system(), kSystem) == FOLDER_WENT_BACK) break;
    fakefolder::stopAfterSteps(-1);
    FolderOutcome next = has(statePath("swapping.txt")) ? finish() : FOLDER_NOTHING;
    if (next == FOLDER_NOTHING) {
      // Cut before the journal was written: still on trial, as it was.
      EXPECT_EQ(contentsOf(kApp), expected(kNewNames, "1.1.0")) << "cut after " << cut << " steps";
      continue;
    }
    ASSERT_EQ(next, FOLDER_WENT_BACK) << "cut after " << cut << " steps: " << logged();
    EXPECT_EQ(contentsOf(kApp), expected(kOldNames, "1.0.0")) << "cut after " << cut << " steps";
    EXPECT_EQ(dataOf(statePath("refused.txt")), "1.1.0\n");
  }
}

// A file in use stops the walk forward: the walk goes back, the installed
// version is as it was, and the version is not refused (it is tried again).
TEST_F(FolderApply, AFileInUseUndoesTheWalk) {
  readyToWalk();
  fakefolder::keepInUse(std::string(kApp) + "\\runtime\\bin\\javaw.exe");
  EXPECT_EQ(finish(), FOLDER_KEPT) << logged();
  EXPECT_EQ(contentsOf(kApp), expected(kOldNames, "1.0.0"));
  EXPECT_FALSE(has(statePath("swapping.txt")));
  EXPECT_FALSE(has(statePath("refused.txt")));
  EXPECT_FALSE(has(kPrevious));
  EXPECT_NE(logged().find("cannot replace C:\\Users\\u\\Apps\\Demo\\runtime\\bin\\javaw.exe"), std::string::npos)
      << logged();
}

// Where the new version ships a file of a name the user made, the user's is
// kept (and stays through the walk back).
TEST_F(FolderApply, AUsersFileOfANewNameIsKept) {
  fakefolder::addFolder(std::string(kApp) + "\\plugins");
  fakefolder::addFile(std::string(kApp) + "\\plugins\\p.jar", "user:plugins/p.jar");
  readyToWalk();
  ASSERT_EQ(finish(), FOLDER_ON_TRIAL);
  EXPECT_EQ(contentsOf(kApp).at("plugins\\p.jar"), "user:plugins/p.jar");
  EXPECT_NE(logged().find("the user's file is kept"), std::string::npos) << logged();
  text::copy(settings.version, "1.1.0");
  ASSERT_EQ(goBackFromTrial(settings, places, kState, fakefolder::system(), kSystem), FOLDER_WENT_BACK) << logged();
  auto want = expected(kOldNames, "1.0.0");
  want["plugins"] = "/";
  want["plugins\\p.jar"] = "user:plugins/p.jar";
  EXPECT_EQ(contentsOf(kApp), want);
}

// Lists that do not read (out of order, a name that leaves the folder, no
// end of line) move nothing: the journal is dropped and the folder stays.
TEST_F(FolderApply, ADamagedListMovesNothing) {
  const char* lists[] = {"lib/\nDemo.exe\n", "Demo.exe\n../x\n", "Demo.exe", "Demo.exe\nDemo.exe\n"};
  for (const char* list : lists) {
    SetUp();
    readyToWalk();
    fakefolder::addFile(statePath("previous-files.txt"), list);
    const auto before = contentsOf(kApp);
    EXPECT_EQ(finish(), FOLDER_KEPT) << list;
    EXPECT_EQ(contentsOf(kApp), before) << list;
    EXPECT_FALSE(has(statePath("swapping.txt"))) << list;
  }
}

// An apply cut off during its walk left its ready record: the next apply
// finishes the walk and drops the record with it, so that the restarted
// launcher is not handed over again.
TEST_F(FolderApply, TheNextApplyFinishesTheWalkAndDropsItsRecord) {
  readyToWalk();
  fakefolder::addFile(statePath("ready.txt"), "1.1.0\nfolder\nDemo-1.1.0.zip\n");
  fakefolder::addFile(statePath("ready-feed.json"), "{}");
  fakefolder::addFile(statePath("Demo-1.1.0.zip"), "PK");
  const ApplySystem apply = {[](const char* path, unsigned long long* size) {
                               std::string data;
                               if (!fakefolder::readWhole(path, &data)) return false;
                               *size = data.size();
                               return true;
                             },
                             nullptr};
  text::copy(settings.install, "folder");
  EXPECT_EQ(applyReadyFolderUpdate(settings, kState, places, kSystem, apply, fakefolder::system()), APPLY_DONE)
      << logged();
  EXPECT_EQ(contentsOf(kApp), expected(kNewNames, "1.1.0"));
  for (const char* name : {"ready.txt", "ready-feed.json", "Demo-1.1.0.zip", "swapping.txt"}) {
    EXPECT_FALSE(has(statePath(name))) << name;
  }
  EXPECT_TRUE(has(statePath("trial.txt")));
  // On trial, a record that came anyway is dropped and nothing is applied.
  fakefolder::addFile(statePath("ready.txt"), "1.2.0\nfolder\nDemo-1.2.0.zip\n");
  EXPECT_EQ(applyReadyFolderUpdate(settings, kState, places, kSystem, apply, fakefolder::system()),
            APPLY_NOTHING_READY);
  EXPECT_FALSE(has(statePath("ready.txt")));
}

// The whole apply from a verified package: unpacked beside, walked in. A
// package that does not unpack changes nothing in the folder; only the
// version's own faults refuse it for good, not a full disk.
TEST_F(FolderApply, APackageIsUnpackedBesideAndWalkedIn) {
  const std::string package = statePath("Demo-1.1.0.zip");
  std::vector<packagezip::ZipEntry> entries = {{"Demo/", ""}};
  for (const std::string& n : kNewNames) {
    entries.push_back({"Demo/" + n, n.back() == '/'             ? ""
                                    : n == "quorvane-files.txt" ? listOf(kNewNames)
                                                                : "1.1.0:" + n});
  }
  const std::string zip = packagezip::zipOf(entries);
  std::string spoiled = zip;
  spoiled[spoiled.size() / 2] ^= 0x01;
  struct Case {
    const char* what;
    std::string zip;
    bool installedList;
    size_t writable;  // bytes the disk takes, 0 for no limit
    FolderOutcome outcome;
    bool refused;
    const char* log;
  } cases[] = {
      {"walked in", zip, true, 0, FOLDER_ON_TRIAL, false, "Update installed: version 1.1.0"},
      {"a full disk", zip, true, 400, FOLDER_KEPT, false, "could not be written (a full disk?)"},
      {"a full disk for the list", zip, true, 40, FOLDER_KEPT, false, "could not be copied (a full disk?)"},
      {"not a package", spoiled, true, 0, FOLDER_KEPT, true, "the package is not a folder's"},
      {"no list in the folder", zip, false, 0, FOLDER_KEPT, true, "list of its files is missing or damaged"},
  };
  for (const Case& c : cases) {
    SetUp();
    const std::string list = std::string(kApp) + "\\quorvane-files.txt";
    if (c.installedList) {
      fakefolder::addFile(list, listOf(kOldNames));
    } else {
      fakefolder::removeFile(list);
    }
    fakefolder::addFile(package, c.zip);
    const auto before = contentsOf(kApp);
    if (c.writable != 0) fakefolder::failWritesAfter(c.writable);
    EXPECT_EQ(installFolderPackage(settings, places, kState, "1.1.0", package.c_str(), fakefolder::system(), kSystem),
              c.outcome)
        << c.what << ": " << logged();
    EXPECT_NE(logged().find(c.log), std::string::npos) << c.what << ": " << logged();
    EXPECT_EQ(has(statePath("refused.txt")), c.refused) << c.what;
    EXPECT_FALSE(has(statePath("swapping.txt"))) << c.what;
    if (c.outcome == FOLDER_ON_TRIAL) {
      EXPECT_EQ(dataOf(list), listOf(kNewNames));
      EXPECT_EQ(dataOf(std::string(kApp) + "\\runtime\\bin\\javaw.exe"), "1.1.0:runtime/bin/javaw.exe");
      EXPECT_EQ(dataOf(std::string(kApp) + "\\data\\notes.txt"), "user:data/notes.txt");
      EXPECT_FALSE(has(std::string(kApp) + "\\lib\\old-1.0.jar"));
      EXPECT_EQ(dataOf(std::string(kPrevious) + "\\lib\\old-1.0.jar"), "1.0.0:lib/old-1.0.jar");
    } else {
      EXPECT_EQ(contentsOf(kApp), before) << c.what;
      EXPECT_FALSE(has(kStaged)) << c.what;
      EXPECT_FALSE(has(kPrevious)) << c.what;
      EXPECT_FALSE(has(statePath("new-files.txt"))) << c.what;
    }
  }
}

}  // namespace
