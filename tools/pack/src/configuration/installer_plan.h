// What an installer of the application holds, from the configuration's
// [installer] table: the application's folder (the launcher, the files it
// names, a runtime of its own) and, for an MSI, the product's description.
// The texts are UTF-8 as the file gives them; each setting keeps its line
// for the messages of the steps that read the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/setting_fault.h"

namespace qpack {

struct InstallerFile {
  std::string source;  // a file or a folder, as written (relative to the configuration file)
  std::string target;  // its place in the application's folder: names joined by '/'; "" for the folder's top
  std::uint32_t line = 0;
  std::string path = std::string();  // the source on this machine (see configurationPath)
};

struct FileType {
  std::string extension;    // without the dot: "sad"
  std::string description;  // "ShowArgs data"
  std::uint32_t line = 0;
};

// Another launcher of the application ([[installer.launchers]]): the
// application's configuration with its own main class and console flag,
// installed beside the main one with shortcuts of its own.
struct InstallerLauncher {
  std::string name;        // its shortcuts' name
  std::string executable;  // its file name at the application folder's top
  std::optional<std::string>
      mainClass;  // as the launcher reads it (the configuration's code page); else the application's
  bool console = false;
  bool startMenu = true;
  bool desktop = false;
  std::uint32_t line = 0;
};

// A version as Windows Installer compares it: major.minor.build.
struct ProductVersion {
  unsigned major = 0, minor = 0, build = 0;
  std::string text() const;
};

struct InstallerPlan {
  std::string name;                       // the product's name: its folder, shortcuts, installed programs
  std::string vendor;                     // the publisher
  std::optional<ProductVersion> version;  // installer.version, or else [version]'s product version
  std::string versionFault;               // why [version]'s cannot be the MSI's, when it was not given
  std::string upgradeCode;                // a GUID in upper case without braces, or empty
  bool perMachine = false;                // scope = "machine"
  bool x64 = false;        // architecture = "x64": x86-64 launchers, the 64-bit Program Files and registry
  std::string executable;  // the launcher's file name; empty: the configuration's name with .exe
  bool startMenu = true;
  bool desktop = false;
  std::string helpLink;
  std::optional<InstallerFile> runtime;  // copied to runtime/ in the application's folder
  std::vector<InstallerFile> files;
  std::vector<FileType> fileTypes;
  std::vector<InstallerLauncher> launchers;
  std::uint32_t line = 0;  // of the [installer] header
  SetArguments sets;       // the --set arguments, whose lines follow the file's
};

// The folder of the application's folder that holds a runtime of its own,
// and the launcher's search path entry for it.
constexpr const char* kBundledRuntimeFolder = "runtime";
constexpr const char* kBundledRuntimePath = "%EXEDIR%\\runtime";

}  // namespace qpack
