/*
 * Turns a plan's stored search paths and minimum version into one sentence. Both values are
 * fetched as UTF-8, the path list is reworded for reading, and which of the two is empty selects
 * among four wordings.
 */
#include "configuration/search_summary.h"

#include <vector>

#include "config/config_table.h"
#include "text/codepage.h"

namespace qpack {

namespace {

// What the launcher searches in the registry, in its order (the launcher's
// registry_search.cpp and vendor_registry.cpp hold the keys).
const char kRegistrySources[] =
    "the registry (the JavaSoft and IBM keys, then those of Eclipse Adoptium, Eclipse Foundation, AdoptOpenJDK, "
    "Microsoft and Azul Zulu; machine-wide, then per user)";

// An ID that was not stored gives the same "" as one stored empty, so callers cannot tell them
// apart.
std::string textOf(const PackPlan& plan, int id) {
  auto it = plan.config.find(id);
  if (it == plan.config.end()) return "";
  return plan.manifest.utf8() ? it->second : cp1252ToUtf8(it->second);
}

// "a, b and c" of the ';'-separated entries, empty ones left out.
std::string listed(const std::string& joined) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  // Runs one step past the last character, so that the end closes the final entry as a ';' would:
  // "a;;b" gives "a" at 1, nothing at 2 and "b" at 4.
  for (std::size_t end = 0; end <= joined.size(); ++end) {
    if (end < joined.size() && joined[end] != ';') continue;
    if (end > start) entries.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Of three entries, the second gets ", " and the last " and ".
    if (i > 0) out += i + 1 == entries.size() ? " and " : ", ";
    out += entries[i];
  }
  return out;
}

}  // namespace

std::string runtimeSearchSummary(const PackPlan& plan) {
  std::string paths = listed(textOf(plan, CFG_RUNTIME_PATHS));
  bool registry = !textOf(plan, CFG_MIN_RUNTIME_VERSION).empty();
  // A list of nothing but semicolons counts as empty here too, since listed() drops empty entries.
  if (paths.empty() && !registry) {
    return "looks for Java nowhere: runtime.paths is empty and there is no min_version; leave paths out for "
           "%JAVA_HOME% and %PATH%, or give min_version for the registry";
  }
  if (paths.empty()) return std::string("looks for Java in ") + kRegistrySources;
  if (!registry) return "looks for Java in " + paths + " only (the registry only with [runtime] min_version)";
  return "looks for Java in " + paths + ", then in " + kRegistrySources;
}

}  // namespace qpack
