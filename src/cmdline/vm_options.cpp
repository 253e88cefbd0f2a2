#include "cmdline/vm_options.h"

#include "config/config_ids.h"
#include "config/config_resources.h"
#include "platform/text.h"
#include "shell/launcher_state.h"

// Minimal version until the options file lands: the configured options and
// their blank; the options file is not read yet.
void appendVmOptions(char* options, const char*) {
  if (readConfigStringTo(CFG_VM_OPTIONS, options, kArgsSize)) text::appendTo(options, kArgsSize, " ");
}
