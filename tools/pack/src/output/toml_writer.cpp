// The configuration a packed executable carries, written back as a
// configuration file with the files beside it.
#include "output/toml_writer.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "archive/jar_contents.h"
#include "archive/signature.h"
#include "archive/zip_archive.h"
#include "configuration/settings.h"
#include "image/bitmap.h"
#include "image/manifest.h"
#include "image/version_info.h"
#include "output/packer.h"
#include "text/codepage.h"
#include "text/command_line.h"
#include "text/toml_text.h"

namespace qpack {

namespace {

// Keeps empty items and never returns an empty vector: "a;;b" at ';' gives "a", "" and "b", and an
// empty text gives one empty item. The callers' all_of tests therefore always have an item to look
// at.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

// The appended archive as a file of its own: a zip64 archive's locator
// counted from that file's start again. Appended data that is no zip
// archive is written as it is.
ByteSource standaloneArchive(const ByteSource& appended) {
  try {
    return archiveAt(appended, 0);
  } catch (const FormatError&) {
    return appended;
  }
}

// Builds three things side by side: the TOML text in out_, the files it names in result_.files,
// and in result_.warnings what could not be carried over. run() first sorts the resources into
// config_ and manifest_, then writes the settings in the order of settingTable(). The state is
// never reset, so an object serves one run, and the executable and default icon are held by
// reference and must outlive it.
class Writer {
 public:
  Writer(const PeImage& exe, const std::string& base, const std::vector<IconImage>& defaultIcon)
      : exe_(exe), base_(printable(base, Unprintable::Underscore)), defaultIcon_(defaultIcon) {}

  Inspection run() {
    // Needed before any setting is written: both the signature space and the archive file are
    // taken from prepared_.
    prepared_ = preparedArchive(exe_.appended, exe_.imageEnd);
    std::vector<std::string> skipped;
    resources_ = readResources(exe_, &skipped);
    for (const std::string& s : skipped) warn("resource " + s + " has a name, not a number: left out");
    // This pass must be complete before the first writeSetting(), because manifest_ decides how
    // readable() decodes every stored text, wherever the manifest comes among the resources.
    for (const auto& [key, data] : resources_) {
      if (key.language != kLanguageNeutralDefault) {
        warn("resource type " + std::to_string(key.type) + " name " + std::to_string(key.name) +
             " is stored under language " + std::to_string(key.language) + ", not 0x0400: left out");
      } else if (key.type == kRtRcData) {
        config_[key.name] = valueOf(key.name, data);
      } else if (key.type == kRtManifest && key.name == 1) {
        manifest_ = recognizeManifest(data);
        // Icons, the version block and bitmap 1 pass without a warning here, since writeIcon(),
        // writeVersion() and writeSplash() look them up in resources_ themselves.
        if (!manifest_) warn("the manifest is not one quorvane-pack writes: packing writes the default one");
      } else if (key.type != kRtIcon && key.type != kRtGroupIcon && key.type != kRtVersion &&
                 !(key.type == kRtBitmap && key.name == 1)) {
        warn("resource type " + std::to_string(key.type) + " name " + std::to_string(key.name) +
             " is not a setting: left out");
      }
    }
    out_ << "# The configuration of " << printable(exe_.what, Unprintable::Escaped)
         << ", written by quorvane-pack --inspect.\n";
    for (const Setting& s : settingTable()) writeSetting(s);
    // Only value() marks an id as used; has() does not. A new kind of setting that tests has()
    // alone would have its resource reported here as no setting.
    for (const auto& entry : config_) {
      if (used_.count(entry.first) == 0) {
        warn("configuration resource " + std::to_string(entry.first) + " is not a setting: left out");
      }
    }
    result_.toml = out_.str();
    return result_;
  }

 private:
  void warn(const std::string& text) { result_.warnings.push_back(text); }

  // The stored text without its NUL; a value with another NUL or none is
  // not what this tool writes.
  std::string valueOf(int id, const Bytes& data) {
    // "abc" with one NUL at its end gives "abc" silently. With a NUL after "ab" and more text
    // behind it, the result is "ab" and a warning; with no NUL at all, the whole text and a
    // warning.
    std::string stored(data.begin(), data.end());
    if (stored.empty() || stored.back() != '\0' || stored.find('\0') != stored.size() - 1) {
      warn("configuration resource " + std::to_string(id) + " is not one text with one NUL: read up to its first NUL");
      return stored.substr(0, stored.find('\0'));
    }
    stored.pop_back();
    return stored;
  }

