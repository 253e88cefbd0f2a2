#include "cmdline/class_path.h"

#include "config/config_ids.h"
#include "config/config_resources.h"
#include "config/debug_log.h"
#include "platform/text.h"
#include "shell/launcher_state.h"

// Minimal version until the class path lands: both forms, with the configured
// class path taken as it stands (no references, no wildcards).
void appendClassLaunchTarget(const char* exePath, int exeDirLength) {
  int selfArchive = readConfigBool(CFG_SELF_ARCHIVE);
  char archive[kPathSize] = {};
  readConfigString(CFG_ARCHIVE_PATH, archive);
  if (readConfigString(CFG_MAIN_CLASS, gState.mainClass)) {
    logLine("Main class:\t%s\n", gState.mainClass);
    char classPath[kArgsSize] = {};
    readConfigString(CFG_CLASS_PATH, classPath);
    text::append(gState.launcherArgs, "-classpath \"");
    const char* first = selfArchive ? exePath : archive;
    text::append(gState.launcherArgs, first);
    if (first[0] != '\0' && classPath[0] != '\0') text::append(gState.launcherArgs, ";");
    text::append(gState.launcherArgs, classPath);
    text::append(gState.launcherArgs, "\" ");
    text::append(gState.launcherArgs, gState.mainClass);
    return;
  }
  text::append(gState.launcherArgs, "-jar \"");
  if (selfArchive) {
    text::append(gState.launcherArgs, exePath);
  } else {
    text::appendPart(gState.launcherArgs, exePath, static_cast<size_t>(exeDirLength));
    text::joinPath(gState.launcherArgs, archive);
  }
  text::append(gState.launcherArgs, "\"");
}
