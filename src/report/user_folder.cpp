#include "report/user_folder.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace {
// The user's own local application data, where no other user can make a
// folder before us.
const char kUserFolderRoot[] = "LOCALAPPDATA";
const char kUserFolderName[] = "\\Quorvane";
}  // namespace

bool makeUserFolder(char (&path)[kPathSize]) {
  text::clear(path);
  char root[kPathSize] = {};
  unsigned n = plat::getEnv(kUserFolderRoot, root, sizeof root);
  if (n == 0 || n >= sizeof root || root[1] != ':' || root[2] != '\\') return false;
  return text::copy(path, root) && text::append(path, kUserFolderName) && plat::makePlainDirectory(path);
}
