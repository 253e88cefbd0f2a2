// --inspect of an MSI: its Property table written as the [installer] table
// that gives it, with a note for each value the table cannot hold as it is.
#include "installer/msi_inspector.h"

#include <cstdio>
#include <map>

#include "installer/msi_reader.h"
#include "installer/msi_summary.h"
#include "text/codepage.h"
#include "text/toml_text.h"

namespace qpack {
namespace {

// What a control character is called in a note.
std::string controlCharacterName(unsigned char c) {
  char code[8];
  std::snprintf(code, sizeof code, "U+%04X", c);
  switch (c) {
    case '\n':
      return std::string("a line break (") + code + ")";
    case '\r':
      return std::string("a carriage return (") + code + ")";
    case '\t':
      return std::string("a tab (") + code + ")";
    default:
      return std::string("a control character (") + code + ")";
  }
}

// The note for a value that holds a character the [installer] reader
// refuses (every text there is free of control characters), or "".
std::string controlCharacterNote(const std::string& path, const std::string& property, const std::string& setting,
                                 const std::string& value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) continue;
    return printable(path, Unprintable::Escaped) + ": its property " + property + " holds " +
           controlCharacterName(byte) + ", which installer." + setting +
           " cannot hold: written as an escape, and the configuration refuses it until it is taken out";
  }
  return "";
}

}  // namespace

MsiInspection inspectMsi(const ByteSource& msi, const std::string& path) {
  std::map<std::string, std::string> values;
  for (MsiProperty& property : readMsiProperties(msi)) values[property.name] = std::move(property.value);
  auto has = [&values](const char* name) { return values.count(name) != 0; };
  MsiInspection out;
  std::string& toml = out.toml;
  toml = "# " + printable(path, Unprintable::Escaped) + ": a Windows Installer package\n[installer]\n";
  // The settings in the order --kind wxs writes them, each from its property.
  auto setting = [&](const char* key, const char* property, const std::string& value) {
    toml += std::string(key) + " = " + tomlString(value) + "\n";
    std::string note = controlCharacterNote(path, property, key, value);
    if (!note.empty()) out.notes.push_back("note: " + note);
  };
  if (has("ProductName")) setting("name", "ProductName", values["ProductName"]);
  if (has("Manufacturer")) setting("vendor", "Manufacturer", values["Manufacturer"]);
  if (has("ProductVersion")) setting("version", "ProductVersion", values["ProductVersion"]);
  std::string code = values["UpgradeCode"];
  if (code.size() == 38 && code.front() == '{') code = code.substr(1, 36);
  if (!code.empty()) setting("upgrade_code", "UpgradeCode", code);
  toml += std::string("scope = \"") + (values["ALLUSERS"] == "1" ? "machine" : "user") + "\"\n";
  if (has("ARPHELPLINK")) setting("help_link", "ARPHELPLINK", values["ARPHELPLINK"]);
  std::string packageCode;
  try {
    packageCode = printable(msiPackageCode(msi), Unprintable::Escaped);
    if (msiPlatform(msi) == "x64") toml += "architecture = \"x64\"\n";
  } catch (const FormatError&) {
    packageCode = "not read";
  }
  out.notes.push_back("note: product code " + printable(values["ProductCode"], Unprintable::Escaped) +
                      ", package code " + packageCode +
                      "; the files it installs and their sources are not written back (the WiX source of --kind "
                      "wxs holds them)");
  return out;
}

}  // namespace qpack
