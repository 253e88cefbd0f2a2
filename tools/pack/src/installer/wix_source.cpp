#include "installer/wix_source.h"

#include <cctype>
#include <map>
#include <sstream>

#include "data/sha1.h"
#include "report/debug_log.h"
#include "text/windows_names.h"
#include "text/wix_text.h"

namespace qpack {
namespace {

// An attribute's value: a '$' kept from the WiX tools' preprocessor (the
// texts that hold a reference were refused), then XML's escapes.
std::string xml(const std::string& value) {
  const std::string text = wixText(value);
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Windows Installer's formatted text takes [...] and {...} as references:
// a value shown as written has them escaped ([\[] and [\]]).
std::string formatted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '[')
      out += "[\\[]";
    else if (c == ']')
      out += "[\\]]";
    else if (c == '{')
      out += "[\\{]";
    else if (c == '}')
      out += "[\\}]";
    else
      out += c;
  }
  return out;
}

// The scope, and the architecture when it is x64: the 64-bit package of a
// version is another product than the 32-bit one, its files other
// components.
std::string scopeName(const InstallerPlan& plan) {
  return std::string(plan.perMachine ? "machine" : "user") + (plan.x64 ? " x64" : "");
}

// The version is not part of the name, so a file keeps its component GUID from one version to the
// next as long as its target, the scope and the upgrade code stay the same. Windows Installer
// tracks components by that GUID.
std::string componentGuid(const InstallerPlan& plan, const std::string& what) {
  return nameBasedGuid(plan.upgradeCode, "component " + scopeName(plan) + " " + what);
}

// The component of launcher 0 (the application's) or n
// (installer.launchers[n - 1]), whose key path is its executable.
std::string launcherComponent(std::size_t which) {
  return which == 0 ? "Launcher" : "Launcher" + std::to_string(which + 1);
}

