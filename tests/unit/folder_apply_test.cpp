// A folder installation's update on a simulated disk: the walk to the new
// version and back, cut off after every single step and then finished by
// the next start's apply, which must always leave one whole version and
// every file of the user's.
#include "update/folder_apply.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

const char kApp[] = "C:\\Users\\u\\Apps\\Demo";
const char kStaged[] = "C:\\Users\\u\\Apps\\Demo.qvn-new";
const char kPrevious[] = "C:\\Users\\u\\Apps\\Demo.qvn-previous";
const char kState[] = "C:\\Users\\u\\AppData\\Local\\Quorvane\\updates\\Demo";

struct Node {
  bool folder = false;
  std::string data;
};

// The disk: every path with its node. A budget of steps, once used up, makes
// every call fail, as a process killed at that point does nothing more.
struct Disk {
  std::map<std::string, Node> nodes;
  long stepsLeft = -1;  // -1: no limit
  std::string stuck;    // a file whose renames fail (in use)
  std::vector<std::string> log;
  std::vector<std::string> open;  // the files being written, by handle
  bool dead() const { return stepsLeft == 0; }
  bool step() {
    if (stepsLeft == 0) return false;
    if (stepsLeft > 0) --stepsLeft;
    return true;
  }
};
Disk* gDisk = nullptr;

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

bool parentIsFolder(const std::string& path) {
  auto it = gDisk->nodes.find(parentOf(path));
  return it != gDisk->nodes.end() && it->second.folder;
}

PathKind kind(const char* path) {
  if (gDisk->dead()) return PATH_MISSING;
  auto it = gDisk->nodes.find(path);
  if (it == gDisk->nodes.end()) return PATH_MISSING;
  return it->second.folder ? PATH_FOLDER : PATH_FILE;
}

bool makeFolder(const char* path) {
  auto it = gDisk->nodes.find(path);
  if (it != gDisk->nodes.end()) return !gDisk->dead() && it->second.folder;
  if (!parentIsFolder(path) || !gDisk->step()) return false;
  gDisk->nodes[path] = Node{true, ""};
  return true;
}

bool hasChildren(const std::string& path) {
  auto it = gDisk->nodes.upper_bound(path + "\\");
  return it != gDisk->nodes.end() && it->first.rfind(path + "\\", 0) == 0;
}

bool removeFolder(const char* path) {
  auto it = gDisk->nodes.find(path);
  if (it == gDisk->nodes.end() || !it->second.folder || hasChildren(path) || !gDisk->step()) return false;
  gDisk->nodes.erase(it);
  return true;
}

bool removeTree(const char* path) {
  if (!gDisk->step()) return false;
  const std::string prefix = std::string(path) + "\\";
  for (auto it = gDisk->nodes.begin(); it != gDisk->nodes.end();) {
    it = it->first == path || it->first.rfind(prefix, 0) == 0 ? gDisk->nodes.erase(it) : std::next(it);
  }
  return true;
}

bool moveFile(const char* from, const char* to, bool replace) {
  auto source = gDisk->nodes.find(from);
  if (source == gDisk->nodes.end() || source->second.folder || !parentIsFolder(to)) return false;
  if (gDisk->stuck == from || gDisk->stuck == to) return false;
  auto target = gDisk->nodes.find(to);
  if (target != gDisk->nodes.end() && (!replace || target->second.folder)) return false;
  if (!gDisk->step()) return false;
  Node moved = source->second;
  gDisk->nodes.erase(source);
  gDisk->nodes[to] = moved;
  return true;
}

bool linkOrCopy(const char* from, const char* to) {
  auto source = gDisk->nodes.find(from);
  if (source == gDisk->nodes.end() || source->second.folder || gDisk->nodes.count(to) || !parentIsFolder(to) ||
      !gDisk->step()) {
    return false;
  }
  gDisk->nodes[to] = source->second;
  return true;
}

bool readAt(const char* path, unsigned long long offset, void* buffer, unsigned size, unsigned* got) {
  auto it = gDisk->nodes.find(path);
  if (gDisk->dead() || it == gDisk->nodes.end() || it->second.folder) return false;
  const std::string& data = it->second.data;
  *got = offset >= data.size() ? 0 : static_cast<unsigned>(std::min<size_t>(size, data.size() - offset));
  if (*got > 0) memcpy(buffer, data.data() + offset, *got);
  return true;
}

