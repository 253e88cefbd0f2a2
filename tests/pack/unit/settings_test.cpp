#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "config/config_table.h"
#include "configuration/settings.h"

namespace qpack {
namespace {

// A setting the launcher reads that no key of the file writes could never be
// configured.
TEST(Settings, EveryLauncherSettingIsWrittenByExactlyOneKey) {
  for (const ConfigSetting& row : kConfigTable) {
    int writers = 0;
    for (const Setting& s : settingTable()) writers += s.id == row.id ? 1 : 0;
    bool derived = false;
    for (ConfigId id : kDerivedConfigIds) derived = derived || id == row.id;
    EXPECT_EQ(writers, derived ? 0 : 1) << row.name;
  }
  for (const Setting& s : settingTable()) {
    if (s.id != kNoConfigId) {
      EXPECT_NE(configSetting(s.id).bufferSize, 0u) << s.table << "." << s.key << " is no setting of the launcher";
    }
  }
}

// What each kind of the tool stores, in the launcher's terms; nothing for the
// kinds that write no configuration resource.
TEST(Settings, KindsStoreWhatTheLauncherReads) {
  struct StoredAs {
    Kind kind;
    std::optional<ConfigKind> launcher;
  };
  const StoredAs kinds[] = {
      {Kind::Text, ConfigKind::Text},
      {Kind::List, ConfigKind::List},
      {Kind::Words, ConfigKind::Text},  // the launcher inserts the text as it is
      {Kind::Flag, ConfigKind::Flag},
      {Kind::Number, ConfigKind::Integer},
      {Kind::Priority, ConfigKind::Integer},
      {Kind::ExitCodes, ConfigKind::List},
      {Kind::OptionsByVersion, ConfigKind::OptionsByVersion},
      {Kind::ArchiveAppended, ConfigKind::Flag},
      {Kind::SplashSwitch, ConfigKind::Flag},
      {Kind::Environment, ConfigKind::TabList},
      {Kind::Icon, std::nullopt},
      {Kind::ArchiveFile, std::nullopt},
      {Kind::SplashImage, std::nullopt},
      {Kind::VersionString, std::nullopt},
      {Kind::ExecutionLevel, std::nullopt},
      {Kind::DpiAwareness, std::nullopt},
      {Kind::SignatureSpace, std::nullopt},
      {Kind::CodePage, std::nullopt},
      {Kind::Console, std::nullopt},
      {Kind::Installer, std::nullopt},
      {Kind::UpdateFeed, ConfigKind::Text},
      {Kind::UpdateKey, ConfigKind::Text},
      {Kind::UpdateCheck, ConfigKind::Text},
  };
  for (const Setting& s : settingTable()) {
    std::string name = std::string(s.table) + "." + s.key;
    const StoredAs* expected = nullptr;
    for (const StoredAs& k : kinds) {
      if (k.kind == s.kind) expected = &k;
    }
    ASSERT_NE(expected, nullptr) << name;
    if (!expected->launcher) {
      EXPECT_EQ(s.id, kNoConfigId) << name;
      continue;
    }
    ASSERT_NE(s.id, kNoConfigId) << name;
    EXPECT_EQ(static_cast<int>(configSetting(s.id).kind), static_cast<int>(*expected->launcher)) << name;
    if (s.kind == Kind::List || s.kind == Kind::ExitCodes) {
      EXPECT_EQ(s.separator, ';') << name << ": the launcher splits lists at ';'";
    }
  }
}

// The inspector writes the settings in the table's order and each table's
// header once: a key away from the rest of its table would land under
// another table's header.
TEST(Settings, EachTableIsOneRunOfDistinctKeys) {
  std::set<std::string> finished;
  std::set<std::pair<std::string, std::string>> keys;
  std::string current;
  for (const Setting& s : settingTable()) {
    if (s.table != current) {
      finished.insert(current);
      current = s.table;
      EXPECT_EQ(finished.count(current), 0u) << "[" << current << "] again at " << s.key;
    }
    EXPECT_TRUE(keys.emplace(s.table, s.key).second) << s.table << "." << s.key << " twice";
  }
}

}  // namespace
}  // namespace qpack
