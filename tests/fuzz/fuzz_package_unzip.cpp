// unpackPackage over arbitrary packages on a simulated folder: nothing is
// made but the list and what lies below the new folder, no path holds a
// '/', every file is closed again, and a package read whole lists exactly
// what it made, in byte order, each name one the installation may hold.
#include <cstdint>
#include <string>

#include "fake/fake_folder_system.h"
#include "fuzz_check.h"
#include "update/package_unzip.h"

namespace {

const std::string kZip = "C:\\state\\package.zip";
const std::string kInto = "C:\\app.new";
const std::string kList = "C:\\state\\files.txt";

bool below(const std::string& path) { return path.size() > kInto.size() + 1 && path.rfind(kInto + "\\", 0) == 0; }

// The list of a package read whole against what is below the new folder.
void checkList() {
  const std::string& list = fakefolder::nodes().at(kList).data;
  FUZZ_CHECK(list.empty() || list.back() == '\n');
  std::string previous;
  size_t listed = 0;
  for (size_t at = 0; at < list.size(); ++listed) {
    size_t end = list.find('\n', at);
    std::string name = list.substr(at, end - at);
    at = end + 1;
    FUZZ_CHECK(validInstalledName(name.data(), name.size()));
    FUZZ_CHECK(previous < name);
    previous = name;
    bool folder = name.back() == '/';
    std::string path = kInto + "\\" + name.substr(0, name.size() - (folder ? 1 : 0));
    for (char& c : path) c = c == '/' ? '\\' : c;
    auto found = fakefolder::nodes().find(path);
    FUZZ_CHECK(found != fakefolder::nodes().end() && found->second.folder == folder);
  }
  size_t made = 0;
  for (const auto& [path, node] : fakefolder::nodes()) made += below(path) ? 1 : 0;
  FUZZ_CHECK(made == listed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fakefolder::reset();
  fakefolder::addFolder("C:\\state");
  fakefolder::addFolder(kInto);
  fakefolder::addFile(kZip, std::string(reinterpret_cast<const char*>(data), size));
  UnpackResult result = unpackPackage(fakefolder::system(), kZip.c_str(), kInto.c_str(), kList.c_str());
  for (const std::string& path : fakefolder::made()) FUZZ_CHECK(path == kList || below(path));
  FUZZ_CHECK(fakefolder::problems().empty());
  FUZZ_CHECK(fakefolder::openFiles().empty());
  if (result == UNPACK_OK) checkList();
  return 0;
}