  bool has(int id) const { return config_.count(id) != 0; }
  // Call only after has(id): at() throws std::out_of_range for an id that is not stored.
  const std::string& value(int id) {
    used_.insert(id);
    return config_.at(id);
  }

  // TOML allows a table to be opened only once, so a second call for it writes nothing. The
  // settings of one table must therefore stand together in settingTable(): a key that came later
  // would fall under whichever header was written last.
  void header(const std::string& table) {
    if (!tableOpen_.count(table)) {
      out_ << "\n[" << table << "]\n";
      tableOpen_.insert(table);
    }
  }
  void line(const std::string& key, const std::string& tomlValue) { out_ << key << " = " << tomlValue << "\n"; }
  // A line of the setting's table, under its header.
  void line(const Setting& s, const std::string& tomlValue) {
    header(s.table);
    line(s.key, tomlValue);
  }
  std::string text(const std::string& bytes) { return tomlString(readable(bytes)); }
  // Stored bytes as UTF-8, in the code page the manifest chose; bytes that
  // are no UTF-8 in a UTF-8 launcher are read as Windows-1252 (the round
  // trip then reports the change).
  std::string readable(const std::string& bytes) {
    // Without a recognized manifest the texts are read as Windows-1252 too, the same as when the
    // manifest does not choose UTF-8.
    if (!manifest_ || !manifest_->utf8()) return cp1252ToUtf8(bytes);
    if (isUtf8(bytes)) return bytes;
    warn("a configuration text is not UTF-8, though the manifest makes UTF-8 the code page: read as Windows-1252");
    return cp1252ToUtf8(bytes);
  }
  // A list on one line when it is short, else one item per line.
  std::string list(const std::vector<std::string>& items) {
    // The limit of 72 counts the brackets, quotes and commas of the list but not the key before
    // it. The long form ends each item with a comma, the last one too, which TOML allows in
    // arrays.
    std::string oneLine = "[";
    for (std::size_t i = 0; i < items.size(); ++i) oneLine += (i ? ", " : "") + text(items[i]);
    oneLine += "]";
    if (oneLine.size() <= 72) return oneLine;
    std::string lines = "[\n";
    for (const std::string& item : items) lines += "  " + text(item) + ",\n";
    return lines + "]";
  }

  // A flag: "true" is true, anything else read as false by the launcher, which
  // the configuration can only write as no resource.
  std::optional<bool> flag(int id, const std::string& setting) {
    if (!has(id)) return std::nullopt;
    if (value(id) == "true") return true;
    warn(setting + ": stored as \"" + readable(config_.at(id)) + "\", which the launcher reads as false: left out");
    return std::nullopt;
  }

  // A flag that packing stores as "true" when the file leaves it out: only
  // its being off is written (packing then stores nothing, as the
  // launcher's own build has it); the console launcher has no start watch.
  void writeFlagOnByDefault(const Setting& s, const std::string& setting) {
    // Leaving the setting out would turn it on when packed again, so a missing resource has to be
    // written as false, except for the start watch of a console launcher. A stored "true" writes
    // nothing, "false" writes false, and a text such as "yes" writes false with a warning.
    if (s.id == CFG_START_WATCH && exe_.subsystem == kSubsystemWindowsConsole && !has(s.id)) return;
    if (has(s.id) && value(s.id) == "true") return;
    if (has(s.id) && value(s.id) != "false")
      warn(setting + ": stored as \"" + readable(config_.at(s.id)) + "\", which the launcher reads as false");
    line(s, "false");
  }

  // The stored text of a setting; nothing when the executable has none.
  const std::string* storedValue(const Setting& s, const std::string& setting) {
    if (has(s.id)) return &value(s.id);
    if (s.defaultText) warn(setting + ": not stored; packing stores its default text");
    return nullptr;
  }