int createFile(const char* path) {
  if (gDisk->nodes.count(path) || !parentIsFolder(path) || !gDisk->step()) return -1;
  gDisk->nodes[path] = Node{};
  gDisk->open.push_back(path);
  return static_cast<int>(gDisk->open.size() - 1);
}

bool writeFile(int file, const void* data, unsigned size) {
  if (!gDisk->step()) return false;
  gDisk->nodes[gDisk->open.at(file)].data.append(static_cast<const char*>(data), size);
  return true;
}

bool closeFile(int) { return !gDisk->dead(); }

const FolderSystem kFiles = {kind,       makeFolder, removeFolder, removeTree, moveFile,
                             linkOrCopy, readAt,     createFile,   writeFile,  closeFile};

// The state folder's small files, on the same disk.
bool readState(const char* path, char* buffer, size_t capacity, size_t* length) {
  auto it = gDisk->nodes.find(path);
  if (gDisk->dead() || it == gDisk->nodes.end() || it->second.folder || it->second.data.size() >= capacity) {
    return false;
  }
  memcpy(buffer, it->second.data.c_str(), it->second.data.size() + 1);
  *length = it->second.data.size();
  return true;
}

bool writeState(const char* path, const char* content) {
  if (!parentIsFolder(path) || !gDisk->step()) return false;
  gDisk->nodes[path] = Node{false, content};
  return true;
}

bool renameState(const char* from, const char* to) { return moveFile(from, to, true); }

void removeState(const char* path) {
  auto it = gDisk->nodes.find(path);
  if (it != gDisk->nodes.end() && !it->second.folder && gDisk->step()) gDisk->nodes.erase(it);
}

void logState(const char* line) { gDisk->log.push_back(line); }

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
    gDisk->nodes[pathOf(base, n)] = n.back() == '/' ? Node{true, ""} : Node{false, content + ":" + n};
  }
}

std::string statePath(const char* name) { return std::string(kState) + "\\" + name; }

