#include "commands/update_key.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "commands/prepared.h"
#include "signing/update_signing.h"
#include "system/file_system.h"

namespace fs = std::filesystem;

namespace qpack {

int newUpdateKeyFile(const std::string& path) {
  // A key is never replaced, --force or not: the one it would replace may
  // be the only key the installed applications trust.
  if (fs_os::status(path, false).type != fs_os::FileType::Missing) {
    throw std::runtime_error(path +
                             ": exists; an update key is never replaced (the installed applications trust the old "
                             "one): name a new file");
  }
  UpdateKey key = newUpdateKey();
  const std::string text = updateKeyFileText(key);
  // Written beside it, readable by its owner alone from its creation on
  // (mkstemp's 0600), then given its name by a rename that replaces nothing.
  fs::path target = fs::u8path(path);
  std::string temporary;
  const std::string prefix =
      (target.parent_path() / fs::u8path(target.filename().u8string() + ".qvn-partial-")).u8string();
  int handle = fs_os::createTemporary(prefix, &temporary);
  if (handle < 0) throw std::runtime_error(path + ": cannot create a file beside it: " + fs_os::lastErrorText());
  try {
    fs_os::writeAll(handle, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), path);
    fs_os::finishFile(handle, 0600, nullptr, path);
    handle = -1;
    std::string why;
    if (!fs_os::renameNoReplace(temporary, path, &why)) throw std::runtime_error(path + ": " + why);
  } catch (...) {
    if (handle >= 0) fs_os::closeQuietly(handle);
    fs_os::removeQuietly(temporary);
    fs_os::forgetTemporary(temporary);
    throw;
  }
  fs_os::forgetTemporary(temporary);
  fs_os::syncDirectory(target.parent_path().empty() ? "." : target.parent_path().u8string());
  say("wrote " + path +
      " (the update key: whoever holds it can offer updates to every installed copy; keep it out of the "
      "repository, readable by you alone, with a copy offline); put this line into the configuration's [update] "
      "table:");
  std::cout << "public_key = \"" << publicKeyText(key.publicPoint) << "\"\n";
  return kDone;
}

}  // namespace qpack
