// quorvane-pack CONFIG --kind image|zip|msi|wxs -o OUTPUT: the application's
// folder, its zip, its MSI, or the MSI's WiX source with the folder beside it.
#pragma once

#include <string>
#include <vector>

namespace qpack {

enum class OutputKind { Executable, Image, Zip, Msi, Wxs };

// Every fault is told before anything is staged; the exit status. quiet:
// the configuration's warnings were told already (--kind update).
int packInstaller(OutputKind kind, const std::string& config, const std::string& output, const std::string& launcher,
                  bool force, const std::vector<std::string>& sets = {}, bool quiet = false);

}  // namespace qpack
