#include "runtime/runtime_probe.h"

#include "platform/text.h"
#include "report/debug_log.h"
#include "runtime/probe_cache.h"
#include "runtime/search_failure.h"
#include "runtime/version_strings.h"
#include "state/launcher_state.h"

namespace {
// The runtime's program: the windowed one for the GUI launcher, the one with
// a console for the console launcher (it shares the console and standard
// handles the launcher got).
const char kRuntimeLauncher[] = "bin\\javaw.exe";
const char kConsoleRuntimeLauncher[] = "bin\\java.exe";
const char kCompiler[] = "bin\\javac.exe";
const unsigned kProbePollMs = 10;

const char* runtimeLauncher() { return gState.consoleLauncher ? kConsoleRuntimeLauncher : kRuntimeLauncher; }

// Builds home joined with file and tells whether it exists; false as well
// when the joined path does not fit.
bool runtimeFileExists(const char* home, const char* file, char (&path)[kPathSize]) {
  text::clear(path);
  return text::copy(path, home) && text::joinPath(path, file) && plat::pathExists(path);
}

// The first place of needle in the first length bytes of data (NUL bytes
// included), or null.
const char* findIn(const char* data, size_t length, const char* needle) {
  size_t n = text::length(needle);
  for (size_t i = 0; i + n <= length; ++i) {
    size_t j = 0;
    while (j < n && data[i + j] == needle[j]) ++j;
    if (j == n) return data + i;
  }
  return nullptr;
}

// A runtime prints a line about each option variable it takes from the
// environment (JAVA_TOOL_OPTIONS, _JAVA_OPTIONS, JDK_JAVA_OPTIONS) before its
// own version line. Such lines are skipped however long they are: the option
// text may hold quotes and "64-bit", and must not push the runtime's own
// lines out of what is examined.
const char* const kPickedUpPrefixes[] = {"Picked up ", "NOTE: Picked up "};
const unsigned kProbeReadChunk = 256;

// The runtime's own output as it arrives: picked-up lines are dropped from
// their first byte to their line end, everything else is kept.
struct ProbeOutput {
  char* kept;
  unsigned size;
  unsigned used;
  unsigned lineStart;  // where the current line began in kept
  bool skipping;       // inside a picked-up line
  bool skippedCr;      // a picked-up line ended with CR: its LF goes too
  unsigned skipped;
};

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Whether the current line, as kept so far, is exactly a picked-up prefix.
bool lineIsPickedUpPrefix(const ProbeOutput& out) {
  unsigned n = out.used - out.lineStart;
  for (const char* prefix : kPickedUpPrefixes) {
    if (text::length(prefix) != n) continue;
    unsigned i = 0;
    while (i < n && out.kept[out.lineStart + i] == prefix[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

void takeProbeByte(ProbeOutput& out, char c) {
  if (out.skipping) {
    ++out.skipped;
    if (isLineEnd(c)) {
      out.skipping = false;
      out.skippedCr = c == '\r';
    }
    return;
  }
  if (out.skippedCr) {
    out.skippedCr = false;
    if (c == '\n') {
      ++out.skipped;
      return;
    }
  }
  out.kept[out.used++] = c;
  if (isLineEnd(c)) {
    out.lineStart = out.used;
  } else if (lineIsPickedUpPrefix(out)) {
    out.skipping = true;
    out.skipped += out.used - out.lineStart;
    out.used = out.lineStart;
  }
}

bool probeOutputFull(const ProbeOutput& out) { return out.used >= out.size || out.skipped >= kProbeSkippedOutputLimit; }

// Reads the pipe until every writer has closed it, the buffer is full of the
// runtime's own output or the skipped lines reach their bound, for at most
// kProbeTimeoutMs: returns false when the time ran out.
bool readProbeOutput(plat::Handle readHandle, ProbeOutput& out) {
  unsigned started = plat::tickCount();
  char chunk[kProbeReadChunk];
  while (!probeOutputFull(out)) {
    // The bound holds for the whole read, also for output that trickles.
    if (plat::tickCount() - started >= kProbeTimeoutMs) return false;
    unsigned available = 0;
    if (!plat::pipeBytesAvailable(readHandle, &available)) break;  // writers gone, pipe drained
    if (available == 0) {
      plat::sleepMs(kProbePollMs);
      continue;
    }
    unsigned want = available < kProbeReadChunk ? available : kProbeReadChunk;
    unsigned got = 0;
    if (!plat::readHandle(readHandle, chunk, want, &got) || got == 0) break;
    for (unsigned i = 0; i < got && !probeOutputFull(out); ++i) takeProbeByte(out, chunk[i]);
  }
  return true;
}
}  // namespace

void appendRuntimeLauncher(char* path) { text::joinPathTo(path, kPathSize, runtimeLauncher()); }

bool hasRuntimeLauncher(const char* home) {
  if (home[0] == '\0') return false;
  char path[kPathSize];
  bool found = runtimeFileExists(home, runtimeLauncher(), path);
  logLine("Check launcher:\t%s %s\n", path, found ? "(OK)" : "(not found)");
  if (!found) {
    // A runtime's folder (one with a bin folder) without the program is
    // worth naming; other places of the list (a folder of Path) are not.
    if (runtimeFileExists(home, "bin", path)) {
      noteUnusableRuntime(nullptr, home, gState.consoleLauncher ? "no bin\\java.exe" : "no bin\\javaw.exe");
    }
    plat::setLastError(plat::kErrorSuccess);
    return false;
  }
  if (!gState.requiresJdk) return true;
  found = runtimeFileExists(home, kCompiler, path);
  logLine("Check javac:\t%s %s\n", path, found ? "(OK)" : "(not found)");
  if (!found) {
    noteUnusableRuntime(nullptr, home, "no bin\\javac.exe, a JDK is needed");
    plat::setLastError(plat::kErrorSuccess);
    return false;
  }
  return true;
}

namespace {
// Starts the probe hidden, its standard output and error on outputHandle,
// and closes outputHandle in every case. On success *probe holds the
// process handle (still open, so that a probe that does not answer in time
// can be ended; the caller closes it).
bool startProbeProcess(char* commandLine, plat::Handle outputHandle, plat::Handle* probe) {
  *probe = nullptr;
  logDetail("Create process: %s\n", commandLine);
  plat::ProcessInfo info = {};
  bool created = plat::createProcess(commandLine, plat::kCreateNoWindow, nullptr, outputHandle, outputHandle, &info);
  if (created) {
    plat::closeHandle(info.thread);
    *probe = info.process;
  } else {
    logLine("Cannot create process %s\n", commandLine);
  }
  // From here on only the probe (and what it passes the handle on to) holds
  // the write end, so the pipe breaks when it ends.
  plat::closeHandle(outputHandle);
  return created;
}
}  // namespace

bool parseVersionOutput(plat::Handle readHandle, char* version, size_t versionSize, int* is64Bit) {
  char output[kProbeOutputSize + 1] = {};
  ProbeOutput out = {output, kProbeOutputSize, 0, 0, false, false, 0};
  bool answered = readProbeOutput(readHandle, out);
  version[0] = '\0';
  if (!answered) {
    logLine("Cannot get version string: no answer within %d seconds\n", static_cast<int>(kProbeTimeoutMs / 1000));
    return false;
  }
  output[out.used] = '\0';
  if (out.skipped > 0) logDetail("Skipped output:\t%d bytes of picked-up options\n", static_cast<int>(out.skipped));
  logDetail("Java version output: %s\n", output);
  size_t captured = out.used;
  const char* open = findIn(output, captured, "\"");
  if (open == nullptr) {
    logLine("Cannot get version string: cannot find quote\n");
    return true;
  }
  const char* close = findIn(open + 1, captured - static_cast<size_t>(open + 1 - output), "\"");
  if (close == nullptr) {
    logLine("Cannot get version string: missing end quote\n");
    return true;
  }
  size_t n = static_cast<size_t>(close - open - 1);
  if (n >= versionSize) {
    logLine("Cannot get version string: data too large\n");
    return true;
  }
  for (size_t i = 0; i < n; ++i) version[i] = open[1 + i];
  version[n] = '\0';
  *is64Bit = (findIn(output, captured, "64-Bit") != nullptr || findIn(output, captured, "64-bit") != nullptr) ? 1 : 0;
  return true;
}

bool probeRuntimeVersion(const char* home, int* is64Bit) {
  char normalised[kShortSize] = {};
  return probeRuntimeVersionOf(home, is64Bit, normalised);
}

namespace {
// Runs the runtime's "-version" and writes the version it quoted into version
// (left empty when it quoted none, did not start or did not answer in time).
void askRuntimeVersion(const char* home, const char* launcher, char (&version)[kShortSize], int* is64Bit) {
  plat::Handle readEnd = nullptr;
  plat::Handle writeEnd = nullptr;
  if (!plat::createPipe(&readEnd, &writeEnd, 0)) {
    logLine("Cannot create pipe\n");
    return;
  }
  if (!plat::makeNotInheritable(readEnd)) {
    logLine("Cannot set handle information\n");
    plat::closeHandle(readEnd);
    plat::closeHandle(writeEnd);
    return;
  }
  char commandLine[kSystemTextSize] = {};
  bool fits = launcher[0] != '\0' && text::append(commandLine, "\"") && text::append(commandLine, launcher) &&
              text::append(commandLine, "\" -version");
  plat::Handle probe = nullptr;
  if (!fits || !startProbeProcess(commandLine, writeEnd, &probe)) {
    if (!fits) plat::closeHandle(writeEnd);
    logLine("Cannot run java(w) -version\n");
    noteUnusableRuntime(nullptr, home, "it does not start");
    plat::closeHandle(readEnd);
    return;
  }
  if (!parseVersionOutput(readEnd, version, sizeof version, is64Bit)) {
    // No answer in time: the runtime is unusable; end the probe so that no
    // hidden process is left behind.
    plat::terminateProcess(probe, 1);
  }
  plat::closeHandle(readEnd);
  plat::closeHandle(probe);
  if (version[0] == '\0') noteUnusableRuntime(nullptr, home, "its version could not be read");
}

// Judges the version the runtime quoted, as it answered now or as it was
// remembered.
bool judgeRuntimeVersion(const char* home, const char* version, int is64Bit, char* normalised, bool remembered) {
  formatJavaVersion(normalised, version);
  const char* mismatch = runtimeVersionMismatch(normalised, is64Bit != 0);
  if (remembered) {
    logLine("Version string: %s / %s-Bit (%s, remembered)\n", normalised, is64Bit ? "64" : "32",
            mismatch == nullptr ? "OK" : "Ignore");
  } else {
    acceptRuntimeVersion(normalised, is64Bit != 0);
  }
  if (mismatch == nullptr) return true;
  noteUnusableRuntime(version, home, mismatch);
  return false;
}
}  // namespace

bool probeRuntimeVersionOf(const char* home, int* is64Bit, char* normalised, bool rememberAnswers) {
  normalised[0] = '\0';
  logDetail("Check Java Version: %s min=%s max=%s\n", home, gState.minVersion, gState.maxVersion);
  char launcher[kPathSize] = {};
  if (!text::copy(launcher, home) || !text::joinPath(launcher, runtimeLauncher())) text::clear(launcher);
  char version[kShortSize] = {};
  RuntimeStamp stamp = {};
  if (rememberAnswers && launcher[0] != '\0' && recallRuntimeAnswer(home, launcher, &stamp, version, is64Bit)) {
    return judgeRuntimeVersion(home, version, *is64Bit, normalised, true);
  }
  askRuntimeVersion(home, launcher, version, is64Bit);
  if (version[0] == '\0') return false;
  if (rememberAnswers) rememberRuntimeAnswer(launcher, stamp, version, *is64Bit);
  return judgeRuntimeVersion(home, version, *is64Bit, normalised, false);
}