  void writeSetting(const Setting& s) {
    std::string setting = std::string(s.table) + "." + s.key;
    switch (s.kind) {
      case Kind::Text:
      case Kind::UpdateFeed:
      case Kind::UpdateKey:
      case Kind::UpdateCheck:
        if (const std::string* stored = storedValue(s, setting)) line(s, text(*stored));
        if (s.id == CFG_MIN_RUNTIME_VERSION && !has(s.id)) warnOfClassesMinimum();
        return;
      case Kind::List:
        // No runtime folders at all: said so, since leaving the setting out
        // gives the default folders.
        if (s.id == CFG_RUNTIME_PATHS && !has(s.id)) {
          line(s, "[]");
          return;
        }
        if (const std::string* stored = storedValue(s, setting)) {
          std::vector<std::string> items = split(*stored, s.separator);
          // An empty item, as in "a;;b", keeps the whole value as one string. So does an empty
          // value, which split() returns as a single empty item.
          bool asList = std::all_of(items.begin(), items.end(), [](const std::string& item) { return !item.empty(); });
          line(s, asList ? list(items) : text(*stored));
        }
        return;
      case Kind::Words:
        if (const std::string* stored = storedValue(s, setting)) {
          line(s, wordsAsList(s, *stored) ? list(entriesAsWritten(s, *stored)) : text(*stored));
        }
        return;
      case Kind::Flag:
        if (s.defaultText) {
          writeFlagOnByDefault(s, setting);
        } else if (flag(s.id, setting)) {
          line(s, "true");
        }
        return;
      case Kind::Number:
        if (const std::string* stored = storedValue(s, setting)) {
          // The stored text goes into the file without quotes, as a TOML integer, so nothing but a
          // checked number may get past this test.
          if (isCanonicalNumber(*stored, s.min, s.max)) {
            line(s, *stored);
          } else {
            warn(setting + ": stored as \"" + readable(*stored) + "\", which is not a number from " +
                 std::to_string(s.min) + " to " + std::to_string(s.max) + ": left out");
          }
        }
        return;
      case Kind::ExitCodes:
        if (const std::string* stored = storedValue(s, setting)) {
          std::vector<std::string> codes = split(*stored, s.separator);
          if (std::all_of(codes.begin(), codes.end(),
                          [&](const std::string& code) { return isCanonicalNumber(code, s.min, s.max); })) {
            // The codes are joined unquoted, so that 0 and 143 become [0, 143]; one bad code
            // leaves out the whole list rather than a part of it.
            std::string written;
            for (const std::string& code : codes) written += (written.empty() ? "" : ", ") + code;
            line(s, "[" + written + "]");
          } else {
            warn(setting + ": stored as \"" + readable(*stored) + "\", which is not a list of exit codes from " +
                 std::to_string(s.min) + " to " + std::to_string(s.max) + ": left out");
          }
        }
        return;
      case Kind::OptionsByVersion:
        if (const std::string* stored = storedValue(s, setting)) writeOptionsByVersion(s, setting, *stored);
        return;
      case Kind::Priority:
        if (const std::string* stored = storedValue(s, setting)) {
          if (const char* word = priorityWord(*stored)) {
            line(s, tomlString(word));
          } else {
            warn(setting + ": stored as \"" + readable(*stored) +
                 "\", which is not idle (64), normal (32) or high (128): left out");
          }
        }
        return;
      case Kind::Icon:
        writeIcon();
        return;
      case Kind::ArchiveFile:
        writeArchive();
        return;
      case Kind::SplashImage:
        writeSplash();
        return;
      case Kind::ArchiveAppended:  // written with archive.file, as the one or the other
      case Kind::SplashSwitch:     // written with splash.image
        return;
      case Kind::Environment:
        writeEnvironment(s);
        return;
      case Kind::VersionString:
        // The version block is written whole, at its first string.
        if (!versionWritten_) writeVersion();
        // Set even when there was no version block or it could not be parsed, so the other version
        // strings do not try again and repeat the warning.
        versionWritten_ = true;
        return;
      // Written when they differ from the default, which packing writes
      // for a setting left out.
      case Kind::ExecutionLevel:
        if (manifest_ && manifest_->executionLevel != ManifestChoice().executionLevel) {
          line(s, tomlString(manifest_->executionLevel));
        }
        return;
      case Kind::DpiAwareness:
        if (manifest_ && manifest_->dpiAwareness != ManifestChoice().dpiAwareness) {
          line(s, tomlString(manifest_->dpiAwareness));
        }
        return;
      case Kind::SignatureSpace:
        if (prepared_) line(s, std::to_string(prepared_->space));
        return;
      case Kind::CodePage:
        if (manifest_ && manifest_->codePage != ManifestChoice().codePage) line(s, tomlString(manifest_->codePage));
        return;
      case Kind::Console:
        if (exe_.subsystem == kSubsystemWindowsConsole) line(s, "true");
        return;
      case Kind::Installer:  // describes the installer, not the executable
        return;
    }
  }