std::string lettersAndDigits(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast is needed because isalnum is undefined for negative values, which the bytes of
    // non-ASCII UTF-8 are where char is signed.
    if (std::isalnum(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// With parentOf this splits a target at its last slash: "lib/ext/a.jar" gives "a.jar" and
// "lib/ext". A target at the top has the parent "", the key of the application's folder in
// folderIds_.
std::string leafName(const std::string& target) {
  std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string parentOf(const std::string& target) {
  std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? "" : target.substr(0, slash);
}

class Writer {
 public:
  Writer(const InstallerPlan& plan, const AppImage& image, const std::string& sourceFolder)
      : plan_(plan), image_(image), source_(sourceFolder) {}

  std::string run() {
    const std::string registryRoot = plan_.perMachine ? "HKLM" : "HKCU";
    // Each folder's ID; "" is the application's folder.
    folderIds_[""] = "INSTALLDIR";
    for (std::size_t i = 0; i < image_.folders.size(); ++i) folderIds_[image_.folders[i]] = "D" + std::to_string(i + 1);
    out_ << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         << "<!-- Written by quorvane-pack. Build it with wixl (msitools) on Linux, or with the WiX toolset 3\n"
         << "     (candle, light) on Windows. -->\n"
         << "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
         << "  <Product Id=\"" << productCode(plan_) << "\" Name=\"" << xml(plan_.name) << "\" Language=\"1033\""
         << " Codepage=\"1252\" Version=\"" << plan_.version->text() << "\" Manufacturer=\"" << xml(plan_.vendor)
         << "\" UpgradeCode=\"" << plan_.upgradeCode << "\">\n"
         << "    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\""
         << (plan_.perMachine ? "perMachine" : "perUser") << "\"" << (plan_.x64 ? " Platform=\"x64\"" : "")
         << " SummaryCodepage=\"1252\" Description=\"" << xml(plan_.name) << " " << plan_.version->text()
         << "\" Manufacturer=\"" << xml(plan_.vendor) << "\"/>\n"
         << "    <MajorUpgrade DowngradeErrorMessage=\"A later version of " << xml(formatted(plan_.name))
         << " is already installed.\"/>\n"
         << "    <Media Id=\"1\" Cabinet=\"application.cab\" EmbedCab=\"yes\"/>\n"
         << "    <Icon Id=\"ApplicationIcon.exe\" SourceFile=\"" << xml(source_ + "/" + image_.executable) << "\"/>\n"
         << "    <Property Id=\"ARPPRODUCTICON\" Value=\"ApplicationIcon.exe\"/>\n"
         << "    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>\n";
    if (!plan_.helpLink.empty()) out_ << "    <Property Id=\"ARPHELPLINK\" Value=\"" << xml(plan_.helpLink) << "\"/>\n";
    // Right after CostFinalize, where INSTALLDIR is known: the entry in the
    // list of installed programs then names the folder.
    out_ << "    <CustomAction Id=\"SetInstallLocation\" Property=\"ARPINSTALLLOCATION\" Value=\"[INSTALLDIR]\"/>\n"
         << "    <InstallExecuteSequence>\n"
         << "      <Custom Action=\"SetInstallLocation\" Sequence=\"1001\"/>\n"
         << "    </InstallExecuteSequence>\n"
         << "    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">\n";
    if (plan_.perMachine) {
      out_ << "      <Directory Id=\"" << (plan_.x64 ? "ProgramFiles64Folder" : "ProgramFilesFolder") << "\">\n";
    } else {
      out_ << "      <Directory Id=\"LocalAppDataFolder\">\n"
           << "        <Directory Id=\"LocalPrograms\" Name=\"Programs\">\n";
    }
    std::string indent = plan_.perMachine ? "        " : "          ";
    writeFolder("", indent, registryRoot);
    out_ << (plan_.perMachine ? "" : "        </Directory>\n") << "      </Directory>\n";
    writeShortcuts("ProgramMenuFolder", "StartMenuShortcut", registryRoot);
    writeShortcuts("DesktopFolder", "DesktopShortcut", registryRoot);
    out_ << "    </Directory>\n"
         << "    <Feature Id=\"Application\" Title=\"" << xml(plan_.name) << "\" Level=\"1\">\n";
    for (const std::string& id : components_) out_ << "      <ComponentRef Id=\"" << id << "\"/>\n";
    out_ << "    </Feature>\n"
         << "  </Product>\n"
         << "</Wix>\n";
    return out_.str();
  }

 private:
  std::string fileSource(const std::string& target) const { return xml(source_ + "/" + target); }

  // A folder of the application's folder: its files, each a component of
  // its own (its key path), then its folders.
  void writeFolder(const std::string& folder, const std::string& indent, const std::string& registryRoot) {
    const std::string& id = folderIds_.at(folder);
    out_ << indent << "<Directory Id=\"" << id << "\" Name=\"" << xml(folder.empty() ? plan_.name : leafName(folder))
         << "\">\n";
    const std::string inner = indent + "  ";
    writeFolderCleanUp(inner, folder, id, registryRoot);
    if (isEmpty(folder)) writeEmptyFolder(inner, folder, id);
    if (folder.empty()) {
      addComponent(inner, "launcher", image_.executable, launcherComponent(0), "ApplicationExecutable");
      // The others' components follow from their names: a launcher keeps
      // its component when the list is reordered.
      for (std::size_t i = 0; i < image_.launchers.size(); ++i) {
        const std::string n = std::to_string(i + 2);
        addComponent(inner, "launcher " + windowsFoldedCase(image_.launchers[i]), image_.launchers[i],
                     launcherComponent(i + 1), "ApplicationExecutable" + n);
      }
      writeFileTypes(inner, registryRoot);
    }
    for (const ImageFile& file : image_.files) {
      if (parentOf(file.target) == folder) {
        std::string n = std::to_string(++files_);
        addComponent(inner, "file " + file.target, file.target, "C" + n, "F" + n);
      }
    }
    for (const std::string& sub : image_.folders) {
      if (parentOf(sub) == folder) writeFolder(sub, inner, registryRoot);
    }
    out_ << indent << "</Directory>\n";
  }

  // A folder without files or folders: Windows Installer makes only the
  // folders that something is installed into, so it is made on its own.
  bool isEmpty(const std::string& folder) const {
    if (folder.empty()) return false;  // the launcher's
    for (const ImageFile& file : image_.files) {
      if (parentOf(file.target) == folder) return false;
    }
    for (const std::string& sub : image_.folders) {
      if (parentOf(sub) == folder) return false;
    }
    return true;
  }

  // Per user the folder's clean-up component makes it too; per machine a
  // component of its own does, the folder its key path.
  void writeEmptyFolder(const std::string& indent, const std::string& folder, const std::string& folderId) {
    if (!plan_.perMachine) return;
    const std::string id = "Create" + folderId;
    out_ << indent << componentStart(id, "empty folder " + folder) << "\n"
         << indent << "  <CreateFolder/>\n"
         << indent << "</Component>\n";
    components_.push_back(id);
  }

  void addComponent(const std::string& indent, const std::string& what, const std::string& target,
                    const std::string& componentId, const std::string& fileId) {
    out_ << indent << componentStart(componentId, what) << "\n"
         << indent << "  <File Id=\"" << fileId << "\" Name=\"" << xml(leafName(target)) << "\" Source=\""
         << fileSource(target) << "\" KeyPath=\"yes\"/>\n"
         << indent << "</Component>\n";
    components_.push_back(componentId);
  }

  // Per user, each folder is removed on uninstall when it is empty (a file
  // the user put there keeps its folder); per machine Windows Installer
  // does so itself.
  void writeFolderCleanUp(const std::string& indent, const std::string& folder, const std::string& folderId,
                          const std::string& registryRoot) {
    if (plan_.perMachine) return;
    const std::string id = "Remove" + folderId;
    out_ << indent << componentStart(id, "folder " + folder) << "\n"
         << indent << "  <RemoveFolder Id=\"" << id << "\" On=\"uninstall\"/>\n"
         << (isEmpty(folder) ? indent + "  <CreateFolder/>\n" : std::string()) << indent << "  "
         << keyPathValue(registryRoot, id) << "\n"
         << indent << "</Component>\n";
    components_.push_back(id);
  }

  std::string keyPathValue(const std::string& registryRoot, const std::string& name) const {
    return "<RegistryValue Root=\"" + registryRoot + "\" Key=\"Software\\" + xml(formatted(plan_.vendor)) + "\\" +
           xml(formatted(plan_.name)) + "\" Name=\"" + name + "\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>";
  }

  void writeFileTypes(const std::string& indent, const std::string& registryRoot) {
    if (plan_.fileTypes.empty()) return;
    const std::string launcher = "[INSTALLDIR]" + formatted(image_.executable);
    out_ << indent << componentStart("FileTypes", "file types") << "\n";
    bool first = true;
    for (const FileType& type : plan_.fileTypes) {
      const std::string progId = programId(plan_, type);
      const std::string classes = "Software\\Classes\\";
      auto value = [&](const std::string& key, const std::string& text) {
        out_ << indent << "  <RegistryValue Root=\"" << registryRoot << "\" Key=\"" << xml(classes + key)
             << "\" Type=\"string\" Value=\"" << xml(text) << "\"" << (first ? " KeyPath=\"yes\"" : "") << "/>\n";
        first = false;
      };
      value("." + type.extension, progId);
      value(progId, formatted(type.description));
      value(progId + "\\DefaultIcon", "\"" + launcher + "\",0");
      value(progId + "\\shell\\open\\command", "\"" + launcher + "\" \"%1\"");
    }
    out_ << indent << "</Component>\n";
    components_.push_back("FileTypes");
  }

  // A component's start tag; an x64 package's components are 64-bit ones
  // (the 64-bit registry view).
  std::string componentStart(const std::string& id, const std::string& what) const {
    return "<Component Id=\"" + id + "\" Guid=\"" + componentGuid(plan_, what) + "\"" +
           (plan_.x64 ? " Win64=\"yes\"" : "") + ">";
  }

  // The shortcuts in one of the user's folders (the Start menu, the
  // desktop): the application's, then those of installer.launchers that
  // want one there, each named after its launcher.
  void writeShortcuts(const char* folder, const std::string& id, const std::string& registryRoot) {
    const bool desktop = id == "DesktopShortcut";
    struct Link {
      std::string id, what, name, executable;
    };
    std::vector<Link> links;
    if (desktop ? plan_.desktop : plan_.startMenu) links.push_back({id, id, plan_.name, image_.executable});
    for (std::size_t i = 0; i < plan_.launchers.size() && i < image_.launchers.size(); ++i) {
      const InstallerLauncher& launcher = plan_.launchers[i];
      if (!(desktop ? launcher.desktop : launcher.startMenu)) continue;
      links.push_back({id + std::to_string(i + 2), id + " " + windowsFoldedCase(image_.launchers[i]), launcher.name,
                       image_.launchers[i]});
    }
    if (links.empty()) return;
    out_ << "      <Directory Id=\"" << folder << "\">\n";
    for (const Link& link : links) {
      out_ << "        " << componentStart(link.id, link.what) << "\n"
           << "          <Shortcut Id=\"" << link.id << "\" Name=\"" << xml(link.name) << "\" Target=\"[INSTALLDIR]"
           << xml(formatted(link.executable)) << "\" WorkingDirectory=\"INSTALLDIR\" Icon=\"ApplicationIcon.exe\"/>\n"
           << "          " << keyPathValue(registryRoot, link.id) << "\n"
           << "        </Component>\n";
      components_.push_back(link.id);
    }
    out_ << "      </Directory>\n";
  }

  const InstallerPlan& plan_;
  const AppImage& image_;
  std::string source_;
  std::map<std::string, std::string> folderIds_;
  std::vector<std::string> components_;
  std::size_t files_ = 0;
  std::ostringstream out_;
};

}  // namespace

// The same version in the same scope always gives the same code; a new version or the other scope
// gives a different one.
std::string productCode(const InstallerPlan& plan) {
  return nameBasedGuid(plan.upgradeCode, "product " + plan.version->text() + " " + scopeName(plan));
}

std::vector<std::string> launcherLogRemovals(const AppImage& image) {
  // Every launcher lies at the folder's top (INSTALLDIR); 2: on uninstall.
  std::vector<std::string> statements;
  for (std::size_t which = 0; which <= image.launchers.size(); ++which) {
    const std::string n = which == 0 ? "" : std::to_string(which + 1);
    statements.push_back(
        "INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) VALUES ('LauncherLog" + n +
        "', '" + launcherComponent(which) + "', '" QVN_DEBUG_LOG_NAME "', 'INSTALLDIR', 2)");
  }
  return statements;
}

std::string programId(const InstallerPlan& plan, const FileType& type) {
  // Windows reads at most 39 characters: a longer one keeps the product's
  // name, cut, and the extension (at most 16).
  std::string vendor = lettersAndDigits(plan.vendor), name = lettersAndDigits(plan.name);
  // A name without a single letter or digit that isalnum accepts would leave the ID with an empty
  // part.
  if (name.empty()) name = "Application";
  std::string id = (vendor.empty() ? "" : vendor + ".") + name + "." + type.extension;
  if (id.size() <= 39) return id;
  // The cut leaves room for the dot and the extension: with "json", 34 characters of the name, the
  // dot and 4 more make 39. The vendor is dropped, and a name shorter than the limit stays whole.
  // The subtraction needs an extension of at most 38 characters.
  return name.substr(0, 38 - type.extension.size()) + "." + type.extension;
}

std::string wixSource(const InstallerPlan& plan, const AppImage& image, const std::string& sourceFolder) {
  return Writer(plan, image, sourceFolder).run();
}

}  // namespace qpack
