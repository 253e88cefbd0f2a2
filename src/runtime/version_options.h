// VM options that depend on the chosen runtime's version.
#pragma once

#include "state/buffer_sizes.h"

// Writes into options the configured options (CFG_VM_OPTIONS_BY_VERSION) of
// every range that holds foundVersion, in the configured order, each
// followed by a blank; empty when there are none, or when the version is
// unknown. A range's maximum holds every update of it ("18" holds 18.0.2).
// Each range is logged with whether it applied.
void selectOptionsForRuntime(char (&options)[kVmOptionsLimit]);