  // One [[jvm.when]] table a line, after [jvm]'s keys (the setting is the
  // table's last): its bounds, and its options as jvm.options writes them.
  void writeOptionsByVersion(const Setting& s, const std::string& setting, const std::string& stored) {
    // Dereferenced unchecked: the setting table must hold jvm.options, whose quoting rules also
    // apply to the options of a range.
    const Setting& options = *findSetting("jvm", "options");
    std::vector<std::string> ranges = split(stored, '\n');
    for (const std::string& range : ranges) {
      // For "11 TAB 17 TAB -Xmx1g" first is 2 and second is 5, which gives min_version "11",
      // max_version "17" and the rest as options. An empty bound is simply not written, but a
      // range with both bounds empty (first 0, second 1) is refused.
      std::size_t first = range.find('\t');
      // When there is no first tab the search is skipped: first + 1 would wrap round to 0 and
      // start again at the beginning.
      std::size_t second = first == std::string::npos ? first : range.find('\t', first + 1);
      if (second == std::string::npos || (first == 0 && second == 1)) {
        warn(setting + ": a range stored as \"" + readable(range) + "\" is no min TAB max TAB options: left out");
        continue;
      }
      std::string words = range.substr(second + 1);
      // Written without header(), since [[...]] opens a new table of the same name for each range.
      out_ << "\n[[" << s.table << "." << s.key << "]]\n";
      if (first > 0) line("min_version", text(range.substr(0, first)));
      if (second > first + 1) line("max_version", text(range.substr(first + 1, second - first - 1)));
      line("options", wordsAsList(options, words) ? list(entriesAsWritten(options, words)) : text(words));
    }
  }

  // Whether the list form packs to exactly the stored text: the entries
  // that the runtime reads from it, quoted again as packing quotes them.
  static bool wordsAsList(const Setting& s, const std::string& stored) {
    // The entries are quoted and joined again, and any difference from the stored text, such as
    // two spaces between words, makes the caller write one string, which keeps the text exactly.
    // An empty value has no entries and is written as a string as well.
    std::vector<std::string> entries = entriesAsWritten(s, stored);
    std::string again;
    for (const std::string& entry : entries) {
      if (entry.empty() && s.id != CFG_APP_ARGUMENTS) return false;  // an empty argument is one, "" stored
      again += (again.empty() ? "" : " ") +
               commandLineEntry(s.id == CFG_VM_OPTIONS ? percentsAsWritten(entry) : entry, s.quoteIf);
    }
    return !entries.empty() && again == stored;
  }

  // The entries as a developer writes them in the list form: a VM option's
  // "%%" that packing writes for a '%' of the option's own is one '%' again.
  static std::vector<std::string> entriesAsWritten(const Setting& s, const std::string& stored) {
    std::vector<std::string> entries = splitCommandLine(stored);
    if (s.id != CFG_VM_OPTIONS) return entries;
    for (std::string& entry : entries) {
      std::string single;
      // Of two percent signs in a row the second is skipped, so "a%%b" becomes "a%b".
      for (std::size_t at = 0; at < entry.size(); ++at) {
        single += entry[at];
        if (entry[at] == '%' && at + 1 < entry.size() && entry[at + 1] == '%') ++at;
      }
      // The shorter form is taken only if doubling its percent signs gives the stored entry back;
      // otherwise the entry stays as stored, and wordsAsList() decides whether the list form can
      // still be used.
      if (percentsAsWritten(single) == entry) entry = single;
    }
    return entries;
  }

  void writeIcon() {
    std::optional<std::vector<IconImage>> icon;
    try {
      // Two different failures: a group that cannot be read throws, while a missing group gives no
      // value. Both leave the icon out, so neither gets as far as the comparison with the default.
      icon = iconGroupImages(resources_, kLanguageNeutralDefault);
    } catch (const FormatError& e) {
      warn(std::string(e.what()) + ": the icon is left out");
      return;
    }
    if (!icon) {
      warn("no icon group 1: packing adds the default icon");
      return;
    }
    // The images of the group are taken to be numbered from 1 to its size. The loop goes on past
    // them until a number is missing: with three images in the group and an icon 4 stored, it
    // warns of 4 and stops at 5. Resource numbers have 16 bits, hence the upper bound.
    for (std::size_t i = 1; i <= 0xFFFF; ++i) {
      bool inGroup = i <= icon->size();
      bool present =
          resources_.count(ResourceKey{kRtIcon, static_cast<std::uint16_t>(i), kLanguageNeutralDefault}) != 0;
      if (present && !inGroup) warn("icon image " + std::to_string(i) + " is in no group: left out");
      if (!present && !inGroup) break;
    }
    // Both icons are turned into resources by the same function, so equal maps mean equal images
    // under equal numbers. The default icon is then left out, because packing adds it anyway.
    ResourceMap mine, theirs;
    addIconResources(mine, *icon, kLanguageNeutralDefault);
    addIconResources(theirs, defaultIcon_, kLanguageNeutralDefault);
    if (mine == theirs) return;
    std::string name = base_ + ".ico";
    // No header is written, so this is a top-level key. TOML counts a key after a [table] line as
    // part of that table, so the icon's setting must come in settingTable() before any that opens
    // one.
    line("icon", tomlString(name));
    result_.files.emplace_back(name, icoFile(*icon));
  }

