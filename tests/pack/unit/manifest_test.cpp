/*
 * Checks the application manifest from both ends: the XML that a ManifestChoice turns into, and
 * the [manifest] table of a configuration that a ManifestChoice is read from. The first test goes
 * through the combinations of the three settings, writes each with manifestFor and hands the bytes
 * back to recognizeManifest, which must return the same choice. The second feeds TOML text through
 * read to readConfiguration and compares either the plan's manifest or the exact error text. No
 * state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "configuration/config_reader.h"
#include "image/embedded.h"
#include "image/manifest.h"
#include "test_support.h"

namespace qpack {
namespace {

std::string textOf(const Bytes& data) { return std::string(data.begin(), data.end()); }

// Every choice gives its own manifest, recognised as that choice; the
// default is the launcher's own manifest, byte for byte.
TEST(Manifest, EveryChoiceIsWrittenAndRecognised) {
  Bytes builtIn(embedded::kDefaultManifest, embedded::kDefaultManifest + embedded::kDefaultManifestSize);
  EXPECT_EQ(manifestFor(ManifestChoice{}), builtIn);
  std::set<Bytes> seen;
  for (const std::string& level : executionLevels()) {
    for (const std::string& dpi : dpiAwarenesses()) {
      for (const std::string& page : codePages()) {
        ManifestChoice choice{level, dpi, page};
        Bytes written = manifestFor(choice);
        std::string text = textOf(written);
        EXPECT_NE(text.find("<requestedExecutionLevel level=\"" + level + "\" uiAccess=\"false\"/>"), std::string::npos)
            << text;
        EXPECT_EQ(recognizeManifest(written), choice) << level << " " << dpi << " " << page;
        seen.insert(written);
      }
    }
  }
  // Three execution levels, three DPI settings and two code pages make 3 * 3 * 2 = 18. The set
  // drops equal manifests, so two choices that wrote the same bytes would leave it smaller.
  EXPECT_EQ(seen.size(), 18u);
  std::string perMonitor = textOf(manifestFor(ManifestChoice{"asInvoker", "per-monitor"}));
  EXPECT_NE(perMonitor.find(">true/pm</dpiAware>"), std::string::npos);
  EXPECT_NE(perMonitor.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
  // The closing tag is part of the search, so per-monitor's "true/pm" would not match here.
  EXPECT_NE(textOf(manifestFor(ManifestChoice{"asInvoker", "system"})).find(">true</dpiAware>"), std::string::npos);
  // The code page is a windowsSettings element, beside the DPI ones.
  std::string utf8 = textOf(manifestFor(ManifestChoice{"asInvoker", "per-monitor", "utf-8"}));
  const std::string codePageLine =
      "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>";
  std::size_t at = utf8.find(codePageLine);
  ASSERT_NE(at, std::string::npos) << utf8;
  EXPECT_LT(utf8.find("<windowsSettings>"), at);
  EXPECT_LT(utf8.find("</dpiAwareness>"), at);
  EXPECT_GT(utf8.find("</windowsSettings>"), at);
  // The default choice writes no code page element at all, which keeps it equal to the built-in
  // bytes.
  EXPECT_EQ(textOf(builtIn).find("activeCodePage"), std::string::npos);
  Bytes changed = builtIn;
  // One space before the last byte leaves the XML's meaning as it was, yet the manifest is no
  // longer recognised: the comparison is of bytes, not of content.
  changed.insert(changed.end() - 1, ' ');
  EXPECT_FALSE(recognizeManifest(changed).has_value());
  EXPECT_FALSE(recognizeManifest(Bytes{}).has_value());
}

ReadResult read(const std::string& text) {
  // A loader that finds nothing: the texts in these tests name no file, so none has to exist on
  // disk.
  FileLoader none = [](const std::string&) -> LoadedFile { return {std::nullopt, "no such file"}; };
  return readConfiguration(text, "app.toml", none, test::defaultIcon());
}

TEST(Manifest, SettingsChooseAndBadWordsAreRefused) {
  ReadResult left = read("[application]\nmain_class = \"M\"\n");
  ASSERT_TRUE(left.plan.has_value());
  EXPECT_EQ(left.plan->manifest, ManifestChoice{});
  ReadResult chosen = read(
      "[application]\nmain_class = \"M\"\n[manifest]\nexecution_level = \"requireAdministrator\"\ndpi_awareness = "
      "\"system\"\n");
  ASSERT_TRUE(chosen.plan.has_value()) << chosen.errors.front();
  EXPECT_EQ(chosen.plan->manifest, (ManifestChoice{"requireAdministrator", "system"}));

  const std::pair<const char*, const char*> refused[] = {
      {"[manifest]\nexecution_level = \"administrator\"\n",
       "app.toml:4: manifest.execution_level: \"administrator\" is not one of \"asInvoker\", \"highestAvailable\", "
       "\"requireAdministrator\""},
      {"[manifest]\nexecution_level = \"asinvoker\"\n",
       "app.toml:4: manifest.execution_level: \"asinvoker\" is not one of \"asInvoker\", \"highestAvailable\", "
       "\"requireAdministrator\""},
      {"[manifest]\n\ndpi_awareness = true\n",
       "app.toml:5: manifest.dpi_awareness: expected one of \"unaware\", \"system\", \"per-monitor\", found a boolean"},
      {"[manifest]\nuac = \"x\"\n",
       "app.toml:4: manifest.uac: unknown setting; [manifest] knows execution_level, dpi_awareness, code_page"},
      {"[manifest]\ncode_page = \"UTF-8\"\n",
       "app.toml:4: manifest.code_page: \"UTF-8\" is not one of \"windows-1252\", \"utf-8\""},
      {"[manifest]\ncode_page = 65001\n",
       "app.toml:4: manifest.code_page: expected one of \"windows-1252\", \"utf-8\", found an integer"},
  };
  for (const auto& [text, message] : refused) {
    ReadResult result = read(std::string("[application]\nmain_class = \"M\"\n") + text);
    EXPECT_FALSE(result.plan.has_value()) << text;
    // One bad setting gives one error and no second one that follows from it. The assertion also
    // guards the index below.
    ASSERT_EQ(result.errors.size(), 1u) << text;
    EXPECT_EQ(result.errors[0], message);
  }
}

}  // namespace
}  // namespace qpack
