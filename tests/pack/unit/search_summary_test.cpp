/*
 * Checks, word for word, the sentence runtimeSearchSummary builds from a plan. Each case fills a
 * fresh PackPlan with a code page and, where given, search paths and a minimum version, then
 * compares the whole line, so order and punctuation count as well.
 */
#include "configuration/search_summary.h"

#include <gtest/gtest.h>

#include "config/config_table.h"

namespace qpack {
namespace {

// The line names the paths in their order and the registry only where the
// launcher searches it (with a minimum version).
TEST(SearchSummary, NamesThePathsThenTheRegistryWhereItIsSearched) {
  const std::string registry =
      "the registry (the JavaSoft and IBM keys, then those of Eclipse Adoptium, Eclipse Foundation, AdoptOpenJDK, "
      "Microsoft and Azul Zulu; machine-wide, then per user)";
  struct Case {
    const char* paths;  // null: not configured
    const char* minimum;
    const char* codePage;
    std::string line;
  } cases[] = {
      {"%JAVA_HOME%;%PATH%", "11", "windows-1252", "looks for Java in %JAVA_HOME% and %PATH%, then in " + registry},
      {"jre;;%JAVA_HOME%;%PATH%", nullptr, "windows-1252",
       "looks for Java in jre, %JAVA_HOME% and %PATH% only (the registry only with [runtime] min_version)"},
      {nullptr, "17", "windows-1252", "looks for Java in " + registry},
      {nullptr, nullptr, "windows-1252",
       "looks for Java nowhere: runtime.paths is empty and there is no min_version; leave paths out for "
       "%JAVA_HOME% and %PATH%, or give min_version for the registry"},
      {"Grüße", nullptr, "utf-8", "looks for Java in Grüße only (the registry only with [runtime] min_version)"},
      {"jr\xe9", nullptr, "windows-1252", "looks for Java in jré only (the registry only with [runtime] min_version)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PackPlan plan;
    plan.manifest.codePage = c.codePage;
    // A null leaves the key out of the plan instead of storing an empty text. Stored paths are
    // bytes in the manifest's code page: under windows-1252 the byte E9 must come out as é. The
    // empty item in "jre;;%JAVA_HOME%" must vanish from the line.
    if (c.paths != nullptr) plan.config[CFG_RUNTIME_PATHS] = c.paths;
    if (c.minimum != nullptr) plan.config[CFG_MIN_RUNTIME_VERSION] = c.minimum;
    EXPECT_EQ(c.line, runtimeSearchSummary(plan));
  }
}

}  // namespace
}  // namespace qpack