  // Packing takes a minimum from the archive's classes when none is given:
  // a launcher without one (packed by an older tool) packs again with it.
  void warnOfClassesMinimum() {
    if (exe_.appended.empty()) return;
    try {
      // The archive is read in its standalone form, the same one writeArchive() hands out, so the
      // version named here belongs to the file that would be packed again.
      JarContents jar = readJarContents(standaloneArchive(exe_.appended));
      std::string needed = javaVersionOfClassMajor(jar.highestClassMajor);
      if (!needed.empty()) {
        warn("runtime.min_version: not stored; packing takes \"" + needed + "\" from the archive's classes (" +
             printable(jar.highestClassEntry, Unprintable::Escaped) + ")");
      }
    } catch (const std::runtime_error&) {
      // An archive the tool cannot read gives no minimum when packed either.
    }
  }

  void writeArchive() {
    const ByteSource& appended = exe_.appended;
    // Asked before the branches, so that a stored value other than "true" is reported whether or
    // not data is appended.
    std::optional<bool> self = flag(CFG_SELF_ARCHIVE, "archive.appended");
    if (!appended.empty()) {
      std::string name = base_ + ".jar";
      header("archive");
      line("file", tomlString(name));
      // The index is taken before the file is added, and so is that of the new entry; adding
      // another file between these two lines would make it point at the wrong one.
      result_.archiveFile = result_.files.size();
      // An archive with signature space goes through givenArchive() first; the space itself is
      // written as a setting of its own, from the same prepared_.
      result_.files.emplace_back(name, standaloneArchive(prepared_ ? givenArchive(appended, *prepared_) : appended));
      if (!self) warn("archive.appended: the executable has data appended, but is not configured as the archive");
    } else if (self) {
      header("archive");
      line("appended", "true");
    }
  }

  // Of the entries A=1, B=, =x and A=2 only A = "1" is written: B has no value, =x has no name,
  // and the second A is a repeat. The split is at the first '=', so a value may itself contain
  // more of them.
  void writeEnvironment(const Setting& s) {
    if (!has(s.id)) return;
    std::set<std::string> names;
    std::vector<std::string> lines;
    for (const std::string& entry : split(value(s.id), '\t')) {
      std::size_t equals = entry.find('=');
      if (equals == std::string::npos || equals == 0) {
        warn("environment: entry \"" + readable(entry) + "\" is no NAME=value: left out");
        continue;
      }
      std::string name = readable(entry.substr(0, equals));
      // The name is recorded before its value is looked at, so an entry with an empty value also
      // makes a later one of the same name a repeat.
      if (!names.insert(name).second) {
        warn("environment: " + name + " is set twice: the second entry is left out");
        continue;
      }
      if (equals + 1 == entry.size()) {
        warn("environment: " + name + " has an empty value: left out");
        continue;
      }
      lines.push_back((isBareKey(name) ? name : tomlString(name)) + " = " + text(entry.substr(equals + 1)));
    }
    // The lines are collected before the header is written, so that a table whose entries were all
    // left out does not appear as an empty one.
    if (lines.empty()) return;
    header(s.table);
    for (const std::string& l : lines) out_ << l << "\n";
  }

  void writeSplash() {
    auto bitmap = resources_.find(ResourceKey{kRtBitmap, 1, kLanguageNeutralDefault});
    std::optional<bool> enabled = flag(CFG_SPLASH_ENABLED, "splash.enabled");
    if (bitmap != resources_.end()) {
      try {
        // The conversion comes before the header and the lines: when it throws, neither the text
        // nor the file list has a trace of the image.
        Bytes file = bmpFile(bitmap->second);
        std::string name = base_ + "-splash.bmp";
        header("splash");
        line("image", tomlString(name));
        // Only the splash being off is written; a missing resource and a value other than "true"
        // both count as off.
        if (!enabled) line("enabled", "false");
        result_.files.emplace_back(name, file);
      } catch (const FormatError& e) {
        warn(std::string(e.what()) + ": the splash image is left out");
      }
    } else if (enabled) {
      warn("splash.enabled: the splash is on, but there is no bitmap 1: left out");
    }
  }

