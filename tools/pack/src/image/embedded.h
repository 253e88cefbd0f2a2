// Data built into the tool: the launcher images without resources (the i686
// product build's quorvane-bare.exe and quorvane-console-bare.exe, and the
// x86-64 build's, for x64 packages), the default application icon and the
// default application manifest (resources/quorvane.manifest).
// Generated at build time by tools/pack/embed_files.py.
#pragma once

#include <cstddef>

namespace qpack::embedded {

extern const unsigned char kLauncher[];
extern const std::size_t kLauncherSize;
extern const unsigned char kConsoleLauncher[];  // quorvane-console-bare.exe
extern const std::size_t kConsoleLauncherSize;
extern const unsigned char kLauncher64[];  // x86-64
extern const std::size_t kLauncher64Size;
extern const unsigned char kConsoleLauncher64[];
extern const std::size_t kConsoleLauncher64Size;
// The update check (quorvane-update.exe), i686 and x86-64, put beside the
// launcher of an installation whose configuration has [update].
extern const unsigned char kUpdater[];
extern const std::size_t kUpdaterSize;
extern const unsigned char kUpdater64[];
extern const std::size_t kUpdater64Size;
extern const unsigned char kDefaultIcon[];
extern const std::size_t kDefaultIconSize;
extern const unsigned char kDefaultManifest[];
extern const std::size_t kDefaultManifestSize;

}  // namespace qpack::embedded
