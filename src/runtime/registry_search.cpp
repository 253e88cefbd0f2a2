#include "runtime/registry_search.h"

#include "config/debug_log.h"

// Minimal version until the registry search lands: nothing is registered.
int registryJreSearch() {
  logDetail("registryJreSearch()\n");
  return 0;
}
