// The WiX source (WiX 3's schema, which wixl builds on Linux and the WiX
// toolset on Windows) of an MSI that installs the application's folder:
// per user into %LOCALAPPDATA%\Programs\<name> (no administrator rights),
// or per machine into the 32-bit Program Files (an x64 package: the 64-bit
// one, its components 64-bit); a Start-menu shortcut (and a desktop one on
// request) with the launcher's icon for each launcher; the entry in the list
// of installed programs; major upgrades; file types that open the launcher
// with the file as its argument.
//
// The product code follows from the upgrade code, the version and the
// scope, and each component's GUID from the upgrade code, the scope and the
// file's place: the same input gives the same product, and a file keeps its
// component from version to version, as Windows Installer's rules want.
#pragma once

#include <string>
#include <vector>

#include "configuration/installer_plan.h"
#include "installer/app_image.h"

namespace qpack {

// The product code of plan (version and upgrade code given).
std::string productCode(const InstallerPlan& plan);

// The source; sourceFolder is how the File elements' Source attributes
// name the folder that holds the image's files (a path, '/' as separator).
std::string wixSource(const InstallerPlan& plan, const AppImage& image, const std::string& sourceFolder);

// The MSI's rows that the WiX source cannot give wixl (0.101 refuses the
// RemoveFile element), as msitools' SQL statements for msibuild -q: the
// debug log each launcher writes beside itself when asked (quorvane.log)
// removed on uninstall with that launcher's component, one row a launcher.
// Nothing else in the folder is removed. The statements hold the source's
// own IDs and fixed names only, nothing of the configuration, so that no
// text needs quoting in them.
std::vector<std::string> launcherLogRemovals(const AppImage& image);

// The program identifier of a file type: "<vendor>.<name>.<extension>" of
// letters and digits, at most 39 characters.
std::string programId(const InstallerPlan& plan, const FileType& type);

}  // namespace qpack