// Everything below base, as name -> content ("/" for a folder).
std::map<std::string, std::string> contentsOf(const std::string& base) {
  std::map<std::string, std::string> found;
  for (const auto& [path, node] : gDisk->nodes) {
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
    gDisk = &disk;
    for (const char* folder : {"C:", "C:\\Users", "C:\\Users\\u", "C:\\Users\\u\\Apps", kApp, "C:\\Users\\u\\AppData",
                               "C:\\Users\\u\\AppData\\Local", "C:\\Users\\u\\AppData\\Local\\Quorvane",
                               "C:\\Users\\u\\AppData\\Local\\Quorvane\\updates", kState}) {
      disk.nodes[folder] = Node{true, ""};
    }
    put(kApp, kOldNames, "1.0.0");
    put(kApp, kUserNames, "user");
    ASSERT_TRUE(folderPlaces("C:\\Users\\u\\Apps\\Demo\\Demo.exe", &places));
    text::copy(settings.version, "1.0.0");
  }
  void TearDown() override { gDisk = nullptr; }

  // The state an apply reaches once the package is unpacked and the journal
  // written: the walk forward is about to begin.
  void readyToWalk() {
    disk.nodes[kStaged] = Node{true, ""};
    disk.nodes[kPrevious] = Node{true, ""};
    put(kStaged, kNewNames, "1.1.0");
    disk.nodes[statePath("previous-files.txt")] = Node{false, listOf(kOldNames)};
    disk.nodes[statePath("new-files.txt")] = Node{false, listOf(kNewNames)};
    disk.nodes[statePath("swapping.txt")] = Node{false, "1.1.0\nforward\n"};
  }
  bool has(const std::string& path) const { return disk.nodes.count(path) != 0; }
  std::string logged() const {
    std::string all;
    for (const std::string& line : disk.log) all += line + "\n";
    return all;
  }
  FolderOutcome finish() { return finishFolderWalk(settings, places, kState, kFiles, kSystem); }

  Disk disk;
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
  EXPECT_EQ(disk.nodes[statePath("trial.txt")].data, "1.1.0\n");
  EXPECT_FALSE(has(statePath("swapping.txt")));
  EXPECT_EQ(contentsOf(kPrevious).at("runtime\\bin\\javaw.exe"), "1.0.0:runtime/bin/javaw.exe");
  // Only the launcher of the version on trial accepts it.
  EXPECT_FALSE(acceptTrial(settings, places, kState, kFiles, kSystem));
  text::copy(settings.version, "1.1.0");
  EXPECT_TRUE(acceptTrial(settings, places, kState, kFiles, kSystem));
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
  disk.nodes[std::string(kApp) + "\\data\\during.txt"] = Node{false, "user:data/during.txt"};
  EXPECT_EQ(goBackFromTrial(settings, places, kState, kFiles, kSystem), FOLDER_NOTHING);  // 1.0.0 is not on trial
  text::copy(settings.version, "1.1.0");
  ASSERT_EQ(goBackFromTrial(settings, places, kState, kFiles, kSystem), FOLDER_WENT_BACK) << logged();
  auto want = expected(kOldNames, "1.0.0");
  want["data\\during.txt"] = "user:data/during.txt";
  EXPECT_EQ(contentsOf(kApp), want);
  EXPECT_EQ(disk.nodes[statePath("refused.txt")].data, "1.1.0\n");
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
  const Disk start = disk;
  ASSERT_EQ(finish(), FOLDER_ON_TRIAL);
  const long steps = 200;
  bool cutBeforeTheEnd = false;
  int cuts = 0;
  for (long cut = 0; cut < steps; ++cut) {
    disk = start;
    disk.stepsLeft = cut;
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
    disk.stepsLeft = -1;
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
  const Disk onTrial = disk;
  for (long cut = 0; cut < 200; ++cut) {
    disk = onTrial;
    disk.stepsLeft = cut;
    if (goBackFromTrial(settings, places, kState, kFiles, kSystem) == FOLDER_WENT_BACK) break;
    disk.stepsLeft = -1;
    FolderOutcome next = has(statePath("swapping.txt")) ? finish() : FOLDER_NOTHING;
    if (next == FOLDER_NOTHING) {
      // Cut before the journal was written: still on trial, as it was.
      EXPECT_EQ(contentsOf(kApp), expected(kNewNames, "1.1.0")) << "cut after " << cut << " steps";
      continue;
    }
    ASSERT_EQ(next, FOLDER_WENT_BACK) << "cut after " << cut << " steps: " << logged();
    EXPECT_EQ(contentsOf(kApp), expected(kOldNames, "1.0.0")) << "cut after " << cut << " steps";
    EXPECT_EQ(disk.nodes[statePath("refused.txt")].data, "1.1.0\n");
  }
}

// A file in use stops the walk forward: the walk goes back, the installed
// version is as it was, and the version is not refused (it is tried again).
TEST_F(FolderApply, AFileInUseUndoesTheWalk) {
  readyToWalk();
  disk.stuck = std::string(kApp) + "\\runtime\\bin\\javaw.exe";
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
  disk.nodes[std::string(kApp) + "\\plugins"] = Node{true, ""};
  disk.nodes[std::string(kApp) + "\\plugins\\p.jar"] = Node{false, "user:plugins/p.jar"};
  readyToWalk();
  ASSERT_EQ(finish(), FOLDER_ON_TRIAL);
  EXPECT_EQ(contentsOf(kApp).at("plugins\\p.jar"), "user:plugins/p.jar");
  EXPECT_NE(logged().find("the user's file is kept"), std::string::npos) << logged();
  text::copy(settings.version, "1.1.0");
  ASSERT_EQ(goBackFromTrial(settings, places, kState, kFiles, kSystem), FOLDER_WENT_BACK) << logged();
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
    disk.nodes[statePath("previous-files.txt")].data = list;
    const auto before = contentsOf(kApp);
    EXPECT_EQ(finish(), FOLDER_KEPT) << list;
    EXPECT_EQ(contentsOf(kApp), before) << list;
    EXPECT_FALSE(has(statePath("swapping.txt"))) << list;
  }
}

}  // namespace
