#include "runtime/search_failure.h"

#include "config/config_resources.h"
#include "config/config_table.h"
#include "platform/text.h"
#include "state/launcher_state.h"

void composeRuntimeError() {
  if (gState.minVersion[0] == '\0') {
    readConfigString<MSG_NO_RUNTIME>(gState.errorMessage);
    return;
  }
  readConfigString<MSG_WRONG_RUNTIME_VERSION>(gState.errorMessage);
  text::append(gState.errorMessage, " ");
  text::append(gState.errorMessage, gState.minVersionText);
  if (gState.maxVersion[0] != '\0') {
    text::append(gState.errorMessage, " - ");
    text::append(gState.errorMessage, gState.maxVersionText);
  }
  if (gState.requires64Bit) text::append(gState.errorMessage, " (64-bit)");
  if (gState.runtimeDamaged) {
    char damaged[kMessageSize] = {};
    if (readConfigString<MSG_RUNTIME_DAMAGED>(damaged)) {
      text::append(gState.errorMessage, "\n");
      text::append(gState.errorMessage, damaged);
    }
  }
  readConfigString<CFG_DOWNLOAD_PAGE>(gState.errorUrl);
}
