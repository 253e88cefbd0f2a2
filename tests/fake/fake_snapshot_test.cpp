// Snapshots of the fake world: the fuzz targets restore one before every
// input instead of building their world again, so a restored world must be
// the saved one exactly, whatever the input changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "fake/fake_platform.h"
#include "platform/platform.h"

using ::testing::IsEmpty;

namespace {

// A world with something in every area that restoring treats on its own:
// files, environment, both registry views, resources, scripts, error texts.
void buildWorld() {
  fake::reset();
  fake::setWow64(true);
  fake::addFile("C:\\Apps\\lib\\a.jar", "jar");
  fake::addFile("C:\\Apps\\tool.qvn.ini", "-Xmx1g\n");
  fake::setEnvVar("PATH", "C:\\Windows");
  fake::setEnvVar("LONG", std::string(5000, 'l'));
  fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\A", "V", std::string("v64\0", 4), fake::kView64);
  fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\A", "V", std::string("v32\0", 4));
  fake::setResource(15, std::string("com.example.Main\0", 17));
  fake::setSystemErrorText(5, "Denied.\r\n");
  fake::ProcessScript probe;
  probe.output = "java version \"1.8.0\"\n";
  fake::scriptProgramWhen("C:\\jre\\bin\\javaw.exe", "-version", probe);
}

std::string envValue(const char* name) {
  char value[8192] = "";
  plat::getEnv(name, value, sizeof value);
  return value;
}

std::string registryValue(unsigned access) {
  plat::RegKey key = plat::regOpenKey(plat::kLocalMachine, "SOFTWARE\\A", access);
  if (key == nullptr) return "<no key>";
  char data[16] = "";
  unsigned size = sizeof data;
  bool found = plat::regQueryValue(key, "V", data, &size);
  plat::regCloseKey(key);
  return found ? data : "<no value>";
}

std::string errorText(unsigned code) {
  char text[128] = "";
  plat::systemErrorText(code, text, sizeof text);
  return text;
}

std::string output(const char* commandLine) {
  plat::Handle readEnd = nullptr;
  plat::Handle writeEnd = nullptr;
  plat::createPipe(&readEnd, &writeEnd, 0);
  std::string command = commandLine;
  plat::ProcessInfo info = {};
  bool started = plat::createProcess(command.data(), 0, nullptr, writeEnd, writeEnd, &info);
  plat::closeHandle(writeEnd);
  std::string text = started ? "" : "<not started>";
  char buf[64];
  unsigned got = 0;
  while (started && plat::readHandle(readEnd, buf, sizeof buf, &got)) text.append(buf, got);
  plat::closeHandle(readEnd);
  if (started) {
    plat::closeHandle(info.process);
    plat::closeHandle(info.thread);
  }
  return text;
}

// What the saved world answers, read through the platform as the launcher
// reads it.
void expectSavedWorld() {
  EXPECT_TRUE(plat::pathExists("C:\\Apps\\lib\\a.jar"));
  EXPECT_EQ(fake::fileContent("C:\\Apps\\tool.qvn.ini"), "-Xmx1g\n");
  EXPECT_FALSE(plat::pathExists("C:\\Work\\new.txt"));
  EXPECT_EQ(envValue("PATH"), "C:\\Windows");
  EXPECT_EQ(envValue("LONG"), std::string(5000, 'l'));
  EXPECT_FALSE(fake::hasEnvVar("NEW"));
  EXPECT_EQ(registryValue(plat::kKeyRead), "v32");
  EXPECT_EQ(registryValue(plat::kKeyRead | plat::kKeyWow64_64Key), "v64");
  EXPECT_EQ(errorText(5), "Denied.\r\n");
  EXPECT_EQ(errorText(2), "The system cannot find the file specified.\r\n");
  EXPECT_EQ(output("C:\\jre\\bin\\javaw.exe -version"), "java version \"1.8.0\"\n");
  EXPECT_EQ(fake::openHandleCount(), 0);
  EXPECT_EQ(fake::openRegKeyCount(), 0);
  EXPECT_THAT(fake::problems(), IsEmpty());
  EXPECT_THAT(fake::hangs(), IsEmpty());
}

TEST(FakeSnapshotTest, RestoringUndoesEveryKindOfChange) {
  // Each change alone must make the world differ from the saved one (so the
  // comparison can fail), and restoring must undo it. Some keep a map's keys
  // and change a value, some add or remove keys: restoring takes a different
  // way for each.
  struct Case {
    const char* change;
    std::function<void()> apply;
  };
  const Case cases[] = {
      {"an environment value", [] { plat::setEnv("PATH", "C:\\Other"); }},
      {"a long value shortened", [] { fake::setEnvVar("LONG", "l"); }},
      {"a new variable", [] { plat::setEnv("NEW", "1"); }},
      {"a removed variable", [] { fake::removeEnvVar("PATH"); }},
      {"a file's content", [] { fake::addFile("C:\\Apps\\tool.qvn.ini", "-Xmx2g\n"); }},
      {"a new file", [] { fake::addFile("C:\\Work\\new.txt"); }},
      {"a removed directory", [] { fake::removePath("C:\\Apps\\lib"); }},
      {"the current directory", [] { plat::changeDir("C:\\Apps"); }},
      {"a 64-bit registry value",
       [] { fake::addRegValue(plat::kLocalMachine, "SOFTWARE\\A", "V", std::string("x\0", 2), fake::kView64); }},
      {"a new registry key", [] { fake::addRegKey(plat::kCurrentUser, "Environment"); }},
      {"a denied key", [] { fake::denyRegKey(plat::kLocalMachine, "SOFTWARE\\A"); }},
      {"a key left open", [] { plat::regOpenKey(plat::kLocalMachine, "SOFTWARE\\A", plat::kKeyRead); }},
      {"the machine", [] { fake::setWow64(false); }},
      {"a resource", [] { fake::setResource(15, std::string("other\0", 6)); }},
      {"an error text", [] { fake::setSystemErrorText(5, ""); }},
      {"a process started and left running",
       [] {
         fake::addFile("C:\\jre\\bin\\javaw.exe");
         fake::ProcessScript forever;
         forever.neverEnds = true;
         fake::scriptProgram("C:\\jre\\bin\\javaw.exe", forever);
         output("C:\\jre\\bin\\javaw.exe -jar app.jar");
       }},
      {"a script", [] { fake::scriptProgramWhen("C:\\jre\\bin\\javaw.exe", "-version", fake::ProcessScript()); }},
      {"a search left open",
       [] {
         char name[260];
         bool cut = false;
         plat::findFirst("C:\\Apps\\*", name, sizeof name, &cut);
       }},
      {"a file left open", [] { plat::openTextFile("C:\\Apps\\tool.qvn.ini"); }},
      {"a log written",
       [] {
         plat::Stream log = plat::openAppendStream("C:\\Work\\tool.log");
         plat::writeStream(log, "line\n", 5);
         plat::closeStream(log);
       }},
      {"a mutex", [] { plat::createInheritableMutex("Quorvane.tool"); }},
      {"a window", [] { fake::addWindow("App", 2001, true); }},
      {"a timer and the clock",
       [] {
         plat::setTimer(nullptr, 1, 100, nullptr);
         fake::advanceClock(50);
       }},
      {"a tick hook", [] { fake::setTickHook([](int) {}); }},
      {"a message box", [] { plat::messageBox("text", "title"); }},
      {"a misuse", [] { plat::regCloseKey(reinterpret_cast<plat::RegKey>(uintptr_t{0x10})); }},
      {"the last error", [] { plat::setLastError(87); }},
  };
  buildWorld();
  fake::Snapshot saved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    c.apply();
    EXPECT_FALSE(saved.matchesWorld());
    saved.restore();
    EXPECT_TRUE(saved.matchesWorld());
    expectSavedWorld();
    saved.restore();  // what expectSavedWorld did with the world
  }
  // All changes at once, and restoring twice in a row.
  for (const Case& c : cases) c.apply();
  saved.restore();
  saved.restore();
  EXPECT_TRUE(saved.matchesWorld());
  expectSavedWorld();
}

TEST(FakeSnapshotTest, ARestoredDefaultWorldIsAFreshOne) {
  fake::reset();
  fake::Snapshot fresh;
  buildWorld();
  EXPECT_FALSE(fresh.matchesWorld());
  fresh.restore();
  EXPECT_TRUE(fresh.matchesWorld());
  fake::reset();
  EXPECT_TRUE(fresh.matchesWorld());  // reset() builds the same default world each time
  EXPECT_EQ(fake::envVar("PATH"), "");
  EXPECT_EQ(errorText(5), "Access is denied.\r\n");
}

}  // namespace
