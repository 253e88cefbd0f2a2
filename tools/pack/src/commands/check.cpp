// quorvane-pack --check CONFIG.
#include "commands/check.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/class_path_jars.h"
#include "commands/prepared.h"
#include "configuration/search_summary.h"
#include "installer/app_image.h"

namespace fs = std::filesystem;

namespace qpack {

int checkConfiguration(const std::string& config, const std::string& launcher, const std::vector<std::string>& sets) {
  Prepared p =
      prepare(config, launcher, sets, false, false, [&config](ReadResult& read) { reviewClassPathJars(read, config); });
  const ReadResult& read = p.read;
  // The files an [installer] table names are read too.
  std::vector<std::string> installerFaults;
  if (read.plan && read.plan->installer) {
    if (p.image) packOtherLaunchers(*read.plan, launcher, p.refusals);
    collectAppImage(*read.plan->installer, config, read.plan->console, &installerFaults);
    for (const std::string& fault : installerFaults) std::cerr << fault << "\n";
    // What the folder and the zip hold but an MSI cannot: told, not refused.
    if (installerFaults.empty()) {
      std::vector<std::string> msiOnly;
      collectAppImage(*read.plan->installer, config, read.plan->console, &msiOnly, ImageUse::Msi);
      for (const std::string& fault : msiOnly) say("warning: " + fault + "; --kind msi and wxs refuse it");
    }
  }
  if (!read.plan || !p.refusals.empty() || !installerFaults.empty()) {
    return refused(p, installerFaults.size(), true);
  }
  std::uint64_t size = p.packed.size() + (read.plan->archive ? read.plan->archive->size() : 0);
  std::string exe = fs::u8path(config).stem().u8string() + ".exe";
  // The installer kinds name the launcher after installer.executable.
  const std::optional<InstallerPlan>& installer = read.plan->installer;
  std::string installed = installer && !installer->executable.empty() ? installer->executable : exe;
  std::cout << config << ": fine (" << size << " bytes when packed)\n";
  if (installed == exe) {
    say("packed as " + exe + ", its users' VM options file would be " + optionsFileOf(exe) + " beside it" +
        userOptionsFileNote(*read.plan));
  } else {
    say("packed as " + exe + " (by --kind image, zip, msi and wxs: " + installed +
        "), its users' VM options file would be " + optionsFileOf(exe) + " (" + optionsFileOf(installed) +
        ") beside it" + userOptionsFileNote(*read.plan));
  }
  say("it " + runtimeSearchSummary(*read.plan));
  return kDone;
}

}  // namespace qpack