  void writeVersion() {
    auto found = resources_.find(ResourceKey{kRtVersion, 1, kLanguageNeutralDefault});
    if (found == resources_.end()) return;
    VersionInfo info;
    try {
      info = parseVersionResource(found->second);
    } catch (const FormatError& e) {
      warn(std::string(e.what()) + ": the version information is left out");
      return;
    }
    if (info.tableKey != "040904E4" || info.translationLanguage != 0x0409 || info.translationCodePage != 1252) {
      warn("version: the string table is " + info.tableKey + ", not 040904E4 (U.S. English, Windows-1252)");
    }
    // The map is for looking up by name and keeps the first of two equal names; info.strings keeps
    // the order and the repeats for the comparison at the end.
    std::map<std::string, std::string> strings(info.strings.begin(), info.strings.end());
    header("version");
    writeVersionNumber("file_version", "FileVersion", info.fileVersion, strings);
    writeVersionNumber("product_version", "ProductVersion", info.productVersion, strings);
    std::vector<std::string> order;
    for (const Setting& v : settingTable()) {
      if (v.kind != Kind::VersionString) continue;
      auto s = strings.find(v.versionString);
      if (s == strings.end()) continue;
      // Added before the checks below, so that a string left out for its value does not also cause
      // the warning about the order. The two version numbers are already written, but count here
      // as well.
      order.push_back(v.versionString);
      if (std::string(v.key) == "file_version" || std::string(v.key) == "product_version") continue;
      std::string bad;
      // The text must fit the code page of the manifest: valid UTF-8 when that is chosen,
      // otherwise convertible to Windows-1252. In the second case bad receives what could not be
      // converted; if it is still empty after a failure, the unpaired surrogate is named instead.
      bool storable = manifest_ && manifest_->utf8() ? isUtf8(s->second) : utf8ToCp1252(s->second, &bad).has_value();
      if (!storable && bad.empty()) bad = "an unpaired surrogate";
      if (!storable || s->second.empty()) {
        warn("version." + std::string(v.key) + ": holds " + (bad.empty() ? "nothing" : bad) + ": left out");
        continue;
      }
      line(v.key, tomlString(s->second));
    }
    std::vector<std::string> stored;
    for (const auto& entry : info.strings) stored.push_back(entry.first);
    // The lists differ when a name is unknown, repeated or out of the table's order. Unknown
    // strings are not written, and this is the one warning that tells of them.
    if (stored != order) warn("version: the strings are not the known ones in their usual order");
  }

  void writeVersionNumber(const char* key, const char* name, const VersionNumber& number,
                          const std::map<std::string, std::string>& strings) {
    auto s = strings.find(name);
    VersionNumber parsed{};
    bool withText = std::string(key) == "product_version";  // may carry text after its number
    if (s != strings.end() &&
        (withText ? parseVersionText(s->second, &parsed) : parseVersionNumber(s->second, &parsed)) &&
        parsed == number) {
      line(key, tomlString(s->second));
      return;
    }
    line(key, tomlString(versionNumberText(number)));
    warn(std::string("version.") + key + ": the text " +
         (s == strings.end() ? "is missing" : "differs from the number"));
  }

  const PeImage& exe_;
  std::string base_;
  const std::vector<IconImage>& defaultIcon_;
  ResourceMap resources_;
  // The stored texts by resource number, without their NUL and still in the launcher's code page;
  // readable() converts them when they are written.
  std::map<int, std::string> config_;
  std::set<int> used_;
  std::set<std::string> tableOpen_;
  bool versionWritten_ = false;
  // Empty when the manifest is missing or not recognized; the execution level, DPI awareness and
  // code page are then not written.
  std::optional<ManifestChoice> manifest_;
  std::optional<PreparedArchive> prepared_;
  std::ostringstream out_;
  Inspection result_;
};

}  // namespace

Inspection writeConfiguration(const PeImage& executable, const std::string& baseName,
                              const std::vector<IconImage>& defaultIcon) {
  return Writer(executable, baseName, defaultIcon).run();
}

}  // namespace qpack
