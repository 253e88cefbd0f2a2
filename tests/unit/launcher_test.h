// Shared set-up for the launcher's unit tests: a clean fake world and a fresh
// LauncherState for every test, and a check that nothing was misused.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "config/config_table.h"
#include "fake/fake_platform.h"
#include "platform/platform.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"
#include "state/switches.h"

// What the launcher runs as: a 32-bit process on 32-bit Windows, the
// product under WOW64, or the x86-64 build (a 64-bit process).
enum class Machine { kWindows32, kWow64, kProcess64 };

inline const char* machineName(Machine m) {
  return m == Machine::kWindows32 ? "32-bit Windows" : m == Machine::kWow64 ? "WOW64" : "64-bit process";
}

// Opens the log as the preparation does: the tail's switches are found first.
// 1 when a log is open then.
inline int openLogFor(const char* tail, const char* exePath, int exeDirLength) {
  gState.switches = findSwitches(tail);
  openDebugLog(tail, exePath, exeDirLength);
  return logIsOpen() ? 1 : 0;
}

class LauncherTest : public ::testing::Test {
 protected:
  // The platform and the state as detectWow64 leaves them on that machine.
  static void runOn(Machine m) {
    fake::setWow64(m == Machine::kWow64);
    fake::setProcess64Bit(m == Machine::kProcess64);
    gState.wow64 = m == Machine::kWow64 ? 1 : 0;
    gState.process64Bit = m == Machine::kProcess64 ? 1 : 0;
  }

  void SetUp() override {
    fake::reset();
    gState = LauncherState();
  }
  void TearDown() override {
    for (const std::string& p : fake::problems()) ADD_FAILURE() << "platform misuse: " << p;
    for (const std::string& h : fake::hangs()) ADD_FAILURE() << "would hang: " << h;
  }

  // Stores configuration values as the resource script does: text + one NUL.
  static void configure(std::initializer_list<std::pair<unsigned, std::string>> values) {
    for (const auto& [id, value] : values) fake::setResource(id, value + std::string(1, '\0'));
  }

  static std::string log() { return fake::fileContent(kLogPath); }
  // The log from the first line that starts with label on ("" without one).
  static std::string logAfter(const char* label) {
    std::string text = log();
    size_t at = text.find(label);
    return at == std::string::npos ? "" : text.substr(at);
  }

  // A runtime home whose bin\javaw.exe (or program) answers "-version" with output.
  // program: the runtime's program the launcher looks for (java.exe for the
  // console launcher).
  static void installRuntime(const std::string& home, const std::string& output = kJava17Output,
                             const std::string& program = "javaw.exe") {
    std::string launcher = home + (home.empty() || home.back() != '\\' ? "\\" : "") + "bin\\" + program;
    fake::addFile(launcher);
    fake::ProcessScript probe;
    probe.output = output;
    fake::scriptProgramWhen(launcher, "-version", probe);
  }

  // The starts of the child, without the runtime probes before them.
  static std::vector<fake::ProcessCall> childCalls() {
    std::vector<fake::ProcessCall> calls;
    for (const fake::ProcessCall& call : fake::processCalls()) {
      if (call.commandLine.find(" -version") == std::string::npos) calls.push_back(call);
    }
    return calls;
  }
  // The child, program, ends with these codes, one per start, on the tick
  // after it started (the monitor's timer, or the console launcher's wait).
  static void childEndsWith(const std::string& program, std::vector<unsigned> codes) {
    fake::ProcessScript script;
    script.neverEnds = true;
    fake::scriptProgram(program, script);
    fake::setTickHook([codes](int) {
      const auto calls = childCalls();
      size_t start = calls.size() - 1;
      if (start < codes.size() && fake::processRunning(calls.back().processId)) {
        fake::endProcess(calls.back().processId, codes[start]);
      }
    });
  }

  static constexpr const char* kJava17Output =
      "openjdk version \"17.0.9\" 2023-10-17 LTS\r\n"
      "OpenJDK Runtime Environment Zulu17.46+19-CA (build 17.0.9+8-LTS)\r\n"
      "OpenJDK 64-Bit Server VM Zulu17.46+19-CA (build 17.0.9+8-LTS, mixed mode, sharing)\r\n";

  static constexpr const char* kLogPath = "C:\\Apps\\quorvane.log";
};

// The same with the module known and the log open at the normal level, as
// preparation leaves them for the steps after it; the log is closed after.
class LoggedLauncherTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    gState.moduleHandle = fake::moduleHandle();
    gState.logFile = plat::openAppendStream(kLogPath);
  }
  void TearDown() override {
    closeDebugLog();
    LauncherTest::TearDown();
  }
};
