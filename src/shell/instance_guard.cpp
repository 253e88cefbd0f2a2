#include "shell/instance_guard.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/text.h"
#include "report/debug_log.h"
#include "state/launcher_state.h"

bool claimInstanceMutex() {
  char name[kShortSize] = {};
  readConfigString<CFG_INSTANCE_MUTEX>(name);
  if (name[0] == '\0') return true;
  logLine("Create mutex:\t%s\n", name);
  const InstanceHandOff* handOff =
      gState.instanceHandOff != nullptr && readConfigBool(CFG_HAND_OFF_ARGUMENTS) ? gState.instanceHandOff : nullptr;
  // The handle is kept open (and inherited by the child) until the process
  // ends, so the mutex lives as long as the launcher or its application.
  plat::createInheritableMutex(name);
  if (plat::lastError() == plat::kErrorAlreadyExists) {
    logLine("Error:\t\t%s\n", "Instance already exists.");
    // Without an instance that takes the arguments this start is the
    // instance: its application starts and it listens in turn.
    if (handOff == nullptr || handOff->toRunningInstance(name)) return false;
  }
  if (handOff != nullptr) handOff->listen(name);
  return true;
}
